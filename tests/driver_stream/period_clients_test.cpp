// The period list while the deferred procedure walks it: a client registered or unregistered on
// another processor in the middle of a period waits for the walk to end, and the list stays whole
// for the next period.
#include "stream_fixture.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace driver_stream_test {
namespace {

using sim::boards::BoardModel;

// Counts its periods; the first one can be made to hold the walk until another processor's
// registration has finished or a wall-clock bound has passed.
class HoldingClient : public kestrel::CPeriodClient {
public:
    static constexpr int kRunaway = 100;

    explicit HoldingClient(kestrel::PeriodStage stage) : CPeriodClient(stage) {}

    void OnPeriod(ULONG, ULONG) override
    {
        // A walk that comes back to a client again and again went round a broken list; end it
        // so the test fails instead of hanging.
        if (++periods > kRunaway)
            throw std::runtime_error("the period walk went round a broken list");
        if (!hold)
            return;
        hold = false;
        inside = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (!otherDone.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        sawOtherDoneInside = otherDone.load();
    }

    std::atomic<int> periods{0};
    bool hold = false;
    std::atomic<bool> inside{false};
    std::atomic<bool> otherDone{false};
    bool sawOtherDoneInside = false;
};

TEST(PeriodClients, RegisterAndUnregisterOnAnotherProcessorWaitForTheWalk)
{
    auto pc = Boot(BoardModel::Kestrel);
    CAdapter* adapter = pc->adapter(0);
    HoldingClient holder(kestrel::kStageWave);
    HoldingClient leaving(kestrel::kStageGsif);
    HoldingClient joining(kestrel::kStageAsio);
    ASSERT_EQ(adapter->RegisterPeriodClient(&holder), STATUS_SUCCESS);
    ASSERT_EQ(adapter->RegisterPeriodClient(&leaving), STATUS_SUCCESS);

    holder.hold = true;
    std::thread other([&] {
        while (!holder.inside.load())
            std::this_thread::yield();
        EXPECT_EQ(adapter->RegisterPeriodClient(&joining), STATUS_SUCCESS);
        adapter->UnregisterPeriodClient(&leaving);
        holder.otherDone = true;
    });
    EXPECT_NO_THROW(AtIrql(DISPATCH_LEVEL, [&] { adapter->OnPeriodElapsed(64); }));
    other.join();
    EXPECT_FALSE(holder.sawOtherDoneInside) << "the list changed while the walk was in it";
    EXPECT_EQ(leaving.periods.load(), 1) << "the walk reached the client that was leaving";
    EXPECT_EQ(joining.periods.load(), 0);

    ASSERT_NO_THROW(AtIrql(DISPATCH_LEVEL, [&] { adapter->OnPeriodElapsed(64); }));
    EXPECT_EQ(holder.periods.load(), 2);
    EXPECT_EQ(joining.periods.load(), 1);
    EXPECT_EQ(leaving.periods.load(), 1);
    EXPECT_TRUE(joining.IsRegistered());
    EXPECT_FALSE(leaving.IsRegistered());
    adapter->UnregisterPeriodClient(&holder);
    adapter->UnregisterPeriodClient(&joining);
    EXPECT_FALSE(adapter->IsBusy());
}

}  // namespace
}  // namespace driver_stream_test
