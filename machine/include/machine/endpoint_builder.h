#pragma once
// A stand-in of Windows' audio endpoint builder, the user-mode service that lists every render
// and capture pin of the audio filters as an endpoint under
// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\MMDevices\Audio\{Render,Capture}\<endpoint>,
// with a Properties key holding the device string and the two default formats. It lives with
// the machine, not the kernel stand-in: on Windows it is a service beside the drivers, and the
// driver only ever meets what it wrote in the registry.
//
// After a board starts on Windows Vista or later the machine lists its wave filters
// (addEndpointsOf): one endpoint per streaming audio pin, kept across restarts as Windows
// keeps them. Tests may also create endpoints directly with createEndpoint.
//
// Threading: any thread; each call is one or more registry store transactions.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "registry/store.h"

struct _KSDEVICE;

namespace machine {

enum class EndpointFlow { Render, Capture };

struct EndpointFormat {
    std::uint16_t channels = 2;
    std::uint32_t sampleRate = 44100;
    std::uint16_t bitsPerSample = 16;
    std::uint16_t validBitsPerSample = 16;
    std::uint16_t blockAlign = 4;
    std::uint32_t bytesPerSecond = 176400;

    static EndpointFormat pcm(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint16_t validBits);
    bool operator==(const EndpointFormat&) const = default;
};

// The two format values of an endpoint.
enum class EndpointFormatValue { Mix, Device };

class EndpointBuilder {
public:
    explicit EndpointBuilder(registry::Store& store) : store_(store) {}

    // Creates an endpoint whose device string is "{1}." followed by `deviceName` (a device's
    // hardware id or instance path), with `format` in both format values. Returns the
    // endpoint's key name.
    std::string createEndpoint(EndpointFlow flow, const std::string& deviceName, const EndpointFormat& format);

    // An endpoint for every streaming audio pin of the device's filter factories (render pins
    // give render endpoints, capture pins capture endpoints), named after the factory's
    // interface and the pin, at 16 bits and 44100 Hz; an endpoint that already exists is kept.
    // Returns the endpoints' key names (new and kept).
    std::vector<std::pair<EndpointFlow, std::string>> addEndpointsOf(_KSDEVICE* device, const std::string& deviceName);

    // One format value of an endpoint as stored; nullopt when it is missing or not a format.
    std::optional<EndpointFormat> format(EndpointFlow flow, const std::string& endpoint, EndpointFormatValue which);
    // The registry path (under HKLM) of an endpoint's Properties key.
    static std::string propertiesPath(EndpointFlow flow, const std::string& endpoint);

private:
    bool writeEndpoint(EndpointFlow flow, const std::string& name, const std::string& deviceName,
                       const EndpointFormat& format);

    registry::Store& store_;
    unsigned created_ = 0;
};

}  // namespace machine
