// The kernel registry routines over the store: keys, values, buffer sizing, enumeration.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "nt_rig.h"

namespace nt::testing {
namespace {

class RegistryTest : public KernelTest {
protected:
    HANDLE createKey(const char16_t* path, ULONG* disposition = nullptr, HANDLE root = nullptr)
    {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, path);
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root, nullptr);
        HANDLE key = nullptr;
        EXPECT_EQ(ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, disposition),
                  STATUS_SUCCESS);
        return key;
    }

    NTSTATUS openKey(const char16_t* path, HANDLE* key)
    {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, path);
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_KERNEL_HANDLE, nullptr, nullptr);
        return ZwOpenKey(key, KEY_READ, &attributes);
    }
};

TEST_F(RegistryTest, ValueRoundTripWithPartialInformationSizing)
{
    ULONG disposition = 0;
    HANDLE key = createKey(u"\\Registry\\Machine\\SOFTWARE\\Varnock\\Kestrel", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"MIXER SETTINGS");
    const UCHAR data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(ZwSetValueKey(key, &name, 0, REG_BINARY, const_cast<UCHAR*>(data), sizeof data), STATUS_SUCCESS);

    ULONG needed = 0;
    EXPECT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, nullptr, 0, &needed), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(needed, 22u);  // 12-byte fixed part + 10 data bytes

    alignas(8) UCHAR buffer[64] = {};
    auto info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
    needed = 0;
    EXPECT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, info, 12, &needed), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(needed, 22u);
    EXPECT_EQ(info->Type, REG_BINARY);
    EXPECT_EQ(info->DataLength, 10u);

    EXPECT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, info, 22, &needed), STATUS_SUCCESS);
    EXPECT_EQ(std::memcmp(info->Data, data, sizeof data), 0);
    ZwClose(key);

    HANDLE reopened;
    ASSERT_EQ(openKey(u"\\Registry\\Machine\\SOFTWARE\\Varnock\\Kestrel", &reopened), STATUS_SUCCESS);
    EXPECT_EQ(ZwQueryValueKey(reopened, &name, KeyValuePartialInformation, info, sizeof buffer, &needed),
              STATUS_SUCCESS);
    EXPECT_EQ(info->Data[9], 10);
    ZwClose(reopened);
}

TEST_F(RegistryTest, FullInformationPlacesDataAfterTheAlignedName)
{
    HANDLE key = createKey(u"\\Registry\\Machine\\SOFTWARE\\Varnock");
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"Rate");  // 8 name bytes
    ULONG rate = 44100;
    ASSERT_EQ(ZwSetValueKey(key, &name, 0, REG_DWORD, &rate, sizeof rate), STATUS_SUCCESS);
    alignas(8) UCHAR buffer[64] = {};
    auto info = reinterpret_cast<PKEY_VALUE_FULL_INFORMATION>(buffer);
    ULONG needed = 0;
    ASSERT_EQ(ZwQueryValueKey(key, &name, KeyValueFullInformation, info, sizeof buffer, &needed), STATUS_SUCCESS);
    EXPECT_EQ(info->NameLength, 8u);
    EXPECT_EQ(info->DataOffset, 28u);  // 20-byte fixed part + 8 name bytes
    EXPECT_EQ(needed, 32u);
    ULONG stored;
    std::memcpy(&stored, buffer + info->DataOffset, sizeof stored);
    EXPECT_EQ(stored, 44100u);
    ZwClose(key);
}

