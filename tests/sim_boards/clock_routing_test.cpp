// The external clock a board hands the controller: chosen by its clock-select lines, expander
// bits and the transceiver's clock-master bit, at the rate of what is plugged in.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_rig.h"

namespace sim::boards::test {
namespace {

// Values for transceiver register 4. Bit 6 starts the receiver and bit 0 makes it the clock
// master; the Kestrel cases set them apart from each other, because the first decides whether
// there is a rate and the second whether the source is selected.
constexpr std::uint8_t kRun = 0x40;
constexpr std::uint8_t kRunAsClockMaster = 0x41;

// Both channels carry the same tone. The routing depends on the rate alone, so the signal itself
// does not matter here.
DigitalInputSource digitalAt(std::uint32_t rate) {
    return {rate, InputSignal::sine(1000, 0.5), InputSignal::sine(1000, 0.5)};
}

// One board set-up and the clock expected from it. The direction and idle levels are applied
// before arrange runs, so arrange needs to change only the lines its case is about. The two
// results are separate: a source can be selected and still have no rate.
struct RoutingCase {
    std::string name;
    BoardModel model;
    std::uint32_t direction;
    std::uint32_t idle;
    std::function<void(BoardRig&)> arrange;
    std::optional<ExternalSource> selected;
    std::optional<std::uint32_t> rate;
};

std::vector<RoutingCase> routingCases() {
    return {
        {"KestrelReceiverAsClockMaster", BoardModel::Kestrel, 0x7B, 0x70,
         [](BoardRig& r) {
             r.board->connectDigitalInput(digitalAt(44100));
             r.writeTransceiver(4, kRunAsClockMaster);
         },
         ExternalSource::DigitalInput, 44100},
        {"KestrelReceiverRunningButNotMaster", BoardModel::Kestrel, 0x7B, 0x70,
         [](BoardRig& r) {
             r.board->connectDigitalInput(digitalAt(44100));
             // The receiver runs and has a valid input, yet without bit 0 the board does not hand
             // its clock on, so both results are empty.
             r.writeTransceiver(4, kRun);
         },
         std::nullopt, std::nullopt},
        {"KestrelStoppedReceiverDoesNotLock", BoardModel::Kestrel, 0x7B, 0x70,
         [](BoardRig& r) {
             r.board->connectDigitalInput(digitalAt(44100));
             // Clock master without the run bit: the digital input is selected, but a stopped
             // receiver recovers no clock and the rate stays empty.
             r.writeTransceiver(4, 0x01);
         },
         ExternalSource::DigitalInput, std::nullopt},
        {"KestrelNothingPluggedIn", BoardModel::Kestrel, 0x7B, 0x70,
         [](BoardRig& r) { r.writeTransceiver(4, kRunAsClockMaster); },
         ExternalSource::DigitalInput, std::nullopt},
        {"FellWordClockOnLine7High", BoardModel::Fell, 0xFA, 0x70,
         [](BoardRig& r) {
             r.board->setExternalClock(ExternalSource::WordClock, 96000);
             r.set(7, true);
         },
         ExternalSource::WordClock, 96000},
        {"FellLine7LowIsInternal", BoardModel::Fell, 0xFA, 0x70,
         [](BoardRig& r) { r.board->setExternalClock(ExternalSource::WordClock, 96000); },
         std::nullopt, std::nullopt},
        {"TarnLine4LowIsTheWordClock", BoardModel::Tarn, 0x1F, 0x00,
         [](BoardRig& r) { r.board->setExternalClock(ExternalSource::WordClock, 32000); },
         ExternalSource::WordClock, 32000},
        {"TarnLine4HighIsTheDigitalInput", BoardModel::Tarn, 0x1F, 0x10,
         [](BoardRig& r) { r.board->connectDigitalInput(digitalAt(48000)); },
         ExternalSource::DigitalInput, 48000},
        {"TarnR2Line6LowIsTheWordClock", BoardModel::TarnR2, 0x5B, 0x10,
         [](BoardRig& r) { r.board->setExternalClock(ExternalSource::WordClock, 88200); },
         ExternalSource::WordClock, 88200},
        {"TdifBusWithLine5AndExpanderBit4Low", BoardModel::Tdif, 0xBB, 0x80,
         [](BoardRig& r) {
             r.board->setExternalClock(ExternalSource::TdifBus, 44100);
             r.writeExpander(0xEF);
         },
         ExternalSource::TdifBus, 44100},
        {"TdifInternalSetting", BoardModel::Tdif, 0xBB, 0xA0,
         [](BoardRig& r) {
             // The bus does have a clock here, so an empty result shows that the selection left it
             // out and not that the source was absent.
             r.board->setExternalClock(ExternalSource::TdifBus, 44100);
             r.writeExpander(0xBF);  // E6 low, E4 high, line 5 high
         },
         std::nullopt, std::nullopt},
        {"QlinkBusWithExpanderBit6Low", BoardModel::Qlink, 0xBB, 0x80,
         [](BoardRig& r) {
             r.board->setExternalClock(ExternalSource::QlinkBus, 48000);
             // The same byte as in the TDIF internal case gives the opposite result on this board,
             // where bit 6 low picks the bus.
             r.writeExpander(0xBF);
         },
         ExternalSource::QlinkBus, 48000},
        {"MerlinAlwaysTheQlinkBus", BoardModel::Merlin, 0x00, 0x00,
         [](BoardRig& r) { r.board->setExternalClock(ExternalSource::QlinkBus, 44100); },
         ExternalSource::QlinkBus, 44100},
        {"LochDigitalInputAt192k", BoardModel::Loch, 0x400FBA, 0x90,
         [](BoardRig& r) { r.board->connectDigitalInput(digitalAt(192000)); },
         ExternalSource::DigitalInput, 192000},
        {"RillHasNoExternalClock", BoardModel::Rill, 0xF1, 0xE0,
         [](BoardRig& r) {
             // Both calls return false on a board without such an input. A failed expectation here
             // does not stop the case, so the routing is still compared afterwards.
             EXPECT_FALSE(r.board->setExternalClock(ExternalSource::WordClock, 48000));
             EXPECT_FALSE(r.board->connectDigitalInput(digitalAt(48000)));
         },
         std::nullopt, std::nullopt},
    };
}

class ClockRoutingCase : public ::testing::TestWithParam<RoutingCase> {};

// The set-up has to come before arrange: set() changes one bit of the rig's shadow and writes the
// whole value, so the idle levels must already be in it.
TEST_P(ClockRoutingCase, SelectsTheSourceAndReportsItsRate) {
    const RoutingCase& c = GetParam();
    BoardRig rig(c.model);
    rig.setupGpio(c.direction, c.idle);
    c.arrange(rig);
    const ExternalClockProbe probe = rig.board->externalClock();
    EXPECT_EQ(probe.selected, c.selected);
    EXPECT_EQ(probe.routedRate, c.rate);
}

INSTANTIATE_TEST_SUITE_P(Boards, ClockRoutingCase, ::testing::ValuesIn(routingCases()),
                         [](const auto& info) { return info.param.name; });

TEST(ClockRouting, TheControllerSlavedToTheExternalClockRunsAtItsRate) {
    BoardRig rig(BoardModel::Kestrel);
    rig.setupGpio(0x7B, 0x70);
    rig.board->connectDigitalInput(digitalAt(44100));
    rig.writeTransceiver(4, kRunAsClockMaster);
    // Slaves the controller to the external clock. Before this write the routed clock is available
    // but does not set the sample rate.
    rig.writeMt(0x01, 0x10);
    EXPECT_EQ(rig.board->controller().sampleRate(), 44100u);

    // An empty rate stands for no signal. The controller stays slaved and reports 0; it does not
    // fall back to an internal rate.
    rig.board->connectDigitalInput({std::nullopt, {}, {}});  // cable pulled
    EXPECT_EQ(rig.board->controller().sampleRate(), 0u);
}

TEST(ClockRouting, TheTransceiverReportsLockAndRateOfItsInput) {
    BoardRig rig(BoardModel::Mere);
    rig.setupGpio(0x3B, 0x30);
    rig.board->connectDigitalInput(digitalAt(96000));
    EXPECT_FALSE(rig.board->transceiver().locked);  // receiver not running yet
    // Bit 4 of register 16 is set while the receiver has no lock and clears once it locks.
    EXPECT_EQ(rig.board->transceiver().registers[16] & 0x10, 0x10);

    // Run without clock master is enough: lock and received rate do not depend on whether the
    // board uses the recovered clock.
    rig.writeTransceiver(4, kRun);
    const TransceiverProbe probe = rig.board->transceiver();
    EXPECT_TRUE(probe.locked);
    EXPECT_EQ(probe.receivedRate, 96000u);
    EXPECT_EQ(probe.registers[16] & 0x10, 0x00);
}

}  // namespace
}  // namespace sim::boards::test
