#pragma once
// A failed property of a harness: print what broke and abort, so libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace regfuzz {

[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "property broken: %s\n", what.c_str());
    std::abort();
}

inline void require(bool holds, const std::string& what) {
    if (!holds) fail(what);
}

}  // namespace regfuzz
