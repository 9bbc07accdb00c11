// Debugger output. The text is captured (the machine and tests read it); nothing is printed.
#pragma once

#include "base_types.h"

void WINAPI OutputDebugStringA(LPCSTR lpOutputString);
void WINAPI OutputDebugStringW(LPCWSTR lpOutputString);
