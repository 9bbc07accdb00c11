#pragma once
// The handlers of the control property set, by area. Each has the KS handler signature; the
// dispatcher has checked the set, the id, the operation and both minimum sizes before it runs.

#include <ntddk.h>
#include <ks.h>

namespace kestrel {

#define KESTREL_CONTROL_HANDLER(name) NTSTATUS name(PIRP irp, PKSIDENTIFIER request, PVOID data)

// Device, clock, buffer and information properties (device_properties.cpp).
KESTREL_CONTROL_HANDLER(GetModelGuid);
KESTREL_CONTROL_HANDLER(SetModelGuid);
KESTREL_CONTROL_HANDLER(GetDeviceInfo);
KESTREL_CONTROL_HANDLER(GetAsioRunning);
KESTREL_CONTROL_HANDLER(GetInputChannelName);
KESTREL_CONTROL_HANDLER(GetOutputChannelName);
KESTREL_CONTROL_HANDLER(SetCanSampleRate);
KESTREL_CONTROL_HANDLER(GetLatencies);
KESTREL_CONTROL_HANDLER(GetBufferSizeRange);
KESTREL_CONTROL_HANDLER(GetAsioDriverName);
KESTREL_CONTROL_HANDLER(GetDriverBuild);
KESTREL_CONTROL_HANDLER(GetStatusFlags);
KESTREL_CONTROL_HANDLER(GetBufferSizeList);
KESTREL_CONTROL_HANDLER(GetBufferSize);
KESTREL_CONTROL_HANDLER(SetBufferSize);
KESTREL_CONTROL_HANDLER(GetRequestedBufferSize);
KESTREL_CONTROL_HANDLER(SetNotifyEvent);
KESTREL_CONTROL_HANDLER(SetReleaseNotifyEvent);
KESTREL_CONTROL_HANDLER(GetDriverAndFirmwareVersion);
KESTREL_CONTROL_HANDLER(GetSampleRate);
KESTREL_CONTROL_HANDLER(SetSampleRate);
KESTREL_CONTROL_HANDLER(GetBusy);
KESTREL_CONTROL_HANDLER(GetEepromRead);

// The ASIO shared-buffer properties (asio_properties.cpp).
KESTREL_CONTROL_HANDLER(SetAsioRequest);
KESTREL_CONTROL_HANDLER(GetSamplePosition);
KESTREL_CONTROL_HANDLER(GetWaitBufferSwitch);

// Mixer, level and routing properties (mixer_properties.cpp, settings_properties.cpp).
KESTREL_CONTROL_HANDLER(SetDirectMonitor);
KESTREL_CONTROL_HANDLER(GetDeviceData);
KESTREL_CONTROL_HANDLER(GetMeterLevels);
KESTREL_CONTROL_HANDLER(GetChannelValue);
KESTREL_CONTROL_HANDLER(SetChannelValue);
KESTREL_CONTROL_HANDLER(GetOutputSource);
KESTREL_CONTROL_HANDLER(SetOutputSource);
KESTREL_CONTROL_HANDLER(GetBassManagement);
KESTREL_CONTROL_HANDLER(SetBassManagement);
KESTREL_CONTROL_HANDLER(GetMask);
KESTREL_CONTROL_HANDLER(SetMask);
KESTREL_CONTROL_HANDLER(GetSingleValue);
KESTREL_CONTROL_HANDLER(SetSingleValue);
KESTREL_CONTROL_HANDLER(GetSpdifSettings);
KESTREL_CONTROL_HANDLER(SetSpdifSettings);
KESTREL_CONTROL_HANDLER(GetExternalClockStatus);

}  // namespace kestrel
