// How fast the simulated PC streams: virtual seconds per wall-clock second with every board
// playing all of its channels (a per-channel client, as ASIO and GSIF are) and capturing all of
// them, every output jack recorded and analog input 1 looped back from analog output 1.
//
// Cases: one board at the highest rate of its controller (96 kHz on the Envy24, 192 kHz on the
// Envy24HT) and all fifteen models in one PC at 48 kHz, each with 64-frame periods (the
// shortest the engine runs, so the most interrupts and deferred procedures per second).
// Goal: x_real_time >= 50 for one board, >= 10 for fifteen. x_cpu_time is the same figure per
// CPU second of the process, for runs on a loaded host.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench_machine.h"
#include "sim/boards/board.h"

namespace kestrel_bench {
namespace {

using sim::boards::BoardModel;
using sim::boards::InputSignal;
using sim::boards::OutputJack;

constexpr ULONG kPeriod = 64;

// CPU time of the whole process (the host thread and the kernel's workers): the machine's own cost,
// which other load on the host does not change the way it changes the wall clock.
double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Both figures: virtual seconds per wall-clock second (the goal) and per CPU second.
void ReportRealTime(benchmark::State& state, double virtualSeconds, double wallSeconds, double cpuSeconds)
{
    state.counters["x_real_time"] = virtualSeconds / wallSeconds;
    state.counters["x_cpu_time"] = virtualSeconds / cpuSeconds;
}

class StreamingClient : public kestrel::CPeriodClient {
public:
    explicit StreamingClient(CAdapter* adapter) : CPeriodClient(kestrel::kStageGsif), adapter_(adapter)
    {
        // A fixed signal: generating one per period would time the client, not the machine.
        for (ULONG n = 0; n < kestrel::kPlaybackSlots; ++n) {
            play_[n].resize(kestrel::kMaxPeriodFrames);
            for (ULONG i = 0; i < kestrel::kMaxPeriodFrames; ++i)
                play_[n][i] = static_cast<LONG>((i * 16u + n + 1) << 8);
            playPointers_[n] = play_[n].data();
        }
        for (ULONG n = 0; n < kestrel::kCaptureSlots; ++n) {
            capture_[n].resize(kestrel::kMaxPeriodFrames);
            capturePointers_[n] = capture_[n].data();
        }
    }
    void OnPeriod(ULONG, ULONG) override
    {
        adapter_->PlaybackChannels(playPointers_, FALSE);
        adapter_->Hardware()->ReadCaptureChannels(capturePointers_);
    }

private:
    CAdapter* adapter_;
    std::vector<LONG> play_[kestrel::kPlaybackSlots];
    std::vector<LONG> capture_[kestrel::kCaptureSlots];
    LONG* playPointers_[kestrel::kPlaybackSlots] = {};
    LONG* capturePointers_[kestrel::kCaptureSlots] = {};
};

void BM_Streaming(benchmark::State& state, std::vector<BoardModel> models, ULONG rate)
{
    BenchMachine m(models);
    machine::Machine& pc = m.machine();
    std::vector<std::unique_ptr<StreamingClient>> clients;
    for (unsigned b = 0; b < models.size(); ++b) {
        CAdapter* adapter = m.adapter(b);
        if (!NT_SUCCESS(adapter->SetSampleRate(static_cast<LONG>(rate)))) {
            state.SkipWithError("sample rate refused");
            return;
        }
        auto& board = pc.simBoard(b);
        board.connectAnalogInput(0, InputSignal::loopback(OutputJack::analog(0)));
        clients.push_back(std::make_unique<StreamingClient>(adapter));
        adapter->SetClientRunning(kestrel::kStageGsif, TRUE);
        adapter->RegisterPeriodClient(clients.back().get());
        if (!NT_SUCCESS(m.hardware(b)->StartDma(rate, kPeriod, b + 1))) {
            state.SkipWithError("DMA did not start");
            return;
        }
    }
    // A quarter of a virtual second per iteration; the recordings restart each time, so they
    // never reach their length limit.
    constexpr sim::Nanos kSlice = sim::kNanosPerSecond / 4;
    double virtualSeconds = 0;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        for (unsigned b = 0; b < models.size(); ++b) {
            auto& board = pc.simBoard(b);
            for (unsigned n = 0; n < board.profile().analogOutputs.size(); ++n)
                board.startRecording(OutputJack::analog(n));
            board.startRecording(OutputJack::digital(0));
            board.startRecording(OutputJack::digital(1));
        }
        const double cpuStarted = ProcessCpuSeconds();
        const auto started = std::chrono::steady_clock::now();
        pc.runFor(kSlice);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        cpuSeconds += ProcessCpuSeconds() - cpuStarted;
        state.SetIterationTime(wall);
        wallSeconds += wall;
        virtualSeconds += static_cast<double>(kSlice) / sim::kNanosPerSecond;
    }
    for (unsigned b = 0; b < models.size(); ++b) {
        m.hardware(b)->StopDma();
        m.adapter(b)->UnregisterPeriodClient(clients[b].get());
        m.adapter(b)->SetClientRunning(kestrel::kStageGsif, FALSE);
    }
    ReportRealTime(state, virtualSeconds, wallSeconds, cpuSeconds);
}

// The same machine with nothing streaming: what is left is the driver's 50 ms monitor timer on
// every board, whose work item runs on a kernel worker thread.
void BM_Idle(benchmark::State& state, std::vector<BoardModel> models)
{
    BenchMachine m(models);
    constexpr sim::Nanos kSlice = sim::kNanosPerSecond;
    double virtualSeconds = 0;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        const double cpuStarted = ProcessCpuSeconds();
        const auto started = std::chrono::steady_clock::now();
        m.machine().runFor(kSlice);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        cpuSeconds += ProcessCpuSeconds() - cpuStarted;
        state.SetIterationTime(wall);
        wallSeconds += wall;
        virtualSeconds += static_cast<double>(kSlice) / sim::kNanosPerSecond;
    }
    ReportRealTime(state, virtualSeconds, wallSeconds, cpuSeconds);
}

}  // namespace

void RegisterSimulationBenchmarks()
{
    benchmark::RegisterBenchmark("Simulation/OneEnvy24/Kestrel/96kHz/P:64",
                                 [](benchmark::State& s) { BM_Streaming(s, {BoardModel::Kestrel}, 96000); })
        ->UseManualTime()
        ->Iterations(8)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Simulation/OneEnvy24HT/Loch/192kHz/P:64",
                                 [](benchmark::State& s) { BM_Streaming(s, {BoardModel::Loch}, 192000); })
        ->UseManualTime()
        ->Iterations(8)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Simulation/FifteenBoards/AllModels/48kHz/P:64", [](benchmark::State& s) {
        BM_Streaming(s, {sim::boards::kAllBoardModels.begin(), sim::boards::kAllBoardModels.end()}, 48000);
    })
        ->UseManualTime()
        ->Iterations(4)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Simulation/FifteenBoards/AllModels/Idle", [](benchmark::State& s) {
        BM_Idle(s, {sim::boards::kAllBoardModels.begin(), sim::boards::kAllBoardModels.end()});
    })
        ->UseManualTime()
        ->Iterations(4)
        ->Unit(benchmark::kMillisecond);
}

}  // namespace kestrel_bench
