// Requests on several handles at once, as the control panel's UI and meter threads and an ASIO
// host issue them: each setter's value is the last one written, the settings block stays whole
// and the meter reader keeps getting answers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "control_client.h"
#include "rig.h"

namespace filters_test {
namespace {

using namespace protocol;

// Rounds run from 0 to 59, so each writer ends with pan 59 and level -256 * (59 % 20) = -4864. The
// checks after the loop derive their expected values from this constant too.
constexpr int kRounds = 60;

// One thread's input and its failure count. The test owns both instances on its stack and the
// threads only borrow a pointer, so they must have ended before the test returns.
struct Writer {
    std::string path;
    std::uint16_t channel;
    std::atomic<int> failures{0};
};

DWORD WINAPI WriteLevels(LPVOID parameter)
{
    // Each thread opens its own handle, so the two writers and the reader reach the board through
    // three separate handles.
    auto* writer = static_cast<Writer*>(parameter);
    ControlClient client(writer->path);
    for (int round = 0; round < kRounds; ++round) {
        // The level cycles through 20 steps from 0 down to -4864, which stays within 16 bits.
        const auto level = static_cast<std::int16_t>(-256 * (round % 20));
        if (!client.set(InputMixerLevel, CHANNEL_VALUE{writer->channel, level}).ok())
            writer->failures.fetch_add(1);
        if (!client.set(SwReturnMixerPan, CHANNEL_VALUE{writer->channel, static_cast<std::int16_t>(round)}).ok())
            writer->failures.fetch_add(1);
    }
    return 0;
}

TEST(Concurrency, SettersOnTwoHandlesAndAMeterReaderRunTogetherAndTheLastValuesStay)
{
    Rig rig(BoardModel::Kestrel);
    const std::string path = ControlFilterPaths().at(0);
    Writer first{path, 1, {}};
    Writer second{path, 2, {}};
    HANDLE threads[2] = {CreateThread(nullptr, 0, WriteLevels, &first, 0, nullptr),
                         CreateThread(nullptr, 0, WriteLevels, &second, 0, nullptr)};
    ASSERT_NE(threads[0], nullptr);
    ASSERT_NE(threads[1], nullptr);

    ControlClient reader(path);
    int meterReads = 0;
    // A timeout of zero turns the wait into a poll: the meter reads go on until both threads have
    // ended.
    while (WaitForMultipleObjects(2, threads, TRUE, 0) == WAIT_TIMEOUT) {
        METER_LEVELS levels{};
        unsigned char block[kSettingsBlockBytes];
        if (reader.get(MeterLevels, levels).ok() && reader.get(DeviceData, block, sizeof block).ok())
            ++meterReads;
    }
    EXPECT_GT(meterReads, 0);
    for (HANDLE thread : threads)
        CloseHandle(thread);
    EXPECT_EQ(first.failures.load(), 0);
    EXPECT_EQ(second.failures.load(), 0);

    const std::int16_t lastLevel = static_cast<std::int16_t>(-256 * ((kRounds - 1) % 20));
    for (std::uint16_t channel : {1, 2}) {
        CHANNEL_VALUE value{};
        // The channel travels in the request's argument, which is why these GETs send the longer
        // channel input.
        ASSERT_TRUE(reader.get(InputMixerLevel, value, channel, kChannelGetInputBytes).ok());
        EXPECT_EQ(value.Value, lastLevel);
        ASSERT_TRUE(reader.get(SwReturnMixerPan, value, channel, kChannelGetInputBytes).ok());
        EXPECT_EQ(value.Value, kRounds - 1);
    }
    unsigned char block[kSettingsBlockBytes];
    ASSERT_TRUE(reader.get(DeviceData, block, sizeof block).ok());
    std::int16_t stored[2];
    // The levels of channels 1 and 2 sit in the settings block as neighbouring 16-bit values from
    // byte 40. Both writers finish on the same level, so both must match.
    std::memcpy(stored, block + 40, sizeof stored);
    EXPECT_EQ(stored[0], lastLevel);
    EXPECT_EQ(stored[1], lastLevel);
}

}  // namespace
}  // namespace filters_test
