/*
 * Converts between raw bytes and Base64 text, with wide-string, UTF-8 and file variants layered
 * over two core routines. Encoding calls end in Encode and decoding calls in Decode; wide input
 * text is turned into UTF-8 first. Failures of the file routines and of Decode leave a message in
 * errText_. A later success does not clear that message, so it has meaning only right after a call
 * that failed.
 */
#include "Share/CBase64Ex.h"

#include <array>

#include "Share/CFileReadWriteBytes.h"
#include "Share/CodePage.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 'z' is code 122, so 123 entries reach the whole alphabet. An index has to be checked against
// this size before a lookup.
constexpr unsigned kTableSize = 123;  // codes 0 .. 'z'

// Alphabet position of every code below 123; 0 for the others.
constexpr std::array<unsigned char, kTableSize> MakeDecodeTable() {
    std::array<unsigned char, kTableSize> table{};
    // Stops at 64 so that the literal's closing zero is not entered as a 65th symbol.
    for (unsigned i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    return table;
}
constexpr auto kDecodeTable = MakeDecodeTable();

// Widens byte by byte, which is correct only for ASCII; Base64 output is always ASCII.
std::wstring Widen(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

}  // namespace

std::string CBase64Ex::Encode(const void* bytes, size_t length) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    std::string out;
    if (!p || length == 0)
        return out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        // Three bytes form one 24-bit number that is cut into four 6-bit indexes: "Man" is
        // 0x4D616E, indexes 19, 22, 5, 46, written "TWFu".
        const unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte left fills two characters, the second with four zero bits at its end: "M" gives
    // "TQ==".
    if (length - i == 1) {
        const unsigned v = p[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (length - i == 2) {
        // Two bytes left fill three characters: "Ma" gives "TWE=".
        const unsigned v = (p[i] << 16) | (p[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::wstring CBase64Ex::EncodeToWString(const void* bytes, size_t length) {
    return Widen(Encode(bytes, length));
}

std::wstring CBase64Ex::EncodeText(const std::wstring& text) {
    const std::string utf8 = Unicode2Utf8(text);
    return EncodeToWString(utf8.data(), utf8.size());
}

std::wstring CBase64Ex::EncodeFile(const std::wstring& path) {
    CFileReadWriteBytes file;
    const unsigned char* bytes = file.ReadAll(path);
    if (!bytes) {
        errText_.Format(L"Err:FileRead,%s", path.c_str());
        return std::wstring();
    }
    // An empty file still yields a non-null buffer, because ReadAll adds a zero byte, so it needs
    // this test of its own.
    if (file.Size() == 0) {
        errText_.Format(L"Err:FileGetSize,%s", path.c_str());
        return std::wstring();
    }
    return EncodeToWString(bytes, static_cast<size_t>(file.Size()));
}

std::string CBase64Ex::Decode(const char* text, size_t length) {
    std::string out;
    if (!text)
        return out;
    out.reserve(length / 4 * 3 + 3);
    size_t i = 0;
    while (i < length) {
        // Tested only where a group starts; inside a group a line break is looked up like other
        // characters.
        if (text[i] == '\r' || text[i] == '\n') {
            ++i;
            continue;
        }
        // A group cut short by the end of the text reads as if padded.
        unsigned char c[4] = {'=', '=', '=', '='};
        const size_t have = length - i < 4 ? length - i : 4;
        for (size_t k = 0; k < have; ++k) {
            c[k] = static_cast<unsigned char>(text[i + k]);
            // Has to precede the lookups below. The cast to unsigned char makes bytes from 0x80 up
            // large rather than negative, so this one comparison catches them too.
            if (c[k] >= kTableSize) {
                errText_.Format(L"Err:DecodeTable 索引越界,%d,%d", static_cast<int>(c[k]),
                                static_cast<int>(kTableSize));
                return std::string();
            }
        }
        i += 4;
        unsigned v = (kDecodeTable[c[0]] << 18) + (kDecodeTable[c[1]] << 12);
        out += static_cast<char>((v >> 16) & 0xFF);
        // Padding ends the group, not the text, so joined padded pieces decode one after another.
        // For "TQ==" v is 0x4D0000 and the single byte 0x4D has already been added.
        if (c[2] == '=')
            continue;
        v += kDecodeTable[c[2]] << 6;
        out += static_cast<char>((v >> 8) & 0xFF);
        if (c[3] == '=')
            continue;
        v += kDecodeTable[c[3]];
        out += static_cast<char>(v & 0xFF);
    }
    return out;
}

std::wstring CBase64Ex::DecodeToWString(const char* text, size_t length) {
    return Utf82Unicode(Decode(text, length));
}

std::wstring CBase64Ex::DecodeText(const std::wstring& text) {
    const std::string utf8 = Unicode2Utf8(text);
    return DecodeToWString(utf8.data(), utf8.size());
}

bool CBase64Ex::DecodeToFile(const std::wstring& text, const std::wstring& path) {
    // The file receives the decoded bytes themselves, not a re-encoded text of them.
    const std::string utf8 = Unicode2Utf8(text);
    const std::string bytes = Decode(utf8.data(), utf8.size());
    // Covers both a refused text and one without content; returning before the write leaves an
    // existing file untouched.
    if (bytes.empty())
        return false;
    CFileReadWriteBytes file;
    if (!file.Write(path, bytes, false)) {
        errText_.Format(L"Err:FileUpdate,%s", path.c_str());
        return false;
    }
    return true;
}