TEST_F(RegistryTest, MissingKeysAndValuesAndDeletion)
{
    HANDLE key;
    EXPECT_EQ(openKey(u"\\Registry\\Machine\\SOFTWARE\\Nowhere", &key), STATUS_OBJECT_NAME_NOT_FOUND);

    HANDLE parent = createKey(u"\\Registry\\Machine\\SOFTWARE\\Tree");
    ULONG disposition = 0;
    HANDLE child = createKey(u"Leaf", &disposition, parent);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ZwClose(createKey(u"Leaf", &disposition, parent));
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"Gone");
    ULONG needed;
    UCHAR buffer[32];
    EXPECT_EQ(ZwQueryValueKey(child, &name, KeyValuePartialInformation, buffer, sizeof buffer, &needed),
              STATUS_OBJECT_NAME_NOT_FOUND);
    ULONG one = 1;
    ZwSetValueKey(child, &name, 0, REG_DWORD, &one, sizeof one);
    EXPECT_EQ(ZwDeleteValueKey(child, &name), STATUS_SUCCESS);
    EXPECT_EQ(ZwQueryValueKey(child, &name, KeyValuePartialInformation, buffer, sizeof buffer, &needed),
              STATUS_OBJECT_NAME_NOT_FOUND);

    EXPECT_EQ(ZwDeleteKey(parent), STATUS_CANNOT_DELETE) << "a key with subkeys stays";
    EXPECT_EQ(ZwDeleteKey(child), STATUS_SUCCESS);
    EXPECT_EQ(ZwDeleteKey(parent), STATUS_SUCCESS);
    ZwClose(child);
    ZwClose(parent);
    EXPECT_EQ(openKey(u"\\Registry\\Machine\\SOFTWARE\\Tree", &key), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(RegistryTest, EnumerateKeyGivesBasicInformationThenNoMoreEntries)
{
    HANDLE parent = createKey(u"\\Registry\\Machine\\SOFTWARE\\Enumerated");
    ZwClose(createKey(u"Beta", nullptr, parent));
    ZwClose(createKey(u"Alpha", nullptr, parent));

    alignas(8) UCHAR buffer[128];
    auto info = reinterpret_cast<PKEY_BASIC_INFORMATION>(buffer);
    ULONG needed = 0;
    EXPECT_EQ(ZwEnumerateKey(parent, 0, KeyBasicInformation, info, 16, &needed), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(needed, 26u);  // 16-byte fixed part + "Alpha"
    ASSERT_EQ(ZwEnumerateKey(parent, 0, KeyBasicInformation, info, sizeof buffer, &needed), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(info->Name, info->NameLength / 2), u"Alpha");
    ASSERT_EQ(ZwEnumerateKey(parent, 1, KeyBasicInformation, info, sizeof buffer, &needed), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(info->Name, info->NameLength / 2), u"Beta");
    EXPECT_EQ(ZwEnumerateKey(parent, 2, KeyBasicInformation, info, sizeof buffer, &needed), STATUS_NO_MORE_ENTRIES);
    ZwClose(parent);
}

TEST_F(RegistryTest, RtlHelpersResolveRelativeRoots)
{
    PWSTR path = const_cast<PWSTR>(u"MediaCategories\\{E2FC2A5B-0000-4A2B-9A9E-000000000001}");
    EXPECT_EQ(RtlCheckRegistryKey(RTL_REGISTRY_CONTROL, path), STATUS_OBJECT_NAME_NOT_FOUND);
    ASSERT_EQ(RtlCreateRegistryKey(RTL_REGISTRY_CONTROL, path), STATUS_SUCCESS);
    EXPECT_EQ(RtlCheckRegistryKey(RTL_REGISTRY_CONTROL, path), STATUS_SUCCESS);
    const char16_t text[] = u"Kestrel In 1/2";
    ASSERT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, path, u"Name", REG_SZ, const_cast<char16_t*>(text), sizeof text),
              STATUS_SUCCESS);

    HANDLE key;
    ASSERT_EQ(openKey(u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Control\\MediaCategories\\"
                      u"{E2FC2A5B-0000-4A2B-9A9E-000000000001}",
                      &key),
              STATUS_SUCCESS);
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"Name");
    alignas(8) UCHAR buffer[128];
    auto info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
    ULONG needed;
    ASSERT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, info, sizeof buffer, &needed), STATUS_SUCCESS);
    EXPECT_EQ(info->Type, REG_SZ);
    EXPECT_EQ(info->DataLength, sizeof text);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(info->Data)), u"Kestrel In 1/2");
    ZwClose(key);

    EXPECT_EQ(RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE, u"\\Registry\\Machine\\SOFTWARE\\Absent", u"x", REG_DWORD,
                                    &needed, sizeof needed),
              STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(RegistryTest, ClosingAnUnknownHandleIsReported)
{
    ScopedFindingCapture findings;
    EXPECT_EQ(ZwClose(reinterpret_cast<HANDLE>(0x7770)), STATUS_INVALID_HANDLE);
    EXPECT_EQ(findings.count(FindingKind::ApiMisuse), 1u);
}

}  // namespace
}  // namespace nt::testing
