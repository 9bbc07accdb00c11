#pragma once
// A streaming ASIO session across the boards of a rig: one control-filter handle and one set of
// buffers per board, events A and B on the first board (the master), and the client's loop that
// answers every switch by writing the next frames of the ramp into the completed half on every
// board and marking it on the master.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "asio_client.h"
#include "asio_rig.h"

namespace asio_test {

constexpr unsigned kOutputChannels = 2;

class AsioSession {
public:
    AsioSession(AsioRig& rig, std::size_t boards, unsigned rate, unsigned bufferFrames) : rig_(rig)
    {
        const auto paths = filters_test::ControlFilterPaths();
        EXPECT_GE(paths.size(), boards);
        for (std::size_t b = 0; b < boards && b < paths.size(); ++b) {
            clients_.push_back(std::make_unique<AsioClient>(paths[b]));
            AsioClient& client = *clients_.back();
            EXPECT_TRUE(client.isOpen());
            EXPECT_TRUE(client.setValue(protocol::SampleRate, static_cast<std::int32_t>(rate)).ok());
            EXPECT_TRUE(client.setValue(protocol::BufferSize, static_cast<std::int32_t>(bufferFrames)).ok());
            outputs_.push_back(std::make_unique<ClientBuffers>(kOutputChannels, bufferFrames));
            inputs_.push_back(std::make_unique<ClientBuffers>(kOutputChannels, bufferFrames));
            EXPECT_TRUE(client.mapInputs(*inputs_.back()).ok());
            EXPECT_TRUE(client.mapOutputs(*outputs_.back()).ok());
        }
        frames_ = bufferFrames;
        eventA_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        eventB_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    ~AsioSession()
    {
        CloseHandle(eventA_);
        CloseHandle(eventB_);
    }

    AsioClient& master() { return *clients_.front(); }
    AsioClient& client(std::size_t board) { return *clients_.at(board); }
    ClientBuffers& outputs(std::size_t board) { return *outputs_.at(board); }
    ClientBuffers& inputs(std::size_t board) { return *inputs_.at(board); }
    std::size_t boards() const { return clients_.size(); }
    HANDLE eventA() const { return eventA_; }
    HANDLE eventB() const { return eventB_; }

    Reply registerEvents() { return master().registerEvents(eventA_, eventB_); }

    // Starts on the master and fills and marks both halves, as a client does after the start.
    void start()
    {
        ASSERT_TRUE(master().start().ok());
        fill(0);
        fill(1);
        EXPECT_TRUE(master().ready(0).ok());
        EXPECT_TRUE(master().ready(1).ok());
    }

    // Writes the next frames of the ramp into one half on every board.
    void fill(unsigned half)
    {
        for (auto& buffers : outputs_)
            buffers->fillRamp(half, written_);
        written_ += frames_;
    }

    // The half an event announces now (A for half 1, B for half 0), or -1.
    int signalledHalf()
    {
        if (filters_test::IsSignalled(eventA_))
            return 1;
        if (filters_test::IsSignalled(eventB_))
            return 0;
        return -1;
    }

    // Runs `ms` of virtual time in steps of `stepUs`, answering every switch at once. A `delay`
    // callback may hold back the mark of a switch (return the steps to wait).
    template <class Delay>
    void stream(unsigned ms, unsigned stepUs, Delay delay)
    {
        const unsigned steps = ms * 1000 / stepUs;
        int heldHalf = -1;
        unsigned heldSteps = 0;
        for (unsigned i = 0; i < steps; ++i) {
            rig_.runForUs(stepUs);
            if (heldHalf >= 0 && --heldSteps == 0) {
                lateBeforeMark_ = rig_.state(0).late;
                lastLateReady_ = master().ready(static_cast<unsigned>(heldHalf));
                heldHalf = -1;
            }
            const int half = signalledHalf();
            if (half < 0)
                continue;
            ++switches_;
            fill(static_cast<unsigned>(half));
            const unsigned hold = delay(switches_);
            if (hold == 0) {
                EXPECT_TRUE(master().ready(static_cast<unsigned>(half)).ok()) << "switch " << switches_;
            } else {
                heldHalf = half;
                heldSteps = hold;
                heldFirstFrame_ = written_ - frames_;
            }
        }
    }
    void stream(unsigned ms, unsigned stepUs)
    {
        stream(ms, stepUs, [](unsigned) { return 0u; });
    }

    unsigned switches() const { return switches_; }
    std::uint64_t written() const { return written_; }
    std::uint64_t heldFirstFrame() const { return heldFirstFrame_; }
    Reply lastLateReady() const { return lastLateReady_; }
    bool lateBeforeMark() const { return lateBeforeMark_; }

private:
    AsioRig& rig_;
    std::vector<std::unique_ptr<AsioClient>> clients_;
    std::vector<std::unique_ptr<ClientBuffers>> outputs_;
    std::vector<std::unique_ptr<ClientBuffers>> inputs_;
    HANDLE eventA_ = nullptr;
    HANDLE eventB_ = nullptr;
    unsigned frames_ = 0;
    std::uint64_t written_ = 0;
    unsigned switches_ = 0;
    std::uint64_t heldFirstFrame_ = 0;
    Reply lastLateReady_;
    bool lateBeforeMark_ = false;
};

// The run of consecutive ramp frames of channel `channel` at a jack: where its first frame is in
// the ramp and how many frames follow without a gap. The recording must start in silence.
struct RampRun {
    std::int64_t firstFrame = -1;
    std::size_t length = 0;
};

inline RampRun FindRampRun(const std::vector<std::int32_t>& samples, unsigned channel)
{
    RampRun run;
    std::size_t i = 0;
    while (i < samples.size() && samples[i] == 0)
        ++i;
    if (i == samples.size())
        return run;
    // The ramp value tells the frame: ((frame + 1) * 16 + channel) << 8.
    const std::int64_t code = samples[i] >> 8;
    if ((code - static_cast<std::int64_t>(channel)) % 16 != 0)
        return run;
    run.firstFrame = (code - channel) / 16 - 1;
    while (i + run.length < samples.size() &&
           samples[i + run.length] == RampValue(static_cast<std::uint64_t>(run.firstFrame) + run.length, channel))
        ++run.length;
    return run;
}

}  // namespace asio_test
