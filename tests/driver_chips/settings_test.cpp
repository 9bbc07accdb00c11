// The settings block: defaults on a fresh device, the registry value "MIXER SETTINGS", and
// loading it again on the next start.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chips_fixture.h"
#include "registry/store.h"

namespace driver_chips_test {
namespace {

// The device's hardware key as the registry store names it.
std::string DeviceKeyPath(const machine::BoardInstance& instance)
{
    // Under the Enum branch, Windows keeps a device's hardware key as the subkey "Device
    // Parameters" of its instance path.
    std::string path = "SYSTEM\\CurrentControlSet\\Enum\\";
    for (char16_t unit : instance.instancePath)
        path.push_back(static_cast<char>(unit));
    return path + "\\Device Parameters";
}

// The block as the registry holds it.
std::vector<std::uint8_t> StoredBlock(OneBoard& board)
{
    // Opens the key without creating it. A missing key or value gives an empty vector, so callers
    // check the size before they read from the block.
    registry::KeyRef key;
    registry::Store& registry = board.pc->registryStore();
    if (registry.openKey(registry::Root::LocalMachine, DeviceKeyPath(board.pc->board(0)), key) !=
        registry::Status::Success)
        return {};
    registry::Value value;
    if (registry.queryValue(key, "MIXER SETTINGS", value) != registry::Status::Success)
        return {};
    return value.data;
}

// Reads the clock status from the saved bytes, not from the running driver, so a test can tell
// whether a save has happened. A block too short to hold the field gives 0xFFFFFFFF, which is
// neither of the states 0 and 1 that the tests use.
ULONG StoredClockStatus(OneBoard& board)
{
    const std::vector<std::uint8_t> block = StoredBlock(board);
    constexpr std::size_t kClockStatusOffset = 192;
    // The field takes bytes 192 to 195, so at least 196 bytes are needed.
    if (block.size() < kClockStatusOffset + 4)
        return 0xFFFFFFFF;
    ULONG status;
    // Copied because a byte buffer gives no promise of alignment for a ULONG.
    std::memcpy(&status, block.data() + kClockStatusOffset, sizeof(status));
    return status;
}

TEST(SettingsBlock, FreshDeviceStartsWithTheDefaults)
{
    OneBoard board(BoardModel::Kestrel);
    board.Boot();
    if (HasFatalFailure())
        return;
    const kestrel::KESTREL_SETTINGS& s = board.Hardware()->Settings();
    // Indexes are channel numbers less one. Pans alternate between the two ends of the range, so
    // channels 1 and 2 form an opposed pair. The input mixer starts at the lowest level
    // throughout, while the first two software returns start at 0.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(s.AdcLevel[i], 0);
        EXPECT_EQ(s.DacLevel[i], 0);
        EXPECT_EQ(s.InputMixerLevel[i], -32768);
        EXPECT_EQ(s.InputMixerPan[i], i % 2 == 0 ? 0x7FFF : -32768) << "channel " << i + 1;
        EXPECT_EQ(s.SwReturnPan[i], i % 2 == 0 ? 0x7FFF : -32768);
        EXPECT_EQ(s.SwReturnLevel[i], i < 2 ? 0 : -32768);
        EXPECT_EQ(s.OutputSource[i], 0);
    }
    EXPECT_EQ(s.SampleRate, 44100u);
    EXPECT_EQ(s.BufferSize, 256u);
    EXPECT_EQ(s.LinkMask[0], 0xFFFFFFFFu);
    EXPECT_EQ(s.LinkMask[1], 0xFFFFFFFFu);
    EXPECT_EQ(s.Spdif.Mode, 1);
    EXPECT_EQ(s.Spdif.DataType, 0);
    EXPECT_EQ(s.Spdif.Emphasis, 3);
    EXPECT_EQ(s.Spdif.CopyProtection, 0);
    EXPECT_EQ(s.Spdif.Generation, 0);
    EXPECT_EQ(s.ExternalClockStatus, 1u) << "locked (internal clock)";
    EXPECT_EQ(board.Hardware()->CurrentRate(), 44100u);

