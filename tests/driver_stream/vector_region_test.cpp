// The vector region of the deferred procedure: the per-channel transfers a period makes inside it
// share one save of the AVX registers, made at the first transfer that wants them and restored
// when the procedure ends; the verifier finds every AVX2 kernel run where no save covers it; and
// a region belongs to the thread and IRQL that opened it, so a transfer on another processor
// never runs the AVX2 kernels on the strength of someone else's save.
#include "stream_fixture.h"

#include "board/transfer_loops.h"
#include "board/vector_region.h"
#include "nt/verifier.h"

#include <thread>

namespace driver_stream_test {
namespace {

using kestrel::transfer::wide::CurrentVectorRegion;
using kestrel::transfer::wide::VectorRegion;
using sim::boards::BoardModel;
namespace wide = kestrel::transfer::wide;

constexpr ULONG kShortPeriod = 64;

// Plays ten channels and captures twelve through the per-channel operations each period (as GSIF
// does), and notes whether its thread's region had the AVX registers saved after the transfers.
class PlanesClient : public kestrel::CPeriodClient {
public:
    explicit PlanesClient(CEnvy24Hardware* hardware) : CPeriodClient(kestrel::kStageGsif), m_Hardware(hardware)
    {
        for (ULONG n = 0; n < kestrel::kCaptureSlots; ++n) {
            m_Play[n].assign(kShortPeriod, static_cast<LONG>((n + 1) << 8));
            m_Capture[n].assign(kShortPeriod, 0);
            m_PlayPointers[n] = n < kestrel::kPlaybackSlots ? m_Play[n].data() : nullptr;
            m_CapturePointers[n] = m_Capture[n].data();
        }
    }
    void OnPeriod(ULONG, ULONG) override
    {
        m_Hardware->WritePlaybackChannels(m_PlayPointers);
        m_Hardware->ReadCaptureChannels(m_CapturePointers);
        const VectorRegion* region = CurrentVectorRegion();
        m_SawRegion = region != nullptr;
        m_SavedInRegion = region != nullptr && region->AvxSaved();
    }

