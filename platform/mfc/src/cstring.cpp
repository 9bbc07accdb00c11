/*
 * Fills CString objects from printf-style arguments, from string resources and from templates with
 * the placeholders %1 to %9. The two resource helpers load their template with LoadString and
 * leave the substitution to AfxFormatStrings.
 */
#include <afxwin.h>

#include <cstdio>

void CString::Format(const char* fmt, ...) {
    va_list a;
    va_start(a, fmt);
    va_list b;
    // The sizing pass uses up a, so the writing pass needs its own copy of the argument list.
    va_copy(b, a);
    int n = std::vsnprintf(nullptr, 0, fmt, a);
    va_end(a);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, b);
    va_end(b);
    // Assigned only after formatting, so an argument may point into this string's own text.
    s_ = out;
}

BOOL CString::LoadString(UINT id) {
    char buffer[1024];
    int n = ::LoadStringA(AfxGetResourceHandle(), id, buffer, sizeof buffer);
    if (n <= 0) return FALSE;
    s_.assign(buffer, static_cast<size_t>(n));
    return TRUE;
}

void AfxFormatStrings(CString& rString, LPCSTR lpszFormat, LPCSTR const* rglpsz, int nString) {
    std::string out;
    for (const char* p = lpszFormat ? lpszFormat : ""; *p != '\0'; ++p) {
        // With one string "A", the template "%1-%3" gives "A-%3": a placeholder without a matching
        // string stays as written. Inserted text is not scanned again.
        const int index = p[0] == '%' && p[1] >= '1' && p[1] <= '9' ? p[1] - '1' : -1;
        if (index >= 0 && index < nString) {
            out += rglpsz[index] ? rglpsz[index] : "";
            ++p;
        } else {
            out += *p;
        }
    }
    rString = out.c_str();
}

void AfxFormatString1(CString& rString, UINT nIDS, LPCSTR lpsz1) {
    CString format;
    format.LoadString(nIDS);
    AfxFormatStrings(rString, format, &lpsz1, 1);
}

void AfxFormatString2(CString& rString, UINT nIDS, LPCSTR lpsz1, LPCSTR lpsz2) {
    CString format;
    format.LoadString(nIDS);
    const LPCSTR strings[2] = {lpsz1, lpsz2};
    AfxFormatStrings(rString, format, strings, 2);
}
