// The model codes the panel library reports in HWDETAILSTRUCT::modelCode: a board's PCI
// subsystem id with its four bytes reversed (subsystem id 5B2C1412 is code 0x12142C5B). The
// pages and strips choose what they show by these codes.
#pragma once

#include <cstdint>

namespace panel_model {

constexpr std::uint32_t FromSubsystemId(std::uint32_t id) {
    return ((id & 0xFFu) << 24) | ((id & 0xFF00u) << 8) | ((id >> 8) & 0xFF00u) | (id >> 24);
}

constexpr std::uint32_t kNone = 0;  // no board
constexpr std::uint32_t kOrvikTarn = FromSubsystemId(0x5B201412);
constexpr std::uint32_t kOrvikFord = FromSubsystemId(0x5B211412);
constexpr std::uint32_t kOrvikBrook = FromSubsystemId(0x5B221412);
constexpr std::uint32_t kOrvikRill = FromSubsystemId(0x5B231412);
constexpr std::uint32_t kOrvikMere = FromSubsystemId(0x5B241412);
constexpr std::uint32_t kOrvikTdif = FromSubsystemId(0x5B251412);
constexpr std::uint32_t kOrvikQLink = FromSubsystemId(0x5B271412);
constexpr std::uint32_t kOrvikWeir = FromSubsystemId(0x5B281412);
constexpr std::uint32_t kOrvikFell = FromSubsystemId(0x5B2B1412);
constexpr std::uint32_t kVarnockKestrel = FromSubsystemId(0x5B2C1412);
constexpr std::uint32_t kUnlisted2D = FromSubsystemId(0x5B2D1412);  // a code with no board of its own
constexpr std::uint32_t kUnlisted2E = FromSubsystemId(0x5B2E1412);  // likewise
constexpr std::uint32_t kOrvikLoch = FromSubsystemId(0x7E411412);
constexpr std::uint32_t kPellamMerlin = FromSubsystemId(0x22101B9F);
constexpr std::uint32_t kOstrelSaker = FromSubsystemId(0x22201B9F);

static_assert(kVarnockKestrel == 0x12142C5B);

}  // namespace panel_model
