#pragma once
// Kernel-side helpers of the filter tests: the factories of a booted board, their interface
// paths and registry values, and requests sent through the machine's connection as raw KS
// structures.

#include <ntddk.h>
#include <ks.h>
#include <ksmedia.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine/connection.h"
#include "machine/machine.h"

namespace filters_test {

struct FactoryView {
    PKSFILTERFACTORY factory;
    const KSFILTER_DESCRIPTOR* descriptor;
    std::u16string reference;  // of its first interface
    std::string path;          // Win32 path of its first interface
    std::u16string friendlyName;
    std::u16string clsid;
    std::size_t interfaceCount;
    bool enabled;
};

// The board's factories after the control filter, in creation order.
std::vector<FactoryView> WaveAndMidiFactories(machine::Machine& pc, std::size_t board);

struct KsReply {
    NTSTATUS status;
    std::size_t bytes;
};

// One request on an open handle, through the connection as a user-mode client sends it.
KsReply SendRequest(machine::Machine& pc, win32::RemoteHandle handle, std::uint32_t code, const void* input,
                    std::uint32_t inputLength, void* output, std::uint32_t outputLength);

std::string Narrow(const std::u16string& text);

}  // namespace filters_test
