// The process's table of loaded in-process servers. Each shared object is loaded once with
// dlopen and stays loaded until CoFreeUnusedLibraries (or the last CoUninitialize) finds that
// its DllCanUnloadNow answers S_OK.
//
// Locking: one recursive lock guards the table, and is held while a server's DllGetClassObject
// runs, so that no concurrent unload can pull the code away between loading the library and
// the server counting its new class object. It is recursive because a server may activate
// another class from inside DllGetClassObject.
#include "inproc_servers.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace com {
namespace {

constexpr const char* kGetClassObjectExport = "DllGetClassObject";
constexpr const char* kCanUnloadNowExport = "DllCanUnloadNow";

struct LoadedServer {
    void* handle = nullptr;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    LPFNCANUNLOADNOW canUnloadNow = nullptr;  // null: the server never agrees to be unloaded
};

std::recursive_mutex g_lock;
std::vector<LoadedServer> g_servers;

HRESULT loadServer(const std::string& path, LoadedServer& server) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return CO_E_DLLNOTFOUND;
    // The same object under another spelling of its path: dlopen gave the same handle again.
    auto known = std::find_if(g_servers.begin(), g_servers.end(),
                              [&](const LoadedServer& s) { return s.handle == handle; });
    if (known != g_servers.end()) {
        dlclose(handle);
        server = *known;
        return S_OK;
    }
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(handle, kGetClassObjectExport));
    if (getClassObject == nullptr) {
        dlclose(handle);
        return CO_E_ERRORINDLL;
    }
    server.handle = handle;
    server.getClassObject = getClassObject;
    server.canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(dlsym(handle, kCanUnloadNowExport));
    g_servers.push_back(server);
    return S_OK;
}

}  // namespace

HRESULT getClassObjectFrom(const std::string& path, REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    LoadedServer server;
    const HRESULT loaded = loadServer(path, server);
    if (FAILED(loaded)) return loaded;
    const HRESULT hr = server.getClassObject(rclsid, riid, ppv);
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

void freeUnusedServers() {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    for (auto it = g_servers.begin(); it != g_servers.end();) {
        if (it->canUnloadNow != nullptr && it->canUnloadNow() == S_OK) {
            dlclose(it->handle);
            it = g_servers.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace com
