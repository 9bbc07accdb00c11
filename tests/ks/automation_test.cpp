// Filter instances, the property dispatcher's checks, events and requests that complete later,
// driven through the user-mode connection as a client process would drive them.
#include "ks_fixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "machine/connection.h"

namespace kstest {
namespace {

const GUID kTestSet = {0x11112222, 0x3333, 0x4444, {0x55, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x88}};
const GUID kOtherSet = {0x99990000, 0x3333, 0x4444, {0x55, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x88}};
const GUID kAudioCategory = {0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

constexpr ULONG kValueId = 1;    // get and set, 32-byte request, 8 bytes of data
constexpr ULONG kReadOnlyId = 2; // get only
constexpr ULONG kPendingId = 3;  // get; the handler keeps the IRP
constexpr ULONG kWhoId = 4;      // get; the handler notes the filter it was sent to

struct Recorder {
    std::vector<std::string> calls;
    ULONG value = 0x1234;
    PIRP pending = nullptr;
    PKSFILTER lastFilter = nullptr;
    int bagFrees = 0;
};
Recorder* recorder = nullptr;

NTSTATUS getValue(PIRP irp, PKSIDENTIFIER, PVOID data) {
    recorder->calls.push_back("get");
    static_cast<ULONG*>(data)[0] = recorder->value;
    static_cast<ULONG*>(data)[1] = 0;
    return STATUS_SUCCESS;
}
NTSTATUS setValue(PIRP, PKSIDENTIFIER, PVOID data) {
    recorder->calls.push_back("set");
    recorder->value = *static_cast<ULONG*>(data);
    return STATUS_SUCCESS;
}
NTSTATUS getPending(PIRP irp, PKSIDENTIFIER, PVOID) {
    recorder->calls.push_back("pend");
    IoMarkIrpPending(irp);
    recorder->pending = irp;
    return STATUS_PENDING;
}

NTSTATUS getWho(PIRP irp, PKSIDENTIFIER, PVOID) {
    recorder->lastFilter = KsGetFilterFromIrp(irp);
    return STATUS_SUCCESS;
}

const KSPROPERTY_ITEM kItems[] = {
    {kValueId, {getValue}, 32, 8, {setValue}, nullptr, 0, nullptr, nullptr, 0},
    {kReadOnlyId, {getValue}, sizeof(KSPROPERTY), 8, {nullptr}, nullptr, 0, nullptr, nullptr, 0},
    {kPendingId, {getPending}, sizeof(KSPROPERTY), 4, {nullptr}, nullptr, 0, nullptr, nullptr, 0},
    {kWhoId, {getWho}, sizeof(KSPROPERTY), 0, {nullptr}, nullptr, 0, nullptr, nullptr, 0},
};
const KSPROPERTY_SET kSets[] = {{&kTestSet, 4, kItems, 0, nullptr}};
const KSEVENT_ITEM kEvents[] = {{0, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr}};
const KSEVENT_SET kEventSets[] = {{&kTestSet, 1, kEvents}};
const KSAUTOMATION_TABLE kAutomation = {1, sizeof(KSPROPERTY_ITEM), kSets, 0, 0, nullptr,
                                        1, sizeof(KSEVENT_ITEM), kEventSets};

void freeBagItem(PVOID item) {
    ++recorder->bagFrees;
    ExFreePool(item);
}

NTSTATUS filterCreate(PKSFILTER filter, PIRP) {
    recorder->calls.push_back("create");
    PVOID item = ExAllocatePoolWithTag(NonPagedPool, 16, 'tseT');
    return KsAddItemToObjectBag(filter->Bag, item, freeBagItem);
}
NTSTATUS filterClose(PKSFILTER, PIRP) {
    recorder->calls.push_back("close");
    return STATUS_SUCCESS;
}
const KSFILTER_DISPATCH kFilterDispatch = {filterCreate, filterClose, nullptr, nullptr};
const KSFILTER_DESCRIPTOR kTestFilter = {
    &kFilterDispatch, &kAutomation, KSFILTER_DESCRIPTOR_VERSION, 0, nullptr, 0, 0, nullptr, 1, &kAudioCategory,
    0, 0, nullptr, 0, nullptr, nullptr,
};

struct Request {
    GUID set;
    ULONG id;
    ULONG flags;
    ULONG tail[2];
};

class AutomationTest : public KsFixture {
protected:
    void SetUp() override {
        recorder = &recorder_;
        loadDriver();
        pdo_ = makePdo();
        ASSERT_EQ(pnp_->addDevice(pdo_), STATUS_SUCCESS);
        PKSDEVICE device = pnp_->ksDevice(pdo_);
        std::u16string ref = u"TEST_FILTER";
        ASSERT_EQ(KsCreateFilterFactory(device->FunctionalDeviceObject, &kTestFilter, ref.data(), nullptr, 0,
                                        nullptr, nullptr, &factory_),
                  STATUS_SUCCESS);
        ASSERT_EQ(pnp_->start(pdo_, boardResources()), STATUS_SUCCESS);
        ASSERT_EQ(KsFilterFactorySetDeviceClassesState(factory_, TRUE), STATUS_SUCCESS);
        connection_ = std::make_unique<machine::InProcessConnection>(*kernel_);
        win32::InterfaceClass audio;
        std::memcpy(&audio, &kAudioCategory, sizeof audio);
        const auto interfaces = connection_->interfaces(audio);
        ASSERT_EQ(interfaces.size(), 1u);
        path_ = interfaces[0].path;
    }
    void TearDown() override {
        connection_.reset();
        recorder = nullptr;
    }

    win32::RemoteHandle open() {
        win32::RemoteHandle handle = 0;
        EXPECT_EQ(connection_->create(path_, &handle), STATUS_SUCCESS);
        return handle;
    }

    struct Reply {
        NTSTATUS status;
        std::uintptr_t bytes;
    };
    Reply send(win32::RemoteHandle handle, ULONG code, const void* input, ULONG inputBytes, void* output,
               ULONG outputBytes, win32::RemoteHandle event = 0) {
        std::uintptr_t status = 0x103;
        std::uintptr_t information = 0;
        win32::IoCompletion completion{event, &status, &information};
        const NTSTATUS first = connection_->ioControl(handle, code, input, inputBytes, output, outputBytes, completion);
        if (first == STATUS_PENDING) {
            return {STATUS_PENDING, 0};
        }
        return {static_cast<NTSTATUS>(static_cast<std::int32_t>(status)), information};
    }
    Reply property(win32::RemoteHandle handle, ULONG id, ULONG flags, ULONG inputBytes, void* data, ULONG dataBytes,
                   const GUID& set = kTestSet) {
        Request request{set, id, flags, {0, 0}};
        return send(handle, IOCTL_KS_PROPERTY, &request, inputBytes, data, dataBytes);
    }

    Recorder recorder_;
    PDEVICE_OBJECT pdo_ = nullptr;
    PKSFILTERFACTORY factory_ = nullptr;
    std::unique_ptr<machine::InProcessConnection> connection_;
    std::string path_;
};

TEST_F(AutomationTest, CreateAndCloseOfAHandleAreTheFiltersCreateAndCloseAndEmptyItsBag) {
    const auto handle = open();
    EXPECT_EQ(recorder_.calls, std::vector<std::string>{"create"});
    EXPECT_EQ(path_.substr(path_.size() - 12), "\\test_filter");
    EXPECT_TRUE(connection_->close(handle));
    EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"create", "close"}));
    EXPECT_EQ(recorder_.bagFrees, 1);
    win32::RemoteHandle none = 0;
    EXPECT_EQ(connection_->create(path_ + "x", &none), STATUS_OBJECT_NAME_NOT_FOUND);
}

