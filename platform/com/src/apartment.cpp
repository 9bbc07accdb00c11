// Apartments: each thread initializes COM with one concurrency model and balances every
// successful CoInitialize(Ex) with a CoUninitialize. The library keeps no marshalling: an
// in-process server's objects are called directly from any thread, so the model is recorded
// (and a change of it refused, RPC_E_CHANGED_MODE, as on Windows) but changes no call path.
//
// When the last initialized thread of the process uninitializes, the servers that agree to it
// (DllCanUnloadNow answers S_OK) are unloaded; a server with live objects stays loaded, since
// unloading it would leave those objects without code.
#include <atomic>
#include <mutex>

#include "apartment.h"
#include "combaseapi.h"
#include "inproc_servers.h"

namespace com {
namespace {

constexpr DWORD kConcurrencyMask = COINIT_APARTMENTTHREADED;
constexpr DWORD kKnownFlags =
    COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;

struct ThreadApartment {
    ULONG initCount = 0;
    DWORD model = COINIT_MULTITHREADED;
};

thread_local ThreadApartment tlsApartment;

std::mutex g_processLock;
ULONG g_initializedThreads = 0;
ULONG g_multithreadedThreads = 0;

}  // namespace

bool threadMayUseCom() {
    if (tlsApartment.initCount > 0) return true;
    std::lock_guard<std::mutex> guard(g_processLock);
    return g_multithreadedThreads > 0;
}

}  // namespace com

WINOLEAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
    if (pvReserved != nullptr || (dwCoInit & ~com::kKnownFlags) != 0) return E_INVALIDARG;
    const DWORD model = dwCoInit & com::kConcurrencyMask;
    com::ThreadApartment& apartment = com::tlsApartment;
    if (apartment.initCount > 0) {
        if (apartment.model != model) return RPC_E_CHANGED_MODE;
        ++apartment.initCount;
        return S_FALSE;
    }
    apartment.initCount = 1;
    apartment.model = model;
    std::lock_guard<std::mutex> guard(com::g_processLock);
    ++com::g_initializedThreads;
    if (model == COINIT_MULTITHREADED) ++com::g_multithreadedThreads;
    return S_OK;
}

WINOLEAPI CoInitialize(LPVOID pvReserved) {
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

WINOLEAPI_(void) CoUninitialize() {
    com::ThreadApartment& apartment = com::tlsApartment;
    if (apartment.initCount == 0) return;  // unbalanced: Windows ignores it too
    if (--apartment.initCount > 0) return;
    bool lastThread = false;
    {
        std::lock_guard<std::mutex> guard(com::g_processLock);
        --com::g_initializedThreads;
        if (apartment.model == COINIT_MULTITHREADED) --com::g_multithreadedThreads;
        lastThread = com::g_initializedThreads == 0;
    }
    if (lastThread) com::freeUnusedServers();
}
