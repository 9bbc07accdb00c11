#include "reference_timing.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace kestrel_bench {
namespace {

constexpr int kRate = 48000;
// A batch lasts at least this long, so the clock's resolution and the timing calls vanish in it.
constexpr std::chrono::microseconds kShortestBatch(50);

using Clock = std::chrono::steady_clock;

double BatchSeconds(const Work& work, unsigned calls)
{
    const auto start = Clock::now();
    for (unsigned i = 0; i < calls; ++i) {
        work();
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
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

// The plain loop a mix is bounded by: no blocking, no masks, what a reader would write first.
void SaturatingMix(std::int32_t* __restrict ring, const std::int32_t* __restrict samples, std::size_t slots)
{
    for (std::size_t i = 0; i < slots; ++i) {
        const std::int32_t sum = std::clamp((ring[i] >> 8) + (samples[i] >> 8), -0x800000, 0x7FFFFF);
        ring[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) << 8);
    }
}

}  // namespace

Work MemcpyReference(std::size_t bytes)
{
    // Both sides in one block, the destination half a page off the source's alignment: copies
    // whose two sides sit a multiple of 4096 bytes apart run at a fraction of memcpy's speed
    // (4K aliasing), which would flatter the path it judges.
    const std::size_t gap = (bytes + 4095) / 4096 * 4096 + 2048;
    auto block = std::make_shared<std::vector<std::uint8_t>>(gap + bytes + 64, 0x5A);
    return [block, gap, bytes] {
        std::memcpy(block->data() + gap, block->data(), bytes);
        benchmark::DoNotOptimize(block->data());
    };
}

Work SwresampleReference(unsigned channels, unsigned frames, bool toPlanar)
{
    auto converter = std::make_shared<Converter>(channels, frames, toPlanar);
    return [converter] { converter->run(); };
}

Work SaturatingMixReference(std::int32_t* ring, std::size_t slots)
{
    auto samples = std::make_shared<std::vector<std::int32_t>>(slots, 0x00010100);
    return [ring, samples, slots] {
        SaturatingMix(ring, samples->data(), slots);
        benchmark::DoNotOptimize(ring);
    };
}

void TimeAgainst(benchmark::State& state, const Work& path, const Work& reference, const char* ratioName)
{
    // Warm both, then size the batches on the quicker of the two.
    path();
    reference();
    unsigned calls = 1;
    while (calls < (1u << 22) && std::min(BatchSeconds(path, calls), BatchSeconds(reference, calls)) <
                                     std::chrono::duration<double>(kShortestBatch).count())
        calls *= 2;

    std::vector<double> pathTimes, referenceTimes;
    bool pathFirst = true;
    for (auto _ : state) {
        // Alternate which goes first, so neither always runs on the other's leftovers.
        double pathSeconds, referenceSeconds;
        if (pathFirst) {
            pathSeconds = BatchSeconds(path, calls);
            referenceSeconds = BatchSeconds(reference, calls);
        } else {
            referenceSeconds = BatchSeconds(reference, calls);
            pathSeconds = BatchSeconds(path, calls);
        }
        pathFirst = !pathFirst;
        pathTimes.push_back(pathSeconds / calls);
        referenceTimes.push_back(referenceSeconds / calls);
        state.SetIterationTime(pathSeconds / calls);
    }
    if (!pathTimes.empty())
        state.counters[ratioName] = Median(referenceTimes) / Median(pathTimes);
}

}  // namespace kestrel_bench
