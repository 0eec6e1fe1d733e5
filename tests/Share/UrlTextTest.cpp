/*
 * Pins the URL encoding and decoding helpers, query building, random texts and numbers, and MD5
 * texts. The encoding tests work on bytes, since the same characters may arrive as UTF-8 or in
 * code page 936 and must leave as UTF-8. Random results are checked only by length, range and
 * spread, while digests are compared with known values.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

#include "Share/DigestText.h"
#include "Share/RandomText.h"
#include "Share/UrlText.h"
#include "tests/support/TestSupport.h"

namespace {

// Keeping reserved characters also keeps escapes that are already complete: %41 stays, but %4 and
// %4G lack two hex digits, so their percent sign becomes %25. The plain mode encodes every percent
// sign. The tilde is encoded in both.
TEST(UrlEncode, BothModes) {
    struct Case {
        std::string text;
        const char* plain;     // keep-reserved false
        const char* reserved;  // keep-reserved true
    } cases[] = {
        {" ", "%20", "%20"},
        {"+", "%2B", "%2B"},
        {"~", "%7E", "%7E"},
        {"a/b?c=d&e", "a%2Fb%3Fc%3Dd%26e", "a/b?c=d&e"},
        {"Az09._-*", "Az09._-*", "Az09._-*"},
        {"%41", "%2541", "%41"},
        {"%4", "%254", "%254"},
        {"a%", "a%25", "a%25"},
        {"%4G", "%254G", "%254G"},
        {"%e4", "%25e4", "%e4"},
        {"\xE4\xB8\xAD", "%E4%B8%AD", "%E4%B8%AD"},
        {"http://h:8/p", "http%3A%2F%2Fh%3A8%2Fp", "http://h:8/p"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.plain, UrlEncode(c.text, false)) << c.text;
        EXPECT_EQ(c.reserved, UrlEncode(c.text, true)) << c.text;
    }
}

// Escapes of letters and of reserved marks such as the slash stay as written, since decoding them
// could change how the URL is split. %2B gives a space, just like a bare plus. Incomplete or
// invalid escapes pass through. The last case needs an explicit length because its result begins
// with a NUL.
TEST(UrlDecodeA, DecodesOnlyEscapesWithoutMeaning) {
    struct Case {
        std::string text;
        std::string decoded;
    } cases[] = {
        {"a+b", "a b"},
        {"%20", " "},
        {"%2B", " "},
        {"%41", "%41"},
        {"%2F", "%2F"},
        {"%3d%40", "%3d%40"},
        {"%E4%B8%AD", "\xE4\xB8\xAD"},
        {"%e4%b8%ad", "\xE4\xB8\xAD"},
        {"x%4", "x%4"},
        {"%zz", "%zz"},
        {"%25", "%"},
        {"%7E", "~"},
        {"%00z", std::string("\0z", 2)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.decoded, UrlDecodeA(c.text)) << c.text;
}

TEST(UrlEncodeOnce, NeverEncodesTwice) {
    const std::string encoded = "https://h.test/a%20b/%E4%B8%AD.iso?x=%41&y=1";
    EXPECT_EQ(encoded, UrlEncodeOnce(encoded, true));
    EXPECT_EQ(encoded, UrlEncodeOnce(UrlEncodeOnce(encoded, true), true));
    // ANSI (code page 936) text becomes percent-encoded UTF-8.
    EXPECT_EQ("http://h/%E4%B8%AD%E6%96%87.txt", UrlEncodeOnce("http://h/\xD6\xD0\xCE\xC4.txt", true));
    // Raw UTF-8 is recognised and not converted again: it gives the same escapes for the character
    // as the code page 936 bytes above.
    EXPECT_EQ("http://h/%E4%B8%AD", UrlEncodeOnce("http://h/\xE4\xB8\xAD", true));
    // The escapes hold code page 936 bytes; after decoding, the text is converted, so four bytes
    // become six.
    EXPECT_EQ("\xE4\xB8\xAD\xE6\x96\x87", UrlDecodeToUtf8("%D6%D0%CE%C4"));
    EXPECT_EQ("a b", UrlDecodeToUtf8("a+b"));
}

TEST(QueryString, KeyOrderAndEncoding) {
    std::map<std::string, std::string> params;
    params["b"] = "2";
    params["a"] = "1";
    // The parameters come out in the map's key order, not in the order they were set.
    EXPECT_EQ("a=1&b=2", BuildQueryString(params, false));
    params["c d"] = "x/y";
    EXPECT_EQ("a=1&b=2&c d=x/y", BuildQueryString(params, false));
    // Keys and values are both encoded, in the mode that also escapes the slash; the joining = and
    // & are not.
    EXPECT_EQ("a=1&b=2&c%20d=x%2Fy", BuildQueryString(params, true));
    EXPECT_EQ("", BuildQueryString({}, true));
    // The question mark is added even when there are no parameters.
    EXPECT_EQ("http://h/p?", BuildUrlWithQuery("http://h/p", {}, true));
    EXPECT_EQ("http://h/p?q=1?a=1", BuildUrlWithQuery("http://h/p?q=1", {{"a", "1"}}, true));
}

TEST(RandomText, LengthAndAlphabet) {
    EXPECT_EQ(L"", RandomString(0));
    const std::wstring text = RandomString(32);
    ASSERT_EQ(32u, text.size());
    for (wchar_t c : text)
        EXPECT_TRUE(iswalnum(c) && c < 128) << static_cast<int>(c);
    EXPECT_EQ(16u, RandomStringA(16).size());

    // Many draws reach every class; two draws of 32 characters do not repeat.
    std::set<int> classes;
    // Sorts by character code, where digits come before capitals and capitals before small
    // letters.
    for (wchar_t c : RandomString(300))
        classes.insert(c <= L'9' ? 0 : c <= L'Z' ? 1 : 2);
    EXPECT_EQ(3u, classes.size());
    EXPECT_NE(RandomString(32), RandomString(32));
}

TEST(RandomText, NumbersAndBounds) {
    bool big = false;
    for (int i = 0; i < 200; ++i) {
        EXPECT_LT(RandomNumber(7), 7u);
        // A 32-bit draw stays within 16 bits about once in 65536 times, so 200 draws without a
        // larger value would mean a narrower range.
        if (RandomNumber(0) > 0xFFFFu)
            big = true;
    }
    EXPECT_TRUE(big) << "bound 0 gives the whole 32-bit range";
    // Bounds are exclusive, so a bound of 1 leaves only 0.
    EXPECT_EQ(0u, RandomNumber(1, true));
}

TEST(DigestText, HexTextsOfBytesTextsAndFiles) {
    EXPECT_EQ("900150983CD24FB0D6963F7D28E17F72", MD5TextHexA("abc", false));
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", MD5TextHexA("abc", true));
    EXPECT_EQ("D41D8CD98F00B204E9800998ECF8427E", MD5HexOfBytes("", 0, false));
    EXPECT_EQ(L"900150983CD24FB0D6963F7D28E17F72", MD5TextHexW(L"abc", false));
    // Wide text is hashed as its code page 936 bytes (中文 = D6 D0 CE C4).
    const std::string expected = MD5TextHexA("\xD6\xD0\xCE\xC4", true);
    // Hex digits are ASCII, so widening them one by one gives the exact wide text.
    EXPECT_EQ(std::wstring(expected.begin(), expected.end()), MD5TextHexW(L"中文", true));

    testsupport::TempDir dir(L"digest");
    const auto path = dir / L"abc.txt";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before it is hashed.
    std::ofstream(path, std::ios::binary) << "abc";
    EXPECT_EQ(L"900150983cd24fb0d6963f7d28e17f72", FileMD5HexW(path.wstring(), true));
    // A file that cannot be read gives 32 zeros, not an empty text, so a caller cannot detect the
    // failure by testing for emptiness.
    EXPECT_EQ(std::wstring(32, L'0'), FileMD5HexW((dir / L"missing").wstring(), false));
}

}  // namespace

TEST(UrlOriginTest, SchemeAndAuthorityUpToThePath) {
    const struct {
        std::wstring url, origin;
    } cases[] = {
        {L"https://host:8443/a/b?c#d", L"https://host:8443"},
        {L"http://host?q=1", L"http://host"},
        {L"http://host#top", L"http://host"},
        {L"https://host", L"https://host"},
        {L"file:///C:/x", L"file://"},
        {L"host/path", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlOrigin(c.url), c.origin) << c.url;
}
