/*
 * Encodes and decodes URL text byte by byte and builds query strings from encoded or plain parts.
 * UrlEncodeOnce chains the two directions: it decodes to UTF-8 first and then encodes, so escaped
 * and plain spaces come out alike. An escape counts only with two hex digits behind the percent
 * sign.
 */
#include "Share/UrlText.h"

#include <cstring>

#include "Share/CodePage.h"
#include "Share/TextCheck.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A % at `i` followed by two hexadecimal digits inside the text.
bool IsEscapeAt(const std::string& text, size_t i) {
    return text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0;
}

bool IsAsciiAlnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsOneOf(unsigned char c, const char* set) {
    // strchr also finds the closing null, so without the first test a zero byte would count as a
    // member.
    return c != 0 && std::strchr(set, c) != nullptr;
}

}  // namespace

std::string UrlEncode(const std::string& text, bool keepReserved) {
    std::string out;
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b == ' ') {
            out += "%20";
        } else if (b == '+') {
            out += "%2B";
        } else if (keepReserved && IsEscapeAt(text, i)) {
            // With keepReserved, a%2Fb c gives a%2Fb%20c; without it the percent sign itself is
            // encoded, giving a%252Fb%20c.
            out.append(text, i, 3);
            i += 2;
        } else if (IsAsciiAlnum(b) || IsOneOf(b, "._-*")) {
            out += static_cast<char>(b);
        } else if (keepReserved && IsOneOf(b, "/:?&=")) {
            out += static_cast<char>(b);
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}

std::string UrlDecodeA(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '+') {
            out += ' ';
        } else if (IsEscapeAt(text, i)) {
            const unsigned char c =
                static_cast<unsigned char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            // For example, %2F stays as it is, while %20 becomes a space and its digits are
            // skipped.
            if (IsAsciiAlnum(c) || IsOneOf(c, "!$&'()*,-./:;=?_@")) {
                out += '%';  // left encoded: the digits follow as they are
            } else {
                out += c == 0x2B ? ' ' : static_cast<char>(c);
                i += 2;
            }
        } else {
            out += ch;
        }
    }
    return out;
}

std::string UrlDecodeToUtf8(const std::string& text) {
    // The encoding is judged after decoding, because escapes can hide the bytes that tell.
    std::string decoded = UrlDecodeA(text);
    return IsUtf8Text(decoded) ? decoded : Acsi2Utf8(decoded);
}

std::string UrlEncodeOnce(const std::string& text, bool keepReserved) {
    return UrlEncode(UrlDecodeToUtf8(text), keepReserved);
}

std::string BuildQueryString(const std::map<std::string, std::string>& params, bool encode) {
    std::string query;
    for (const auto& [key, value] : params) {
        // Each pair adds at least its =, so an empty query means the first pair.
        if (!query.empty())
            query += '&';
        // keepReserved is false so that & and = inside a part cannot pass for separators: a value
        // of 1&2 becomes 1%262.
        query += encode ? UrlEncode(key, false) : key;
        query += '=';
        query += encode ? UrlEncode(value, false) : value;
    }
    return query;
}

std::string BuildUrlWithQuery(const std::string& url, const std::map<std::string, std::string>& params,
                              bool encode) {
    return url + "?" + BuildQueryString(params, encode);
}

std::wstring UrlOrigin(const std::wstring& url) {
    const size_t scheme = url.find(L"://");
    if (scheme == std::wstring::npos)
        return {};
    // Starts behind :// because its slashes would end the search at once. With no path, npos makes
    // substr take the whole text.
    return url.substr(0, url.find_first_of(L"/?#", scheme + 3));
}
