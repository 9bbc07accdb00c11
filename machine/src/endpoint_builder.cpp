// The endpoint builder stand-in: MMDevices endpoint keys with a device string and two
// serialised WAVEFORMATEXTENSIBLE formats.
#include "machine/endpoint_builder.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace machine {
namespace {

const char kRenderRoot[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render";
const char kCaptureRoot[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Capture";
const char kDeviceString[] = "{b3f8fa53-0004-438e-9003-51a46e139bfc},2";
const char kMixFormat[] = "{e4870e26-3cc5-4cd2-ba46-ca0a9a70ed04},0";
const char kDeviceFormat[] = "{f19f064d-082c-4e27-bc73-6882a1bb8e4c},0";
const char kDeviceStringPrefix[] = "{1}.";

constexpr std::uint16_t kVariantBlob = 0x41;
constexpr std::uint32_t kExtensibleBytes = 40;
constexpr std::size_t kHeaderBytes = 8;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::uint16_t kExtensibleExtraBytes = 22;
// KSDATAFORMAT_SUBTYPE_PCM {00000001-0000-0010-8000-00AA00389B71}, as stored in memory.
constexpr std::uint8_t kSubtypePcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                          0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

template <typename T>
void put(std::vector<std::uint8_t>& out, std::size_t offset, T value) {
    std::memcpy(out.data() + offset, &value, sizeof(value));
}
template <typename T>
T get(const std::vector<std::uint8_t>& in, std::size_t offset) {
    T value;
    std::memcpy(&value, in.data() + offset, sizeof(value));
    return value;
}

std::vector<std::uint8_t> serialise(const EndpointFormat& f) {
    std::vector<std::uint8_t> out(kHeaderBytes + kExtensibleBytes, 0);
    put<std::uint16_t>(out, 0, kVariantBlob);
    put<std::uint32_t>(out, 4, kExtensibleBytes);
    put<std::uint16_t>(out, 8, kFormatExtensible);
    put<std::uint16_t>(out, 10, f.channels);
    put<std::uint32_t>(out, 12, f.sampleRate);
    put<std::uint32_t>(out, 16, f.bytesPerSecond);
    put<std::uint16_t>(out, 20, f.blockAlign);
    put<std::uint16_t>(out, 22, f.bitsPerSample);
    put<std::uint16_t>(out, 24, kExtensibleExtraBytes);
    put<std::uint16_t>(out, 26, f.validBitsPerSample);
    put<std::uint32_t>(out, 28, f.channels == 2 ? 0x3u : 0u);
    std::memcpy(out.data() + 32, kSubtypePcm, sizeof(kSubtypePcm));
    return out;
}

std::string rootOf(EndpointFlow flow) { return flow == EndpointFlow::Render ? kRenderRoot : kCaptureRoot; }

}  // namespace

EndpointFormat EndpointFormat::pcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                                   std::uint16_t validBits) {
    EndpointFormat f;
    f.channels = channels;
    f.sampleRate = rate;
    f.bitsPerSample = bits;
    f.validBitsPerSample = validBits;
    f.blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    f.bytesPerSecond = f.blockAlign * rate;
    return f;
}

std::string EndpointBuilder::propertiesPath(EndpointFlow flow, const std::string& endpoint) {
    return rootOf(flow) + "\\" + endpoint + "\\Properties";
}

std::string EndpointBuilder::createEndpoint(EndpointFlow flow, const std::string& deviceName,
                                            const EndpointFormat& format) {
    char name[64];
    std::snprintf(name, sizeof name, "{0.0.%u.00000000}.{4a5b%04x-0000-4000-8000-00000000%04x}",
                  flow == EndpointFlow::Render ? 0u : 1u, created_, created_);
    ++created_;
    return writeEndpoint(flow, name, deviceName, format) ? name : std::string{};
}

bool EndpointBuilder::writeEndpoint(EndpointFlow flow, const std::string& name, const std::string& deviceName,
                                    const EndpointFormat& format) {
    registry::KeyRef key;
    if (store_.createKey(registry::Root::LocalMachine, propertiesPath(flow, name), key) != registry::Status::Success)
        return false;
    // The device string is UTF-16 with its terminator, as the property store keeps it.
    const std::string text = kDeviceStringPrefix + deviceName;
    std::vector<std::uint8_t> utf16;
    for (char c : text) {
        utf16.push_back(static_cast<std::uint8_t>(c));
        utf16.push_back(0);
    }
    utf16.push_back(0);
    utf16.push_back(0);
    const std::vector<std::uint8_t> blob = serialise(format);
    return store_.setValue(key, kDeviceString, registry::ValueType::String, utf16) == registry::Status::Success &&
           store_.setValue(key, kMixFormat, registry::ValueType::Binary, blob) == registry::Status::Success &&
           store_.setValue(key, kDeviceFormat, registry::ValueType::Binary, blob) == registry::Status::Success;
}

std::optional<EndpointFormat> EndpointBuilder::format(EndpointFlow flow, const std::string& endpoint,
                                                      EndpointFormatValue which) {
    registry::KeyRef key;
    if (store_.openKey(registry::Root::LocalMachine, propertiesPath(flow, endpoint), key) != registry::Status::Success)
        return std::nullopt;
    registry::Value value;
    if (store_.queryValue(key, which == EndpointFormatValue::Mix ? kMixFormat : kDeviceFormat, value) !=
            registry::Status::Success ||
        value.data.size() < kHeaderBytes + kExtensibleBytes)
        return std::nullopt;
    const std::vector<std::uint8_t>& d = value.data;
    EndpointFormat f;
    f.channels = get<std::uint16_t>(d, 10);
    f.sampleRate = get<std::uint32_t>(d, 12);
    f.bytesPerSecond = get<std::uint32_t>(d, 16);
    f.blockAlign = get<std::uint16_t>(d, 20);
    f.bitsPerSample = get<std::uint16_t>(d, 22);
    f.validBitsPerSample = get<std::uint16_t>(d, 26);
    return f;
}

}  // namespace machine
