#include "format.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

#include "ntddk.h"
#include "unicode.h"

namespace nt::detail {
namespace {

bool isFlag(char c)
{
    return std::strchr("-+ #0", c) != nullptr;
}

std::string printfOne(const std::string& spec, va_list& arguments, char conversion, const std::string& length)
{
    char buffer[512];
    bool wide64 = length == "ll" || length == "I64" || length == "j" || length == "q";
    bool isLong = length == "l";
    bool sizeLike = length == "z" || length == "t" || length == "I";
    std::string cspec = spec;
    switch (conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        if (wide64) {
            cspec += "ll";
            cspec += conversion;
            std::snprintf(buffer, sizeof buffer, cspec.c_str(), va_arg(arguments, long long));
        } else if (sizeLike || isLong) {
            // LONG is 32 bits in the kernel; "l" means 32 bits, as on Windows.
            if (isLong) {
                cspec += conversion;
                std::snprintf(buffer, sizeof buffer, cspec.c_str(), va_arg(arguments, int));
            } else {
                cspec += "z";
                cspec += conversion;
                std::snprintf(buffer, sizeof buffer, cspec.c_str(), va_arg(arguments, size_t));
            }
        } else {
            cspec += length == "h" || length == "hh" ? length : "";
            cspec += conversion;
            std::snprintf(buffer, sizeof buffer, cspec.c_str(), va_arg(arguments, int));
        }
        return buffer;
    case 'c':
        cspec += 'c';
        std::snprintf(buffer, sizeof buffer, cspec.c_str(), va_arg(arguments, int));
        return buffer;
    case 'p':
        cspec += 'p';
        std::snprintf(buffer, sizeof buffer, cspec.c_str(), va_arg(arguments, void*));
        return buffer;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
        cspec += conversion;
        std::snprintf(buffer, sizeof buffer, cspec.c_str(), va_arg(arguments, double));
        return buffer;
    default:
        return spec + conversion;
    }
}

}  // namespace

std::string formatKernel(const char* format, va_list arguments)
{
    std::string out;
    va_list args;
    va_copy(args, arguments);
    for (const char* p = format; *p != 0; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        std::string spec = "%";
        ++p;
        while (*p != 0 && isFlag(*p))
            spec += *p++;
        if (*p == '*') {
            spec += std::to_string(va_arg(args, int));
            ++p;
        }
        while (*p >= '0' && *p <= '9')
            spec += *p++;
        if (*p == '.') {
            spec += *p++;
            if (*p == '*') {
                spec += std::to_string(va_arg(args, int));
                ++p;
            }
            while (*p >= '0' && *p <= '9')
                spec += *p++;
        }
        std::string length;
        if (std::strncmp(p, "I64", 3) == 0) {
            length = "I64";
            p += 3;
        } else if (std::strncmp(p, "ll", 2) == 0 || std::strncmp(p, "hh", 2) == 0) {
            length.assign(p, 2);
            p += 2;
        } else if (*p == 'l' || *p == 'h' || *p == 'z' || *p == 't' || *p == 'j' || *p == 'I' || *p == 'w' || *p == 'q') {
            length = *p++;
        }
        if (*p == 0)
            break;
        char conversion = *p;
        if ((conversion == 's' && (length == "l" || length == "w")) || conversion == 'S') {
            auto text = va_arg(args, const WCHAR*);
            out += text == nullptr ? std::string("(null)") : toUtf8(fromWide(text));
        } else if (conversion == 'Z' && length == "w") {
            auto string = va_arg(args, const UNICODE_STRING*);
            out += string == nullptr ? std::string("(null)") : toUtf8(fromUnicodeString(*string));
        } else if (conversion == 'Z') {
            auto string = va_arg(args, const ANSI_STRING*);
            if (string != nullptr && string->Buffer != nullptr)
                out.append(string->Buffer, string->Length);
        } else if (conversion == 's') {
            auto text = va_arg(args, const char*);
            std::string piece = text == nullptr ? "(null)" : text;
            if (spec == "%") {
                out += piece;
            } else {
                std::string cspec = spec + "s";
                int size = std::snprintf(nullptr, 0, cspec.c_str(), piece.c_str());
                std::string formatted(static_cast<std::size_t>(std::max(size, 0)) + 1, '\0');
                std::snprintf(formatted.data(), formatted.size(), cspec.c_str(), piece.c_str());
                formatted.resize(static_cast<std::size_t>(std::max(size, 0)));
                out += formatted;
            }
        } else if (conversion == 'n') {
            (void)va_arg(args, int*);
        } else {
            out += printfOne(spec, args, conversion, length);
        }
    }
    va_end(args);
    return out;
}

}  // namespace nt::detail
