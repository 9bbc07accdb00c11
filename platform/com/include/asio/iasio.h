// Our declaration of the published ASIO driver interface: IASIO, the interface an ASIO driver's
// COM object offers to hosts, with its types, constants, selectors and result codes as the
// public interface defines them.
//
// Layout: the interface's "long" is 32 bits on every Windows build, so it is LONG here; structures
// are packed to 4 bytes as the published interface packs them, which gives the same sizes and
// offsets in 32- and 64-bit builds except where a pointer is involved (checked below for both).
// The 64-bit position and time stamp travel as two 32-bit words, high word first.
#pragma once

#include <cstddef>

#include "unknwn.h"

typedef LONG ASIOBool;
enum { ASIOFalse = 0, ASIOTrue = 1 };

typedef LONG ASIOError;
enum {
    ASE_OK = 0,                  // plain success
    ASE_SUCCESS = 0x3F4847A0,    // success of a future() selector
    ASE_NotPresent = -1000,      // hardware input or output is not present or available
    ASE_HWMalfunction = -999,    // hardware is malfunctioning
    ASE_InvalidParameter = -998, // input parameter invalid
    ASE_InvalidMode = -997,      // hardware is in a bad mode or used in a bad mode
    ASE_SPNotAdvancing = -996,   // hardware is not running when sample position is inquired
    ASE_NoClock = -995,          // sample clock or rate cannot be determined or is not present
    ASE_NoMemory = -994,         // not enough memory to complete the request
};

typedef double ASIOSampleRate;

typedef LONG ASIOSampleType;
enum {
    ASIOSTInt16MSB = 0,
    ASIOSTInt24MSB = 1,
    ASIOSTInt32MSB = 2,
    ASIOSTFloat32MSB = 3,
    ASIOSTFloat64MSB = 4,
    ASIOSTInt32MSB16 = 8,   // 32-bit containers holding 16, 18, 20 or 24 valid bits, low aligned
    ASIOSTInt32MSB18 = 9,
    ASIOSTInt32MSB20 = 10,
    ASIOSTInt32MSB24 = 11,
    ASIOSTInt16LSB = 16,
    ASIOSTInt24LSB = 17,
    ASIOSTInt32LSB = 18,
    ASIOSTFloat32LSB = 19,
    ASIOSTFloat64LSB = 20,
    ASIOSTInt32LSB16 = 24,
    ASIOSTInt32LSB18 = 25,
    ASIOSTInt32LSB20 = 26,
    ASIOSTInt32LSB24 = 27,
    ASIOSTDSDInt8LSB1 = 32,
    ASIOSTDSDInt8MSB1 = 33,
    ASIOSTDSDInt8NER8 = 40,
    ASIOSTLastEntry,
};

#pragma pack(push, 4)

// A 64-bit sample count as two 32-bit words, high word first.
typedef struct ASIOSamples {
    ULONG hi;
    ULONG lo;
} ASIOSamples;

// A 64-bit system time in nanoseconds as two 32-bit words, high word first.
typedef struct ASIOTimeStamp {
    ULONG hi;
    ULONG lo;
} ASIOTimeStamp;

typedef struct ASIOClockSource {
    LONG index;              // passed to setClockSource
    LONG associatedChannel;  // first channel of the source's group, -1 for none
    LONG associatedGroup;    // -1 for none
    ASIOBool isCurrentSource;
    char name[32];
} ASIOClockSource;

typedef struct ASIOChannelInfo {
    LONG channel;         // in: channel number
    ASIOBool isInput;     // in: direction
    ASIOBool isActive;    // out: a buffer exists for the channel
    LONG channelGroup;    // out
    ASIOSampleType type;  // out
    char name[32];        // out
} ASIOChannelInfo;

typedef struct ASIOBufferInfo {
    ASIOBool isInput;   // in
    LONG channelNum;    // in
    void* buffers[2];   // out: the two buffer halves
} ASIOBufferInfo;

// AsioTimeInfo::flags
enum AsioTimeInfoFlags {
    kSystemTimeValid = 1,
    kSamplePositionValid = 1 << 1,
    kSampleRateValid = 1 << 2,
    kSpeedValid = 1 << 3,
    kSampleRateChanged = 1 << 4,
    kClockSourceChanged = 1 << 5,
};

typedef struct AsioTimeInfo {
    double speed;                  // 1.0 is nominal speed
    ASIOTimeStamp systemTime;      // system time of samplePosition, in nanoseconds
    ASIOSamples samplePosition;
    ASIOSampleRate sampleRate;
    ULONG flags;                   // AsioTimeInfoFlags
    char reserved[12];
} AsioTimeInfo;

// ASIOTimeCode::flags
enum ASIOTimeCodeFlags {
    kTcValid = 1,
    kTcRunning = 1 << 1,
    kTcReverse = 1 << 2,
    kTcOnspeed = 1 << 3,
    kTcStill = 1 << 4,
    kTcSpeedValid = 1 << 8,
};

