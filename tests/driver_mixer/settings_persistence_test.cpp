// The settings block in "MIXER SETTINGS": values of the wrong type or too short, and the mixer's
// state coming back after a restart.

#include <gtest/gtest.h>

#include "mixer_fixture.h"

namespace driver_mixer_test {
namespace {

// Writes the block straight into the device's registry key. The tests call it after powerOn and
// before loadDriver, so the value is already there when the board starts. A failed ASSERT here
// leaves only this helper, not the calling test.
void Store(OneBoard& board, registry::ValueType type, std::vector<std::uint8_t> data)
{
    registry::KeyRef key;
    registry::Store& store = board.pc->registryStore();
    ASSERT_EQ(store.createKey(registry::Root::LocalMachine, board.DeviceKeyPath(), key), registry::Status::Success);
    ASSERT_EQ(store.setValue(key, "MIXER SETTINGS", type, data), registry::Status::Success);
}

// Fills a whole block with defaults, applies the change, then copies only its first bytes. The
// count must not exceed the struct's size, and the change must be a lambda without captures to
// convert to a plain function pointer.
std::vector<std::uint8_t> DefaultsWith(void (*change)(kestrel::KESTREL_SETTINGS&), std::size_t bytes)
{
    kestrel::KESTREL_SETTINGS s;
    kestrel::FillDefaultSettings(s);
    change(s);
    const auto* p = reinterpret_cast<const std::uint8_t*>(&s);
    return {p, p + bytes};
}

TEST(SettingsPersistence, AValueOfAnotherTypeLoadsAsTheBlock)
{
    OneBoard board(BoardModel::Kestrel);
    board.pc->powerOn();
    Store(board, registry::ValueType::String,
          DefaultsWith([](kestrel::KESTREL_SETTINGS& s) { s.InputMixerLevel[0] = -1536; s.OutputSource[0] = 1; }, 232));
    ASSERT_TRUE(NT_SUCCESS(board.pc->loadDriver()));
    board.pc->startBoards();
    ASSERT_NE(board.Hardware(), nullptr);
    EXPECT_EQ(board.Settings().InputMixerLevel[0], -1536);
    // Levels count 256 to the dB, so -1536 is -6 dB. The low byte holds 4 steps of 1.5 dB.
    EXPECT_EQ(board.MixerWord(10), 0x7F04u) << "the start programmed the loaded mix: input 1, 6 dB down, left";
    EXPECT_EQ(board.Controller().multiTrackRegister(0x30), 0x0101u) << "and the loaded routing";
}

TEST(SettingsPersistence, AValueEndingBeforeTheRateKeepsTheDefaultRate)
{
    OneBoard board(BoardModel::Kestrel);
    board.pc->powerOn();
    Store(board, registry::ValueType::Binary,
          DefaultsWith([](kestrel::KESTREL_SETTINGS& s) { s.SwReturnLevel[2] = -768; }, 140));
    ASSERT_TRUE(NT_SUCCESS(board.pc->loadDriver()));
    board.pc->startBoards();
    ASSERT_NE(board.Hardware(), nullptr);
    EXPECT_EQ(board.Settings().SwReturnLevel[2], -768);
    // LinkMask lies beyond the 140 stored bytes, so nothing in the value supplied it.
    EXPECT_EQ(board.Settings().LinkMask[0], 0u) << "the tail is zero";
    EXPECT_EQ(board.Hardware()->CurrentRate(), 44100u);
    EXPECT_EQ(board.Adapter()->GetSampleRate(), 44100u);
}

TEST(SettingsPersistence, TheMixerComesBackAfterARestart)
{
    const std::string store = kt_test::RegistryPathForThisTest("driver_mixer", /*keep=*/true);
    {
        // The inner scope destroys the first machine before the second opens the same store.
        OneBoard first(BoardModel::Tarn, machine::OsLevel::WindowsXp, store);
        first.Boot();
        // An ASSERT inside Boot returns only from Boot, so the test has to stop itself.
        if (HasFatalFailure())
            return;
        first.Hardware()->SetInputSourceVolume(4, -2304);
        // Bit 45 needs a 64-bit constant.
        first.Hardware()->SetSolo(1ull << 45);
        first.Hardware()->SetOutputRouting(5, 3);
        first.Hardware()->SetMixerMaster(2, -768);
    }
    OneBoard second(BoardModel::Tarn, machine::OsLevel::WindowsXp, store);
    second.Boot();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(second.Settings().InputMixerLevel[3], -2304);
    EXPECT_EQ(second.Hardware()->GetSolo(), 1ull << 45);
    // 2304/256 + 768/256 = 12 dB, which is 8 steps of 1.5 dB in the high byte.
    EXPECT_EQ(second.MixerWord(13), 0x087Fu) << "input 4 soloed: panned right, 9 dB down and the master's 3 dB";
    EXPECT_EQ(second.MixerWord(0), 0x7F7Fu) << "playback 1 muted by the solo";
    EXPECT_EQ(second.Controller().multiTrackRegister(0x30), 0x0202u << 4);
    EXPECT_EQ(second.Controller().multiTrackRegister(0x34), 0x32u << 16);
}

}  // namespace
}  // namespace driver_mixer_test
