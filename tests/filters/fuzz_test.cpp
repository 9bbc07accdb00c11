// Every property id from 0 to 63 with both operations, every input size around the header and
// the tail, and every data size from 0 to past the item's minimum, on a started board: each
// request completes with the dispatcher's status (for a refused shape) or the handler's, and
// nothing is written outside the caller's buffer. The connection hands the driver copies of
// exactly the given lengths, so a handler that reads or writes past them is caught by the
// address sanitizer in the sanitized build of this test.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel_side.h"
#include "nt/kernel.h"
#include "protocol/control_layouts.h"
#include "rig.h"

namespace filters_test {
namespace {

constexpr ULONG kLastFuzzedId = 63;
constexpr std::uint32_t kInputSizes[] = {0, 8, 23, 24, 31, 32, 40};
// Data words of the handled requests: zero, a small value, all ones (the -1 step, which walks
// rates and sizes to their ends once), sign bits, a pattern.
constexpr std::uint32_t kFills[] = {0x00000000, 0x00000002, 0xFFFFFFFF, 0x80008000, 0xA5A5A5A5};
constexpr unsigned char kGuard = 0xC3;
constexpr std::size_t kGuardBytes = 16;

struct Outcome {
    NTSTATUS status;
    std::size_t bytes;
};

class ControlFuzz : public ::testing::Test {
protected:
    ControlFuzz() : rig_(BoardModel::Kestrel)
    {
        path_ = ControlPath();
        EXPECT_TRUE(NT_SUCCESS(rig_.machine().connection().create(path_, &handle_)));
    }
    ~ControlFuzz() override { rig_.machine().connection().close(handle_); }

    std::string ControlPath()
    {
        for (const auto& entry : rig_.machine().kernel().deviceInterfaces()) {
            const std::string path = machine::win32InterfacePath(entry.symbolicLink);
            if (path.find(protocol::kControlFilterPathTag) != std::string::npos)
                return path;
        }
        return {};
    }

    // One request whose data buffer sits between guard bytes.
    Outcome send(std::uint32_t code, std::uint32_t id, std::uint32_t flags, std::uint32_t inputBytes,
                 std::uint32_t dataBytes, std::uint32_t fill)
    {
        protocol::CONTROL_REQUEST request{protocol::ControlPropertySet, id, flags, 3, 0};
        std::vector<unsigned char> input(40, 0);
        std::memcpy(input.data(), &request, sizeof request);
        std::vector<unsigned char> data(dataBytes + 2 * kGuardBytes, kGuard);
        for (std::uint32_t i = 0; i < dataBytes; ++i)
            data[kGuardBytes + i] = static_cast<unsigned char>(fill >> (8 * (i % 4)));
        const KsReply reply = SendRequest(rig_.machine(), handle_, code, inputBytes != 0 ? input.data() : nullptr,
                                          inputBytes, dataBytes != 0 ? data.data() + kGuardBytes : nullptr, dataBytes);
        for (std::size_t i = 0; i < kGuardBytes; ++i) {
            EXPECT_EQ(data[i], kGuard) << "byte before the buffer, id " << id;
            EXPECT_EQ(data[kGuardBytes + dataBytes + i], kGuard) << "byte after the buffer, id " << id;
        }
        return {reply.status, reply.bytes};
    }