typedef struct ASIOTimeCode {
    double speed;                 // fraction of nominal speed
    ASIOSamples timeCodeSamples;  // time in samples
    ULONG flags;                  // ASIOTimeCodeFlags
    char future[64];
} ASIOTimeCode;

typedef struct ASIOTime {
    LONG reserved[4];  // zero
    AsioTimeInfo timeInfo;
    ASIOTimeCode timeCode;  // evaluated when timeCode.flags has kTcValid
} ASIOTime;

// The host's callbacks, handed to createBuffers. They run on the driver's buffer-switch thread
// (asioMessage also on the host's thread, from inside driver calls).
typedef struct ASIOCallbacks {
    void (*bufferSwitch)(LONG doubleBufferIndex, ASIOBool directProcess);
    void (*sampleRateDidChange)(ASIOSampleRate sRate);
    LONG (*asioMessage)(LONG selector, LONG value, void* message, double* opt);
    ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, LONG doubleBufferIndex, ASIOBool directProcess);
} ASIOCallbacks;

// future(kAsioSetInputMonitor, ASIOInputMonitor*)
typedef struct ASIOInputMonitor {
    LONG input;      // input channel, -1 for all
    LONG output;     // output channel, from 0
    LONG gain;       // 0 is -inf, 0x20000000 is 0 dB, 0x7FFFFFFF is +12 dB
    ASIOBool state;  // on or off
    LONG pan;        // 0 is left, 0x3FFFFFFF is centre, 0x7FFFFFFF is right
} ASIOInputMonitor;

// future(kAsioSetInputGain ... kAsioGetOutputMeter, ASIOChannelControls*)
typedef struct ASIOChannelControls {
    LONG channel;
    ASIOBool isInput;
    LONG gain;   // 0 is -inf, 0x20000000 is 0 dB, 0x7FFFFFFF is +12 dB
    LONG meter;  // 0 is -inf, 0x7FFFFFFF is full scale
    char future[32];
} ASIOChannelControls;

// future(kAsioTransport, ASIOTransportParameters*)
typedef struct ASIOTransportParameters {
    LONG command;  // kTransStart ...
    ASIOSamples samplePosition;
    LONG track;
    LONG trackSwitches[16];  // 512 bits, one per track
    char future[64];
} ASIOTransportParameters;

enum {
    kTransStart = 1,
    kTransStop,
    kTransLocate,    // to samplePosition
    kTransPunchIn,
    kTransPunchOut,
    kTransArmOn,     // track
    kTransArmOff,
    kTransMonitorOn,
    kTransMonitorOff,
    kTransArm,       // trackSwitches
    kTransMonitor,
};

typedef LONG ASIOIoFormatType;
enum { kASIOFormatInvalid = -1, kASIOPCMFormat = 0, kASIODSDFormat = 1 };

// future(kAsioSetIoFormat / kAsioGetIoFormat / kAsioCanDoIoFormat, ASIOIoFormat*)
typedef struct ASIOIoFormat {
    ASIOIoFormatType FormatType;
    char future[512 - sizeof(ASIOIoFormatType)];
} ASIOIoFormat;

// future(kAsioGetInternalBufferSamples, ASIOInternalBufferInfo*)
typedef struct ASIOInternalBufferInfo {
    LONG inputSamples;
    LONG outputSamples;
} ASIOInternalBufferInfo;

#pragma pack(pop)

// Selectors of ASIOCallbacks::asioMessage (host side).
enum {
    kAsioSelectorSupported = 1,  // value: a selector; 1 when the host supports it
    kAsioEngineVersion,          // the host's ASIO version, 2 or higher
    kAsioResetRequest,           // the driver asks the host to rebuild (dispose, create again)
    kAsioBufferSizeChange,       // value: the new buffer size
    kAsioResyncRequest,          // the driver lost samples; the host resynchronises
    kAsioLatenciesChanged,       // the host asks getLatencies again
    kAsioSupportsTimeInfo,       // 1: the host wants bufferSwitchTimeInfo instead of bufferSwitch
    kAsioSupportsTimeCode,
    kAsioMMCCommand,
    kAsioSupportsInputMonitor,
    kAsioSupportsInputGain,
    kAsioSupportsInputMeter,
    kAsioSupportsOutputGain,
    kAsioSupportsOutputMeter,
    kAsioOverload,               // the driver detected an overload
    kAsioNumMessageSelectors,
};

// Selectors of IASIO::future (driver side); they answer ASE_SUCCESS when supported.
enum {
    kAsioEnableTimeCodeRead = 1,
    kAsioDisableTimeCodeRead,
    kAsioSetInputMonitor,   // ASIOInputMonitor*
    kAsioTransport,         // ASIOTransportParameters*
    kAsioSetInputGain,      // ASIOChannelControls*
    kAsioGetInputMeter,
    kAsioSetOutputGain,
    kAsioGetOutputMeter,
    kAsioCanInputMonitor,   // the kAsioCan... selectors take no parameter
    kAsioCanTimeInfo,
    kAsioCanTimeCode,
    kAsioCanTransport,
    kAsioCanInputGain,
    kAsioCanInputMeter,
    kAsioCanOutputGain,
    kAsioCanOutputMeter,
    kAsioOptionalOne,