    BOOLEAN m_SawRegion = FALSE;
    BOOLEAN m_SavedInRegion = FALSE;

private:
    CEnvy24Hardware* m_Hardware;
    std::vector<LONG> m_Play[kestrel::kCaptureSlots];
    std::vector<LONG> m_Capture[kestrel::kCaptureSlots];
    LONG* m_PlayPointers[kestrel::kCaptureSlots] = {};
    LONG* m_CapturePointers[kestrel::kCaptureSlots] = {};
};

TEST(VectorRegion, ShortPeriodTransfersInTheDeferredProcedureRunAvx2UnderItsOneSave)
{
    if (!wide::HasAvx2())
        GTEST_SKIP() << "no AVX2 on this processor";
    auto pc = Boot(BoardModel::Tarn);
    CAdapter* adapter = pc->adapter(0);
    CEnvy24Hardware* hw = adapter->Hardware();
    ASSERT_EQ(hw->StartDma(48000, kShortPeriod, 1), STATUS_SUCCESS);
    hw->StopDma();
    PlanesClient client(hw);
    ASSERT_EQ(adapter->RegisterPeriodClient(&client), STATUS_SUCCESS);

    nt::ScopedFindingCapture findings;
    AtIrql(DISPATCH_LEVEL, [&] {
        hw->SetRecord(0, kestrel::PERIOD_RECORD{kShortPeriod, kShortPeriod, 0, 0, 3333});
        hw->RunPeriod(0);
    });
    adapter->UnregisterPeriodClient(&client);

    EXPECT_TRUE(client.m_SawRegion) << "the period clients run inside the procedure's region";
    EXPECT_TRUE(client.m_SavedInRegion) << "ten and twelve planes at 64 frames asked for the AVX registers";
    EXPECT_EQ(findings.count(nt::FindingKind::ExtendedStateMisuse), 0u) << "every AVX2 kernel ran under the save";
    // The played period carries every channel's samples in its slot.
    const LONG* ring = static_cast<const LONG*>(hw->PlaybackRing().Virtual);
    const ULONG start = static_cast<ULONG>(hw->Cursor(kestrel::kChannelCursors, kestrel::kCursorPlaybackWrite));
    for (ULONG j = 0; j < kShortPeriod; ++j) {
        for (ULONG s = 0; s < kestrel::kPlaybackSlots; ++s)
            ASSERT_EQ(ring[(start + j) * kestrel::kPlaybackSlots + s], static_cast<LONG>((s + 1) << 8))
                << "frame " << j << " slot " << s;
    }

    // The region ended with the procedure: the save is restored, and a kernel run now is found.
    EXPECT_EQ(CurrentVectorRegion(), nullptr);
    std::vector<LONG> plane(8, 1);
    const LONG* planes[kestrel::transfer::kMaxPlanes];
    for (const LONG*& p : planes)
        p = plane.data();
    std::vector<LONG> frames(8 * 10);
    AtIrql(DISPATCH_LEVEL, [&] { wide::InterleavePlanesAvx2(frames.data(), 10, planes, 10, 8); });
    EXPECT_EQ(findings.count(nt::FindingKind::ExtendedStateMisuse), 1u);
}

// The Envy24HT's four channels run the AVX2 pair kernels, which gain too little at short periods
// to pay for the region's save themselves (they use it only where another transfer made it).
struct PairSaveCase {
    const char* name;
    ULONG period;
    bool saved;
};

class PairRingSave : public testing::TestWithParam<PairSaveCase> {};

TEST_P(PairRingSave, TheEnvy24htPairTransfersSaveOnlyWhereTheyPayForIt)
{
    if (!wide::HasAvx2())
        GTEST_SKIP() << "no AVX2 on this processor";
    const PairSaveCase& c = GetParam();
    auto pc = Boot(BoardModel::Loch);
    CEnvy24Hardware* hw = pc->adapter(0)->Hardware();
    ASSERT_EQ(hw->StartDma(48000, c.period, 1), STATUS_SUCCESS);
    hw->StopDma();
    std::vector<std::vector<LONG>> planes(4, std::vector<LONG>(c.period, 0x100));
    LONG* pointers[kestrel::kCaptureSlots] = {};
    for (ULONG n = 0; n < 4; ++n)
        pointers[n] = planes[n].data();
    nt::ScopedFindingCapture findings;
    BOOLEAN saved = FALSE;
    AtIrql(DISPATCH_LEVEL, [&] {
        VectorRegion region;
        hw->WritePlaybackChannels(pointers);
        hw->ReadCaptureChannels(pointers);
        saved = region.AvxSaved();
    });
    EXPECT_EQ(saved, c.saved ? TRUE : FALSE);
    EXPECT_EQ(findings.count(nt::FindingKind::ExtendedStateMisuse), 0u);
}

std::string PairSaveName(const testing::TestParamInfo<PairSaveCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Periods, PairRingSave,
                         testing::Values(PairSaveCase{"At64FramesLeaveTheRegionUnsaved", 64, false},
                                         PairSaveCase{"At256FramesSaveForTheRegion", 256, true}),
                         PairSaveName);

TEST(VectorRegion, PlaneLoopsToldToUseAvx2OutsideEveryRegionAreAVerifierFinding)
{
    if (!wide::HasAvx2())
        GTEST_SKIP() << "no AVX2 on this processor";
    std::vector<std::vector<LONG>> planes(10, std::vector<LONG>(kShortPeriod, 7));
    LONG* pointers[kestrel::transfer::kMaxPlanes] = {};
    for (ULONG c = 0; c < 10; ++c)
        pointers[c] = planes[c].data();
    std::vector<LONG> ring(kShortPeriod * 10);
    nt::ScopedFindingCapture findings;
    AtIrql(DISPATCH_LEVEL, [&] {
        kestrel::transfer::PlaneLoops::Write[10](ring.data(), 10, pointers, 0, kShortPeriod, TRUE);
    });
    EXPECT_GE(findings.count(nt::FindingKind::ExtendedStateMisuse), 1u);
    findings.clear();
    AtIrql(DISPATCH_LEVEL, [&] {
        VectorRegion region;
        const wide::Avx2Region avx2(TRUE, FALSE);
        ASSERT_TRUE(avx2.Avx2());
        kestrel::transfer::PlaneLoops::Write[10](ring.data(), 10, pointers, 0, kShortPeriod, avx2.Avx2());
    });
    EXPECT_EQ(findings.count(nt::FindingKind::ExtendedStateMisuse), 0u);
}

TEST(VectorRegion, ARegionServesOnlyTheThreadAndIrqlThatOpenedIt)
{
    AtIrql(DISPATCH_LEVEL, [&] {
        VectorRegion region;
        ASSERT_TRUE(region.Active());
        EXPECT_EQ(CurrentVectorRegion(), &region);

        // Another processor at DISPATCH_LEVEL has none.
        const VectorRegion* seenElsewhere = &region;
        std::thread other([&] { seenElsewhere = AtIrql(DISPATCH_LEVEL, [] { return CurrentVectorRegion(); }); });
        other.join();
        EXPECT_EQ(seenElsewhere, nullptr);

        // A region opened inside it at the same IRQL leaves the outer one in charge.
        {
            VectorRegion inner;
            EXPECT_FALSE(inner.Active());
            EXPECT_EQ(CurrentVectorRegion(), &region);
        }
        EXPECT_EQ(CurrentVectorRegion(), &region);

        // Above its IRQL it does not serve (its save would be restored at another IRQL).
        KIRQL old;
        KeRaiseIrql(HIGH_LEVEL, &old);
        const VectorRegion* above = CurrentVectorRegion();
        KeLowerIrql(old);
        EXPECT_EQ(above, nullptr);
    });
    EXPECT_EQ(CurrentVectorRegion(), nullptr) << "a region leaves the table when it ends";
}

}  // namespace
}  // namespace driver_stream_test
