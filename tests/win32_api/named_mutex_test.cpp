// Named mutexes: existence while a handle is open, in this process and in another.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::filesystem::temp_directory_path() /
                  ("kt_mutex_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        ::setenv("KESTREL_OBJECT_DIR", folder_.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("KESTREL_OBJECT_DIR");
        std::filesystem::remove_all(folder_);
    }
    // Opens the mutex and tells whether it already existed (-1: the call failed).
    static int openExisted(const char* name, HANDLE* handle)
    {
        *handle = CreateMutexA(nullptr, FALSE, name);
        if (!*handle)
            return -1;
        return GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
    }
    std::filesystem::path folder_;
};

TEST_F(NamedMutexTest, ItExistsWhileAnyHandleIsOpen)
{
    HANDLE first = nullptr, second = nullptr, third = nullptr;
    EXPECT_EQ(openExisted("Panel Mutex", &first), 0);
    EXPECT_EQ(openExisted("Panel Mutex", &second), 1);
    EXPECT_EQ(openExisted("Another Mutex", &third), 0);
    CloseHandle(first);
    HANDLE again = nullptr;
    EXPECT_EQ(openExisted("Panel Mutex", &again), 1);  // the second handle still holds it
    CloseHandle(second);
    CloseHandle(again);
    EXPECT_EQ(openExisted("Panel Mutex", &first), 0);
    CloseHandle(first);
    CloseHandle(third);
}

TEST_F(NamedMutexTest, AnotherProcessSeesItAndItEndsWithItsProcess)
{
    HANDLE mine = nullptr;
    ASSERT_EQ(openExisted("Shared Mutex", &mine), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        HANDLE theirs = nullptr;
        ::_exit(openExisted("Shared Mutex", &theirs) == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    CloseHandle(mine);

    // A process that holds the mutex and dies without closing it leaves nothing behind.
    const pid_t holder = ::fork();
    if (holder == 0) {
        HANDLE held = nullptr;
        openExisted("Shared Mutex", &held);
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    HANDLE after = nullptr;
    EXPECT_EQ(openExisted("Shared Mutex", &after), 0);
    CloseHandle(after);
}

TEST_F(NamedMutexTest, WhatIsNotOfferedIsRefused)
{
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, ""), nullptr);
    EXPECT_EQ(CreateMutexA(nullptr, TRUE, "Owned"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

}  // namespace
