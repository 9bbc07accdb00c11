// Debugger output (captured by the host), assertions and bug checks.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "format.h"
#include "kernel_state.h"
#include "verifier_checks.h"

using namespace nt::detail;

namespace {

void capture(std::string text)
{
    if (std::getenv("KT_DBGPRINT") != nullptr)
        std::fprintf(stderr, "%s", text.c_str());
    if (KernelState* state = currentState()) {
        std::lock_guard lock(state->debugMutex);
        state->debugOutput.push_back(std::move(text));
    }
}

// Thrown by a bug check so the current operation is abandoned rather than continued.
struct BugCheckException : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

ULONG DbgPrint(PCSTR format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = formatKernel(format, arguments);
    va_end(arguments);
    capture(std::move(text));
    return 0;
}

ULONG DbgPrintEx(ULONG componentId, ULONG level, PCSTR format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = formatKernel(format, arguments);
    va_end(arguments);
    capture(std::move(text));
    return 0;
}

void DbgBreakPoint()
{
    capture("[break point]\n");
}

void RtlAssert(PVOID failedAssertion, PVOID fileName, ULONG lineNumber, PCHAR message)
{
    std::string text = std::string(static_cast<const char*>(failedAssertion)) + " at " +
                       static_cast<const char*>(fileName) + ":" + std::to_string(lineNumber);
    if (message != nullptr)
        text += std::string(" (") + message + ")";
    nt::Verifier::report(nt::FindingKind::Assertion, text);
}

void KeBugCheckEx(ULONG bugCheckCode, ULONG_PTR parameter1, ULONG_PTR parameter2, ULONG_PTR parameter3,
                  ULONG_PTR parameter4)
{
    char text[160];
    std::snprintf(text, sizeof text, "bug check 0x%08X (0x%zX, 0x%zX, 0x%zX, 0x%zX)", bugCheckCode,
                  static_cast<size_t>(parameter1), static_cast<size_t>(parameter2), static_cast<size_t>(parameter3),
                  static_cast<size_t>(parameter4));
    nt::Verifier::report(nt::FindingKind::BugCheck, text);
    throw BugCheckException(text);
}

void KeBugCheck(ULONG bugCheckCode)
{
    KeBugCheckEx(bugCheckCode, 0, 0, 0, 0);
}
