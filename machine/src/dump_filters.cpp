#include "dump_filters.h"

#include <cstdio>
#include <string>

#include "machine/connection.h"
#include "nt/kernel.h"

namespace machine {
namespace {

std::string narrowText(const std::u16string& text) {
    std::string result;
    for (char16_t c : text) {
        result.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return result;
}

std::string guidText(const GUID& guid) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                  guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

std::u16string friendlyNameOf(PUNICODE_STRING link) {
    HANDLE key = nullptr;
    if (link == nullptr || !NT_SUCCESS(IoOpenDeviceInterfaceRegistryKey(link, KEY_READ, &key))) {
        return {};
    }
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"FriendlyName");
    unsigned char buffer[256];
    ULONG length = 0;
    std::u16string text;
    if (NT_SUCCESS(ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof buffer, &length))) {
        auto* info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
        text.assign(reinterpret_cast<const char16_t*>(info->Data), info->DataLength / sizeof(char16_t));
        while (!text.empty() && text.back() == 0) {
            text.pop_back();
        }
    }
    ZwClose(key);
    return text;
}

}  // namespace

nlohmann::json filtersOf(nt::Kernel& kernel, PKSDEVICE device) {
    nlohmann::json filters = nlohmann::json::array();
    if (device == nullptr) {
        return filters;
    }
    const auto interfaces = kernel.deviceInterfaces();
    for (PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(device); factory != nullptr;
         factory = KsFilterFactoryGetNextSiblingFilterFactory(factory)) {
        PUNICODE_STRING link = KsFilterFactoryGetSymbolicLink(factory);
        std::u16string reference;
        if (link != nullptr) {
            const std::u16string linkText(link->Buffer, link->Length / sizeof(char16_t));
            for (const auto& entry : interfaces) {
                if (entry.symbolicLink == linkText) {
                    reference = entry.referenceString;
                }
            }
        }
        nlohmann::json filter;
        filter["referenceString"] = narrowText(reference);
        filter["friendlyName"] = narrowText(friendlyNameOf(link));
        filter["pins"] = factory->FilterDescriptor->PinDescriptorsCount;
        nlohmann::json paths = nlohmann::json::array();
        for (const auto& entry : interfaces) {
            if (entry.physicalDevice == device->PhysicalDeviceObject && entry.referenceString == reference) {
                paths.push_back({{"category", guidText(entry.classGuid)},
                                 {"path", win32InterfacePath(entry.symbolicLink)},
                                 {"enabled", entry.enabled}});
            }
        }
        filter["interfaces"] = std::move(paths);
        filters.push_back(std::move(filter));
    }
    return filters;
}

}  // namespace machine
