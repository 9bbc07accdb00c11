// Converter words driven line by line in each board's protocol land in the selected chip's
// register, and nowhere else.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_rig.h"

namespace sim::boards::test {
namespace {

void selectField(BoardRig& rig, unsigned value) {
    rig.write((rig.shadow & ~0x70u) | value << 4);
}

// One word sent by hand on the GPIO lines and the place it should land. The chip is an index into
// converters() and counts from zero. The value must not be 0, because an untouched register reads
// 0 and the case would prove nothing.
struct WordCase {
    std::string name;
    BoardModel model;
    std::uint32_t direction;
    std::uint32_t idle;
    std::function<void(BoardRig&)> send;
    std::optional<unsigned> chip;  // nullopt: no chip may take the word
    unsigned reg;
    std::uint8_t value;
};

std::vector<WordCase> wordCases() {
    return {
        {"ProtocolAChip0Register6", BoardModel::Brook, 0xFF, 0xE0,
         [](BoardRig& r) {
             r.set(6, false);
             r.wait(kMicro);
             // The first byte carries the chip address in its upper bits and the register in its
             // lower ones, so 0xA6 is 0xA0 with register 6. The second byte is the value.
             r.clock5Byte(0xA6);
             r.clock5Byte(117);
             // Raising the select line ends the word. Both select lines are left high so that
             // neither chip listens to later traffic.
             r.set(6, true);
             r.set(7, true);
         },
         0, 6, 117},
        {"ProtocolAChip1Register7", BoardModel::Rill, 0xF1, 0xE0,
         [](BoardRig& r) {
             // Same clock and data lines as chip 0; only the select line differs, 7 in place of 6.
             r.set(7, false);
             r.wait(kMicro);
             r.clock5Byte(0xA7);
             r.clock5Byte(0x40);
             r.set(6, true);
             r.set(7, true);
         },
         1, 7, 0x40},
        {"ProtocolA2Chip0Register4", BoardModel::Kestrel, 0x7B, 0x70,
         [](BoardRig& r) {
             r.set(5, false);
             r.wait(kMicro);
             r.clock1Byte(0xA4);
             r.clock1Byte(163);
             r.set(5, true);
             r.set(6, true);
         },
         0, 4, 163},
        {"ProtocolA2WordForChip1DoesNotReachChip0", BoardModel::BrookR2, 0x7B, 0x70,
         [](BoardRig& r) {
             r.set(6, false);
             r.wait(kMicro);
             r.clock1Byte(0xA6);
             r.clock1Byte(0x11);
             r.set(6, true);
         },
         1, 6, 0x11},
        {"ProtocolBChip2ByTheSelectField", BoardModel::Fell, 0xFA, 0x70,
         [](BoardRig& r) {
             r.set(3, false);
             // The idle value has the clock low. It is raised before the chip is selected, because
             // a rising edge after that would count as a bit and shift the whole word by one.
             r.set(1, true);
             selectField(r, 2);
             r.wait(kMicro);
             r.clock1Byte(0xA4);
             r.clock1Byte(0x9A);
             // 7 is the idle setting of the field and selects no chip, so this ends the word.
             selectField(r, 7);
         },
         2, 4, 0x9A},
        {"ProtocolBUnusedFieldValueSelectsNoChip", BoardModel::Fell, 0xFA, 0x70,
         [](BoardRig& r) {
             // No chip answers to 5, so a complete and well-formed word goes by without changing a
             // register or counting as malformed.
             selectField(r, 5);
             r.wait(kMicro);
             r.clock1Byte(0xA4);
             r.clock1Byte(0x9A);
             selectField(r, 7);
         },
         std::nullopt, 4, 0x9A},
        {"ProtocolCMere", BoardModel::Mere, 0x3B, 0x30,
         [](BoardRig& r) {
             r.set(5, false);
             r.wait(kMicro);
             r.clock1Byte(0xA4);
             r.clock1Byte(0x55);
             r.set(5, true);
         },
         0, 4, 0x55},
        {"ProtocolCWeirAddressBase0x20", BoardModel::Weir, 0xBA, 0x30,
         [](BoardRig& r) {
             r.set(5, false);
             r.wait(kMicro);
             // This chip's address part is 0x20, so 0x23 is register 3. The following case sends
             // 0xA3, the same register under the other address, and the chip drops it even though
             // it is selected.
             r.clock1Byte(0x23);
             r.clock1Byte(0x14);
             r.set(5, true);
         },
         0, 3, 0x14},
        {"ProtocolCWeirIgnoresTheOtherChipAddress", BoardModel::Weir, 0xBA, 0x30,
         [](BoardRig& r) {
             r.set(5, false);
             r.wait(kMicro);
             r.clock1Byte(0xA3);
             r.clock1Byte(0x14);
             r.set(5, true);
         },
         std::nullopt, 3, 0x14},
        {"ProtocolCTdifSelectedByExpanderBit3", BoardModel::Tdif, 0xBB, 0x80,
         [](BoardRig& r) {
             r.writeExpander(0xF7);
             r.wait(kMicro);
             r.clock1Byte(0xA5);
             r.clock1Byte(0x66);
             r.writeExpander(0xFF);
         },
         0, 5, 0x66},
        {"ProtocolCQlinkWithoutExpanderSelectLandsNowhere", BoardModel::Qlink, 0xBB, 0x80,
         [](BoardRig& r) {
             r.writeExpander(0xFB);  // bit 2 (the transceiver) low, bit 3 high
             r.clock1Byte(0xA5);
             r.clock1Byte(0x66);
             r.writeExpander(0xFF);
         },
         std::nullopt, 5, 0x66},
        {"ProtocolDLochChip2", BoardModel::Loch, 0x400FBA, 0x90,
         [](BoardRig& r) {
             r.set(3, false);
             r.set(1, true);
             r.set(4, false);
             r.wait(kMicro);
             r.clock1Byte(0xA5);
             r.clock1Byte(0x81);
             r.set(4, true);
         },
         1, 5, 0x81},
        {"ProtocolDLochChip1", BoardModel::Loch, 0x400FBA, 0x90,
         [](BoardRig& r) {
             r.set(3, false);
             r.set(1, true);
             r.set(7, false);
             r.wait(kMicro);
             r.clock1Byte(0x21);
             r.clock1Byte(0x7A);
             r.set(7, true);
         },
         0, 1, 0x7A},
    };
}

class ConverterWord : public ::testing::TestWithParam<WordCase> {};

TEST_P(ConverterWord, LandsInTheSelectedChipOnly) {
    const WordCase& c = GetParam();
    BoardRig rig(c.model);
    rig.setupGpio(c.direction, c.idle);
    c.send(rig);

    const auto converters = rig.board->converters();
    // With an empty list the loop below would run zero times and the case would pass without
    // testing anything.
    ASSERT_FALSE(converters.empty());
    for (unsigned chip = 0; chip < converters.size(); ++chip) {
        // An empty optional equals no index, so a case without a target expects 0 in each chip.
        // The others expect the value in one chip and 0 in the same register of the rest.
        const std::uint8_t expected = c.chip == chip ? c.value : 0;
        EXPECT_EQ(converters[chip].registers[c.reg], expected) << converters[chip].name;
        EXPECT_EQ(converters[chip].malformedWords, 0u) << converters[chip].name;
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, ConverterWord, ::testing::ValuesIn(wordCases()),
                         [](const auto& info) { return info.param.name; });

// Eight address bits and seven value bits make 15 clocks before the select line rises. The bits
// sent are ones, so a chip that took the partial value would show something other than 0.
TEST(ConverterWordLength, AWordCutShortChangesNothingAndIsReportedAsMisuse) {
    BoardRig rig(BoardModel::Kestrel);
    rig.setupGpio(0x7B, 0x70);
    rig.set(5, false);
    rig.clock1Byte(0xA6);
    for (int bit = 0; bit < 7; ++bit) {  // seven of the value's eight bits
        rig.set(1, false);
        rig.set(3, true);
        rig.set(1, true);
    }
    rig.set(5, true);

    const auto converters = rig.board->converters();
    EXPECT_EQ(converters[0].registers[6], 0);
    EXPECT_EQ(converters[0].malformedWords, 1u);
    // The broken word is also noted on the controller, so misuse by the guest is visible without
    // looking at each chip.
    EXPECT_EQ(rig.board->controller().notes().count(ModelNote::Kind::GuestMisuse), 1u);
}

TEST(ConverterWordTiming, DataChangedTogetherWithTheClockEdgeIsTakenAtItsOldLevel) {
    BoardRig rig(BoardModel::Kestrel);
    rig.setupGpio(0x7B, 0x70);
    rig.set(5, false);
    rig.clock1Byte(0xA6);
    // The value 0xFF, but each bit's data is raised in the same write as the clock: the chip
    // still sees the low level that was on the line.
    for (int bit = 0; bit < 8; ++bit) {
        rig.set(1, false);
        // Data goes low while the clock is low and holds for a microsecond, so the old level is
        // well settled before the joint edge.
        rig.set(3, false);
        rig.wait(kMicro);
        rig.write(rig.shadow | 0x0A);  // lines 1 and 3 together
        rig.wait(kMicro);
    }
    rig.set(5, true);
    // Had the chip taken the new level at each edge, the register would read 0xFF.
    EXPECT_EQ(rig.board->converters()[0].registers[6], 0x00);
}

}  // namespace
}  // namespace sim::boards::test
