#pragma once
// Percent-encoding of URL parts and query strings. Texts are byte strings and
// are worked on byte by byte.
#include <map>
#include <string>

// Percent-encodes a text: letters, digits and . _ - * stay; space becomes %20 and
// + becomes %2B; with keepReserved also / : ? & = and existing %XX escapes stay.
std::string UrlEncode(const std::string& text, bool keepReserved);
// Turns + into a space and decodes the %XX escapes of characters that have no
// meaning in a URL; escapes of letters, digits and URL punctuation stay encoded.
std::string UrlDecodeA(const std::string& text);
// UrlDecodeA, then ANSI to UTF-8 unless the result is already UTF-8.
std::string UrlDecodeToUtf8(const std::string& text);
// Encodes a text that may already be partly encoded without encoding its escapes twice.
std::string UrlEncodeOnce(const std::string& text, bool keepReserved);

// The scheme and authority of an address ("https://host:8443" of
// "https://host:8443/a?b"): the text up to the first "/", "?" or "#" behind
// "://"; empty when there is no "://".
std::wstring UrlOrigin(const std::wstring& url);

// key=value pairs in key order joined with &; each part encoded when asked.
std::string BuildQueryString(const std::map<std::string, std::string>& params, bool encode);
// url ? query (the ? is always added).
// No caller in the program: kept as a named interface.
std::string BuildUrlWithQuery(const std::string& url, const std::map<std::string, std::string>& params,
                              bool encode);
