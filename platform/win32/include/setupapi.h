// <setupapi.h>: device-interface enumeration.
#pragma once

#include <windows.h>

#include "win32_api/setupapi.h"
#include "win32_api/setupapi_devices.h"