struct RefusalCase {
    const char* name;
    GUID set;
    ULONG id;
    ULONG flags;
    ULONG inputBytes;
    ULONG dataBytes;
    NTSTATUS status;
};

const RefusalCase kRefusals[] = {
    {"UnknownSet", kOtherSet, kValueId, KSPROPERTY_TYPE_GET, 32, 8, STATUS_PROPSET_NOT_FOUND},
    {"UnknownId", kTestSet, 9, KSPROPERTY_TYPE_GET, 32, 8, STATUS_NOT_FOUND},
    {"SetOfAGetOnlyItem", kTestSet, kReadOnlyId, KSPROPERTY_TYPE_SET, 32, 8, STATUS_INVALID_DEVICE_REQUEST},
    {"NeitherGetNorSet", kTestSet, kValueId, 0, 32, 8, STATUS_INVALID_PARAMETER},
    {"InputShorterThanAPropertyHeader", kTestSet, kValueId, KSPROPERTY_TYPE_GET, 23, 8, STATUS_INVALID_BUFFER_SIZE},
    {"InputShorterThanTheItemsMinimum", kTestSet, kValueId, KSPROPERTY_TYPE_GET, 24, 8, STATUS_INVALID_BUFFER_SIZE},
    {"DataShorterThanTheItemsMinimum", kTestSet, kValueId, KSPROPERTY_TYPE_GET, 32, 7, STATUS_BUFFER_TOO_SMALL},
    {"NoDataAsksForTheSize", kTestSet, kValueId, KSPROPERTY_TYPE_GET, 32, 0, STATUS_BUFFER_OVERFLOW},
};

