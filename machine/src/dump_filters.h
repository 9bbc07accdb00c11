#pragma once
// The "filters" part of a board's dump: every filter factory of its KS device (the control
// filter first) with its reference string, its friendly name, and each device interface with
// the path user mode opens it by.

#include <ntddk.h>
#include <ks.h>

#include <nlohmann/json.hpp>

namespace nt {
class Kernel;
}

namespace machine {

nlohmann::json filtersOf(nt::Kernel& kernel, PKSDEVICE device);

}  // namespace machine
