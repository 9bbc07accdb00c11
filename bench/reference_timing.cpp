#include "reference_timing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <tuple>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace kestrel_bench {
namespace {

constexpr int kRate = 48000;

// Best of several batches, each long enough to swamp the clock's resolution.
template <class Work>
double SecondsPerCall(Work work)
{
    using Clock = std::chrono::steady_clock;
    unsigned calls = 64;
    for (;;) {
        const auto start = Clock::now();
        for (unsigned i = 0; i < calls; ++i)
            work();
        if (Clock::now() - start > std::chrono::milliseconds(2) || calls > (1u << 24))
            break;
        calls *= 2;
    }
    double best = 1e9;
    for (int batch = 0; batch < 7; ++batch) {
        const auto start = Clock::now();
        for (unsigned i = 0; i < calls; ++i)
            work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count() / calls);
    }
    return best;
}

// One conversion context with its buffers: interleaved S16 on one side, planar S32 on the other.
class Converter {
public:
    Converter(unsigned channels, unsigned frames, bool toPlanar) : frames_(frames), toPlanar_(toPlanar)
    {
        AVChannelLayout layout;
        av_channel_layout_default(&layout, static_cast<int>(channels));
        const AVSampleFormat in = toPlanar ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32P;
        const AVSampleFormat out = toPlanar ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S16;
        if (swr_alloc_set_opts2(&swr_, &layout, out, kRate, &layout, in, kRate, 0, nullptr) < 0 || swr_init(swr_) < 0)
            throw std::runtime_error("swresample context");
        av_channel_layout_uninit(&layout);
        interleaved_.resize(static_cast<std::size_t>(channels) * frames, 0x1234);
        planar_.resize(channels, std::vector<std::int32_t>(frames, 0x12345678));
        for (auto& plane : planar_)
            planes_.push_back(reinterpret_cast<std::uint8_t*>(plane.data()));
    }
    ~Converter() { swr_free(&swr_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    void run()
    {
        std::uint8_t* interleaved = reinterpret_cast<std::uint8_t*>(interleaved_.data());
        if (toPlanar_) {
            const std::uint8_t* in[] = {interleaved};
            swr_convert(swr_, planes_.data(), static_cast<int>(frames_), in, static_cast<int>(frames_));
        } else {
            std::uint8_t* out[] = {interleaved};
            swr_convert(swr_, out, static_cast<int>(frames_), const_cast<const std::uint8_t**>(planes_.data()),
                        static_cast<int>(frames_));
        }
        benchmark::DoNotOptimize(interleaved_.data());
        benchmark::DoNotOptimize(planes_.data());
    }

private:
    SwrContext* swr_ = nullptr;
    unsigned frames_;
    bool toPlanar_;
    std::vector<std::int16_t> interleaved_;
    std::vector<std::vector<std::int32_t>> planar_;
    std::vector<std::uint8_t*> planes_;
};

void BM_Memcpy(benchmark::State& state)
{
    const std::size_t bytes = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> from(bytes, 0x5A), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_Swresample(benchmark::State& state)
{
    Converter converter(static_cast<unsigned>(state.range(0)), static_cast<unsigned>(state.range(1)), state.range(2) != 0);
    for (auto _ : state)
        converter.run();
}

}  // namespace

double MemcpySeconds(std::size_t bytes)
{
    static std::map<std::size_t, double> cache;
    auto found = cache.find(bytes);
    if (found != cache.end())
        return found->second;
    std::vector<std::uint8_t> from(bytes, 0x5A), to(bytes);
    const double seconds = SecondsPerCall([&] {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    });
    cache[bytes] = seconds;
    return seconds;
}

double SwresampleSeconds(unsigned channels, unsigned frames, bool toPlanar)
{
    static std::map<std::tuple<unsigned, unsigned, bool>, double> cache;
    const auto key = std::make_tuple(channels, frames, toPlanar);
    auto found = cache.find(key);
    if (found != cache.end())
        return found->second;
    Converter converter(channels, frames, toPlanar);
    const double seconds = SecondsPerCall([&] { converter.run(); });
    cache[key] = seconds;
    return seconds;
}

void RegisterReferenceBenchmarks()
{
    auto* memcpyBench = benchmark::RegisterBenchmark("Reference/memcpy", BM_Memcpy);
    auto* swrBench = benchmark::RegisterBenchmark("Reference/swresample(channels,frames,toPlanar)", BM_Swresample);
    for (long frames : {64, 256, 512}) {
        for (long channels : {2, 4, 10, 12}) {
            memcpyBench->Arg(frames * channels * 4);
            swrBench->Args({channels, frames, 1})->Args({channels, frames, 0});
        }
    }
}

}  // namespace kestrel_bench
