// The COM API as user-mode code sees it, as <objbase.h> gives it on Windows.
#pragma once

#include "com_api/com_types.h"
#include "com_api/hresult.h"
#include "combaseapi.h"
#include "unknwn.h"