class DispatcherRefusal : public AutomationTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(DispatcherRefusal, IsAnsweredBeforeTheHandlerRuns) {
    const auto handle = open();
    recorder_.calls.clear();
    unsigned char data[8] = {};
    const RefusalCase& c = GetParam();
    Request request{c.set, c.id, c.flags, {0, 0}};
    const Reply reply = send(handle, IOCTL_KS_PROPERTY, &request, c.inputBytes, data, c.dataBytes);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_TRUE(recorder_.calls.empty());
    if (c.status == STATUS_BUFFER_OVERFLOW) {
        EXPECT_EQ(reply.bytes, 8u) << "a size query answers the minimum";
    }
    connection_->close(handle);
}

INSTANTIATE_TEST_SUITE_P(Cases, DispatcherRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutomationTest, AcceptedRequestsReachTheHandlerAndGetsReturnTheMinimumData) {
    const auto handle = open();
    ULONG value[2] = {0x55AA, 0};
    EXPECT_EQ(property(handle, kValueId, KSPROPERTY_TYPE_SET, 32, value, 8).status, STATUS_SUCCESS);
    ULONG answer[4] = {0, 0, 0xEEEE, 0xEEEE};
    const Reply reply = property(handle, kValueId, KSPROPERTY_TYPE_GET, 40, answer, sizeof answer);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_EQ(reply.bytes, 8u);
    EXPECT_EQ(answer[0], 0x55AAu);
    EXPECT_EQ(answer[2], 0xEEEEu);
    connection_->close(handle);
}

TEST_F(AutomationTest, APendingRequestCompletesLaterThroughItsEventWithItsData) {
    const auto handle = open();
    const auto done = connection_->createEvent(true, false);
    ULONG answer = 0;
    Request request{kTestSet, kPendingId, KSPROPERTY_TYPE_GET, {0, 0}};
    std::uintptr_t status = 0x103;
    std::uintptr_t information = 0;
    win32::IoCompletion completion{done, &status, &information};
    ASSERT_EQ(connection_->ioControl(handle, IOCTL_KS_PROPERTY, &request, 24, &answer, sizeof answer, completion),
              STATUS_PENDING);
    EXPECT_EQ(connection_->wait(&done, 1, false, 0), win32::Connection::kWaitTimeout);
    EXPECT_EQ(status, 0x103u);

    ASSERT_NE(recorder_.pending, nullptr);
    *static_cast<ULONG*>(recorder_.pending->UserBuffer) = 0xCAFE;
    recorder_.pending->IoStatus.Status = STATUS_SUCCESS;
    recorder_.pending->IoStatus.Information = sizeof(ULONG);
    IoCompleteRequest(recorder_.pending, IO_NO_INCREMENT);

    EXPECT_EQ(connection_->wait(&done, 1, false, 0), 0u);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(information, 4u);
    EXPECT_EQ(answer, 0xCAFEu);
    connection_->close(done);
    connection_->close(handle);
}