    Rig rig_;
    std::string path_;
    win32::RemoteHandle handle_ = 0;
};

TEST_F(ControlFuzz, EveryPropertyShapeCompletesWithTheDispatchersOrTheHandlersStatus)
{
    std::size_t handled = 0;
    for (std::uint32_t id = 0; id <= kLastFuzzedId; ++id) {
        const bool known = id < protocol::kControlPropertyCount;
        const std::uint32_t minData = known ? protocol::ControlMinData(id, sizeof(void*)) : 16;
        const std::uint32_t minProperty = known ? protocol::kControlProperties[id].MinProperty : 24;
        for (std::uint32_t flags : {protocol::kPropertyGet, protocol::kPropertySet}) {
            const bool supported = known && (flags == protocol::kPropertyGet ? protocol::kControlProperties[id].Get
                                                                             : protocol::kControlProperties[id].Set);
            for (std::uint32_t inputBytes : kInputSizes) {
                for (std::uint32_t dataBytes = 0; dataBytes <= minData + 8; ++dataBytes) {
                    // Past the minimum only a few sizes: each handled SET saves the settings.
                    if (dataBytes > minData + 1 && dataBytes != minData + 8)
                        continue;
                    SCOPED_TRACE("id " + std::to_string(id) + " flags " + std::to_string(flags) + " input " +
                                 std::to_string(inputBytes) + " data " + std::to_string(dataBytes));
                    // Shapes the dispatcher refuses are sent once; handled ones with every fill.
                    const bool reachesHandler = inputBytes >= minProperty && dataBytes >= minData && supported;
                    // A wait the handler accepts pends until the next buffer switch (the ASIO
                    // tests follow it there); only the shapes the dispatcher refuses are sent.
                    if (id == protocol::WaitBufferSwitch && reachesHandler)
                        continue;
                    for (std::uint32_t fill : kFills) {
                    const Outcome outcome = send(protocol::kIoctlKsProperty, id, flags, inputBytes, dataBytes, fill);
                    ASSERT_NE(outcome.status, STATUS_PENDING);
                    if (inputBytes < 24) {
                        EXPECT_EQ(outcome.status, STATUS_INVALID_BUFFER_SIZE);
                    } else if (!known) {
                        EXPECT_EQ(outcome.status, STATUS_NOT_FOUND);
                    } else if (!supported) {
                        EXPECT_EQ(outcome.status, STATUS_INVALID_DEVICE_REQUEST);
                    } else if (inputBytes < minProperty) {
                        EXPECT_EQ(outcome.status, STATUS_INVALID_BUFFER_SIZE);
                    } else if (dataBytes < minData) {
                        EXPECT_EQ(outcome.status, dataBytes == 0 ? STATUS_BUFFER_OVERFLOW : STATUS_BUFFER_TOO_SMALL);
                    } else {
                        ++handled;
                        if (NT_SUCCESS(outcome.status))
                            EXPECT_LE(outcome.bytes, dataBytes);
                        else
                            EXPECT_EQ(outcome.bytes, 0u);
                    }
                    if (!reachesHandler)
                        break;
                    }
                }
            }
        }
    }
    EXPECT_GT(handled, 57u * 3 * 5);
    // The board still answers as before.
    const Outcome info = send(protocol::kIoctlKsProperty, protocol::DeviceInfo, protocol::kPropertyGet, 32, 12, 0);
    EXPECT_EQ(info.status, STATUS_SUCCESS);
    EXPECT_EQ(info.bytes, 12u);
}

TEST_F(ControlFuzz, EveryEventShapeCompletesAndOnlyTheTwoDeclaredIdsAcceptAnEventHandle)
{
    const win32::RemoteHandle event = rig_.machine().connection().createEvent(false, false);
    for (std::uint32_t id = 0; id <= kLastFuzzedId; ++id) {
        for (std::uint32_t dataBytes = 0; dataBytes <= sizeof(KSEVENTDATA) + 8; ++dataBytes) {
            protocol::CONTROL_EVENT_REQUEST request{protocol::ControlPropertySet, id, protocol::kEventEnable};
            std::vector<unsigned char> data(dataBytes + 2 * kGuardBytes, kGuard);
            if (dataBytes >= sizeof(KSEVENTDATA)) {
                KSEVENTDATA eventData{};
                eventData.NotificationType = KSEVENTF_EVENT_HANDLE;
                eventData.EventHandle.Event = reinterpret_cast<HANDLE>(event);
                std::memcpy(data.data() + kGuardBytes, &eventData, sizeof eventData);
            }
            const KsReply reply = SendRequest(rig_.machine(), handle_, protocol::kIoctlKsEnableEvent, &request,
                                              sizeof request, dataBytes != 0 ? data.data() + kGuardBytes : nullptr,
                                              dataBytes);
            SCOPED_TRACE("event " + std::to_string(id) + " data " + std::to_string(dataBytes));
            if (id >= protocol::kControlEventCount)
                EXPECT_EQ(reply.status, STATUS_NOT_FOUND);
            else if (dataBytes < sizeof(KSEVENTDATA))
                EXPECT_EQ(reply.status, STATUS_BUFFER_TOO_SMALL);
            else
                EXPECT_EQ(reply.status, STATUS_SUCCESS);
            for (std::size_t i = 0; i < kGuardBytes; ++i) {
                EXPECT_EQ(data[i], kGuard);
                EXPECT_EQ(data[kGuardBytes + dataBytes + i], kGuard);
            }
        }
        // A short KSEVENT is refused as well.
        EXPECT_EQ(SendRequest(rig_.machine(), handle_, protocol::kIoctlKsEnableEvent, &id, sizeof id, nullptr, 0).status,
                  STATUS_INVALID_BUFFER_SIZE);
    }
    rig_.machine().connection().close(event);
}

}  // namespace
}  // namespace filters_test
