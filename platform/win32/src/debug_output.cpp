// Debugger output, captured per process.
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "win32/connection.h"

namespace {

std::mutex outputMutex;
std::vector<std::string> captured;

}  // namespace

void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
    std::lock_guard lock(outputMutex);
    captured.emplace_back(lpOutputString != nullptr ? lpOutputString : "");
}

// Characters outside ASCII are kept as '?': the debugger stream of the package is ASCII text.
void WINAPI OutputDebugStringW(LPCWSTR lpOutputString) {
    std::string text;
    for (const WCHAR* p = lpOutputString; p != nullptr && *p != 0; ++p) {
        text.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
    }
    OutputDebugStringA(text.c_str());
}

namespace win32 {

std::vector<std::string> debugOutput() {
    std::lock_guard lock(outputMutex);
    return captured;
}

void clearDebugOutput() {
    std::lock_guard lock(outputMutex);
    captured.clear();
}

}  // namespace win32
