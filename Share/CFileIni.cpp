/*
 * Reads and writes typed values in one section of an INI file through the Windows profile
 * functions. The writers turn their value into text and end in WriteString, which refuses line
 * breaks. Most readers fetch the text with GetString and convert it, so an empty value counts as
 * missing and gives the default. SetFile and SetSection have to be called first, because the
 * stored path and section are used by each access.
 */
#include "Share/CFileIni.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include "Share/WinApi.h"
#include <shlwapi.h>

#include "Share/Handles.h"
#include "log/QMLog.h"

namespace {

constexpr size_t kNumberBufferChars = 260;
constexpr DWORD kFirstReadChars = 520;
// GetString doubles from 520 while it stays within this limit, so its last attempt uses 532480
// characters.
constexpr DWORD kLargestReadChars = 0x100000;

std::wstring TrimChar(std::wstring text, wchar_t c) {
    size_t first = text.find_first_not_of(c);
    if (first == std::wstring::npos)
        return std::wstring();
    size_t last = text.find_last_not_of(c);
    return text.substr(first, last - first + 1);
}

}  // namespace

void CFileIni::SetFile(const std::wstring& path) {
    // Stored before the checks, so the object refers to this path even if the file cannot be
    // created. CREATE_NEW below never overwrites a file that appears in the meantime.
    file_ = path;
    if (::PathFileExistsW(path.c_str()))
        return;
    // Written by hand: the text-mode "ccs=UTF-16LE" depends on the C runtime.
    handles::UniqueHandle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return;  // later writes fail and say so
    static const BYTE kBom[2] = {0xFF, 0xFE};
    DWORD written = 0;
    ::WriteFile(file.get(), kBom, sizeof kBom, &written, nullptr);
}

// A key or value with a line break would end its line and add keys or
// sections of its own that are read back later: refused, nothing written.
bool CFileIni::WriteString(const wchar_t* key, const wchar_t* value) {
    // Null pointers pass this test on purpose of the profile function: there a null value deletes
    // the key and a null key deletes the whole section.
    if ((key && std::wcspbrk(key, L"\r\n")) || (value && std::wcspbrk(value, L"\r\n"))) {
        // The value is not logged: it may be anything the caller was handed.
        QMLOG_ERROR(L"INI value with a line break refused: [{}] {} in {}", section_, key ? key : L"", file_);
        return false;
    }
    return ::WritePrivateProfileStringW(section_.c_str(), key, value, file_.c_str()) == TRUE;
}

bool CFileIni::WriteFormatted(const wchar_t* key, const wchar_t* format, ...) {
    wchar_t buffer[kNumberBufferChars] = {};
    va_list args;
    va_start(args, format);
    // msvcrt's own formatter, truncating to the buffer.
    int n = ::_vsnwprintf(buffer, kNumberBufferChars - 1, format, args);
    va_end(args);
    // A negative count means the text did not fit; it is cut to 259 characters and still written.
    if (n < 0)
        buffer[kNumberBufferChars - 1] = L'\0';
    return WriteString(key, buffer);
}

bool CFileIni::WriteInt(const wchar_t* key, int32_t value) {
    return WriteFormatted(key, L"%d", value);
}
bool CFileIni::WriteUInt(const wchar_t* key, uint32_t value) {
    // The cast keeps the bits: 4294967295 is stored as "-1".
    return WriteInt(key, static_cast<int32_t>(value));
}
bool CFileIni::WriteByte(const wchar_t* key, uint8_t value) {
    return WriteFormatted(key, L"%d", static_cast<int>(value));
}
bool CFileIni::WriteBool(const wchar_t* key, bool value) {
    return WriteFormatted(key, L"%d", value ? 1 : 0);
}
bool CFileIni::WriteInt64(const wchar_t* key, int64_t value) {
    return WriteFormatted(key, L"%I64i", static_cast<long long>(value));
}
bool CFileIni::WriteFloat(const wchar_t* key, float value) {
    // "%f" keeps six decimals, so 0.1234567 is stored as 0.123457 and 0.0000001 as 0.000000.
    return WriteFormatted(key, L"%f", static_cast<double>(value));
}
bool CFileIni::WriteDouble(const wchar_t* key, double value) {
    return WriteFormatted(key, L"%f", value);
}

