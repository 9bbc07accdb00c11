#include "handle_table.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "win32/socket_connection.h"
#include "win32/socket_wire.h"

namespace win32::detail {
namespace {

struct Table {
    std::mutex mutex;
    std::unordered_map<RemoteHandle, HandleRecord> records;
};

Table& table() {
    static Table instance;
    return instance;
}

std::atomic<Connection*> current{nullptr};

// With no connection installed, a process whose environment names a served machine's socket
// connects to it on first use (once; a failed attempt is not repeated).
Connection* environmentConnection() {
    static std::once_flag once;
    static std::unique_ptr<Connection> socketConnection;
    std::call_once(once, [] {
        const char* path = std::getenv(wire::kSocketVariable);
        if (path == nullptr || *path == '\0') return;
        std::string error;
        socketConnection = connectToMachine(path, error);
        if (!socketConnection) OutputDebugStringA(("machine connection: " + error + "\n").c_str());
    });
    return socketConnection.get();
}

Connection* installedOrEnvironment() {
    Connection* connection = current.load();
    if (connection != nullptr) return connection;
    connection = environmentConnection();
    if (connection == nullptr) return nullptr;
    Connection* none = nullptr;
    return current.compare_exchange_strong(none, connection) ? connection : none;
}

}  // namespace

HANDLE addHandle(const HandleRecord& record) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    t.records[record.remote] = record;
    return handleOf(record.remote);
}

bool findHandle(HANDLE handle, HandleRecord& record) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto found = t.records.find(remoteOf(handle));
    if (found == t.records.end()) {
        return false;
    }
    record = found->second;
    return true;
}

bool takeHandle(HANDLE handle, HandleRecord& record) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto found = t.records.find(remoteOf(handle));
    if (found == t.records.end()) {
        return false;
    }
    record = std::move(found->second);
    t.records.erase(found);
    return true;
}

Connection* requireConnection() {
    Connection* connection = installedOrEnvironment();
    if (connection == nullptr) {
        SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    }
    return connection;
}

}  // namespace win32::detail

namespace win32 {

void setConnection(Connection* connection) { detail::current.store(connection); }
Connection* connection() { return detail::installedOrEnvironment(); }

}  // namespace win32

BOOL WINAPI CloseHandle(HANDLE hObject) {
    using namespace win32::detail;
    HandleRecord record;
    if (!takeHandle(hObject, record)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (record.kind == HandleKind::Thread && record.thread) {
        // As on Windows, closing the handle of a running thread does not wait for it: the thread
        // runs on and closes its end event itself. A thread whose function returned is joined
        // (it is only setting that event).
        ThreadRecord& thread = *record.thread;
        if (thread.thread.joinable()) {
            const bool returned = __atomic_load_n(&thread.exitCode, __ATOMIC_ACQUIRE) != STILL_ACTIVE;
            if (returned && thread.thread.get_id() != std::this_thread::get_id()) {
                thread.thread.join();
            } else {
                thread.thread.detach();
            }
        }
        if (!thread.released.exchange(true)) {
            return TRUE;
        }
    }
    if (record.kind == HandleKind::DiskFile) {
        closeDiskFile(record);
        return TRUE;
    }
    if (record.kind == HandleKind::NamedMutex) {
        closeNamedMutex(record);
        return TRUE;
    }
    win32::Connection* connection = win32::connection();
    if (connection == nullptr || !connection->close(record.remote)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
