#pragma once

#include <cstdint>
#include <vector>

#include "registry/reg_file.h"

namespace registry::detail {

// Decodes, parses and applies the bytes of a .reg file in one transaction.
RegFileResult importRegBytes(Store& store, const std::vector<std::uint8_t>& bytes);

}  // namespace registry::detail
