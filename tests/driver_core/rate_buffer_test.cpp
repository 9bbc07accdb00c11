// The adapter's sample-rate and buffer-size changes and the period split.
#include "machine_fixture.h"

#include "ks/pnp_manager.h"
#include "persist/settings_block.h"

namespace driver_core_test {
namespace {

using sim::boards::BoardModel;

class RateAndBuffer : public testing::Test {
protected:
    void SetUp() override
    {
        pc_ = Boot(BoardModel::Kestrel);
        adapter_ = pc_->adapter(0);
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can use the
        // adapter without checking it again.
        ASSERT_NE(adapter_, nullptr);
    }

    std::unique_ptr<machine::Machine> pc_;
    CAdapter* adapter_ = nullptr;
};

// One row of a chain: the size before the call, the value passed to SetBufferSize, and the size
// that must be in force afterwards.
struct BufferStep {
    ULONG from;
    LONG request;
    ULONG expected;
};

TEST_F(RateAndBuffer, BufferSizeStepsThroughTheTable)
{
    // A request of 1 or -1 moves one table entry up or down and stays put at the ends, 64 and
    // 4096. Other values are taken as a size in frames, and one that is not in the table falls
    // back to 256, as 300 and 5000 do. Each row starts where the previous one ended, so rows
    // cannot be reordered or removed alone.
    const BufferStep steps[] = {
        {256, 1, 384},   {384, -1, 256},  {256, 300, 256}, {256, 64, 64},   {64, -1, 64},
        {64, 4096, 4096}, {4096, 1, 4096}, {4096, 3072, 3072}, {3072, 5000, 256},
    };
    for (const BufferStep& step : steps) {
        // Fatal, because after a broken link in the chain the later rows would report misleading
        // errors.
        ASSERT_EQ(adapter_->GetRequestedBufferSize(), step.from);
        EXPECT_EQ(adapter_->SetBufferSize(step.request), STATUS_SUCCESS);
        EXPECT_EQ(adapter_->GetRequestedBufferSize(), step.expected)
            << "from " << step.from << " request " << step.request;
        // Nothing streams, so the actual size follows at once.
        EXPECT_EQ(adapter_->GetActualBufferSize(), step.expected);
    }
}

TEST_F(RateAndBuffer, BufferSizeIsStoredInTheSettingsBlock)
{
    ASSERT_EQ(adapter_->SetBufferSize(1024), STATUS_SUCCESS);
    EXPECT_EQ(adapter_->Hardware()->Settings().BufferSize, 1024u);
}

TEST_F(RateAndBuffer, BufferSizeChangeNeedsAStartedDevice)
{
    ASSERT_EQ(pc_->pnpManager().stopDevice(pc_->board(0).pdo), STATUS_SUCCESS);
    EXPECT_EQ(adapter_->SetBufferSize(512), STATUS_UNSUCCESSFUL);
    // The refused change must leave the requested size at its startup value, 256.
    EXPECT_EQ(adapter_->GetRequestedBufferSize(), 256u);
    // Asking for the size in force succeeds whatever the state.
    EXPECT_EQ(adapter_->SetBufferSize(256), STATUS_SUCCESS);
}

struct SplitCase {
    ULONG rate;
    ULONG bufferFrames;
    ULONG periodFrames;
    ULONG subBlocks;
    bool split;
};

// A buffer that would interrupt too rarely is cut into equal periods, so periodFrames * subBlocks
// gives bufferFrames in each row. At 44100 Hz, 256 frames give about 172 interrupts a second and
// stay whole, while 384 would give about 115 and become 3 * 128, or about 345 a second.
TEST_F(RateAndBuffer, PeriodSplitKeepsTheInterruptRateAndPeriodLimits)
{
    const SplitCase cases[] = {
        {44100, 256, 256, 1, false},
        {44100, 384, 128, 3, true},
        {96000, 1024, 512, 2, true},
        {48000, 64, 64, 1, false},
        {44100, 512, 256, 2, true},
    };
    for (const SplitCase& c : cases) {
        ASSERT_EQ(adapter_->SetSampleRate(static_cast<LONG>(c.rate)), STATUS_SUCCESS) << c.rate;
        // None of the rows uses 4096, so going there first makes the next call a real change.
        // Without it the first row would ask for 256 while 256 is already in force.
        ASSERT_EQ(adapter_->SetBufferSize(4096), STATUS_SUCCESS);
        ASSERT_EQ(adapter_->SetBufferSize(static_cast<LONG>(c.bufferFrames)), STATUS_SUCCESS);
        EXPECT_EQ(adapter_->PeriodFrames(), c.periodFrames) << c.rate << " Hz, " << c.bufferFrames;
        EXPECT_EQ(adapter_->PeriodSubBlocks(), c.subBlocks) << c.rate << " Hz, " << c.bufferFrames;
        EXPECT_EQ(adapter_->PeriodSplitMode() != 0, c.split) << c.rate << " Hz, " << c.bufferFrames;
    }
}

// Rates use the same 1 and -1 steps as buffer sizes. 96000 is the top for this model, so a step up
// succeeds without effect and a step down gives 88200.
TEST_F(RateAndBuffer, SampleRateStepUpAtTheTopOfTheSliceKeepsTheRate)
{
    ASSERT_EQ(adapter_->SetSampleRate(96000), STATUS_SUCCESS);
    EXPECT_EQ(adapter_->GetSampleRate(), 96000u);
    EXPECT_EQ(adapter_->SetSampleRate(1), STATUS_SUCCESS);
    EXPECT_EQ(adapter_->GetSampleRate(), 96000u);
    EXPECT_EQ(adapter_->SetSampleRate(-1), STATUS_SUCCESS);
    EXPECT_EQ(adapter_->GetSampleRate(), 88200u);
}

TEST_F(RateAndBuffer, SampleRateOutsideTheModelSliceIsRefused)
{
    // 192000 is above this model's top rate and 12345 is no table rate. Unlike an unknown buffer
    // size, neither is replaced by a default.
    EXPECT_EQ(adapter_->SetSampleRate(192000), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(adapter_->SetSampleRate(12345), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(adapter_->GetSampleRate(), 44100u);
}

TEST_F(RateAndBuffer, SampleRateChangeNeedsAStartedDevice)
{
    ASSERT_EQ(pc_->pnpManager().stopDevice(pc_->board(0).pdo), STATUS_SUCCESS);
    EXPECT_EQ(adapter_->SetSampleRate(48000), STATUS_UNSUCCESSFUL);
    // Even the rate already in force is refused on a stopped device, whereas SetBufferSize accepts
    // the current size in that state.
    EXPECT_EQ(adapter_->SetSampleRate(44100), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(adapter_->GetSampleRate(), 44100u);
}

}  // namespace
}  // namespace driver_core_test