bool CFileIni::WriteList(const wchar_t* key, const std::vector<std::wstring>& list,
                         const std::wstring& separator) {
    // Elements are joined without escaping, so they must not contain the separator if GetList is
    // to return the same list. An empty list is stored as an empty value and reads back as an
    // empty list.
    std::wstring joined;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i)
            joined += separator;
        joined += list[i];
    }
    return WriteString(key, joined);
}

std::wstring CFileIni::GetString(const wchar_t* key, const wchar_t* defaultValue) const {
    const wchar_t* def = defaultValue ? defaultValue : L"";
    for (DWORD size = kFirstReadChars; size <= kLargestReadChars; size *= 2) {
        std::wstring buffer(size, L'\0');
        DWORD copied =
            ::GetPrivateProfileStringW(section_.c_str(), key, def, buffer.data(), size, file_.c_str());
        // A truncated read answers size - 1, the same as a value that fits exactly, so both are
        // read again with twice the space: a value of 519 characters is fetched with 520, then
        // with 1040.
        if (copied < size - 1) {
            buffer.resize(copied);
            return buffer;
        }
    }
    // Reached when the value did not fit the largest attempt; the default is returned instead of a
    // cut text.
    return def;
}

int32_t CFileIni::GetInt(const wchar_t* key, int32_t defaultValue) const {
    std::wstring v = GetString(key, L"");
    // The default stands in only for an empty text; a text that does not start with a number
    // converts to 0.
    return v.empty() ? defaultValue : ::_wtoi(v.c_str());
}

unsigned int CFileIni::GetProfileInt(const wchar_t* key, int defaultValue) const {
    return ::GetPrivateProfileIntW(section_.c_str(), key, defaultValue, file_.c_str());
}

bool CFileIni::GetBool(const wchar_t* key, bool defaultValue) const {
    std::wstring v = GetString(key, L"");
    // Only a number above zero is true: "1" is true, while "0", "-1" and the word "true" are
    // false.
    return v.empty() ? defaultValue : ::_wtoi(v.c_str()) > 0;
}

int64_t CFileIni::GetInt64(const wchar_t* key, int64_t defaultValue) const {
    std::wstring v = GetString(key, L"");
    return v.empty() ? defaultValue : ::_wtoi64(v.c_str());
}

float CFileIni::GetFloat(const wchar_t* key, float defaultValue) const {
    std::wstring v = GetString(key, L"");
    return v.empty() ? defaultValue : static_cast<float>(::_wtof(v.c_str()));
}

double CFileIni::GetDouble(const wchar_t* key, double defaultValue) const {
    std::wstring v = GetString(key, L"");
    return v.empty() ? defaultValue : ::_wtof(v.c_str());
}

std::vector<std::wstring> CFileIni::GetList(const wchar_t* key, const std::wstring& separator) const {
    std::wstring v = GetString(key, L"");
    if (v.empty())
        return {};
    return Split(v, separator);
}

// Empty pieces are kept, so "a,,b," with "," gives "a", "", "b" and "".
std::vector<std::wstring> CFileIni::Split(const std::wstring& text, const std::wstring& separator) {
    std::vector<std::wstring> out;
    // An empty separator is found at every position without moving start forward, so the loop
    // below would never end.
    if (separator.empty()) {
        out.push_back(Trim(text));
        return out;
    }
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        if (at == std::wstring::npos)
            break;
        out.push_back(Trim(text.substr(start, at - start)));
        start = at + separator.size();
    }
    out.push_back(Trim(text.substr(start)));
    return out;
}

std::wstring CFileIni::Trim(const std::wstring& text) {
    std::wstring t = text;
    // One pass for each character, in this order, so a blank uncovered by a later pass stays: a
    // tab, a blank and "a" become a blank and "a".
    for (wchar_t c : {L' ', L'\t', L'\r', L'\n'})
        t = TrimChar(t, c);
    return t;
}

std::wstring CFileIni::TrimBlanks(const std::wstring& text) {
    static const wchar_t kOrder[] = {L' ', L'\t', L'\r', L'\n'};
    size_t first = 0;
    for (wchar_t c : kOrder)
        while (first < text.size() && text[first] == c)
            ++first;
    size_t last = text.size();
    // The bound last > first stops at the front cut, so a text of blanks alone gives length 0 and
    // not a negative one.
    for (wchar_t c : kOrder)
        while (last > first && text[last - 1] == c)
            --last;
    return text.substr(first, last - first);
}
