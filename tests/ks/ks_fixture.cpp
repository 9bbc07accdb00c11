#include "ks_fixture.h"

#include <atomic>
#include <unistd.h>

namespace kstest {

DispatchLog* KsFixture::log = nullptr;

const GUID KsFixture::kStaticReference = {0x7D3A9C40, 0x52E1, 0x4B8F, {0xA6, 0xD2, 0x3E, 0x9B, 0x07, 0xC4, 0xF1, 0xA8}};
const GUID KsFixture::kTopologyCategory = {0xDDA54A40, 0x1E4C, 0x11D1, {0xA0, 0x50, 0x40, 0x57, 0x05, 0xC1, 0x00, 0x00}};
const KSFILTER_DESCRIPTOR KsFixture::kStaticFilter = {
    nullptr, nullptr, KSFILTER_DESCRIPTOR_VERSION, 0, &KsFixture::kStaticReference,
    0, 0, nullptr, 1, &KsFixture::kTopologyCategory, 0, 0, nullptr, 0, nullptr, nullptr,
};

namespace {

const char* powerName(DEVICE_POWER_STATE s) {
    static const char* names[] = {"D?", "D0", "D1", "D2", "D3", "D?"};
    return names[s];
}

void record(const std::string& call) { KsFixture::log->calls.push_back(call); }

NTSTATUS add(PKSDEVICE device) {
    record("Add");
    KsFixture::log->lastDevice = device;
    if (KsFixture::log->onAdd != nullptr) {
        KsFixture::log->onAdd(device);
    }
    return STATUS_SUCCESS;
}

NTSTATUS start(PKSDEVICE device, PIRP irp, PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST raw) {
    record("Start");
    auto* log = KsFixture::log;
    log->startedAtStart.push_back(device->Started != FALSE);
    log->translatedAtStart.push_back(translated);
    std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> descriptors;
    if (translated != nullptr) {
        const auto& partial = translated->List[0].PartialResourceList;
        descriptors.assign(partial.PartialDescriptors, partial.PartialDescriptors + partial.Count);
    }
    log->translatedDescriptors.push_back(descriptors);
    return log->startResult;
}

NTSTATUS postStart(PKSDEVICE) {
    record("PostStart");
    return STATUS_SUCCESS;
}
NTSTATUS queryStop(PKSDEVICE, PIRP) {
    record("QueryStop");
    return KsFixture::log->queryStopResult;
}
void cancelStop(PKSDEVICE, PIRP) { record("CancelStop"); }
void stop(PKSDEVICE, PIRP) { record("Stop"); }
NTSTATUS queryRemove(PKSDEVICE, PIRP) {
    record("QueryRemove");
    return KsFixture::log->queryRemoveResult;
}
void cancelRemove(PKSDEVICE, PIRP) { record("CancelRemove"); }
void remove(PKSDEVICE, PIRP) { record("Remove"); }
NTSTATUS queryCapabilities(PKSDEVICE, PIRP, PDEVICE_CAPABILITIES caps) {
    record("QueryCapabilities");
    caps->SurpriseRemovalOK = TRUE;
    return STATUS_SUCCESS;
}
void surpriseRemoval(PKSDEVICE, PIRP) { record("SurpriseRemoval"); }
NTSTATUS queryPower(PKSDEVICE, PIRP, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from, SYSTEM_POWER_STATE sysTo,
                    SYSTEM_POWER_STATE sysFrom, POWER_ACTION action) {
    record(std::string("QueryPower ") + powerName(from) + "->" + powerName(to) + " S" +
           std::to_string(sysFrom - 1) + "->S" + std::to_string(sysTo - 1) +
           (action == PowerActionSleep ? " sleep" : ""));
    return KsFixture::log->queryPowerResult;
}
void setPower(PKSDEVICE, PIRP, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from) {
    record(std::string("SetPower ") + powerName(from) + "->" + powerName(to));
}

const KSDEVICE_DISPATCH kDispatch = {
    add, start, postStart, queryStop, cancelStop, stop, queryRemove, cancelRemove, remove,
    queryCapabilities, surpriseRemoval, queryPower, setPower, nullptr,
};

const KSFILTER_DESCRIPTOR* const kDeviceFilters[] = {&KsFixture::kStaticFilter};
const KSDEVICE_DESCRIPTOR kDescriptor = {&kDispatch, 1, kDeviceFilters, KSDEVICE_DESCRIPTOR_VERSION};

NTSTATUS recordingDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING path) {
    return KsInitializeDriver(driver, path, &kDescriptor);
}

std::filesystem::path uniqueStorePath() {
    static std::atomic<unsigned> counter{0};
    return std::filesystem::temp_directory_path() /
           ("kt_ks_tests_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + ".db");
}

}  // namespace

KsFixture::KsFixture() : storePath_(uniqueStorePath()) {
    store_ = std::make_unique<registry::Store>(storePath_);
    kernel_ = std::make_unique<nt::Kernel>(clock_, io_, memory_, interrupts_, *store_);
    log = new DispatchLog();
}

KsFixture::~KsFixture() {
    pnp_.reset();
    if (driver_ != nullptr) {
        kernel_->unloadDriver();
    }
    kernel_->shutdown();
    kernel_.reset();
    store_.reset();
    delete log;
    log = nullptr;
    std::error_code ignored;
    std::filesystem::remove(storePath_, ignored);
    std::filesystem::remove(storePath_.string() + "-wal", ignored);
    std::filesystem::remove(storePath_.string() + "-shm", ignored);
}

void KsFixture::loadDriver() {
    ASSERT_EQ(kernel_->loadDriver(recordingDriverEntry, u"kstest", &driver_), STATUS_SUCCESS);
    pnp_ = std::make_unique<ks::PnpManager>(driver_);
}

PDEVICE_OBJECT KsFixture::makePdo() {
    nt::PhysicalDeviceDesc desc;
    desc.hardwareIds = {u"PCI\\VEN_1412&DEV_1712&SUBSYS_5B2C1412&REV_01"};
    desc.instancePath = u"PCI\\VEN_1412&DEV_1712&SUBSYS_5B2C1412\\3&11583659&0&40";
    desc.configRead = [](unsigned, unsigned) { return 0xFFFFFFFFu; };
    desc.configWrite = [](unsigned, std::uint32_t, unsigned) {};
    return kernel_->createPhysicalDevice(std::move(desc));
}

ks::DeviceResources KsFixture::boardResources() {
    ks::DeviceResources r;
    for (auto* list : {&r.raw, &r.translated}) {
        list->addPort(0xC000, 0x20).addPort(0xC020, 0x10).addPort(0xC030, 0x10).addPort(0xC040, 0x40);
    }
    r.raw.addInterrupt(16, 16, 1, false, true);
    r.translated.addInterrupt(4, 0x40, 1, false, true);
    return r;
}

std::vector<std::string> KsFixture::takeCalls() {
    std::vector<std::string> calls;
    calls.swap(log->calls);
    return calls;
}

}  // namespace kstest
