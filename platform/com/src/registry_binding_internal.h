#pragma once

#include <memory>

#include "registry/store.h"

namespace com {

// The store of the current binding, opened on first use; nullptr when it cannot be opened.
std::shared_ptr<registry::Store> registryStore();

}  // namespace com
