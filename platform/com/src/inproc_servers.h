#pragma once

#include <string>

#include "combaseapi.h"

namespace com {

// The shared object registered for the class: its path from InprocServer32, or REGDB_E_*.
HRESULT findInprocServer(REFCLSID rclsid, std::string& path);

// Loads (once per process) the server at `path` and asks its DllGetClassObject for the class
// object: CO_E_DLLNOTFOUND when it cannot be loaded, CO_E_ERRORINDLL when it has no
// DllGetClassObject; otherwise what DllGetClassObject returns.
HRESULT getClassObjectFrom(const std::string& path, REFCLSID rclsid, REFIID riid, LPVOID* ppv);

// Unloads every loaded server whose DllCanUnloadNow answers S_OK. A server without
// DllCanUnloadNow stays loaded.
void freeUnusedServers();

}  // namespace com
