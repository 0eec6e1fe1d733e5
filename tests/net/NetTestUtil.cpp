/*
 * Gives the network tests independent ways to work out expected values: a digest, a shipped
 * setting, OEM text and a file's raw bytes. Each function stands alone and keeps no state between
 * calls.
 */
#include "tests/net/NetTestUtil.h"

#include "Share/WinApi.h"
#include "tests/support/TestSupport.h"

#include <wincrypt.h>

#include <fstream>
#include <iterator>

namespace nettest {

std::string Md5Upper(const std::string& bytes) {
    HCRYPTPROV prov = 0;
    HCRYPTHASH hash = 0;
    BYTE digest[16] = {};
    DWORD len = sizeof(digest);
    ::CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT);
    ::CryptCreateHash(prov, CALG_MD5, 0, 0, &hash);
    ::CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), 0);
    ::CryptGetHashParam(hash, HP_HASHVAL, digest, &len, 0);
    ::CryptDestroyHash(hash);
    ::CryptReleaseContext(prov, 0);
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (BYTE b : digest) {
        // High half first, so the byte 0x4F becomes "4F" and 16 bytes become 32 digits.
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

std::string ServiceSetting(const char* key) {
    std::wstring ini = (testsupport::ExeDir() / L"service.ini").wstring();
    // Key and value are converted one character at a time with no code page, which holds for ASCII
    // text only. A missing key gives an empty string.
    std::wstring wkey(key, key + strlen(key));
    wchar_t value[256] = {};
    ::GetPrivateProfileStringW(L"service", wkey.c_str(), L"", value, 256, ini.c_str());
    std::string out;
    for (const wchar_t* p = value; *p; ++p)
        out += static_cast<char>(*p);
    return out;
}

std::string ToOem(const std::wstring& text) {
    // The first call only measures. Because the text's length is passed explicitly, no terminator
    // is counted or written, and n is exactly the size of the result.
    int n = ::WideCharToMultiByte(CP_OEMCP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                  nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_OEMCP, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr,
                          nullptr);
    return out;
}

std::string ReadFileBytes(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace nettest
