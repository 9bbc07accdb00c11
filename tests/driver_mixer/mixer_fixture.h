#pragma once
// One simulated PC with one board per test (a registry store of its own), a playback client
// that plays fixed values or a sine on chosen channels, and the readings a listener at the
// jacks would take.

#include <gtest/gtest.h>

#include "kt_test/registry_path.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "board/envy24_hardware.h"
#include "core/adapter.h"
#include "core/adapter_period.h"
#include "machine/machine.h"
#include "registry/store.h"
#include "sim/boards/board.h"

namespace driver_mixer_test {

using sim::boards::BoardModel;
using sim::boards::InputSignal;
using sim::boards::OutputJack;

constexpr ULONG kPeriod = 256;
constexpr sim::Nanos kMillisecond = 1'000'000;
// The monitor timer's first tick comes 2 s after the board is ready, then every 50 ms.
constexpr sim::Nanos kUntilTicksRun = 2'200 * kMillisecond;
constexpr sim::Nanos kOneTick = 50 * kMillisecond;

// Plays on the per-channel path (as ASIO does): per channel a fixed value or a sine.
class PlaybackClient : public kestrel::CPeriodClient {
public:
    struct Channel {
        ULONG slot;
        LONG value = 0;         // a fixed sample, when amplitude is 0
        double amplitude = 0;   // of full scale
        double frequency = 1000;
    };

    PlaybackClient(CAdapter* adapter, std::vector<Channel> channels, ULONG rate)
        : CPeriodClient(kestrel::kStageGsif), m_Adapter(adapter), m_Channels(std::move(channels)), m_Rate(rate)
    {
        for (auto& buffer : m_Buffers)
            buffer.resize(kestrel::kMaxPeriodFrames);
    }

    void OnPeriod(ULONG periodFrames, ULONG) override
    {
        LONG* play[kestrel::kPlaybackSlots] = {};
        for (const Channel& c : m_Channels) {
            for (ULONG i = 0; i < periodFrames; ++i) {
                const double t = static_cast<double>(m_Frames + i) / m_Rate;
                m_Buffers[c.slot][i] = c.amplitude == 0
                                           ? c.value
                                           : static_cast<LONG>(std::lround(c.amplitude * 2147483647.0 *
                                                                           std::sin(2 * std::numbers::pi * c.frequency * t)));
            }
            play[c.slot] = m_Buffers[c.slot].data();
        }
        m_Adapter->PlaybackChannels(play, FALSE);
        m_Frames += periodFrames;
    }

private:
    CAdapter* m_Adapter;
    std::vector<Channel> m_Channels;
    ULONG m_Rate;
    std::vector<LONG> m_Buffers[kestrel::kPlaybackSlots];
    ULONG m_Frames = 0;
};

class OneBoard {
public:
    explicit OneBoard(BoardModel model, machine::OsLevel os = machine::OsLevel::WindowsXp,
                      std::string registryPath = "")
    {
        machine::MachineConfig config;
        machine::BoardSlot slot;
        slot.model = model;
        config.boards = {slot};
        config.os = os;
        config.registryPath = registryPath.empty() ? kt_test::RegistryPathForThisTest("driver_mixer") : registryPath;
        pc = std::make_unique<machine::Machine>(std::move(config));
    }

    ~OneBoard()
    {
        if (m_Client) {
            Adapter()->UnregisterPeriodClient(m_Client.get());
            Adapter()->SetClientRunning(kestrel::kStageGsif, FALSE);
            Hardware()->StopDma();
        }
    }

    void Boot()
    {
        ASSERT_TRUE(NT_SUCCESS(pc->boot()));
        ASSERT_NE(Hardware(), nullptr);
    }

    CAdapter* Adapter() const { return pc->adapter(0); }
    CEnvy24Hardware* Hardware() const { return Adapter() == nullptr ? nullptr : Adapter()->Hardware(); }
    sim::boards::Board& Board() { return pc->simBoard(0); }
    sim::Envy24Family& Controller() { return pc->controller(0); }
    const kestrel::KESTREL_SETTINGS& Settings() const { return Hardware()->Settings(); }

    // Starts the DMA with a client playing `channels`.
    void Play(std::vector<PlaybackClient::Channel> channels)
    {
        const ULONG rate = Adapter()->GetSampleRate();
        m_Client = std::make_unique<PlaybackClient>(Adapter(), std::move(channels), rate);
        Adapter()->SetClientRunning(kestrel::kStageGsif, TRUE);
        ASSERT_EQ(Adapter()->RegisterPeriodClient(m_Client.get()), STATUS_SUCCESS);
        ASSERT_EQ(Hardware()->StartDma(rate, kPeriod, 1), STATUS_SUCCESS);
    }

    void Run(sim::Nanos duration) { pc->runFor(duration); }

    // Largest magnitude at a jack over its recent frames, in dBFS (-144 for silence).
    double JackDbfs(OutputJack jack)
    {
        const std::uint32_t peak = Board().recentPeak(jack);
        return peak == 0 ? -144.0 : 20.0 * std::log10(peak / 2147483648.0);
    }
    std::uint32_t JackPeak(OutputJack jack) { return Board().recentPeak(jack); }

    // The sample a jack carries now (the last one recorded since recording started).
    std::int32_t LastRecorded(OutputJack jack)
    {
        const auto recording = Board().recording(jack);
        return recording && !recording->samples.empty() ? recording->samples.back() : 0;
    }

    std::uint16_t MixerWord(unsigned source)
    {
        return static_cast<sim::Envy24Controller&>(Controller()).mixerVolume(source);
    }

    // Register `reg` of converter `index`.
    unsigned ConverterRegister(std::size_t index, unsigned reg)
    {
        const auto converters = Board().converters();
        return index < converters.size() ? converters[index].registers.at(reg) : 0xFFFFu;
    }

    // The device's hardware key in the registry store, and the block stored there.
    std::string DeviceKeyPath()
    {
        std::string path = "SYSTEM\\CurrentControlSet\\Enum\\";
        for (char16_t unit : pc->board(0).instancePath)
            path.push_back(static_cast<char>(unit));
        return path + "\\Device Parameters";
    }
    std::vector<std::uint8_t> StoredBlock()
    {
        registry::KeyRef key;
        registry::Store& store = pc->registryStore();
        if (store.openKey(registry::Root::LocalMachine, DeviceKeyPath(), key) != registry::Status::Success)
            return {};
        registry::Value value;
        if (store.queryValue(key, "MIXER SETTINGS", value) != registry::Status::Success)
            return {};
        return value.data;
    }
    std::vector<std::uint8_t> Block() const
    {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&Settings());
        return {bytes, bytes + sizeof(kestrel::KESTREL_SETTINGS)};
    }

    std::unique_ptr<machine::Machine> pc;

private:
    std::unique_ptr<PlaybackClient> m_Client;
};

// A meter value as the control panel shows it.
inline double MeterDb(USHORT value)
{
    return value == 0 ? -144.0 : 20.0 * std::log10(value / 32768.0);
}

}  // namespace driver_mixer_test
