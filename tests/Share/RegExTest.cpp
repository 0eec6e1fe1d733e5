/*
 * Unit tests that pin down the edge cases of a growing wide text buffer, a base class holding
 * error and info texts, and a regular expression wrapper for narrow and wide strings. Each test
 * builds its own objects, so only the switch pattern is shared. The regex tests read results from
 * the containers passed in or from the returned string. A false result with an empty error text
 * means no match or empty input, while a bad pattern leaves a message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Share/CRegEx.h"
#include "Share/CTextBuf.h"
#include "Share/CUniteBase.h"

namespace {

using Rows = std::vector<std::vector<std::wstring>>;
// Group 1 is the switch with its slash, group 2 the value. The quoted alternative comes first,
// since \S* would stop at the first space inside the quotes.
const std::wstring kSwitchPattern = LR"((/\S+)\s*=(".+?"|\S*))";

TEST(CTextBuf, FormatsWideTextsAndGrows) {
    CTextBuf buf;
    EXPECT_EQ(260u, buf.Capacity());
    EXPECT_STREQ(L"", buf.Data());
    buf.Format(L"Err:%s,%d", L"name", 7);
    EXPECT_STREQ(L"Err:name,7", buf.Data());

    const std::wstring longText(300, L'x');
    // 300 characters plus the terminator need 301 places, more than the initial 260, so this call
    // has to grow the buffer.
    buf.Format(L"%s", longText.c_str());
    EXPECT_EQ(longText, buf.Data());
    EXPECT_EQ(301u, buf.Capacity());
    buf.Format(L"short");
    EXPECT_STREQ(L"short", buf.Data());

    buf.Format(L"100%");  // no arguments: copied unchanged
    EXPECT_STREQ(L"100%", buf.Data());
}

TEST(CTextBuf, ResizeRecordsTheNewCapacity) {
    CTextBuf buf(10);
    EXPECT_EQ(10u, buf.Resize(4));
    EXPECT_EQ(4u, buf.Capacity());
    // A request for zero keeps the capacity of 4, and the 32-character text below then has to grow
    // it.
    EXPECT_EQ(4u, buf.Resize(0));
    buf.Format(L"%s", L"still safe after a zero capacity");
    EXPECT_STREQ(L"still safe after a zero capacity", buf.Data());
}

class Derived : public CUniteBase {
public:
    void Fail(const wchar_t* what) { FormatErrText(L"Err:%s", what); }
};

TEST(CUniteBase, ErrorTextThroughTheVirtualGetters) {
    Derived d;
    CUniteBase& base = d;
    EXPECT_STREQ(L"", base.LastErrText());
    d.Fail(L"boom");
    EXPECT_STREQ(L"Err:boom", base.LastErrText());
    // Reading the text does not consume it; it stays until ResetErrText.
    EXPECT_STREQ(L"Err:boom", base.GetErrText());
    base.ResetErrText();
    EXPECT_STREQ(L"", base.GetErrText());
    EXPECT_STREQ(L"", base.GetInfoText());
    EXPECT_STREQ(L"", base.LastInfoText());
}

TEST(CRegEx, FetchAllCollectsEveryMatchWithGroups) {
    CRegEx<std::wstring> re;
    Rows rows;
    ASSERT_TRUE(re.fetchAll(rows, kSwitchPattern, L"/a=1 /b=2"));
    EXPECT_EQ((Rows{{L"/a=1", L"/a", L"1"}, {L"/b=2", L"/b", L"2"}}), rows);

    // The greedy \S+ backs off only to the last equals sign, so /a=b=c splits into /a=b and c. A
    // value may also be empty, as in /e=.
    ASSERT_TRUE(re.fetchAll(rows, kSwitchPattern, L"x /a=b=c /q =\"v w\" /e="));
    EXPECT_EQ((Rows{{L"/a=b=c", L"/a=b", L"c"}, {L"/q =\"v w\"", L"/q", L"\"v w\""}, {L"/e=", L"/e", L""}}),
              rows);
}

TEST(CRegEx, FetchAllWithoutMatchClearsRows) {
    CRegEx<std::wstring> re;
    Rows rows{{L"old"}};
    EXPECT_FALSE(re.fetchAll(rows, kSwitchPattern, L"no switches here"));
    EXPECT_TRUE(rows.empty());
    EXPECT_STREQ(L"", re.GetErrText());
}

TEST(CRegEx, EmptyPatternOrTextLeavesRowsAlone) {
    CRegEx<std::wstring> re;
    Rows rows{{L"old"}};
    EXPECT_FALSE(re.fetchAll(rows, L"", L"/a=1"));
    EXPECT_FALSE(re.fetchAll(rows, kSwitchPattern, L""));
    // Unlike a search that finds nothing, empty input returns before the old rows are cleared.
    EXPECT_EQ(Rows{{L"old"}}, rows);
    EXPECT_STREQ(L"", re.GetErrText());
}

TEST(CRegEx, InvalidPatternLeavesErrorText) {
    CRegEx<std::wstring> re;
    Rows rows;
    EXPECT_FALSE(re.fetchAll(rows, L"(abc", L"abc"));
    EXPECT_EQ(0, std::wstring(re.GetErrText()).rfind(L"fetch boost::bad_expression ", 0)) << re.GetErrText();
    // The prefix is 28 characters long, so a longer text proves that details follow it.
    EXPECT_GT(std::wstring(re.GetErrText()).size(), 28u);

    CRegEx<std::string> narrow;
    std::vector<std::string> groups;
    EXPECT_FALSE(narrow.fetch(groups, "a[", "a"));
    EXPECT_EQ(0, std::wstring(narrow.GetErrText()).rfind(L"fetch boost::bad_expression ", 0));
}

TEST(CRegEx, EmptyMatchesStillEnd) {
    CRegEx<std::wstring> re;
    Rows rows;
    // An empty match does not advance the position, so the search must step forward itself or it
    // would loop forever.
    ASSERT_TRUE(re.fetchAll(rows, L"x*", L"axxb"));
    // Empty at a, "xx", empty at b, empty at the end.
    ASSERT_EQ(4u, rows.size());
    EXPECT_EQ(L"", rows[0][0]);
    EXPECT_EQ(L"xx", rows[1][0]);
    EXPECT_EQ(L"", rows[2][0]);
    EXPECT_EQ(L"", rows[3][0]);
}

TEST(CRegEx, EachSearchStartsAsTheStartOfText) {
    // ^ anchors at every search start, not only at the beginning of the text.
    CRegEx<std::wstring> re;
    Rows rows;
    ASSERT_TRUE(re.fetchAll(rows, L"^a", L"aaa"));
    EXPECT_EQ(3u, rows.size());
}

TEST(CRegEx, GroupThatDidNotTakePartIsEmpty) {
    CRegEx<std::string> re;
    std::vector<std::string> groups;
    ASSERT_TRUE(re.fetch(groups, "(a)|(b)", "b"));
    // The unused group 1 keeps its place as an empty string, so b stays at index 2.
    EXPECT_EQ((std::vector<std::string>{"b", "", "b"}), groups);
}

TEST(CRegEx, MatchPicksGroupsOfTheFirstMatch) {
    CRegEx<std::string> re;
    const std::string pattern = R"(Content-Disposition:.+?filename=([^\s]+))";
    const std::string header = "Content-Disposition: attachment; filename=a.iso";
    EXPECT_EQ("a.iso", re.Match(pattern, header, 1, ""));
    EXPECT_EQ(header, re.Match(pattern, header, 0, ""));
    // Index -1 joins the whole match and its groups with the separator; other indexes outside 0 to
    // 1 give an empty string here.
    EXPECT_EQ(header + "|a.iso", re.Match(pattern, header, -1, "|"));
    EXPECT_EQ("", re.Match(pattern, header, 2, "|"));
    EXPECT_EQ("", re.Match(pattern, header, -2, "|"));
    EXPECT_EQ("", re.Match(pattern, "no header", 1, ""));
    EXPECT_EQ("", re.Match("", header, 0, ""));
}

}  // namespace
