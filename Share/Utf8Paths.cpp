/*
 * Widens a UTF-8 path for one wide Win32 call at a time; text that is null or cannot be converted
 * ends as false.
 */
#include "Share/Utf8Paths.h"

#include <algorithm>

#include "Share/CodePage.h"

std::unique_ptr<wchar_t[]> Utf8ToWideAlloc(const char* utf8) {
    if (!utf8)
        return nullptr;
    if (!*utf8) {
        auto empty = std::make_unique<wchar_t[]>(1);
        empty[0] = L'\0';
        return empty;
    }
    const std::wstring wide = Utf8ToWide(utf8);
    // The input is not empty here, so an empty result can only mean a failed conversion.
    if (wide.empty())
        return nullptr;
    auto out = std::make_unique<wchar_t[]>(wide.size() + 1);
    std::copy(wide.begin(), wide.end(), out.get());
    out[wide.size()] = L'\0';
    return out;
}

bool PathExistsUtf8(const char* utf8) {
    auto wide = Utf8ToWideAlloc(utf8);
    return wide && ::GetFileAttributesW(wide.get()) != INVALID_FILE_ATTRIBUTES;
}

bool CreateDirectoryUtf8(const char* utf8, SECURITY_ATTRIBUTES* security) {
    auto wide = Utf8ToWideAlloc(utf8);
    if (!wide)
        return false;
    BOOL ok = ::CreateDirectoryW(wide.get(), security);
    DWORD error = ::GetLastError();
    // Freed before the error is put back, because freeing may change it.
    wide.reset();
    ::SetLastError(error);
    return ok != FALSE;
}