    kAsioSetIoFormat = 0x23111961,  // ASIOIoFormat*
    kAsioGetIoFormat = 0x23111983,
    kAsioCanDoIoFormat = 0x23112004,

    kAsioCanReportOverload = 0x24042012,
    kAsioGetInternalBufferSamples = 0x25042012,  // ASIOInternalBufferInfo*
};

// The driver object's interface, after IUnknown's three methods. Hosts obtain it by
// CoCreateInstance with the driver's class id as both the class and the interface id. The host
// calls it from one thread at a time.
interface IASIO : public IUnknown {
    virtual ASIOBool init(void* sysHandle) = 0;
    virtual void getDriverName(char* name) = 0;      // at most 32 bytes with terminator
    virtual LONG getDriverVersion() = 0;
    virtual void getErrorMessage(char* string) = 0;  // at most 124 bytes with terminator
    virtual ASIOError start() = 0;
    virtual ASIOError stop() = 0;
    virtual ASIOError getChannels(LONG* numInputChannels, LONG* numOutputChannels) = 0;
    virtual ASIOError getLatencies(LONG* inputLatency, LONG* outputLatency) = 0;
    virtual ASIOError getBufferSize(LONG* minSize, LONG* maxSize, LONG* preferredSize, LONG* granularity) = 0;
    virtual ASIOError canSampleRate(ASIOSampleRate sampleRate) = 0;
    virtual ASIOError getSampleRate(ASIOSampleRate* sampleRate) = 0;
    virtual ASIOError setSampleRate(ASIOSampleRate sampleRate) = 0;
    virtual ASIOError getClockSources(ASIOClockSource* clocks, LONG* numSources) = 0;
    virtual ASIOError setClockSource(LONG reference) = 0;
    virtual ASIOError getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) = 0;
    virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
    virtual ASIOError createBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels, LONG bufferSize,
                                    ASIOCallbacks* callbacks) = 0;
    virtual ASIOError disposeBuffers() = 0;
    virtual ASIOError controlPanel() = 0;
    virtual ASIOError future(LONG selector, void* opt) = 0;
    virtual ASIOError outputReady() = 0;

protected:
    ~IASIO() = default;
};

// Layouts: the same on 32- and 64-bit builds except the pointer-carrying structures.
static_assert(sizeof(ASIOBool) == 4 && sizeof(ASIOError) == 4 && sizeof(ASIOSampleType) == 4);
static_assert(sizeof(ASIOSamples) == 8 && offsetof(ASIOSamples, lo) == 4);
static_assert(sizeof(ASIOTimeStamp) == 8 && offsetof(ASIOTimeStamp, lo) == 4);
static_assert(sizeof(ASIOClockSource) == 48 && offsetof(ASIOClockSource, name) == 16);
static_assert(sizeof(ASIOChannelInfo) == 52 && offsetof(ASIOChannelInfo, type) == 16 &&
              offsetof(ASIOChannelInfo, name) == 20);
static_assert(sizeof(AsioTimeInfo) == 48 && offsetof(AsioTimeInfo, systemTime) == 8 &&
              offsetof(AsioTimeInfo, samplePosition) == 16 && offsetof(AsioTimeInfo, sampleRate) == 24 &&
              offsetof(AsioTimeInfo, flags) == 32 && offsetof(AsioTimeInfo, reserved) == 36);
static_assert(sizeof(ASIOTimeCode) == 84 && offsetof(ASIOTimeCode, timeCodeSamples) == 8 &&
              offsetof(ASIOTimeCode, flags) == 16 && offsetof(ASIOTimeCode, future) == 20);
static_assert(sizeof(ASIOTime) == 148 && offsetof(ASIOTime, timeInfo) == 16 &&
              offsetof(ASIOTime, timeCode) == 64);
static_assert(sizeof(ASIOInputMonitor) == 20 && sizeof(ASIOChannelControls) == 48);
static_assert(sizeof(ASIOTransportParameters) == 144 && offsetof(ASIOTransportParameters, track) == 12);
static_assert(sizeof(ASIOIoFormat) == 512 && sizeof(ASIOInternalBufferInfo) == 8);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(ASIOBufferInfo) == 16 && offsetof(ASIOBufferInfo, buffers) == 8);
static_assert(sizeof(ASIOCallbacks) == 16 && offsetof(ASIOCallbacks, bufferSwitchTimeInfo) == 12);
#else
static_assert(sizeof(ASIOBufferInfo) == 24 && offsetof(ASIOBufferInfo, buffers) == 8);
static_assert(sizeof(ASIOCallbacks) == 32 && offsetof(ASIOCallbacks, bufferSwitchTimeInfo) == 24);
#endif
