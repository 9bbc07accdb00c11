// A thread started with CreateThread knows itself by the id its creator was given, so a message
// posted to that id (PostThreadMessage) reaches the thread's own queue.
#include <gtest/gtest.h>

#include <atomic>

#include <windows.h>

#include "rig.h"

namespace filters_test {
namespace {

DWORD WINAPI RecordOwnId(LPVOID parameter) {
    static_cast<std::atomic<DWORD>*>(parameter)->store(GetCurrentThreadId());
    return 0;
}

TEST(Win32ThreadIds, AThreadSeesTheIdCreateThreadReported) {
    Rig rig(BoardModel::Kestrel);
    std::atomic<DWORD> seen{0};
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, RecordOwnId, &seen, 0, &id);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(seen.load(), id);
    EXPECT_NE(id, GetCurrentThreadId());
    CloseHandle(thread);
}

}  // namespace
}  // namespace filters_test
