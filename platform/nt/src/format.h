#pragma once
// printf-style formatting as the kernel's DbgPrint and safe-string routines do it:
// %ws, %ls and %S take a UTF-16 string, %wZ a PUNICODE_STRING, %I64 a 64-bit integer;
// everything else is C printf.

#include <cstdarg>
#include <string>

namespace nt::detail {

std::string formatKernel(const char* format, va_list arguments);

}  // namespace nt::detail
