#pragma once
// Readable names for parameterised test cases: GoogleTest accepts only letters, digits and
// underscores, so every other character of a name becomes an underscore.

#include <string>
#include <string_view>

namespace kt_test {

inline std::string TestName(std::string_view text)
{
    std::string name(text);
    for (char& ch : name) {
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (!plain)
            ch = '_';
    }
    return name;
}

}  // namespace kt_test
