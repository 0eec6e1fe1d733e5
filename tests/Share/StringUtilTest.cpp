/*
 * Pins the text helpers of the Share library with fixed inputs and exact results, for narrow and
 * wide strings side by side where both forms are tested. No state passes between the tests. Some
 * helpers return a new text, while ReplaceAll, ReplaceAllForward and SplitString work on an object
 * the caller passes in, so those tests reset or clear it between checks. Many expectations hold
 * edge rules that callers may rely on, such as which empty pieces survive a split.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Share/StringUtil.h"

namespace {

using WList = std::vector<std::wstring>;
using AList = std::vector<std::string>;

TEST(StringUtil, Similarity) {
    // Similarity is 1 minus the edit distance over the length: one substitution in six characters
    // gives 5/6. For flaw and lawn, dropping the f and adding an n makes two edits over four, so
    // 0.5.
    EXPECT_DOUBLE_EQ(1.0 - 1.0 / 6, StringSimilarity(std::string("kitten"), std::string("mitten")));
    EXPECT_DOUBLE_EQ(1.0 - 2.0 / 4, StringSimilarity(std::wstring(L"flaw"), std::wstring(L"lawn")));
    // Two empty texts count as equal, although the length to divide by is zero.
    EXPECT_DOUBLE_EQ(1.0, StringSimilarity(std::string(), std::string()));
    EXPECT_DOUBLE_EQ(0.0, StringSimilarity(std::wstring(L"abc"), std::wstring()));
    EXPECT_LT(StringSimilarity(std::string("Abc"), std::string("abc")), 1.0);
    EXPECT_EQ(2u, CommonPrefixLength(std::string("abx"), std::string("aby")));
    EXPECT_EQ(0u, CommonPrefixLength(std::wstring(L""), std::wstring(L"a")));
}

TEST(StringUtil, StartsAndEndsWith) {
    EXPECT_TRUE(StartsWith(std::string("abcab"), std::string("ab")));
    EXPECT_FALSE(StartsWith(std::string("cab"), std::string("ab")));
    EXPECT_TRUE(StartsWith(std::wstring(L"x"), std::wstring()));
    // EndsWith tests only the last character against the suffix's characters.
    EXPECT_TRUE(EndsWith(std::string("ab"), std::string("xb")));
    // The last character a does occur in the suffix, so only the suffix being longer than the text
    // makes this false.
    EXPECT_FALSE(EndsWith(std::string("a"), std::string("ab")));
    EXPECT_TRUE(EndsWith(std::wstring(L"anything"), std::wstring()));
    EXPECT_FALSE(EndsWith(std::wstring(L"abc"), std::wstring(L"ab")));
}

TEST(StringUtil, TrimSplitAndLines) {
    EXPECT_EQ("", Trim(std::string(" \t\r\n ")));
    EXPECT_EQ(L"a b", Trim(std::wstring(L"\n a b\t")));
    // Split drops empty pieces wherever they stand: leading, doubled and trailing separators leave
    // no trace.
    EXPECT_EQ((AList{"a", "b"}), Split(std::string(",a,,b,"), std::string(",")));
    EXPECT_EQ((WList{L"a", L"b"}), Split(std::wstring(L"::a::b::"), std::wstring(L"::")));
    EXPECT_TRUE(Split(std::string(), std::string(",")).empty());
    // The blank line between two CR LF pairs stays as an empty piece, but the final line end adds
    // none. In the next check a doubled bare LF leaves no empty piece.
    EXPECT_EQ((AList{"a", "", "b"}), SplitLines(std::string("a\r\n\r\nb\r\n")));
    EXPECT_EQ((WList{L"a", L"b"}), SplitLines(std::wstring(L"a\n\nb\n")));
}

TEST(StringUtil, CaseChanges) {
    EXPECT_EQ("abc1", ToLower(std::string("AbC1")));
    EXPECT_EQ(L"ABC", ToUpper(std::wstring(L"abC")));
    EXPECT_EQ("ABC", ToUpper(std::string("abc")));
    EXPECT_EQ(L"abc", ToLower(std::wstring(L"ABC")));
    EXPECT_EQ(L"abc", ChangeCase(std::wstring(L"ABC"), 1));
    EXPECT_EQ(L"ABC", ChangeCase(std::wstring(L"abc"), 2));
    // Mode 0 gives upper case just as mode 2 does.
    EXPECT_EQ(L"ABC", ChangeCase(std::wstring(L"abc"), 0));
    // The explicit length puts a NUL inside the input, and the result ends there: two characters
    // come back out of five.
    EXPECT_EQ("ab", ChangeCase(std::string("AB\0CD", 5), 1));
    EXPECT_EQ(L"", ChangeCase(std::wstring(), 1));
}

TEST(StringUtil, Replacing) {
    std::wstring text = L"abb";
    // ReplaceAll looks again at text it has just produced: abb becomes ab, which matches once more
    // and becomes a. ReplaceAllForward continues behind the inserted text and stops at ab.
    EXPECT_EQ(L"a", ReplaceAll(text, L"ab", L"a"));
    text = L"abb";
    EXPECT_EQ(L"ab", ReplaceAllForward(text, L"ab", L"a"));
    text = L"Intel(R) Core(TM)";
    // The calls can be nested because ReplaceAll changes its argument and returns that same
    // string.
    ReplaceAll(ReplaceAll(text, L"(", L"["), L")", L"]");
    EXPECT_EQ(L"Intel[R] Core[TM]", text);

    // Input that would never end is still answered.
    text = L"aXa";
    EXPECT_EQ(L"aaXaa", ReplaceAll(text, L"a", L"aa"));
    text = L"abc";
    EXPECT_EQ(L"abc", ReplaceAll(text, L"", L"x"));
    EXPECT_EQ(L"abc", ReplaceAllForward(text, L"", L"x"));

    EXPECT_EQ(L"xbab", ReplaceFirst(L"abab", L"a", L"x"));
    EXPECT_EQ(L"abab", ReplaceFirst(L"abab", L"z", L"x"));
    EXPECT_EQ(L"abab", ReplaceFirst(L"abab", L"", L"x"));
}

// Control characters without a short escape become four-digit hexadecimal escapes in lower case.
// The slash, 0x7F and non-ASCII text pass unchanged.
TEST(StringUtil, JsonEscapedMakesAValidStringInside) {
    const struct {
        std::wstring in, out;
    } cases[] = {
        {L"", L""},
        {L"plain 文本", L"plain 文本"},
        {L"a\"b\\c", L"a\\\"b\\\\c"},
        {L"1\n2\r3\t4", L"1\\n2\\r3\\t4"},
        {std::wstring(L"x\x01y\x1fz", 5), L"x\\u0001y\\u001fz"},
        {L"/ \x7f", L"/ \x7f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonEscaped(c.in), c.out) << c.in;
}

TEST(StringUtil, SplitStringKeepsInnerEmptyPieces) {
    WList pieces{L"kept"};
    // Pieces are appended, so what the vector held before stays in front. Inner and leading empty
    // pieces are kept, a trailing one is not.
    SplitString(L"a,,b,", L",", pieces, false);
    EXPECT_EQ((WList{L"kept", L"a", L"", L"b"}), pieces);
    pieces.clear();
    SplitString(L",x", L",", pieces, false);
    EXPECT_EQ((WList{L"", L"x"}), pieces);
    pieces.clear();
    SplitString(L" a & b ", L"&", pieces, true);
    EXPECT_EQ((WList{L"a", L"b"}), pieces);
    pieces.clear();
    SplitString(L"", L",", pieces, false);
    EXPECT_TRUE(pieces.empty());
}

TEST(StringUtil, TrimCharsAndTrimW) {
    EXPECT_EQ(L"b", TrimChars(std::wstring(L"xxbyx"), std::wstring(L"xy")));
    EXPECT_EQ(L"", TrimChars(std::wstring(L"xx"), std::wstring(L"x")));
    EXPECT_EQ(L"abc", TrimChars(std::wstring(L"abc"), std::wstring()));
    EXPECT_EQ("\xD6\xD0", TrimChars(std::string("--\xD6\xD0--"), std::string("-")));
    // The space pass runs first and meets a tab, so the space after the tab stays.
    EXPECT_EQ(L" a", TrimW(L"\t a"));
    // Each pass trims only its own character, in the order space, tab, CR, LF.
    EXPECT_EQ(L" a \t\r", TrimW(L" \r\n a \t\r\n"));
    // From the outside in, the characters stand in the very order of the passes on both sides, so
    // all of them go.
    EXPECT_EQ(L"a", TrimW(L" \t\r\na\n\r\t "));
    EXPECT_EQ("\xD6\xD0\xCE\xC4\r", TrimA("  \xD6\xD0\xCE\xC4\r\n"));
}

TEST(StringUtil, ExceptionTexts) {
    try {
        throw std::runtime_error("\xD6\xD0\xCE\xC4");  // 中文 in code page 936
    } catch (const std::exception& e) {
        EXPECT_EQ(L"中文", ExceptionTextW(e));
    }
    try {
        throw std::runtime_error("\xE4\xB8\xAD\xE6\x96\x87");  // the same in UTF-8
    } catch (const std::exception& e) {
        EXPECT_EQ(L"中文", ExceptionTextFromUtf8(e));
    }
}

}  // namespace
