#pragma once
// Vector regions: a stretch of one thread's work in which the transfer engine may use the AVX
// registers. The board's deferred procedure opens one around its period's transfers, so however
// many transfers the period makes, the AVX registers of whatever the processor interrupted are
// saved once, at the first transfer that wants them, and restored when the region ends; a period
// in which no transfer wants them saves nothing.
//
// A transfer finds the region of its own thread (KeGetCurrentThread: at DISPATCH_LEVEL the same
// for the whole deferred procedure, and never the one another processor runs) at the IRQL the
// region was opened at. A transfer outside every region (a render pin that AVStream processes on
// another processor, the ASIO client's request at PASSIVE_LEVEL) saves for itself, where its
// period is long enough to pay for that (transfer_wide.h, Avx2Region).
//
// The region object lives on the opener's stack and ends at the IRQL it began. Regions nest: one
// opened where the thread already has one at the same IRQL leaves the outer one in charge.
// Every save of the AVX registers the driver makes goes through Avx2Region, so a region's late
// save is always the innermost open one when the region restores it.

#include <ntddk.h>

namespace kestrel::transfer::wide {

class VectorRegion {
public:
    VectorRegion();
    ~VectorRegion();
    VectorRegion(const VectorRegion&) = delete;
    VectorRegion& operator=(const VectorRegion&) = delete;

    // Whether transfers on this thread see this region (FALSE where an outer region of the same
    // IRQL is in charge, or where every entry of the driver's table is taken).
    BOOLEAN Active() const { return m_Entry != kNoEntry; }

    // TRUE once the AVX registers are saved for the region: saves them the first time it is asked
    // where the processor has AVX2 and the system saves its registers; FALSE for good otherwise.
    BOOLEAN SaveAvx();

    // Whether SaveAvx has saved (so the region's end restores).
    BOOLEAN AvxSaved() const { return m_Saved; }

private:
    static constexpr ULONG kNoEntry = ~0u;

    XSTATE_SAVE m_Save;
    ULONG m_Entry;
    KIRQL m_Irql;
    BOOLEAN m_Saved;
    BOOLEAN m_Refused;
};

// The calling thread's region at the current IRQL, or nullptr.
VectorRegion* CurrentVectorRegion();

}  // namespace kestrel::transfer::wide
