// GetVersionExA, ExitWindowsEx and MessageBoxA.
#include <windows.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "win32/connection.h"
#include "win32/message_boxes.h"

namespace {

std::mutex boxesMutex;
win32::MessageBoxResponder responder;
win32::MessageBoxPresenter presenter;
std::vector<win32::MessageBoxRecord> shown;

}  // namespace

namespace win32 {

void setMessageBoxResponder(MessageBoxResponder r) {
    std::lock_guard lock(boxesMutex);
    responder = std::move(r);
}

void setMessageBoxPresenter(MessageBoxPresenter p) {
    std::lock_guard lock(boxesMutex);
    presenter = std::move(p);
}

std::vector<MessageBoxRecord> messageBoxes() {
    std::lock_guard lock(boxesMutex);
    return shown;
}

void clearMessageBoxes() {
    std::lock_guard lock(boxesMutex);
    shown.clear();
}

}  // namespace win32

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(info == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    win32::Connection* connection = win32::connection();
    // A program without a machine runs on Windows XP.
    const win32::Connection::OsVersion version = connection ? connection->osVersion() : win32::Connection::OsVersion{};
    info->dwMajorVersion = version.major;
    info->dwMinorVersion = version.minor;
    info->dwBuildNumber = version.build;
    info->dwPlatformId = version.platformId;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return TRUE;
}

BOOL WINAPI ExitWindowsEx(UINT uFlags, DWORD) {
    win32::Connection* connection = win32::connection();
    if (connection == nullptr || !connection->exitWindows(uFlags)) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
        return FALSE;
    }
    return TRUE;
}

int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    win32::MessageBoxRecord record{lpText ? lpText : "", lpCaption ? lpCaption : "Error", uType, 0};
    win32::MessageBoxResponder answer;
    win32::MessageBoxPresenter show;
    {
        std::lock_guard lock(boxesMutex);
        answer = responder;
        show = presenter;
    }
    // The box is answered outside the lock: a person may take a while, and a responder may
    // look at the boxes shown so far.
    if (answer) record.answer = answer(record);
    else if (show) record.answer = show(hWnd, record);
    {
        std::lock_guard lock(boxesMutex);
        shown.push_back(record);
    }
    if (record.answer == 0) SetLastError(ERROR_NOT_SUPPORTED);
    return record.answer;
}

void WINAPI Sleep(DWORD dwMilliseconds) {
    win32::Connection* connection = win32::connection();
    if (connection == nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
        return;
    }
    // An event nobody sets: the wait ends at its timeout on the machine's clock.
    const win32::RemoteHandle event = connection->createEvent(true, false);
    (void)connection->wait(&event, 1, false, dwMilliseconds);
    connection->close(event);
}
