#pragma once
// A simulated PC per test (with its own registry store), and the helpers the stream tests share:
// raising the IRQL around calls the driver makes at DISPATCH_LEVEL, and period clients that play
// a counting signal and keep what they capture.

#include <gtest/gtest.h>

#include "kt_test/registry_path.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/adapter.h"
#include "machine/machine.h"
#include "sim/boards/board.h"
#include "sim/envy24_family.h"

namespace driver_stream_test {

inline std::string FreshRegistryPath()
{
    return kt_test::RegistryPathForThisTest("driver_stream");
}

inline std::unique_ptr<machine::Machine> Boot(std::vector<sim::boards::BoardModel> models)
{
    machine::MachineConfig config;
    config.boards.clear();
    for (auto model : models) {
        machine::BoardSlot slot;
        slot.model = model;
        config.boards.push_back(slot);
    }
    config.registryPath = FreshRegistryPath();
    auto pc = std::make_unique<machine::Machine>(std::move(config));
    EXPECT_TRUE(NT_SUCCESS(pc->boot()));
    return pc;
}

inline std::unique_ptr<machine::Machine> Boot(sim::boards::BoardModel model)
{
    return Boot(std::vector<sim::boards::BoardModel>{model});
}

// Runs a call at a raised IRQL, as the deferred procedure or the interrupt would.
template <class Work>
auto AtIrql(KIRQL irql, Work work)
{
    KIRQL old;
    KeRaiseIrql(irql, &old);
    struct Lower {
        KIRQL level;
        ~Lower() { KeLowerIrql(level); }
    } lower{old};
    return work();
}

// The counting signal: every frame of every channel carries a distinct, non-zero value, so a
// lost, repeated or misplaced frame shows as a break in the sequence.
// The low 8 bits stay clear, so the values also pass the mixing path unchanged.
inline LONG RampValue(ULONG frame, ULONG channel)
{
    return static_cast<LONG>(((frame + 1u) * 16u + channel) << 8);
}

// Plays the ramp through the per-channel path (as ASIO and GSIF do) and keeps one captured
// channel. Registered at the GSIF stage, so the channel cursors move with the GSIF rule.
class ChannelRampClient : public kestrel::CPeriodClient {
public:
    ChannelRampClient(CAdapter* adapter, std::vector<ULONG> playChannels, LONG captureChannel)
        : CPeriodClient(kestrel::kStageGsif), m_Adapter(adapter), m_PlayChannels(std::move(playChannels)),
          m_CaptureChannel(captureChannel)
    {
        for (auto& buffer : m_Buffers)
            buffer.resize(kestrel::kMaxPeriodFrames);
        m_Captured.reserve(1u << 21);
    }

    void OnPeriod(ULONG periodFrames, ULONG) override
    {
        LONG* play[kestrel::kPlaybackSlots] = {};
        for (ULONG channel : m_PlayChannels) {
            for (ULONG i = 0; i < periodFrames; ++i)
                m_Buffers[channel][i] = RampValue(m_Frames + i, channel);
            play[channel] = m_Buffers[channel].data();
        }
        m_Adapter->PlaybackChannels(play, FALSE);
        if (m_CaptureChannel >= 0) {
            LONG* capture[kestrel::kCaptureSlots] = {};
            capture[m_CaptureChannel] = m_CaptureBuffer;
            m_Adapter->Hardware()->ReadCaptureChannels(capture);
            m_Captured.insert(m_Captured.end(), m_CaptureBuffer, m_CaptureBuffer + periodFrames);
        }
        m_Frames += periodFrames;
    }

    ULONG FramesPlayed() const { return m_Frames; }
    const std::vector<LONG>& Captured() const { return m_Captured; }

private:
    CAdapter* m_Adapter;
    std::vector<ULONG> m_PlayChannels;
    LONG m_CaptureChannel;
    std::vector<LONG> m_Buffers[kestrel::kPlaybackSlots];
    LONG m_CaptureBuffer[kestrel::kMaxPeriodFrames] = {};
    std::vector<LONG> m_Captured;
    ULONG m_Frames = 0;
};

// Plays the ramp through the interleaved path of a KS pin (32-bit containers), handing each period
// over in two pieces as a pin whose data spans two stream frames does.
class InterleavedRampClient : public kestrel::CPeriodClient {
public:
    InterleavedRampClient(CAdapter* adapter, ULONG groupId, ULONG channels, ULONG firstChannelValue)
        : CPeriodClient(kestrel::kStageWave), m_Adapter(adapter), m_GroupId(groupId), m_ValueBase(firstChannelValue)
    {
        m_Format.wFormatTag = 1;
        m_Format.nChannels = static_cast<USHORT>(channels);
        m_Format.wBitsPerSample = 32;
        m_Format.nBlockAlign = static_cast<USHORT>(4 * channels);
        m_Data.resize(kestrel::kMaxPeriodFrames * channels);
    }

    void OnPeriod(ULONG periodFrames, ULONG) override
    {
        const ULONG channels = m_Format.nChannels;
        for (ULONG i = 0; i < periodFrames; ++i) {
            for (ULONG k = 0; k < channels; ++k)
                m_Data[i * channels + k] = RampValue(m_Frames + i, m_ValueBase + k);
        }
        const ULONG firstFrames = periodFrames / 3;
        m_Adapter->PlaybackInterleaved(m_GroupId, &m_Format, m_Data.data(), m_Data.data() + firstFrames * channels,
                                       firstFrames, periodFrames - firstFrames, FALSE);
        m_Frames += periodFrames;
    }

    ULONG FramesPlayed() const { return m_Frames; }

private:
    CAdapter* m_Adapter;
    ULONG m_GroupId;
    ULONG m_ValueBase;
    WAVEFORMATEX m_Format = {};
    std::vector<LONG> m_Data;
    ULONG m_Frames = 0;
};

}  // namespace driver_stream_test
