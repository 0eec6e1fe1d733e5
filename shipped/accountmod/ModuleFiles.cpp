/*
 * Reads and writes small persistent values in profile (INI) files and in the current user's
 * registry, and seals text for storage. ProtectText and UnprotectText are a pair: one gives Base64
 * text that fits on a single INI line, the other turns it back. The functions share no state, and
 * failures come back as an empty result or false.
 */
#include "shipped/accountmod/ModuleFiles.h"

#include "Share/RandomText.h"
#include "Share/WinApi.h"

#include <wincrypt.h>

#include <cstdio>
#include <vector>

namespace accountmod {

std::map<std::wstring, std::wstring> ReadSection(const std::wstring& file, const wchar_t* section) {
    std::map<std::wstring, std::wstring> out;
    std::vector<wchar_t> buf(32768);
    DWORD n = ::GetPrivateProfileSectionW(section, buf.data(), static_cast<DWORD>(buf.size()), file.c_str());
    // The buffer holds "key=value" strings, each ended by a zero, with an empty string after the
    // last. A missing section gives n = 0 and an empty map.
    for (const wchar_t* p = buf.data(); p < buf.data() + n && *p; p += wcslen(p) + 1) {
        std::wstring line = p;
        // Only the first "=" splits, so "a=b=c" gives key "a" and value "b=c". A repeated key
        // keeps its last value.
        size_t eq = line.find(L'=');
        if (eq != std::wstring::npos)
            out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

bool WriteValue(const std::wstring& file, const wchar_t* section, const std::wstring& key,
                const std::wstring& value) {
    // Pass a full path: the profile functions look for a bare file name in the Windows directory,
    // CreateFileW in the current one.
    if (::GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        // A file that starts with the UTF-16 mark keeps every text as written.
        HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            const unsigned char bom[2] = {0xFF, 0xFE};
            DWORD written = 0;
            ::WriteFile(h, bom, 2, &written, nullptr);
            ::CloseHandle(h);
        }
    }
    return ::WritePrivateProfileStringW(section, key.c_str(), value.c_str(), file.c_str()) != FALSE;
}

std::wstring ProtectText(const std::wstring& text) {
    DATA_BLOB in{static_cast<DWORD>(text.size() * sizeof(wchar_t)),
                 reinterpret_cast<BYTE*>(const_cast<wchar_t*>(text.data()))};
    DATA_BLOB out{};
    // The sealed data is bound to the current Windows user.
    if (!::CryptProtectData(&in, L"login", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return L"";
    DWORD chars = 0;
    std::wstring b64;
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    if (::CryptBinaryToStringW(out.pbData, out.cbData, flags, nullptr, &chars)) {
        // The first call counts the terminating zero, the second does not: 300 sealed bytes give
        // 401, then 400, so the second resize drops the zero.
        b64.resize(chars);
        if (::CryptBinaryToStringW(out.pbData, out.cbData, flags, b64.data(), &chars))
            b64.resize(chars);
        else
            b64.clear();
    }
    ::LocalFree(out.pbData);
    return b64;
}

std::wstring UnprotectText(const std::wstring& sealed) {
    if (sealed.empty())
        return L"";
    DWORD size = 0;
    if (!::CryptStringToBinaryW(sealed.c_str(), 0, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr))
        return L"";
    std::vector<BYTE> bytes(size);
    if (!::CryptStringToBinaryW(sealed.c_str(), 0, CRYPT_STRING_BASE64, bytes.data(), &size, nullptr,
                                nullptr))
        return L"";
    DATA_BLOB in{size, bytes.data()};
    DATA_BLOB out{};
    if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return L"";
    // The length comes from the byte count because no terminator was sealed: 4 bytes make 2
    // characters.
    std::wstring text(reinterpret_cast<wchar_t*>(out.pbData), out.cbData / sizeof(wchar_t));
    ::LocalFree(out.pbData);
    return text;
}

std::wstring LoadOrMakeMachineId() {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\TvMid", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                          &key, nullptr) != ERROR_SUCCESS)
        return L"";
    wchar_t value[260] = {};
    // Holding back one character keeps the text terminated even if the stored value is not.
    DWORD size = sizeof(value) - sizeof(wchar_t);
    DWORD type = 0;
    std::wstring id;
    if (::RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ)
        id = value;
    // A missing, empty, overlong or non-text value is replaced by 32 random hex digits, stored as
    // the key's default value so later calls return the same id.
    if (id.empty()) {
        static const wchar_t hex[] = L"0123456789ABCDEF";
        for (int i = 0; i < 32; ++i)
            id += hex[RandomNumber(16)];
        ::RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(id.c_str()),
                         static_cast<DWORD>((id.size() + 1) * sizeof(wchar_t)));
    }
    ::RegCloseKey(key);
    return id;
}

}  // namespace accountmod
