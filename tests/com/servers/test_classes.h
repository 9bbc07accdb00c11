#pragma once
// The classes of the test in-process server, shared by the server and the tests.

#include <objbase.h>

// {6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8}: aggregatable, offers ICounter.
inline constexpr CLSID CLSID_TestCounter = {0x6F1C2A3B, 0x4D5E, 0x4F60, {0x81, 0x72, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8}};
// {6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E9}: refuses to be aggregated, offers ICounter.
inline constexpr CLSID CLSID_TestSolo = {0x6F1C2A3B, 0x4D5E, 0x4F60, {0x81, 0x72, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE9}};
// {6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7EA}: registered for tests, unknown to the server.
inline constexpr CLSID CLSID_TestUnknownToServer = {0x6F1C2A3B, 0x4D5E, 0x4F60, {0x81, 0x72, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xEA}};

// {0B7E4C21-9A3D-4E8F-B061-72C3D4E5F601}
inline constexpr IID IID_ICounter = {0x0B7E4C21, 0x9A3D, 0x4E8F, {0xB0, 0x61, 0x72, 0xC3, 0xD4, 0xE5, 0xF6, 0x01}};

interface ICounter : public IUnknown {
    STDMETHOD_(LONG, Increment)() PURE;

protected:
    ~ICounter() = default;
};

// Export of the test server: how many of its objects (class factories included) exist.
typedef LONG (*PFN_TestServerObjectsAlive)();
#define TEST_SERVER_OBJECTS_ALIVE "TestServerObjectsAlive"
