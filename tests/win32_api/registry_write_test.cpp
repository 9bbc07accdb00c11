// RegCreateKeyExA and RegSetValueExA over a registry store of the test's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "win32/registry_binding.h"

namespace {

class RegistryWriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("kt_regwrite_") + std::to_string(::getpid()) + "_" + info->name();
        for (char& c : name)
            if (c == '/')
                c = '_';
        store_ = std::filesystem::temp_directory_path() / (name + ".db");
        std::filesystem::remove(store_);
        win32::setRegistryPath(store_);
    }
    void TearDown() override
    {
        win32::setClassesRootWritable(true);
        win32::setRegistryPath(std::nullopt);
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::filesystem::remove(store_.string() + suffix);
    }
    std::filesystem::path store_;
    HKEY create(HKEY root, const char* path, DWORD* disposition = nullptr, REGSAM access = KEY_ALL_ACCESS)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, disposition),
                  ERROR_SUCCESS);
        return key;
    }
};

TEST_F(RegistryWriteTest, CreatingMakesTheWholePathAndTellsWhetherTheKeyIsNew)
{
    DWORD disposition = 0;
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Varnock\\kestrelcpl\\WindowLayout", &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(key);
    key = create(HKEY_CURRENT_USER, "software\\VARNOCK\\kestrelcpl\\WindowLayout", &disposition);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(key);
    HKEY opened = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Varnock", 0, KEY_READ, &opened), ERROR_SUCCESS);
    RegCloseKey(opened);
}

struct WrittenValue {
    const char* name;
    DWORD type;
    std::string bytes;  // as written
};

class ValueRoundTripTest : public RegistryWriteTest, public ::testing::WithParamInterface<WrittenValue> {};

TEST_P(ValueRoundTripTest, AWrittenValueReadsBackAsItWasWritten)
{
    const WrittenValue& value = GetParam();
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Test");
    ASSERT_EQ(RegSetValueExA(key, value.name, 0, value.type, reinterpret_cast<const BYTE*>(value.bytes.data()),
                             static_cast<DWORD>(value.bytes.size())),
              ERROR_SUCCESS);
    DWORD type = 0;
    char data[64] = {};
    DWORD size = sizeof data;
    ASSERT_EQ(RegQueryValueExA(key, value.name, nullptr, &type, reinterpret_cast<LPBYTE>(data), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, value.type);
    EXPECT_EQ(std::string(data, size), value.bytes);
    RegCloseKey(key);
}

INSTANTIATE_TEST_SUITE_P(
    Types, ValueRoundTripTest,
    ::testing::Values(WrittenValue{"Text", REG_SZ, std::string("Varnock Kestrel\0", 16)},
                      WrittenValue{"Latin1Text", REG_SZ, std::string("Gr\xFC\xDF" "e\0", 6)},
                      WrittenValue{"Expandable", REG_EXPAND_SZ, std::string("%SystemRoot%\\x.exe,2\0", 21)},
                      WrittenValue{"Number", REG_DWORD, std::string("\x2A\x00\x00\x80", 4)},
                      WrittenValue{"Bytes", REG_BINARY, std::string("\x00\x01\xFF", 3)},
                      WrittenValue{"", REG_SZ, std::string("the default value\0", 18)}),
    [](const ::testing::TestParamInfo<WrittenValue>& info) {
        return *info.param.name ? std::string(info.param.name) : std::string("DefaultValue");
    });

TEST_F(RegistryWriteTest, AKeyOpenedForReadingRefusesWrites)
{
    RegCloseKey(create(HKEY_CURRENT_USER, "Software\\ReadOnly"));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\ReadOnly", 0, KEY_READ, &key), ERROR_SUCCESS);
    const DWORD one = 1;
    EXPECT_EQ(RegSetValueExA(key, "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one), ERROR_ACCESS_DENIED);
    RegCloseKey(key);
    EXPECT_EQ(RegSetValueExA(reinterpret_cast<HKEY>(0x1234), "x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                             sizeof one),
              ERROR_INVALID_HANDLE);
}

TEST_F(RegistryWriteTest, AClassesRootWithoutWriteAccessRefusesNewKeysAndValuesButStillReads)
{
    HKEY existing = create(HKEY_CLASSES_ROOT, ".kst");
    win32::setClassesRootWritable(false);
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Varnock.KestrelCPL.1", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(key, nullptr);
    const char text[] = "x";
    EXPECT_EQ(RegSetValueExA(existing, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_ACCESS_DENIED);
    HKEY read = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ".kst", 0, KEY_READ, &read), ERROR_SUCCESS);
    RegCloseKey(read);
    // Other roots are not affected.
    RegCloseKey(create(HKEY_CURRENT_USER, "Software\\StillWritable"));
    RegCloseKey(existing);
}

}  // namespace
