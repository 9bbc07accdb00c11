// Transfers from two threads on one board arrive at the chips whole: the serial lock keeps one
// converter word from interleaving with another on the shared GPIO lines.

#include <gtest/gtest.h>

#include <thread>

#include "chips_fixture.h"

namespace driver_chips_test {
namespace {

constexpr int kWordsPerThread = 20;

TEST(SerialLock, ConcurrentLevelChangesOnTwoChipsArriveIntact)
{
    OneBoard board(BoardModel::Kestrel);
    board.Boot();
    if (HasFatalFailure())
        return;
    CEnvy24Hardware* hw = board.Hardware();
    const auto before = board.Chips().converters();

    // Channel 1 lives on converter 0 (register 6), channel 4 on converter 1 (register 7).
    std::thread first([hw] {
        for (int i = 1; i <= kWordsPerThread; ++i)
            hw->SetOutputLevel(1, -117 * i);
    });
    std::thread second([hw] {
        for (int i = 1; i <= kWordsPerThread; ++i)
            hw->SetOutputLevel(4, -234 * i);
    });
    first.join();
    second.join();

    const auto after = board.Chips().converters();
    EXPECT_EQ(after[0].malformedWords, before[0].malformedWords);
    EXPECT_EQ(after[1].malformedWords, before[1].malformedWords);
    EXPECT_EQ(after[0].wordsAccepted - before[0].wordsAccepted, static_cast<std::uint64_t>(kWordsPerThread));
    EXPECT_EQ(after[1].wordsAccepted - before[1].wordsAccepted, static_cast<std::uint64_t>(kWordsPerThread));
    EXPECT_EQ(after[0].registers[6], 127 - kWordsPerThread);      // -2340: 20 steps
    EXPECT_EQ(after[1].registers[7], 127 - 2 * kWordsPerThread);  // -4680: 40 steps
}

}  // namespace
}  // namespace driver_chips_test