    // The start-up's re-application of rate and clock source saves the block, so the defaults
    // are in the registry from the first start on, clock status included.
    const std::vector<std::uint8_t> stored = StoredBlock(board);
    ASSERT_EQ(stored.size(), 232u);
    // Compares the live block with the saved one byte for byte, so a setting changed after the
    // last save would show up here.
    EXPECT_EQ(std::memcmp(stored.data(), &s, 232), 0);
    EXPECT_EQ(StoredClockStatus(board), 1u);
}

// A board that lost its external clock stored status 0; started again on the internal clock, it
// reports and saves "locked" again.
TEST(SettingsBlock, RestartAfterALostClockMarksTheClockLockedAgain)
{
    OneBoard board(BoardModel::Kestrel);
    // The stored block has to be in place before the driver loads. Power-on already gives the
    // board its instance path, which names the key, and Boot would leave no gap in which to write.
    board.pc->powerOn();
    kestrel::KESTREL_SETTINGS stored;
    // Starts from valid defaults and alters one field, so only the clock status can explain a
    // different result.
    kestrel::FillDefaultSettings(stored);
    stored.ExternalClockStatus = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&stored);
    registry::Store& registry = board.pc->registryStore();
    registry::KeyRef key;
    // Creates the key, because on this empty store no driver has run yet.
    ASSERT_EQ(registry.createKey(registry::Root::LocalMachine, DeviceKeyPath(board.pc->board(0)), key),
              registry::Status::Success);
    ASSERT_EQ(registry.setValue(key, "MIXER SETTINGS", registry::ValueType::Binary,
                                std::vector<std::uint8_t>(bytes, bytes + 232)),
              registry::Status::Success);

    ASSERT_TRUE(NT_SUCCESS(board.pc->loadDriver()));
    board.pc->startBoards();
    ASSERT_NE(board.Hardware(), nullptr);
    // The stored 0 must not survive the start; the state is determined anew for the internal
    // clock.
    EXPECT_EQ(board.Hardware()->LockState(), 1u);
    EXPECT_EQ(board.Hardware()->Settings().ExternalClockStatus, 1u);
    // The level itself does not matter here. Changing it makes the driver save the block.
    board.Hardware()->SetOutputLevel(1, -256);
    EXPECT_EQ(StoredClockStatus(board), 1u) << "the next save writes the fresh status";
}

TEST(SettingsBlock, SurvivesARestartOfTheMachine)
{
    // Both machines are given this one path, which is what makes the second a restart of the
    // first.
    const std::string store = RegistryPathForThisTest();
    {
        // The inner scope destroys the first machine before the second opens the same store.
        OneBoard first(BoardModel::Kestrel, true, /*keepStore=*/false, store);
        first.Boot();
        if (HasFatalFailure())
            return;
        CEnvy24Hardware* hw = first.Hardware();
        ASSERT_EQ(first.Adapter()->SetSampleRate(88200), STATUS_SUCCESS);
        hw->SetOutputLevel(3, -1170);
        hw->SetInputLevel(2, 6000);
        // Professional mode, audio data, emphasis 50/15, no copy management.
        hw->SetDigitalOutputSettings({0, 0, 2, 0, 0});

        // The whole block went to the device's hardware key as REG_BINARY.
        registry::KeyRef key;
        registry::Store& registry = first.pc->registryStore();
        ASSERT_EQ(registry.openKey(registry::Root::LocalMachine, DeviceKeyPath(first.pc->board(0)), key),
                  registry::Status::Success);
        registry::Value value;
        ASSERT_EQ(registry.queryValue(key, "MIXER SETTINGS", value), registry::Status::Success);
        EXPECT_EQ(value.type, registry::ValueType::Binary);
        ASSERT_EQ(value.data.size(), 232u);
        // The settings were changed one by one above, and the stored block must already hold the
        // last of them.
        EXPECT_EQ(std::memcmp(value.data.data(), &hw->Settings(), 232), 0);
    }

    // With keepStore set, the constructor does not remove the store. Otherwise this machine would
    // start with the defaults.
    OneBoard second(BoardModel::Kestrel, true, /*keepStore=*/true, store);
    second.Boot();
    if (HasFatalFailure())
        return;
    const kestrel::KESTREL_SETTINGS& s = second.Hardware()->Settings();
    // Output 3 is at index 2 and input 2 at index 1. The input level was saved after clamping, so
    // 4608 comes back and not the 6000 that was asked for.
    EXPECT_EQ(s.DacLevel[2], -1170);
    EXPECT_EQ(s.AdcLevel[1], 4608);
    EXPECT_EQ(s.Spdif.Mode, 0);
    EXPECT_EQ(s.Spdif.Emphasis, 2);
    // The start applied them to the chips.
    EXPECT_EQ(second.ConverterRegister(1, 6), 117u);
    EXPECT_EQ(second.ConverterRegister(0, 5), 163u);
    // The same settings give 0x4D at 44100; without the rate bits 0x40 that leaves 0x0D.
    EXPECT_EQ(second.Chips().transceiver().channelStatus[0], 0x0D) << "professional, no rate code at 88200";
    // The rate came back too: rate code 11, both converters at double speed, line 0 high.
    EXPECT_EQ(s.SampleRate, 88200u);
    EXPECT_EQ(second.Hardware()->CurrentRate(), 88200u);
    EXPECT_EQ(second.Adapter()->GetSampleRate(), 88200u);
    EXPECT_EQ(second.Controller().multiTrackRegister(0x01), 11u);
    EXPECT_EQ(second.Controller().sampleRate(), 88200u);
    EXPECT_EQ(second.ConverterRegister(0, 2), 0x65u);
    EXPECT_EQ(second.ConverterRegister(1, 2), 0x65u);
    EXPECT_EQ(second.Chips().gpio().value & 1u, 1u) << "line 0: double speed";
}

