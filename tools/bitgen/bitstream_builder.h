#pragma once
// Turns an FPGA description into the bytes of a complete .bit file.

#include <cstdint>
#include <vector>

#include "fpga_description.h"

namespace bitgen {

// The configuration data alone. Throws std::runtime_error when the steps do not come to the
// declared data length, or a frame block comes before the frame length is set.
std::vector<std::uint8_t> buildConfigData(const FpgaDescription& description);

// The whole file: preamble, header fields and configuration data.
std::vector<std::uint8_t> buildBitFile(const FpgaDescription& description);

}  // namespace bitgen
