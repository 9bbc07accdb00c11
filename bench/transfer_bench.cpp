// Every transfer operation and container at periods of 64, 256 and 512 frames on both
// controllers. Each result carries two ratios:
//   vs_memcpy  memcpy time of the ring bytes the operation moves / the operation's time
//              (goal for the 32-bit paths: 0.5 or more);
//   vs_swr     libswresample's time for the same frames between interleaved 16-bit and planar
//              32-bit / the operation's time (goal for the 16- and 24-bit paths: 1 or more).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bench_machine.h"
#include "reference_timing.h"

namespace kestrel_bench {
namespace {

using sim::boards::BoardModel;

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

    const auto started = std::chrono::steady_clock::now();
    {
        DispatchLevel dispatch;
        for (auto _ : state) {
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
                hw->ReadCaptureInterleaved(controller.pinGroupId, interleaved.data(), second, firstFrames,
                                           p - firstFrames, &format);
                break;
            }
            benchmark::ClobberMemory();
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                           static_cast<double>(state.iterations());

    const std::size_t ringBytes = static_cast<std::size_t>(p) * channels * 4;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ringBytes));
    state.counters["vs_memcpy"] = MemcpySeconds(ringBytes) / seconds;
    state.counters["vs_swr"] = SwresampleSeconds(channels, p, op.playback) / seconds;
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
                    });
                }
            }
        }
    }
}

}  // namespace kestrel_bench
