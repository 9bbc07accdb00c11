// Debug output capture and the counted-string helpers drivers build paths with.
#include <gtest/gtest.h>

#include "nt_rig.h"

namespace nt::testing {
namespace {

using RtlTest = KernelTest;

TEST_F(RtlTest, DbgPrintFormatsWideAndCountedStringsIntoTheCapture)
{
    UNICODE_STRING counted;
    RtlInitUnicodeString(&counted, u"Kestrel");
    DbgPrint("Found one: %ws %wZ %I64u 0x%08X %s\n", u"PCI\\VEN_1412", &counted, 5000000000ULL, 0x1214u, "ok");
    auto output = kernel.debugOutput();
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0], "Found one: PCI\\VEN_1412 Kestrel 5000000000 0x00001214 ok\n");
    kernel.clearDebugOutput();
    EXPECT_TRUE(kernel.debugOutput().empty());
}

TEST_F(RtlTest, AppendRefusesWhatDoesNotFitAndKeepsTheDestination)
{
    WCHAR storage[12] = {};
    UNICODE_STRING path{0, sizeof storage, storage};
    EXPECT_EQ(RtlAppendUnicodeToString(&path, u"Device"), STATUS_SUCCESS);
    EXPECT_EQ(path.Length, 12);
    EXPECT_EQ(RtlAppendUnicodeToString(&path, u" Parameters"), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(path.Length, 12);
    EXPECT_EQ(std::u16string(storage), u"Device");

    WCHAR formatted[16];
    EXPECT_EQ(RtlStringCbPrintfW(formatted, sizeof formatted, "%04u", 7u), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(formatted), u"0007");
    EXPECT_EQ(RtlStringCbPrintfW(formatted, 8, "%s", "overlong"), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(std::u16string(formatted), u"ove");
}

TEST_F(RtlTest, GuidTextRoundTrips)
{
    const GUID guid = {0xE2FC2A5B, 0x1234, 0x4A2B, {0x9A, 0x9E, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}};
    UNICODE_STRING text;
    ASSERT_EQ(RtlStringFromGUID(guid, &text), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(text.Buffer, text.Length / 2), u"{E2FC2A5B-1234-4A2B-9A9E-010203040506}");
    GUID parsed{};
    ASSERT_EQ(RtlGUIDFromString(&text, &parsed), STATUS_SUCCESS);
    EXPECT_TRUE(IsEqualGUID(parsed, guid));
    RtlFreeUnicodeString(&text);
}

TEST_F(RtlTest, EventHandlesFromUserModeReferenceTheKernelEvent)
{
    HANDLE handle = kernel.createEventHandle(SynchronizationEvent, false);
    PVOID object = nullptr;
    ASSERT_EQ(ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &object, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(object, kernel.eventFromHandle(handle));
    EXPECT_EQ(ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *IoFileObjectType, UserMode, &object, nullptr),
              STATUS_OBJECT_TYPE_MISMATCH);
    EXPECT_EQ(ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(0x4444), EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &object,
                                        nullptr),
              STATUS_INVALID_HANDLE);

    auto event = kernel.eventFromHandle(handle);
    KeSetEvent(event, IO_SOUND_INCREMENT, FALSE);
    EXPECT_EQ(KeReadStateEvent(event), 1);
    // The user side closes its handle first; the driver's reference keeps the event alive.
    EXPECT_TRUE(kernel.closeHandle(handle));
    EXPECT_EQ(KeReadStateEvent(event), 1);
    ObDereferenceObject(event);
}

}  // namespace
}  // namespace nt::testing
