#include <afxwin.h>

#include <cstdio>

void CString::Format(const char* fmt, ...) {
    va_list a;
    va_start(a, fmt);
    va_list b;
    va_copy(b, a);
    int n = std::vsnprintf(nullptr, 0, fmt, a);
    va_end(a);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, b);
    va_end(b);
    s_ = out;
}

BOOL CString::LoadString(UINT id) {
    char buffer[1024];
    int n = ::LoadStringA(AfxGetResourceHandle(), id, buffer, sizeof buffer);
    if (n <= 0) return FALSE;
    s_.assign(buffer, static_cast<size_t>(n));
    return TRUE;
}
