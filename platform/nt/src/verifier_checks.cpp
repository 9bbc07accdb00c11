#include "verifier_checks.h"

#include <cstdio>

#include "processor.h"

namespace nt::detail {

bool checkIrqlAtMost(KIRQL maxIrql, const char* routine)
{
    KIRQL irql = currentProcessor().irql;
    if (irql <= maxIrql)
        return true;
    Verifier::report(FindingKind::IrqlViolation, std::string(routine) + " called at IRQL " + std::to_string(irql) +
                                                      " (allowed up to " + std::to_string(maxIrql) + ")");
    return false;
}

bool checkNotStreamingPath(const char* what, const char* routine)
{
    const Processor& processor = currentProcessor();
    if (!inStreamingPath(processor))
        return true;
    const char* where = processor.interruptDepth > 0 ? "an interrupt service routine" : "a DPC queued by an interrupt routine";
    Verifier::report(FindingKind::StreamingPathViolation, std::string(what) + " (" + routine + ") inside " + where);
    return false;
}

std::string hexPointer(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

std::string tagText(ULONG tag)
{
    std::string text;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return "'" + text + "'";
}

}  // namespace nt::detail
