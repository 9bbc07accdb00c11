#include "driver_registry.h"

#include <map>
#include <mutex>

namespace ks::detail {
namespace {

struct DriverTable {
    std::mutex mutex;
    std::map<PDRIVER_OBJECT, const KSDEVICE_DESCRIPTOR*> descriptors;
};

DriverTable& drivers() {
    static DriverTable instance;
    return instance;
}

}  // namespace

void rememberDescriptor(PDRIVER_OBJECT driver, const KSDEVICE_DESCRIPTOR* descriptor) {
    auto& t = drivers();
    std::lock_guard lock(t.mutex);
    t.descriptors[driver] = descriptor;
}

const KSDEVICE_DESCRIPTOR* descriptorOf(PDRIVER_OBJECT driver) {
    auto& t = drivers();
    std::lock_guard lock(t.mutex);
    auto found = t.descriptors.find(driver);
    return found == t.descriptors.end() ? nullptr : found->second;
}

void forgetDriver(PDRIVER_OBJECT driver) {
    auto& t = drivers();
    std::lock_guard lock(t.mutex);
    t.descriptors.erase(driver);
}

}  // namespace ks::detail
