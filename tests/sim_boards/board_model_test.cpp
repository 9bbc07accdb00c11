// Board identities: command-line names, the PCI identity the controller function shows, and
// the EEPROM the controller reads at start.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "board_rig.h"
#include "sim/boards/board_profile.h"

namespace sim::boards::test {
namespace {

// Names are matched exactly: a capital letter or a bare revision suffix finds no model and gives
// an empty optional, not a default board.
TEST(BoardModelNames, RoundTripForEveryModel) {
    for (BoardModel model : kAllBoardModels) {
        EXPECT_EQ(boardModelFromName(commandLineName(model)), model) << commandLineName(model);
    }
    EXPECT_EQ(boardModelFromName("kestrel"), BoardModel::Kestrel);
    EXPECT_EQ(boardModelFromName("brook-r2"), BoardModel::BrookR2);
    EXPECT_FALSE(boardModelFromName("Kestrel").has_value());
    EXPECT_FALSE(boardModelFromName("r2").has_value());
}

// The subsystem value is the 32-bit word at 0x2C, with the subsystem vendor in the low half. For
// Kestrel, 0x5B2C1412 is vendor 0x1412 and device 0x5B2C.
struct Identity {
    BoardModel model;
    std::uint16_t device;
    std::uint32_t subsystem;
};

class PciIdentity : public ::testing::TestWithParam<Identity> {};

TEST_P(PciIdentity, ConfigSpaceCarriesTheModelsIds) {
    BoardRig rig(GetParam().model);
    PciFunction& function = rig.board->controller();
    // The vendor ID at 0x00 belongs to the controller chip, so it is 0x1412 even for Merlin and
    // Saker, whose subsystem vendor is 0x1B9F.
    EXPECT_EQ(function.configRead(0x00, 2), 0x1412u);
    EXPECT_EQ(function.configRead(0x02, 2), GetParam().device);
    EXPECT_EQ(function.configRead(0x2C, 4), GetParam().subsystem);
}

// A second revision carries the same IDs as its first, so the IDs alone cannot tell Brook from
// BrookR2. The test names are therefore built from the command-line name.
INSTANTIATE_TEST_SUITE_P(
    Models, PciIdentity,
    ::testing::Values(Identity{BoardModel::Tarn, 0x1712, 0x5B201412},
                      Identity{BoardModel::TarnR2, 0x1712, 0x5B201412},
                      Identity{BoardModel::Ford, 0x1712, 0x5B211412},
                      Identity{BoardModel::Brook, 0x1712, 0x5B221412},
                      Identity{BoardModel::BrookR2, 0x1712, 0x5B221412},
                      Identity{BoardModel::Rill, 0x1712, 0x5B231412},
                      Identity{BoardModel::Mere, 0x1712, 0x5B241412},
                      Identity{BoardModel::Tdif, 0x1712, 0x5B251412},
                      Identity{BoardModel::Qlink, 0x1712, 0x5B271412},
                      Identity{BoardModel::Weir, 0x1712, 0x5B281412},
                      Identity{BoardModel::Fell, 0x1712, 0x5B2B1412},
                      Identity{BoardModel::Loch, 0x1724, 0x7E411412},
                      Identity{BoardModel::Merlin, 0x1712, 0x22101B9F},
                      Identity{BoardModel::Saker, 0x1712, 0x22201B9F},
                      Identity{BoardModel::Kestrel, 0x1712, 0x5B2C1412}),
    [](const auto& info) {
        std::string name(commandLineName(info.param.model));
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so
        // "brook-r2" becomes "brook_r2".
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

TEST(BoardEeprom, KestrelImageAsTheControllerReadsIt) {
    BoardRig rig(BoardModel::Kestrel);
    const std::vector<std::uint8_t> bytes = rig.board->eepromBytes();
    ASSERT_EQ(bytes.size(), 256u);
    // The first four bytes are the subsystem word in little-endian order, 0x5B2C1412 as 12 14 2C
    // 5B. The fifth byte, 13, equals the length of the image. The last three are the GPIO write
    // mask, data and direction: 0x84 is the complement of 0x7B in eight bits, and 0x70 and 0x7B
    // are the levels and directions other tests pass to setupGpio for this board.
    const std::vector<std::uint8_t> expected = {0x12, 0x14, 0x2C, 0x5B, 13,   0x01, 0x05,
                                                0x80, 0x02, 0x03, 0x84, 0x70, 0x7B};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 13), expected);
    EXPECT_EQ(bytes[13], 0xFF);  // erased past the image
}

TEST(BoardEeprom, LochImageCarriesThe24LineSetUp) {
    BoardRig rig(BoardModel::Loch);
    const std::vector<std::uint8_t> bytes = rig.board->eepromBytes();
    // Three 24-bit values, low byte first: direction 0x400FBA, write mask 0xBFF045 and data
    // 0x000090. The mask is again the complement of the direction, here within 24 bits.
    const std::vector<std::uint8_t> gpio = {0xBA, 0x0F, 0x40, 0x45, 0xF0, 0xBF, 0x90, 0x00, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 10, bytes.begin() + 19), gpio);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4),
              (std::vector<std::uint8_t>{0x12, 0x14, 0x41, 0x7E}));
}

