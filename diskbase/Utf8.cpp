/*
 * Converts between UTF-8 and the UTF-16 that Windows expects. Each conversion passes length -1, so
 * the counts include the terminating zero and a result of 1 means an empty text.
 */
#include <cstdlib>

#include "diskbase/DiskBase.h"

namespace diskbase {

std::string WideToUtf8(const std::wstring& text) {
    if (text.empty())
        return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    // Drops the terminator that was counted: for "C:" n is 3 and the string keeps 2 characters.
    out.resize(static_cast<size_t>(n) - 1);
    return out;
}

wchar_t* Utf8ToWideAlloc(const char* text) {
    if (!text)
        return nullptr;
    if (text[0] == '\0')
        return static_cast<wchar_t*>(calloc(1, sizeof(wchar_t)));
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (units <= 1)
        return nullptr;
    auto* wide = static_cast<wchar_t*>(calloc(static_cast<size_t>(units), sizeof(wchar_t)));
    if (!wide)
        return nullptr;
    if (::MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, units) != units) {
        free(wide);
        return nullptr;
    }
    return wide;
}

int FormatMessageUtf8(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, char* buffer,
                      DWORD size, va_list* args) {
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    wchar_t* wide = nullptr;
    // One unit is allocated even for size 0, since calloc(0) may return null.
    if (buffer)
        wide = static_cast<wchar_t*>(calloc(size ? size : 1, sizeof(wchar_t)));
    DWORD n = ::FormatMessageW(flags, source, messageId, languageId, wide, size, args);
    // Saved at once, because the conversion and free() may change it before it is put back for the
    // caller.
    DWORD error = ::GetLastError();
    int result = 0;
    if (n != 0) {
        // A UTF-16 unit can take up to three UTF-8 bytes, so a message that fitted the wide buffer
        // may still be too long here. The result is then 0, and buffer may hold an unterminated
        // part.
        result =
            ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, buffer, static_cast<int>(size), nullptr, nullptr);
        if (result == 0)
            error = ::GetLastError();
    }
    free(wide);
    ::SetLastError(error);
    return result;
}

}  // namespace diskbase
