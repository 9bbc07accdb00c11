#pragma once
// A user-mode ASIO client as the ASIO driver talks to a board: it opens the board's control
// filter, hands the driver its double buffers (one pair per channel, in memory both sides
// address), registers events or queues buffer-switch waits, and fills and marks halves.

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "control_client.h"
#include "protocol/control_layouts.h"
#include "win32/connection.h"

namespace asio_test {

using filters_test::ControlClient;
using filters_test::Reply;

using AsioBuffers = protocol::ASIO_BUFFERS<ULONG_PTR>;
using AsioEvents = protocol::ASIO_EVENTS<ULONG_PTR>;

// The value a client writes at frame f of channel c: distinct for every frame and channel.
inline std::int32_t RampValue(std::uint64_t frame, unsigned channel)
{
    return static_cast<std::int32_t>((((frame + 1) * 16 + channel) & 0x7FFFFF) << 8);
}

// Buffers of `frames` 32-bit samples per channel and half.
class ClientBuffers {
public:
    ClientBuffers(unsigned channels, unsigned frames) : channels_(channels), frames_(frames)
    {
        for (unsigned c = 0; c < channels * 2; ++c) {
            void* block = win32::connection()->allocateShared(frames * sizeof(std::int32_t));
            std::memset(block, 0, frames * sizeof(std::int32_t));
            blocks_.push_back(static_cast<std::int32_t*>(block));
        }
    }
    ~ClientBuffers()
    {
        for (std::int32_t* block : blocks_)
            win32::connection()->freeShared(block);
    }
    ClientBuffers(const ClientBuffers&) = delete;
    ClientBuffers& operator=(const ClientBuffers&) = delete;

    std::int32_t* at(unsigned channel, unsigned half) { return blocks_[channel * 2 + half]; }
    unsigned frames() const { return frames_; }
    unsigned channels() const { return channels_; }

    // The layout of AsioInputBuffers / AsioOutputBuffers for these buffers.
    AsioBuffers layout()
    {
        AsioBuffers data{};
        for (unsigned c = 0; c < channels_; ++c) {
            data.Buffers[c][0] = reinterpret_cast<ULONG_PTR>(at(c, 0));
            data.Buffers[c][1] = reinterpret_cast<ULONG_PTR>(at(c, 1));
        }
        data.BufferBytes = frames_ * sizeof(std::int32_t);
        return data;
    }

    // Writes the next `frames` frames of the ramp into one half of every channel.
    void fillRamp(unsigned half, std::uint64_t firstFrame)
    {
        for (unsigned c = 0; c < channels_; ++c) {
            for (unsigned i = 0; i < frames_; ++i)
                at(c, half)[i] = RampValue(firstFrame + i, c);
        }
    }

private:
    unsigned channels_;
    unsigned frames_;
    std::vector<std::int32_t*> blocks_;
};

// A WaitBufferSwitch request in flight on a handle.
struct PendingWait {
    OVERLAPPED overlapped{};
    protocol::BUFFER_SWITCH data{};
    std::vector<unsigned char> input;
    BOOL started = FALSE;
    DWORD error = 0;

    PendingWait() { overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
    ~PendingWait() { CloseHandle(overlapped.hEvent); }
    PendingWait(const PendingWait&) = delete;
    PendingWait& operator=(const PendingWait&) = delete;

    void send(HANDLE file)
    {
        input.assign(32, 0);
        protocol::CONTROL_REQUEST header{protocol::ControlPropertySet, protocol::WaitBufferSwitch,
                                         protocol::kPropertyGet, 0, 0};
        std::memcpy(input.data(), &header, sizeof(header));
        DWORD bytes = 0;
        started = DeviceIoControl(file, protocol::kIoctlKsProperty, input.data(), 32, &data, sizeof(data), &bytes,
                                  &overlapped);
        error = started ? 0 : GetLastError();
    }
    bool done() const { return WaitForSingleObject(overlapped.hEvent, 0) == WAIT_OBJECT_0; }
    // The outcome once done: the Win32 error and the bytes returned.
    Reply result(HANDLE file)
    {
        Reply reply;
        if (!GetOverlappedResult(file, &overlapped, &reply.bytes, FALSE))
            reply.error = GetLastError();
        return reply;
    }
};

// The requests of the ASIO protocol on one board's control filter.
class AsioClient : public ControlClient {
public:
    using ControlClient::ControlClient;

    Reply mapInputs(ClientBuffers& buffers) { return set(protocol::AsioInputBuffers, buffers.layout()); }
    Reply mapOutputs(ClientBuffers& buffers) { return set(protocol::AsioOutputBuffers, buffers.layout()); }
    Reply mapOutputs(const AsioBuffers& layout) { return set(protocol::AsioOutputBuffers, layout); }
    Reply registerEvents(HANDLE a, HANDLE b)
    {
        AsioEvents events{};
        events.Events[0] = reinterpret_cast<ULONG_PTR>(a);
        events.Events[1] = reinterpret_cast<ULONG_PTR>(b);
        return set(protocol::AsioEvents, events);
    }
    Reply command(std::uint32_t id, std::int32_t value = 0) { return setValue(id, value); }
    Reply start() { return command(protocol::AsioStart); }
    Reply stop() { return command(protocol::AsioStop); }
    Reply ready(std::uint32_t half) { return command(protocol::AsioBufferReady, static_cast<std::int32_t>(half)); }
    protocol::SAMPLE_POSITION position()
    {
        protocol::SAMPLE_POSITION value{-1, -1};
        get(protocol::SamplePosition, value);
        return value;
    }
};

}  // namespace asio_test