// With the EEPROM left out there are no bytes to show, and a read started through the controller
// does not finish: at least one of the low two status bits is still set after a simulated
// millisecond.
TEST(BoardEeprom, ABoardWithoutEepromNeverAnswersTheBus) {
    BoardRig rig(BoardModel::Kestrel, BoardOptions{.eepromFitted = false});
    EXPECT_TRUE(rig.board->eepromBytes().empty());
    rig.writeCcs(0x11, 4);
    rig.writeCcs(0x10, 0xA0);
    rig.wait(kNanosPerMilli);
    EXPECT_NE(rig.readCcs(0x13) & 0x03, 0u);
}

// Every line a chip is clocked, selected or fed by is an output in the EEPROM's set-up, the
// transceiver's read-back line is an input, and the write mask guards exactly the inputs.
TEST(BoardEeprom, GpioSetUpFitsEachBoardsWiring) {
    for (BoardModel model : kAllBoardModels) {
        const BoardProfile& p = profileOf(model);
        // The bits that stand for real lines: 24 on the Envy24Ht controller, 8 on the other. The
        // complement taken at the end of the loop is cut to this width, since it would otherwise
        // set all the upper bits of the word.
        const std::uint32_t lines = p.controller == ControllerKind::Envy24Ht ? 0xFFFFFF : 0xFF;
        auto output = [&](chips::Signal s) {
            // Indexes from kExpanderSignalBase upward are expander outputs, not GPIO lines. They
            // have no direction bit, so they are passed over here; the expander's own clock, data
            // and latch lines are checked further down.
            if (s.index < chips::kExpanderSignalBase) {
                EXPECT_TRUE(p.gpio.direction >> s.index & 1u) << p.displayName << " line " << s.index;
            }
        };
        for (const ConverterPart& c : p.converters) {
            output(c.wiring.clock);
            output(c.wiring.data);
            if (c.wiring.select.kind == chips::ChipSelect::Kind::ActiveLow) {
                output(c.wiring.select.line);
            } else {
                for (unsigned i = 0; i < c.wiring.select.fieldWidth; ++i)
                    output(chips::gpioLine(c.wiring.select.fieldShift + i));
            }
        }
        if (p.transceiver) {
            output(p.transceiver->clock);
            output(p.transceiver->dataIn);
            // This is the one line the chip drives itself. Were it an output, the controller and
            // the transceiver would both drive it and read-back would fail.
            EXPECT_FALSE(p.gpio.direction >> p.transceiver->dataOutLine & 1u) << p.displayName;
        }
        if (p.legacyTransmitter) {
            output(p.legacyTransmitter->clock);
            output(p.legacyTransmitter->data);
        }
        if (p.expander) {
            output(p.expander->clock);
            output(p.expander->data);
            output(p.expander->latch);
        }
        if (p.fpga) {
            output(p.fpga->program);
            output(p.fpga->clock);
            output(p.fpga->data);
        }
        // Both directions are tested at once: an input missing from the mask fails, and so does an
        // output that the mask would block. For a direction of 0x7B the mask must be 0x84.
        EXPECT_EQ(p.gpio.writeMask, ~p.gpio.direction & lines) << p.displayName;
    }
}

}  // namespace
}  // namespace sim::boards::test
