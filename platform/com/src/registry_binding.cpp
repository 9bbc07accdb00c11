// The one registry store the COM library reads, chosen as com/registry_binding.h says.
#include "registry_binding_internal.h"

#include <mutex>

#include "com/registry_binding.h"
#include "registry/store_location.h"

namespace com {
namespace {

struct Binding {
    std::mutex lock;
    std::optional<std::filesystem::path> explicitPath;
    std::shared_ptr<registry::Store> store;
};

Binding& binding() {
    static Binding instance;
    return instance;
}

// The machine's rule: the program's --registry path, else $KESTREL_REGISTRY, else the default.
std::filesystem::path chosenPath(const Binding& b) {
    return b.explicitPath && !b.explicitPath->empty() ? *b.explicitPath : registry::resolveStorePath(std::nullopt);
}

}  // namespace

namespace host {

void setRegistryPath(const std::optional<std::filesystem::path>& explicitPath) {
    Binding& b = binding();
    std::lock_guard<std::mutex> guard(b.lock);
    b.explicitPath = explicitPath;
    b.store.reset();
}

std::filesystem::path registryPath() {
    Binding& b = binding();
    std::lock_guard<std::mutex> guard(b.lock);
    return chosenPath(b);
}

}  // namespace host

std::shared_ptr<registry::Store> registryStore() {
    Binding& b = binding();
    std::lock_guard<std::mutex> guard(b.lock);
    if (!b.store) {
        try {
            b.store = std::make_shared<registry::Store>(chosenPath(b));
        } catch (const registry::StoreOpenError&) {
            return nullptr;
        }
    }
    return b.store;
}

}  // namespace com
