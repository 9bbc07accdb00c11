// The exported functions of opening, closing and the client callback.
#include "kestrelpnl.h"
#include "library_state.h"

using namespace kestrelpnl;

extern "C" {

DEP_ERR depOpenDevices(void)
{
    LibraryState& s = state();
    if (s.openCount == 0)
        Discover();
    ++s.openCount;
    return s.deviceCount == 0 ? DEP_ERR_UNAVAILABLE : DEP_ERR_NONE;
}

// A close without an open changes nothing: a count driven below zero would make the next
// open skip discovery and leave the library without boards for good.
DEP_ERR depCloseDevices(void)
{
    LibraryState& s = state();
    if (s.openCount > 0 && --s.openCount == 0)
        Shutdown();
    return DEP_ERR_NONE;
}

int32_t depGetNumDevices(void) { return state().deviceCount; }

DEP_ERR depRegisterCallback(DEP_CALLBACK callback, void* context)
{
    LibraryState& s = state();
    if (s.callback.load() != nullptr)
        return DEP_ERR_UNAVAILABLE;
    s.context = context;
    s.callback = callback;
    return DEP_ERR_NONE;
}

DEP_ERR depUnregisterCallback(DEP_CALLBACK callback)
{
    LibraryState& s = state();
    if (callback == nullptr || s.callback.load() != callback)
        return DEP_ERR_UNAVAILABLE;
    s.callback = nullptr;
    s.context = nullptr;
    return DEP_ERR_NONE;
}

}  // extern "C"
