/*
 * Gives the filter tests a snapshot of a board's filter factories and a way to send one raw device
 * request. The snapshot walks the factory list, finds each factory's symbolic link among the
 * machine's device interfaces to learn its path and state, and reads two values from that
 * interface's registry key. A test opens such a path on the machine's connection and passes the
 * handle to the request helper, which reduces the completion to a status and a byte count.
 */
#include "kernel_side.h"

#include "nt/kernel.h"

namespace filters_test {
namespace {

// The 512 bytes include the header in front of the data. A longer value fails the query and comes
// back as "<missing>", just like an absent one.
std::u16string ReadString(HANDLE key, const char16_t* name)
{
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, name);
    unsigned char buffer[512];
    ULONG length = 0;
    if (!NT_SUCCESS(ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, buffer, sizeof buffer, &length)))
        return u"<missing>";
    auto* info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
    // DataLength is in bytes. Stored terminators are trimmed below so that the text compares equal
    // to a plain literal.
    std::u16string text(reinterpret_cast<const char16_t*>(info->Data), info->DataLength / 2);
    while (!text.empty() && text.back() == 0)
        text.pop_back();
    return text;
}

}  // namespace

// Each UTF-16 unit is cut to one char, so only ASCII text survives.
std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

std::vector<FactoryView> WaveAndMidiFactories(machine::Machine& pc, std::size_t board)
{
    std::vector<FactoryView> views;
    PKSDEVICE device = pc.ksDevice(board);
    if (device == nullptr)
        return views;
    const auto interfaces = pc.kernel().deviceInterfaces();
    PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(device);
    // The first factory is the device's control filter.
    for (factory = KsFilterFactoryGetNextSiblingFilterFactory(factory); factory != nullptr;
         factory = KsFilterFactoryGetNextSiblingFilterFactory(factory)) {
        FactoryView view{factory, factory->FilterDescriptor, {}, {}, {}, {}, 0, false};
        PUNICODE_STRING link = KsFilterFactoryGetSymbolicLink(factory);
        if (link != nullptr) {
            const std::u16string linkText(link->Buffer, link->Length / 2);
            for (const auto& entry : interfaces) {
                if (entry.symbolicLink == linkText) {
                    view.reference = entry.referenceString;
                    view.path = machine::win32InterfacePath(entry.symbolicLink);
                    view.enabled = entry.enabled;
                }
                // This runs after the match above has filled in the reference string, so the
                // matched entry counts itself.
                if (entry.physicalDevice == device->PhysicalDeviceObject &&
                    entry.referenceString == view.reference && !view.reference.empty())
                    ++view.interfaceCount;
            }
            HANDLE key = nullptr;
            if (NT_SUCCESS(IoOpenDeviceInterfaceRegistryKey(link, KEY_READ, &key))) {
                view.friendlyName = ReadString(key, u"FriendlyName");
                view.clsid = ReadString(key, u"CLSID");
                ZwClose(key);
            }
        }
        views.push_back(view);
    }
    return views;
}

KsReply SendRequest(machine::Machine& pc, win32::RemoteHandle handle, std::uint32_t code, const void* input,
                    std::uint32_t inputLength, void* output, std::uint32_t outputLength)
{
    std::uintptr_t status = 0;
    std::uintptr_t information = 0;
    win32::IoCompletion completion;
    completion.status = &status;
    completion.information = &information;
    const NTSTATUS first = pc.connection().ioControl(handle, code, input, inputLength, output, outputLength, completion);
    if (first == STATUS_PENDING)
        return {STATUS_PENDING, 0};
    // The status sits widened in a pointer-sized slot. Going through int32 keeps the low 32 bits
    // and restores the sign, so error codes are negative again and compare equal to the STATUS
    // constants.
    return {static_cast<NTSTATUS>(static_cast<std::int32_t>(status)), information};
}

}  // namespace filters_test
