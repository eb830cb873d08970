// CString: a string of UTF-16 code units, with the few MFC-style operations the tool uses.
#pragma once

#include "text.h"

#include <algorithm>
#include <string>
#include <string_view>

class CString : public std::u16string {
public:
    CString() = default;
    CString(const std::u16string& s) : std::u16string(s) {}
    CString(std::u16string&& s) noexcept : std::u16string(std::move(s)) {}
    CString(std::u16string_view s) : std::u16string(s) {}
    CString(const char16_t* s) : std::u16string(s) {}
    CString(const char16_t* s, size_type n) : std::u16string(s, n) {}
    // One of the tool's texts, in the language of the process.
    CString(const corvid::text::Text& text) : std::u16string(text.Get()) {}

    int GetLength() const { return static_cast<int>(size()); }
    bool IsEmpty() const { return empty(); }

    // Position of the first `ch` at or after `start`, or -1.
    int Find(char16_t ch, int start = 0) const
    {
        const size_type pos = find(ch, static_cast<size_type>(start));
        return pos == npos ? -1 : static_cast<int>(pos);
    }

    // Replaces every `from` by `to`; returns how many were replaced.
    int Replace(char16_t from, char16_t to)
    {
        int n = 0;
        for (char16_t& c : *this) {
            if (c == from) {
                c = to;
                ++n;
            }
        }
        return n;
    }

    CString Mid(int first) const { return CString(substr(static_cast<size_type>(first))); }
    CString Mid(int first, int count) const
    {
        return CString(substr(static_cast<size_type>(first), static_cast<size_type>(count)));
    }
    CString Left(int count) const { return CString(substr(0, static_cast<size_type>(count))); }
    CString Right(int count) const
    {
        const size_type n = std::min(size(), static_cast<size_type>(count));
        return CString(substr(size() - n));
    }

    // Upper-cases a-z only; every other code unit stays as it is (the archive format's rule).
    CString& MakeUpper()
    {
        for (char16_t& c : *this) {
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        }
        return *this;
    }
};

inline CString operator+(const CString& a, const CString& b)
{
    CString r(a);
    r.append(b);
    return r;
}
inline CString operator+(const CString& a, const char16_t* b)
{
    CString r(a);
    r.append(b);
    return r;
}
inline CString operator+(const char16_t* a, const CString& b)
{
    CString r(a);
    r.append(b);
    return r;
}
inline CString operator+(const corvid::text::Text& a, const CString& b) { return a.Get() + b; }
inline CString operator+(const CString& a, const corvid::text::Text& b) { return a + b.Get(); }
inline CString operator+(const CString& a, char16_t b)
{
    CString r(a);
    r.push_back(b);
    return r;
}