// A value shorter than the block is accepted. The bytes present are used, and the fields beyond
// them become zero and do not take their defaults.
TEST(SettingsBlock, ShortStoredValueLoadsWithTheRestZero)
{
    OneBoard board(BoardModel::Kestrel);
    board.pc->powerOn();

    kestrel::KESTREL_SETTINGS stored;
    kestrel::FillDefaultSettings(stored);
    // These three fields differ from the defaults, so finding them after the start proves that the
    // short value was loaded.
    stored.DacLevel[0] = -2340;
    stored.SampleRate = 48000;
    stored.BufferSize = 512;
    // Keeps the first 200 of the 232 bytes.
    std::vector<std::uint8_t> value(reinterpret_cast<const std::uint8_t*>(&stored),
                                    reinterpret_cast<const std::uint8_t*>(&stored) + 200);
    registry::Store& registry = board.pc->registryStore();
    registry::KeyRef key;
    ASSERT_EQ(registry.createKey(registry::Root::LocalMachine, DeviceKeyPath(board.pc->board(0)), key),
              registry::Status::Success);
    ASSERT_EQ(registry.setValue(key, "MIXER SETTINGS", registry::ValueType::Binary, value),
              registry::Status::Success);

    ASSERT_TRUE(NT_SUCCESS(board.pc->loadDriver()));
    board.pc->startBoards();
    ASSERT_NE(board.Hardware(), nullptr);
    const kestrel::KESTREL_SETTINGS& s = board.Hardware()->Settings();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&s);
    // Bytes 200 to 231 were not in the stored value.
    for (unsigned offset = 200; offset < 232; ++offset)
        EXPECT_EQ(bytes[offset], 0) << "offset " << offset;
    EXPECT_EQ(s.DacLevel[0], -2340);
    // The second link mask lies within the 200 bytes and so keeps its stored value.
    EXPECT_EQ(s.LinkMask[1], 0xFFFFFFFFu);
    EXPECT_EQ(board.Hardware()->CurrentRate(), 48000u);
    EXPECT_EQ(board.Adapter()->GetRequestedBufferSize(), 512u);
    // -2340 / 117 + 127 = 107, so the loaded level also reached the converter.
    EXPECT_EQ(board.ConverterRegister(0, 6), 107u);
}

// An oversized value is rejected as a whole, not cut to the size of the block, and the start
// carries on with the defaults.
TEST(SettingsBlock, ValueTooLongForTheQueryBufferGivesTheDefaults)
{
    OneBoard board(BoardModel::Kestrel);
    board.pc->powerOn();
    // Every byte is 0x11, so a field taken from this value could not match its default.
    std::vector<std::uint8_t> value(2000, 0x11);
    registry::Store& registry = board.pc->registryStore();
    registry::KeyRef key;
    ASSERT_EQ(registry.createKey(registry::Root::LocalMachine, DeviceKeyPath(board.pc->board(0)), key),
              registry::Status::Success);
    ASSERT_EQ(registry.setValue(key, "MIXER SETTINGS", registry::ValueType::Binary, value),
              registry::Status::Success);

    ASSERT_TRUE(NT_SUCCESS(board.pc->loadDriver()));
    board.pc->startBoards();
    ASSERT_NE(board.Hardware(), nullptr);
    // One field from each of two parts of the block is checked: the rate and a mixer level.
    EXPECT_EQ(board.Hardware()->Settings().SampleRate, 44100u);
    EXPECT_EQ(board.Hardware()->Settings().InputMixerLevel[0], -32768);
}

}  // namespace
}  // namespace driver_chips_test
