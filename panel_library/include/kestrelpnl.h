/* kestrelpnl: the panel interface library of the Varnock Kestrel boards.
 *
 * A flat C interface (the dep functions) over each board's control filter. Up to four boards are
 * found when the first depOpenDevices runs; devices are addressed by index 0..count-1. Every
 * function returns a DEP_ERR code (depGetNumDevices returns the count).
 *
 * Levels are float dB at this interface (1/256 dB on the wire); -144 dB is the no-signal value of
 * meters and of DEVICE_DATA defaults. Pans run from -127 to +127, positive toward the left
 * channel of a pair. Level and pan channels count from 1.
 *
 * Threading: the library has one process-wide state and no locks. Opening, closing and a
 * depGetDeviceData that fails (it re-discovers the boards) replace the handle table; a client
 * must not make other dep calls at the same time as these. The registered callback runs on the
 * library's notification thread whenever a board announces changed settings; it must not call
 * depCloseDevices for the last open.
 */
#ifndef KESTRELPNL_H
#define KESTRELPNL_H

#include <stdint.h>

#if defined(__GNUC__)
#define DEP_API __attribute__((visibility("default")))
#else
#define DEP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum DEP_ERR {
    DEP_ERR_NONE = 0,
    DEP_ERR_BAD_CHANNEL = 1, /* level or pan channel outside 1..10 (1..2 for the mixer output) */
    DEP_ERR_BAD_SOURCE = 2,  /* output source outside 0..7 */
    DEP_ERR_BAD_OUTPUT = 3,  /* output number outside 1..10 */
    DEP_ERR_BAD_DEVICE = 4,  /* device index < 0 or >= number of devices */
    DEP_ERR_UNAVAILABLE = 5, /* no device found; callback already registered or not the registered one */
    DEP_ERR_IO_FAILED = 6,   /* the device request failed */
    DEP_ERR_BAD_VALUE = 7    /* sync source outside 0..3; buffer size below -1 */
} DEP_ERR;

/* The board's channel counts and model (the PCI subsystem id with its bytes reversed:
 * 0x12142C5B for the Varnock Kestrel). */
typedef struct HWDETAILSTRUCT {
    int32_t inputs;
    int32_t outputs;
    uint32_t modelCode;
} HWDETAILSTRUCT;

/* The digital output settings, five bytes sent to the driver as they are. */
typedef struct SPDIF_SETTINGS {
    uint8_t mode;      /* 1 consumer, 0 professional */
    uint8_t dataType;  /* 0 audio, 1 non-audio */
    uint8_t emphasis;  /* 3 not indicated, 2 50/15 us */
    uint8_t scms1;
    uint8_t scms2;
} SPDIF_SETTINGS;

typedef struct DRIVER_VERSION_INFO {
    uint32_t major;
    uint32_t minor;
    uint32_t zero;
    uint32_t build;
    uint32_t firmware[3];
} DRIVER_VERSION_INFO;

/* A copy of the board's settings, levels in dB. outputSource[i] is the source of output i + 1;
 * the combined mask is the driver's effective mute mask; clockStatus is the external clock
 * status. Control panel settings files store this record as it is. */
typedef struct DEVICE_DATA {
    float adcLevel[10];
    float dacLevel[10];
    float inputMixerLevel[10];
    float inputMixerPan[10];
    float swReturnMixerLevel[10];
    float swReturnMixerPan[10];
    float mixerOutputLevel[2];
    uint16_t outputSource[10];
    int16_t syncSource;
    uint8_t reserved270[2];
    int32_t sampleRate;
    int32_t bufferSize;
    uint32_t soloLo, soloHi;
    uint32_t muteLo, muteHi;
    uint32_t linkLo, linkHi;
    uint32_t combinedMaskLo, combinedMaskHi;
    int32_t clockStatus;
    int32_t outDim;
    int32_t outMute;
    int32_t asioDmDisable;
    SPDIF_SETTINGS spdifSettings;
    uint8_t reserved333[3];
    int32_t inputInversion;
    int32_t spdifSource;
    int32_t channel910Source;
} DEVICE_DATA;

