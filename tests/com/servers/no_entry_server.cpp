// A shared object that claims to be an in-process server but exports no DllGetClassObject.
#include <objbase.h>

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return S_OK; }
