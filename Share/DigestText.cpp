/*
 * The MD5 routines fill a 16-byte digest, and DigestHex turns it into text for the byte, text and
 * file functions alike. The wide functions convert only at their edges and share the narrow code.
 */
#include "Share/DigestText.h"

#include <cstring>

#include "Share/CodePage.h"
#include "Share/MD5.h"

namespace {

std::string DigestHex(const unsigned char digest[16], bool lowerCase) {
    char text[260] = {};
    MD5DigestToHex(digest, text, sizeof(text), lowerCase ? 1 : 0);
    return text;
}

}  // namespace

std::string MD5HexOfBytes(const void* bytes, int length, bool lowerCase) {
    unsigned char digest[16] = {};
    MD5Buffer(static_cast<const unsigned char*>(bytes), length, digest);
    return DigestHex(digest, lowerCase);
}

std::string MD5TextHexA(const char* text, bool lowerCase) {
    // Null is hashed as an empty text, that is, as zero bytes.
    if (!text)
        text = "";
    return MD5HexOfBytes(text, static_cast<int>(std::strlen(text)), lowerCase);
}

std::wstring MD5TextHexW(const std::wstring& text, bool lowerCase) {
    return Acsi2WideByte(MD5TextHexA(WideByte2Acsi(text).c_str(), lowerCase));
}

std::wstring FileMD5HexW(const std::wstring& path, bool lowerCase) {
    unsigned char digest[16] = {};
    // The digest starts as zeros, and the call's outcome is seen only through it.
    MD5File(path.c_str(), digest);
    return Acsi2WideByte(DigestHex(digest, lowerCase));
}

bool IsMd5Hex(const std::string& text) {
    if (text.size() != 32)
        return false;
    for (char c : text) {
        // Spelled-out ranges keep the answer independent of the locale.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}
