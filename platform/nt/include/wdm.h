// Windows Driver Model header; the whole kernel API lives in ntddk.h.
#pragma once

#include "ntddk.h"
