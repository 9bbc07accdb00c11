// The state of every chip after a board has booted: converter start-up, transceiver start-up,
// FPGA and expander, the GPIO set-up from the EEPROM, and the second-revision check.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "chips_fixture.h"
#include "kt_test/test_names.h"
#include "sim/boards/board_profile.h"

namespace driver_chips_test {
namespace {

// Boots a simulated board of each model and compares what its chips hold afterwards with a table
// of expected values. AllBoards() gives each model a code, a list of converter registers and two
// flags; the parameterised test boots the board and then checks the code, those registers, the
// transceiver, the FPGA with its expander, and the GPIO set-up. A second test takes two boards
// with empty converter lists, whose GPIO levels must still be those of the EEPROM.
struct RegisterValue {
    std::size_t converter;
    unsigned reg;
    unsigned value;
};

// Repeats the same eight register values for each converter index below `converters`, so
// CodecStartup(2) yields 16 entries and CodecStartup(4) yields 32.
std::vector<RegisterValue> CodecStartup(std::size_t converters)
{
    std::vector<RegisterValue> expected;
    for (std::size_t c = 0; c < converters; ++c) {
        // Only the first element names its type. That fixes the element type of the braced list,
        // which the bare {c, n, v} entries could not do by themselves.
        for (RegisterValue rv : {RegisterValue{c, 0, 0x07}, {c, 1, 0x03}, {c, 2, 0x60}, {c, 3, 0x19},
                                 {c, 4, 0x7F}, {c, 5, 0x7F}, {c, 6, 0x7F}, {c, 7, 0x7F}})
            expected.push_back(rv);
    }
    return expected;
}

// Differs from one converter of CodecStartup() in register 3, which is 0x0D instead of 0x19.
// Registers 6 and 7 are not listed and so are not checked.
const std::vector<RegisterValue> kFixedInputCodec = {{0, 0, 0x07}, {0, 1, 0x03}, {0, 2, 0x60},
                                                     {0, 3, 0x0D}, {0, 4, 0x7F}, {0, 5, 0x7F}};
// The zeros are real expectations: a register without a row here is not compared at all.
const std::vector<RegisterValue> kWeirDac = {{0, 0, 0x0C}, {0, 1, 0x02}, {0, 2, 0},     {0, 3, 0},
                                             {0, 4, 0},    {0, 5, 0},    {0, 6, 0},     {0, 7, 0},
                                             {0, 8, 0x15}, {0, 9, 0x01}, {0, 10, 0x3F}, {0, 11, 0},
                                             {0, 12, 0}};
// Orvik Loch: converter 0 is the ADC (chip 1), converter 1 the DAC (chip 2). Registers the rate
// and mix programming leave alone.
const std::vector<RegisterValue> kLoch = {{0, 1, 0x7A}, {1, 3, 0x01}, {1, 10, 0}, {1, 13, 0}, {1, 14, 0},
                                          {1, 15, 0}};

// An empty `converters` list only skips the register loop; it does not claim that the board has no
// converter. The two flags are checked both ways, so false demands that the chip is absent.
struct StartupCase {
    BoardModel model;
    ULONG modelCode;
    std::vector<RegisterValue> converters;
    bool transceiver;
    bool fpga;
};

// A second-revision row repeats the converter list of its first revision. It differs in the third
// byte of the code (0x1214205B becomes 0x12142D5B for Tarn) and in having a transceiver.
std::vector<StartupCase> AllBoards()
{
    return {
        {BoardModel::Tarn, 0x1214205B, {}, false, false},
        {BoardModel::TarnR2, 0x12142D5B, {}, true, false},
        {BoardModel::Ford, 0x1214215B, {}, false, false},
        {BoardModel::Brook, 0x1214225B, CodecStartup(2), false, false},
        {BoardModel::BrookR2, 0x12142E5B, CodecStartup(2), true, false},
        {BoardModel::Rill, 0x1214235B, CodecStartup(2), false, false},
        {BoardModel::Mere, 0x1214245B, kFixedInputCodec, true, false},
        {BoardModel::Tdif, 0x1214255B, kFixedInputCodec, true, true},
        {BoardModel::Qlink, 0x1214275B, kFixedInputCodec, true, true},
        {BoardModel::Weir, 0x1214285B, kWeirDac, true, false},
        {BoardModel::Fell, 0x12142B5B, CodecStartup(4), true, false},
        {BoardModel::Loch, 0x1214417E, kLoch, false, false},
        {BoardModel::Merlin, 0x9F1B1022, {}, false, false},
        {BoardModel::Saker, 0x9F1B2022, {}, false, false},
        {BoardModel::Kestrel, 0x12142C5B, CodecStartup(2), true, false},
    };
}

class StartupState : public testing::TestWithParam<StartupCase> {};

TEST_P(StartupState, ChipsAreProgrammedAsTheModelRequires)
{
    const StartupCase& c = GetParam();
    OneBoard board(c.model);
    board.Boot();
    // A fatal GoogleTest assertion leaves only the function it stands in. Without this check a
    // failure inside Boot() would let the test go on with a board that has not booted.
    if (HasFatalFailure())
        return;

    // Tarn and Brook become their second revision only when the transceiver identifies itself.
    EXPECT_EQ(board.Hardware()->ModelCode(), c.modelCode);

    for (const RegisterValue& rv : c.converters)
        EXPECT_EQ(board.ConverterRegister(rv.converter, rv.reg), rv.value)
            << "converter " << rv.converter << " register " << rv.reg;

    const sim::boards::TransceiverProbe transceiver = board.Chips().transceiver();
    // Fatal, because the register checks below mean nothing unless the probe found the chip the
    // case expects.
    ASSERT_EQ(transceiver.present, c.transceiver);
    if (c.transceiver) {
        const auto& r = transceiver.registers;
        EXPECT_EQ(r[1], 0x01);
        EXPECT_EQ(r[2], 0x00);
        EXPECT_EQ(r[3], 0x0C);
        EXPECT_EQ(r[4] & 0x40, 0x40) << "the transceiver runs";
        EXPECT_EQ(r[5], 0x05);
        EXPECT_EQ(r[6], 0x05);
        for (unsigned reg = 9; reg <= 14; ++reg)
            EXPECT_EQ(r[reg], 0x00) << "register " << reg;
        EXPECT_EQ(r[17], 0x1F);
        EXPECT_EQ(r[18], 0x18) << "restored after the channel-status block";
        EXPECT_EQ(r[19], 0x10);
    }

    const auto fpga = board.Chips().fpga();
    const auto expander = board.Chips().expander();
    EXPECT_EQ(fpga.has_value(), c.fpga);
    if (c.fpga) {
        EXPECT_TRUE(fpga->configured) << fpga->failure;
        ASSERT_TRUE(expander.has_value());
        // Bit 7 must be clear and bits 2 and 3 both set; the other five bits are free. 0x0C and
        // 0x7F pass both checks, while 0x04 fails the second.
        EXPECT_EQ(expander->outputs & 0x80, 0) << "channels 9/10 source from the default settings";
        EXPECT_EQ(expander->outputs & 0x0C, 0x0C) << "converter and transceiver deselected";
    }

    // Direction and write mask come from the EEPROM and are not changed afterwards.
    const sim::boards::GpioSetup& eeprom = sim::boards::profileOf(c.model).gpio;
    const sim::boards::GpioProbe gpio = board.Chips().gpio();
    EXPECT_EQ(gpio.direction, eeprom.direction);
    EXPECT_EQ(gpio.writeMask, eeprom.writeMask);
}

INSTANTIATE_TEST_SUITE_P(EveryBoard, StartupState, testing::ValuesIn(AllBoards()),
                         [](const testing::TestParamInfo<StartupCase>& info) {
                             // The suffix depends on the model alone, and GoogleTest needs unique
                             // names within a suite, so a model can have only one row in
                             // AllBoards().
                             return kt_test::TestName(sim::boards::commandLineName(info.param.model));
                         });

// Boards without serial chips keep the GPIO levels the EEPROM set: the shadow starts from the
// EEPROM's data byte and nothing writes the lines afterwards.
TEST(StartupGpio, BoardsWithoutSerialChipsKeepTheEepromLevels)
{
    for (BoardModel model : {BoardModel::Merlin, BoardModel::Saker}) {
        OneBoard board(model);
        board.Boot();
        if (HasFatalFailure())
            return;
        const sim::boards::GpioSetup& eeprom = sim::boards::profileOf(model).gpio;
        const sim::boards::GpioProbe gpio = board.Chips().gpio();
        // Lines whose direction bit is clear are masked out of both sides. With a direction of
        // 0x0F, a value of 0xA5 and a data byte of 0x35 agree, since both leave 0x05.
        EXPECT_EQ(gpio.value & eeprom.direction, eeprom.data & eeprom.direction);
    }
}

}  // namespace
}  // namespace driver_chips_test
