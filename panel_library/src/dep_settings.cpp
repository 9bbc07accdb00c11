// The exported functions of the board-wide settings, the records and the meters.
#include <cstring>

#include "conversions.h"
#include "kestrelpnl.h"
#include "library_state.h"
#include "protocol/control_layouts.h"
#include "requests.h"

using namespace kestrelpnl;

namespace {

// Sends the value without a range check. A setting with limits has to be checked by its caller
// first, as the sync source and buffer size setters do.
DEP_ERR SetWord(int32_t device, std::uint32_t id, std::int32_t value)
{
    if (!validDevice(device))
        return DEP_ERR_BAD_DEVICE;
    return SetValue(device, id, value) ? DEP_ERR_NONE : DEP_ERR_IO_FAILED;
}

// The low word goes first, the same order in which the settings block is read back into the lo and
// hi fields.
DEP_ERR SetMask(int32_t device, std::uint32_t id, uint32_t lo, uint32_t hi)
{
    if (!validDevice(device))
        return DEP_ERR_BAD_DEVICE;
    return SetValue(device, id, protocol::MASK64{lo, hi}) ? DEP_ERR_NONE : DEP_ERR_IO_FAILED;
}

}  // namespace

extern "C" {

DEP_ERR depGetDeviceInfo(int32_t device, HWDETAILSTRUCT* info)
{
    if (!validDevice(device))
        return DEP_ERR_BAD_DEVICE;
    if (info == nullptr)
        return DEP_ERR_BAD_VALUE;
    protocol::DEVICE_INFO data{};
    if (!GetProperty(device, protocol::DeviceInfo, &data, sizeof data))
        return DEP_ERR_IO_FAILED;
    // A plain copy is enough because the two types are asserted to have the same size in
    // conversions.cpp. The caller's record is untouched if the read fails.
    std::memcpy(info, &data, sizeof *info);
    return DEP_ERR_NONE;
}

DEP_ERR depGetDriverAndFirmwareVersion(int32_t device, DRIVER_VERSION_INFO* version)
{
    // Cleared ahead of every check, so a caller that ignores the error code finds zeros and not
    // leftovers, even after a bad device index.
    if (version != nullptr)
        std::memset(version, 0, sizeof *version);
    if (!validDevice(device))
        return DEP_ERR_BAD_DEVICE;
    if (version == nullptr)
        return DEP_ERR_BAD_VALUE;
    protocol::DRIVER_AND_FIRMWARE_VERSION data{};
    if (!GetProperty(device, protocol::DriverAndFirmwareVersion, &data, sizeof data))
        return DEP_ERR_IO_FAILED;
    std::memcpy(version, &data, sizeof *version);
    return DEP_ERR_NONE;
}

// The driver's dispatcher wants 16 bytes for this id, so the 4-byte call always fails there.
DEP_ERR depCallCustomFunc(int32_t device, int32_t value)
{
    if (!validDevice(device))
        return DEP_ERR_BAD_DEVICE;
    return SetValue(device, protocol::ModelGuid, value) ? DEP_ERR_NONE : DEP_ERR_IO_FAILED;
}

// The pointer is checked first because both outcomes write the record: a good read fills it from
// the block, anything else fills it with defaults.
DEP_ERR depGetDeviceData(int32_t device, DEVICE_DATA* data)
{
    if (data == nullptr)
        return DEP_ERR_BAD_VALUE;
    unsigned char block[protocol::kSettingsBlockBytes];
    // A bad index takes the same path as a failed read, so it too returns DEP_ERR_IO_FAILED and
    // starts a re-discovery, not DEP_ERR_BAD_DEVICE.
    if (validDevice(device) && GetProperty(device, protocol::DeviceData, block, sizeof block)) {
        DeviceDataFromBlock(block, *data);
        return DEP_ERR_NONE;
    }
    // A board that stopped answering may have gone or come back under another path.
    DefaultDeviceData(*data);
    // This can change the number of boards and the handles behind the indexes, so a client should
    // ask for the device count again after a failure.
    Rediscover();
    return DEP_ERR_IO_FAILED;
}

DEP_ERR depGetMeterLevels(int32_t device, float levels[DEP_METER_COUNT])
{
    if (levels == nullptr)
        return DEP_ERR_BAD_VALUE;
    // A bad index blanks all the meters to -144 dB, unlike a failed read on a valid device, which
    // leaves the array alone and reports no error.
    if (!validDevice(device)) {
        for (int i = 0; i < DEP_METER_COUNT; ++i)
            levels[i] = kNoSignal;
        return DEP_ERR_BAD_DEVICE;
    }
    // The structure holds one word more than there are meters: the loop below reads words 1 to 32
    // into levels 0 to 31.
    protocol::METER_LEVELS data{};
    if (!GetProperty(device, protocol::MeterLevels, &data, sizeof data))
        return DEP_ERR_NONE;  // the meters simply keep what they showed
    // Word 0 is not a meter.
    for (int i = 0; i < DEP_METER_COUNT; ++i)
        levels[i] = MeterDb(static_cast<std::int16_t>(data.Levels[i + 1]));
    return DEP_ERR_NONE;
}

// No list of rates is kept here; any number goes to the driver, and a refusal comes back as
// DEP_ERR_IO_FAILED.
DEP_ERR depSetSampleRate(int32_t device, int32_t rate) { return SetWord(device, protocol::SampleRate, rate); }

DEP_ERR depSetSyncSource(int32_t device, int32_t source)
{
    constexpr int32_t kLastSyncSource = 3;
    // SetWord repeats this check, but it is needed here so that a bad device is reported ahead of
    // a bad source.
    if (!validDevice(device))
        return DEP_ERR_BAD_DEVICE;
    if (source < 0 || source > kLastSyncSource)
        return DEP_ERR_BAD_VALUE;
    return SetWord(device, protocol::SyncSource, source);
}

DEP_ERR depSetBufferSize(int32_t device, int32_t frames)
{
    if (!validDevice(device))
        return DEP_ERR_BAD_DEVICE;
    // -1 and 0 are passed on to the driver as they are; -2 is the first value refused.
    if (frames < -1)
        return DEP_ERR_BAD_VALUE;
    return SetWord(device, protocol::BufferSize, frames);
}

DEP_ERR depSetSolo(int32_t device, uint32_t lo, uint32_t hi) { return SetMask(device, protocol::Solo, lo, hi); }
DEP_ERR depSetMute(int32_t device, uint32_t lo, uint32_t hi) { return SetMask(device, protocol::Mute, lo, hi); }
DEP_ERR depSetLink(int32_t device, uint32_t lo, uint32_t hi) { return SetMask(device, protocol::Link, lo, hi); }
DEP_ERR depSetOutDim(int32_t device, int32_t value) { return SetWord(device, protocol::OutDim, value); }
DEP_ERR depSetOutMute(int32_t device, int32_t value) { return SetWord(device, protocol::OutMute, value); }
DEP_ERR depSetAsioDmDisable(int32_t device, int32_t value)
{
    return SetWord(device, protocol::DirectMonitorDisable, value);
}
DEP_ERR depSetInputInversion(int32_t device, int32_t value) { return SetWord(device, protocol::InputInversion, value); }
DEP_ERR depSetChannel910Source(int32_t device, int32_t value)
{
    return SetWord(device, protocol::Channel910Source, value);
}
DEP_ERR depSetSpdifSource(int32_t device, int32_t value) { return SetWord(device, protocol::SpdifSource, value); }

// The five bytes go out unchanged, with no check of single fields, so the client must fill in all
// of them.
DEP_ERR depSetSpdifSettings(int32_t device, SPDIF_SETTINGS settings)
{
    if (!validDevice(device))
        return DEP_ERR_BAD_DEVICE;
    return SetValue(device, protocol::SpdifSettings, settings) ? DEP_ERR_NONE : DEP_ERR_IO_FAILED;
}

// There is no length argument: the client's buffer must hold the full kBassManagementBytes, and
// its content is sent without being looked at.
DEP_ERR depSetBassManagementParams(int32_t device, const void* params)
{
    if (!validDevice(device))
        return DEP_ERR_BAD_DEVICE;
    if (params == nullptr)
        return DEP_ERR_BAD_VALUE;
    return SetProperty(device, protocol::BassManagementParams, params, protocol::kBassManagementBytes)
               ? DEP_ERR_NONE
               : DEP_ERR_IO_FAILED;
}

DEP_ERR depGetBassManagementParams(int32_t device, void* params)
{
    // The pointer is tested before the device, the reverse of the setter, because the buffer is
    // cleared next. With both wrong, this returns DEP_ERR_BAD_VALUE and the setter
    // DEP_ERR_BAD_DEVICE.
    if (params == nullptr)
        return DEP_ERR_BAD_VALUE;
    // Clearing before the device check means a bad index leaves zeros in the buffer, so old
    // parameters cannot be mistaken for an answer. The buffer must have room for the full size
    // even if the call fails.
    std::memset(params, 0, protocol::kBassManagementBytes);
    if (!validDevice(device))
        return DEP_ERR_BAD_DEVICE;
    return GetProperty(device, protocol::BassManagementParams, params, protocol::kBassManagementBytes)
               ? DEP_ERR_NONE
               : DEP_ERR_IO_FAILED;
}

}  // extern "C"
