#pragma once
// A growable wide-character buffer that receives printf-style text.
#include <cstdint>
#include <string>

#include "Share/CodePage.h"

class CTextBuf {
public:
    explicit CTextBuf(uint32_t capacity = 260);
    ~CTextBuf();
    CTextBuf(const CTextBuf&) = delete;
    CTextBuf& operator=(const CTextBuf&) = delete;

    wchar_t* Data() { return data_; }
    const wchar_t* Data() const { return data_; }
    uint32_t Capacity() const { return capacity_; }

    // Makes room for n characters (terminator included); the old text is not kept
    // when the buffer has to grow. Answers the previous capacity.
    uint32_t Resize(uint32_t n);

    // The text as given, without formatting.
    void Format(const wchar_t* text) { Assign(text ? std::wstring(text) : std::wstring()); }
    // printf-style (%s takes a wide text); a bad format leaves the empty text.
    template <typename... Args>
    void Format(const wchar_t* format, Args... args) {
        Assign(FormatString(format, args...));
    }

private:
    void Assign(const std::wstring& text);

    wchar_t* data_;
    uint32_t capacity_;
};