#define DEP_METER_COUNT 32
#define DEP_BASS_MANAGEMENT_BYTES 120
#define DEP_MAX_DEVICES 4

typedef DEP_ERR (*DEP_CALLBACK)(void* context);

DEP_API DEP_ERR depOpenDevices(void);
DEP_API DEP_ERR depCloseDevices(void);
DEP_API int32_t depGetNumDevices(void);
DEP_API DEP_ERR depRegisterCallback(DEP_CALLBACK callback, void* context);
DEP_API DEP_ERR depUnregisterCallback(DEP_CALLBACK callback);

DEP_API DEP_ERR depGetDeviceInfo(int32_t device, HWDETAILSTRUCT* info);
DEP_API DEP_ERR depGetDriverAndFirmwareVersion(int32_t device, DRIVER_VERSION_INFO* version);
DEP_API DEP_ERR depCallCustomFunc(int32_t device, int32_t value);
DEP_API DEP_ERR depGetDeviceData(int32_t device, DEVICE_DATA* data);
DEP_API DEP_ERR depGetMeterLevels(int32_t device, float levels[DEP_METER_COUNT]);

DEP_API DEP_ERR depSetOutputSource(int32_t device, int32_t output, int32_t source);
DEP_API DEP_ERR depSetDACLevel(int32_t device, int32_t channel, float dB);
DEP_API DEP_ERR depSetADCLevel(int32_t device, int32_t channel, float dB);
DEP_API DEP_ERR depSetInputMixerLevel(int32_t device, int32_t channel, float dB);
DEP_API DEP_ERR depSetSWReturnMixerLevel(int32_t device, int32_t channel, float dB);
DEP_API DEP_ERR depSetMixerOutputLevel(int32_t device, int32_t channel, float dB);
DEP_API DEP_ERR depSetInputMixerPan(int32_t device, int32_t channel, float pan);
DEP_API DEP_ERR depSetSWReturnMixerPan(int32_t device, int32_t channel, float pan);

DEP_API DEP_ERR depGetDACLevel(int32_t device, int32_t channel, float* dB);
DEP_API DEP_ERR depGetADCLevel(int32_t device, int32_t channel, float* dB);
DEP_API DEP_ERR depGetInputMixerLevel(int32_t device, int32_t channel, float* dB);
DEP_API DEP_ERR depGetSWReturnMixerLevel(int32_t device, int32_t channel, float* dB);
DEP_API DEP_ERR depGetMixerOutputLevel(int32_t device, int32_t channel, float* dB);

DEP_API DEP_ERR depSetSampleRate(int32_t device, int32_t rate);
DEP_API DEP_ERR depSetSyncSource(int32_t device, int32_t source);
DEP_API DEP_ERR depSetBufferSize(int32_t device, int32_t frames);
DEP_API DEP_ERR depSetSolo(int32_t device, uint32_t lo, uint32_t hi);
DEP_API DEP_ERR depSetMute(int32_t device, uint32_t lo, uint32_t hi);
DEP_API DEP_ERR depSetLink(int32_t device, uint32_t lo, uint32_t hi);
DEP_API DEP_ERR depSetOutDim(int32_t device, int32_t value);
DEP_API DEP_ERR depSetOutMute(int32_t device, int32_t value);
DEP_API DEP_ERR depSetAsioDmDisable(int32_t device, int32_t value);
DEP_API DEP_ERR depSetSpdifSettings(int32_t device, SPDIF_SETTINGS settings);
DEP_API DEP_ERR depSetInputInversion(int32_t device, int32_t value);
DEP_API DEP_ERR depSetChannel910Source(int32_t device, int32_t value);
DEP_API DEP_ERR depSetSpdifSource(int32_t device, int32_t value);
DEP_API DEP_ERR depSetBassManagementParams(int32_t device, const void* params);
DEP_API DEP_ERR depGetBassManagementParams(int32_t device, void* params);

#ifdef __cplusplus
}
#endif

#endif /* KESTRELPNL_H */
