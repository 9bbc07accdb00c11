// Every transfer operation and container at periods of 64, 256 and 512 frames on both
// controllers. Each case times the operation and the one reference that judges it in alternating
// rounds, and prints one ratio, the reference's median time over the operation's:
//   vs_memcpy  the 32-bit copies, against memcpy of the ring bytes they move (goal: 0.5 or more);
//   vs_swr     the 16- and 24-bit copies, against libswresample on the same frames and channels
//              (goal: 1 or more);
//   vs_rmw     every mix, against a plain saturating read-modify-write of as many ring slots
//              (goal: 0.5 or more).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench_machine.h"
#include "board/vector_region.h"
#include "reference_timing.h"

namespace kestrel_bench {
namespace {

using sim::boards::BoardModel;

// Rounds of path and reference per case; the ratio compares their medians.
constexpr int kRounds = 15;

struct Controller {
    const char* name;
    BoardModel model;
    ULONG playbackChannels;
    ULONG captureChannels;
    ULONG pinGroupId;
    USHORT pinPlaybackChannels;
    USHORT pinCaptureChannels;
};

constexpr Controller kControllers[] = {
    {"Envy24", BoardModel::Tarn, 10, 12, 1, 10, 12},   // multichannel pin
    {"Envy24HT", BoardModel::Loch, 4, 4, 2, 2, 2},     // analog pair pin
};

enum class Op { WriteChannels, MixChannels, ReadChannels, WriteInterleaved, MixInterleaved, ReadInterleaved };

struct OpInfo {
    Op op;
    const char* name;
    bool interleaved;
    bool playback;
};

constexpr OpInfo kOps[] = {
    {Op::WriteChannels, "WritePlaybackChannels", false, true},
    {Op::MixChannels, "MixPlaybackChannels", false, true},
    {Op::ReadChannels, "ReadCaptureChannels", false, false},
    {Op::WriteInterleaved, "WritePlaybackInterleaved", true, true},
    {Op::MixInterleaved, "MixPlaybackInterleaved", true, true},
    {Op::ReadInterleaved, "ReadCaptureInterleaved", true, false},
};

// One machine per controller, shared by the transfer benchmarks and shut down before main
// returns (the kernel stand-in must still exist when a machine unloads its driver).
std::map<BoardModel, std::unique_ptr<BenchMachine>>& Machines()
{
    static std::map<BoardModel, std::unique_ptr<BenchMachine>> machines;
    return machines;
}

BenchMachine& MachineFor(BoardModel model)
{
    auto& slot = Machines()[model];
    if (!slot)
        slot = std::make_unique<BenchMachine>(model, 1);
    return *slot;
}

// What judges an operation: memcpy for the 32-bit copies, libswresample for the 16- and 24-bit
// copies, the saturating read-modify-write for every mix.
enum class Judge { Memcpy, Swresample, SaturatingMix };

Judge JudgeOf(const OpInfo& op, ULONG container)
{
    if (op.op == Op::MixChannels || op.op == Op::MixInterleaved)
        return Judge::SaturatingMix;
    return container == 4 ? Judge::Memcpy : Judge::Swresample;
}

void BM_Transfer(benchmark::State& state, const Controller& controller, const OpInfo& op, ULONG container, ULONG p)
{
    BenchMachine& m = MachineFor(controller.model);
    m.layOut(p, 48000);
    CEnvy24Hardware* hw = m.hardware(0);

    const ULONG channels = op.interleaved ? (op.playback ? controller.pinPlaybackChannels : controller.pinCaptureChannels)
                                          : (op.playback ? controller.playbackChannels : controller.captureChannels);
    std::vector<std::vector<LONG>> planes(channels, std::vector<LONG>(p, 0x01020300));
    LONG* pointers[kestrel::kCaptureSlots] = {};
    for (ULONG n = 0; n < channels; ++n)
        pointers[n] = planes[n].data();
    WAVEFORMATEX format = {};
    format.wFormatTag = 1;
    format.nChannels = static_cast<USHORT>(channels);
    format.wBitsPerSample = static_cast<USHORT>(8 * container);
    format.nBlockAlign = static_cast<USHORT>(container * channels);
    std::vector<std::uint8_t> interleaved(static_cast<std::size_t>(p) * format.nBlockAlign, 0x21);
    const ULONG firstFrames = p / 2;
    std::uint8_t* second = interleaved.data() + static_cast<std::size_t>(firstFrames) * format.nBlockAlign;

    const Work path = [&] {
        switch (op.op) {
        case Op::WriteChannels:
            hw->WritePlaybackChannels(pointers);
            break;
        case Op::MixChannels:
            hw->MixPlaybackChannels(pointers);
            break;
        case Op::ReadChannels:
            hw->ReadCaptureChannels(pointers);
            break;
        case Op::WriteInterleaved:
            hw->WritePlaybackInterleaved(controller.pinGroupId, &format, interleaved.data(), second, firstFrames,
                                         p - firstFrames);
            break;
        case Op::MixInterleaved:
            hw->MixPlaybackInterleaved(controller.pinGroupId, &format, interleaved.data(), second, firstFrames,
                                       p - firstFrames);
            break;
        case Op::ReadInterleaved:
            hw->ReadCaptureInterleaved(controller.pinGroupId, interleaved.data(), second, firstFrames, p - firstFrames,
                                       &format);
            break;
        }
    };

    const std::size_t slots = static_cast<std::size_t>(p) * channels;
    Work reference;
    const char* ratio = nullptr;
    switch (JudgeOf(op, container)) {
    case Judge::Memcpy:
        reference = MemcpyReference(slots * sizeof(LONG));
        ratio = "vs_memcpy";
        break;
    case Judge::Swresample:
        reference = SwresampleReference(channels, p, op.playback);
        ratio = "vs_swr";
        break;
    case Judge::SaturatingMix: {
        // The mixed period's ring bytes: from the write cursor's frame on, kept inside the ring.
        const kestrel::DMA_BUFFER& ring = hw->PlaybackRing();
        const std::size_t ringSlots = ring.Bytes / sizeof(LONG);
        const std::size_t stride = ringSlots / (kestrel::kRingPeriods * p);
        const ULONG set = op.interleaved ? kestrel::kStreamCursors : kestrel::kChannelCursors;
        const std::size_t start = std::min<std::size_t>(
            static_cast<std::size_t>(hw->Cursor(set, kestrel::kCursorPlaybackWrite)) * stride, ringSlots - slots);
        reference = SaturatingMixReference(static_cast<std::int32_t*>(ring.Virtual) + start, slots);
        ratio = "vs_rmw";
        break;
    }
    }

    // As the deferred procedure makes the call: at DISPATCH_LEVEL inside its vector region, whose
    // one save of the AVX registers per period the Deferred/ rows carry.
    DispatchLevel dispatch;
    kestrel::transfer::wide::VectorRegion vectors;
    TimeAgainst(state, path, reference, ratio);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * slots * sizeof(LONG)));
}

}  // namespace

void ReleaseTransferMachines()
{
    Machines().clear();
}

void RegisterTransferBenchmarks()
{
    for (const Controller& controller : kControllers) {
        for (const OpInfo& op : kOps) {
            const std::vector<ULONG> containers = op.interleaved ? std::vector<ULONG>{2, 3, 4} : std::vector<ULONG>{4};
            for (ULONG container : containers) {
                for (ULONG p : {64u, 256u, 512u}) {
                    const std::string name = std::string("Transfer/") + controller.name + "/" + op.name + "/" +
                                             std::to_string(8 * container) + "bit/P:" + std::to_string(p);
                    benchmark::RegisterBenchmark(name.c_str(), [&controller, &op, container, p](benchmark::State& s) {
                        BM_Transfer(s, controller, op, container, p);
                    })->UseManualTime()->Iterations(kRounds);
                }
            }
        }
    }
}

}  // namespace kestrel_bench
