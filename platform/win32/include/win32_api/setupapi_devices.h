// SetupAPI device nodes: a device's registry properties and removing a device.
#pragma once

#include "setupapi.h"

#define SPDRP_DEVICEDESC 0x00000000
#define SPDRP_HARDWAREID 0x00000001
#define SPDRP_COMPATIBLEIDS 0x00000002
#define SPDRP_SERVICE 0x00000004
#define SPDRP_CLASSGUID 0x00000008
#define SPDRP_DRIVER 0x00000009

#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13L
#endif
#define ERROR_NO_SUCH_DEVINST 0xE000020BL
#define ERROR_INVALID_REG_PROPERTY 0xE0000209L

// The property as stored in the device's key: REG_MULTI_SZ for the id lists, REG_SZ for the
// others, in the ANSI code page. ERROR_INSUFFICIENT_BUFFER with *RequiredSize when the buffer is
// short; ERROR_INVALID_DATA when the device has no such value.
BOOL WINAPI SetupDiGetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                              PDWORD PropertyRegDataType, PBYTE PropertyBuffer,
                                              DWORD PropertyBufferSize, PDWORD RequiredSize);
// Removes the device: a present device gets its remove requests; then its device key, its
// driver key and the keys of its interfaces are deleted, so the next boot finds no device node
// (and installs a driver only if one is there to install). ERROR_NO_SUCH_DEVINST when the node
// is gone already.
BOOL WINAPI SetupDiRemoveDevice(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData);