TEST_F(AutomationTest, GeneratedEventsSignalTheEventsEnabledOnThatFilterOnly) {
    const auto first = open();
    const auto second = open();
    const auto firstEvent = connection_->createEvent(false, false);
    const auto secondEvent = connection_->createEvent(false, false);
    KSEVENT enable{};
    enable.Set = kTestSet;
    enable.Id = 0;
    enable.Flags = KSEVENT_TYPE_ENABLE;
    KSEVENTDATA data{};
    data.NotificationType = KSEVENTF_EVENT_HANDLE;
    data.EventHandle.Event = reinterpret_cast<HANDLE>(firstEvent);
    EXPECT_EQ(send(first, IOCTL_KS_ENABLE_EVENT, &enable, sizeof enable, &data, sizeof data).status, STATUS_SUCCESS);
    data.EventHandle.Event = reinterpret_cast<HANDLE>(secondEvent);
    EXPECT_EQ(send(second, IOCTL_KS_ENABLE_EVENT, &enable, sizeof enable, &data, sizeof data).status, STATUS_SUCCESS);

    // Unknown ids, short data and a handle that is no event are refused.
    KSEVENT unknown = enable;
    unknown.Id = 5;
    EXPECT_EQ(send(first, IOCTL_KS_ENABLE_EVENT, &unknown, sizeof unknown, &data, sizeof data).status, STATUS_NOT_FOUND);
    EXPECT_EQ(send(first, IOCTL_KS_ENABLE_EVENT, &enable, sizeof enable, &data, 8).status, STATUS_BUFFER_TOO_SMALL);
    KSEVENTDATA bogus = data;
    bogus.EventHandle.Event = reinterpret_cast<HANDLE>(first);
    EXPECT_EQ(send(first, IOCTL_KS_ENABLE_EVENT, &enable, sizeof enable, &bogus, sizeof bogus).status,
              STATUS_OBJECT_TYPE_MISMATCH);

    // The driver generates on the filter a request arrived on, as it does for the handle that
    // read its settings.
    ASSERT_EQ(property(first, kWhoId, KSPROPERTY_TYPE_GET, 24, nullptr, 0).status, STATUS_SUCCESS);
    PKSFILTER target = recorder_.lastFilter;
    ASSERT_NE(target, nullptr);

    KsGenerateEvents(target, &kTestSet, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(connection_->wait(&firstEvent, 1, false, 0), 0u);
    EXPECT_EQ(connection_->wait(&secondEvent, 1, false, 0), win32::Connection::kWaitTimeout);
    KsGenerateEvents(target, &kOtherSet, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(connection_->wait(&firstEvent, 1, false, 0), win32::Connection::kWaitTimeout);

    // Disabling, then closing: the entry and its event reference go.
    data.EventHandle.Event = reinterpret_cast<HANDLE>(firstEvent);
    EXPECT_EQ(send(first, IOCTL_KS_DISABLE_EVENT, &data, sizeof data, nullptr, 0).status, STATUS_SUCCESS);
    KsGenerateEvents(target, &kTestSet, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(connection_->wait(&firstEvent, 1, false, 0), win32::Connection::kWaitTimeout);
    connection_->close(first);
    KsGenerateEvents(target, &kTestSet, 0, 0, nullptr, nullptr, nullptr);  // a closed filter: nothing
    connection_->close(second);
    connection_->close(firstEvent);
    connection_->close(secondEvent);
}

TEST_F(AutomationTest, AFactoryMadeToFreeOnStopGoesWithTheStopWhileTheOthersStay) {
    PKSDEVICE device = pnp_->ksDevice(pdo_);
    std::u16string ref = u"TEMPORARY";
    PKSFILTERFACTORY temporary = nullptr;
    ASSERT_EQ(KsCreateFilterFactory(device->FunctionalDeviceObject, &kTestFilter, ref.data(), nullptr,
                                    KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, &temporary),
              STATUS_SUCCESS);
    auto count = [&] {
        int n = 0;
        for (PKSFILTERFACTORY f = KsDeviceGetFirstChildFilterFactory(device); f != nullptr;
             f = KsFilterFactoryGetNextSiblingFilterFactory(f)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count(), 3);  // the descriptor's filter, the test filter, the temporary one
    ASSERT_EQ(pnp_->stopDevice(pdo_), STATUS_SUCCESS);
    EXPECT_EQ(count(), 2);
    ASSERT_EQ(pnp_->start(pdo_, boardResources()), STATUS_SUCCESS);
    const auto handle = open();
    EXPECT_NE(handle, 0u) << "the factory that stayed opens again after the restart";
    connection_->close(handle);
}

}  // namespace
}  // namespace kstest
