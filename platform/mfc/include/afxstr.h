// CString: an ANSI string with MFC's operations.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <string>

// Keeps an ANSI string in one std::string and offers MFC's operations on it. Construction,
// assignment, joining and equality take a null pointer as empty text, while Left, Right and Mid
// clamp their arguments instead of failing. Lengths and positions count bytes.
class CString {
public:
    CString() = default;
    CString(const char* s) : s_(s ? s : "") {}
    CString(const std::string& s) : s_(s) {}
    CString(char c, int n = 1) : s_(static_cast<size_t>(n > 0 ? n : 0), c) {}
    int GetLength() const { return static_cast<int>(s_.size()); }
    bool IsEmpty() const { return s_.empty(); }
    void Empty() { s_.clear(); }
    // The pointer leads into this object's own buffer; changing or destroying the string makes it
    // invalid.
    operator LPCSTR() const { return s_.c_str(); }
    LPCSTR GetString() const { return s_.c_str(); }
    // Throws std::out_of_range at the length or beyond; a negative index becomes a huge size_t and
    // throws too.
    char GetAt(int i) const { return s_.at(static_cast<size_t>(i)); }
    char operator[](int i) const { return GetAt(i); }
    CString Left(int n) const { return s_.substr(0, static_cast<size_t>(n < 0 ? 0 : n)); }
    CString Right(int n) const {
        size_t k = static_cast<size_t>(n < 0 ? 0 : n);
        // The test keeps the subtraction from wrapping below zero. Right(2) of "report" starts at
        // 6 - 2 = 4 and gives "rt".
        return k >= s_.size() ? s_ : s_.substr(s_.size() - k);
    }
    CString Mid(int first, int count = -1) const {
        if (first < 0) first = 0;
        // substr throws when the start lies past the end, so that case returns an empty string
        // here. Mid(2, 3) of "report" gives "por".
        if (static_cast<size_t>(first) >= s_.size()) return CString();
        return s_.substr(static_cast<size_t>(first), count < 0 ? std::string::npos : static_cast<size_t>(count));
    }
    int Find(const char* what, int start = 0) const {
        auto p = s_.find(what, static_cast<size_t>(start < 0 ? 0 : start));
        return p == std::string::npos ? -1 : static_cast<int>(p);
    }
    CString& operator=(const char* s) { s_ = s ? s : ""; return *this; }
    CString& operator+=(const CString& o) { s_ += o.s_; return *this; }
    CString& operator+=(const char* o) { s_ += o ? o : ""; return *this; }
    CString& operator+=(char c) { s_ += c; return *this; }
    friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
    friend CString operator+(const CString& a, const char* b) { return CString(a.s_ + (b ? b : "")); }
    friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.s_); }
    bool operator==(const CString& o) const { return s_ == o.s_; }
    bool operator==(const char* o) const { return s_ == (o ? o : ""); }
    bool operator!=(const CString& o) const { return s_ != o.s_; }
    // The format is argument 2 because the hidden object pointer counts as argument 1.
    void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    BOOL LoadString(UINT id);
    const std::string& str() const { return s_; }

private:
    std::string s_;
};
