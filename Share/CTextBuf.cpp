/*
 * Owns one heap array of wide characters and replaces it with a larger one when a text needs more
 * room.
 */
#include "Share/CTextBuf.h"

#include <cstring>

CTextBuf::CTextBuf(uint32_t capacity)
    : data_(new wchar_t[capacity ? capacity : 1]()), capacity_(capacity ? capacity : 1) {}

CTextBuf::~CTextBuf() {
    delete[] data_;
}

uint32_t CTextBuf::Resize(uint32_t n) {
    const uint32_t previous = capacity_;
    // n > capacity - 1, written so that a recorded capacity of 0 cannot wrap.
    if (n >= capacity_) {
        delete[] data_;
        // Nulled first, so that a throwing new leaves no dangling pointer for the destructor.
        data_ = nullptr;
        data_ = new wchar_t[n ? n : 1]();
    }
    capacity_ = n;
    return previous;
}

void CTextBuf::Assign(const std::wstring& text) {
    // One more for the terminator: "abc" asks for 4.
    Resize(static_cast<uint32_t>(text.size() + 1));
    std::memcpy(data_, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}
