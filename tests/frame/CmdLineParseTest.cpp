#include <gtest/gtest.h>

#include <cwchar>
#include <cwctype>
#include <map>
#include <string>
#include <vector>

#include "frame/CCmdLineParse.h"

namespace {

struct ParseCase {
    const wchar_t* text;
    const wchar_t* name;  // looked up with GetValue
    bool found;
    const wchar_t* value;   // GetValue's answer
    const wchar_t* stored;  // the value as stored (quotes kept)
};

}  // namespace

TEST(CCmdLineParse, SwitchesAndValues) {
    const std::vector<ParseCase> cases = {
        {LR"(prog.exe /Action=DeskCoupon)", L"/ACTION", true, L"DeskCoupon", L"DeskCoupon"},
        {LR"("C:\Program Files\V\prog.exe" /action=deskcoupon)", L"/action", true, L"deskcoupon",
         L"deskcoupon"},
        {LR"(/inipath="C:\Program Files\V\config.ini" /x=1)", L"/inipath", true,
         LR"(C:\Program Files\V\config.ini)", LR"("C:\Program Files\V\config.ini")"},
        {LR"(/a="x" "y")", L"/a", true, L"x", LR"("x")"},
        {LR"(/a=)", L"/a", true, L"", L""},
        {LR"(/a = 1)", L"/a", true, L"", L""},
        {LR"(/a =5)", L"/a", true, L"5", L"5"},
        {LR"(/a=b=c)", L"/a=b", true, L"c", L"c"},
        {LR"(/a=1 /A=2)", L"/a", true, L"2", L"2"},
        // The quoted value is the shortest run between two quotes, an empty one too.
        {LR"(/a=""q"")", L"/a", true, L"", LR"("")"},
        {LR"(/a="" /b=2)", L"/a", true, L"", LR"("")"},
        {LR"(/a=1)", L"/b", false, L"", nullptr},
        {LR"(/a=1)", L"", false, L"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text " << std::string(c.text, c.text + wcslen(c.text)));
        CCmdLineParse p;
        ASSERT_TRUE(p.Parse(c.text));
        std::wstring value = L"untouched";
        EXPECT_EQ(p.GetValue(c.name, value), c.found);
        EXPECT_EQ(p.GetValueText(c.name), c.value);
        if (c.stored) {
            std::wstring key = c.name;
            for (auto& ch : key)
                ch = static_cast<wchar_t>(towlower(ch));
            auto it = p.Switches().find(key);
            ASSERT_NE(it, p.Switches().end());
            EXPECT_EQ(it->second, c.stored);
        } else {
            EXPECT_EQ(value, L"untouched");
        }
    }
}

// The builder writes an empty value as "": a switch after it is read as its
// own, whatever stands between them.
TEST(CCmdLineParse, AnEmptyQuotedValueLeavesTheSwitchesAfterIt) {
    const struct {
        const wchar_t* text;
        std::map<std::wstring, std::wstring> switches;  // as stored, quotes kept
    } cases[] = {
        {LR"(/olver="" /oversea="0")", {{L"/olver", LR"("")"}, {L"/oversea", LR"("0")"}}},
        {LR"(/a="" /b="" /c="x y")", {{L"/a", LR"("")"}, {L"/b", LR"("")"}, {L"/c", LR"("x y")"}}},
        {LR"(/a= /b="" /c=3)", {{L"/a", L""}, {L"/b", LR"("")"}, {L"/c", L"3"}}},
        {LR"(prog.exe /x="C:\a b" /e="" /n=3)", {{L"/x", LR"("C:\a b")"}, {L"/e", LR"("")"}, {L"/n", L"3"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        CCmdLineParse p;
        ASSERT_TRUE(p.Parse(c.text));
        EXPECT_EQ(p.Switches(), c.switches);
    }
    // What the builder writes reads back whole, empty values and all.
    CCmdLineParse built;
    built.SetValue(L"/appfile", L"C:\\Program Files\\V\\QMVelmoraReNew.exe");
    built.SetValue(L"/olver", L"");
    built.SetValue(L"/oversea", L"0");
    built.SetValue(L"/param", L"");
    built.SetValue(L"/silent", L"1");
    CCmdLineParse read;
    ASSERT_TRUE(read.Parse(built.GetCommandLine()));
    ASSERT_EQ(read.Switches().size(), 5u) << testing::PrintToString(built.GetCommandLine());
    for (const auto& [name, value] : built.Switches())
        EXPECT_EQ(read.GetValueText(name), value) << testing::PrintToString(name);
}

TEST(CCmdLineParse, TextWithoutSwitchFailsWithErrorText) {
    for (const wchar_t* text : {LR"(C:\V\prog.exe)", L"", L"a=b", L"/novalue"}) {
        CCmdLineParse p;
        p.SetValue(L"/old", L"1");
        EXPECT_FALSE(p.Parse(text));
        EXPECT_EQ(std::wstring(p.LastErrText()), std::wstring(L"Err:无法解析命令行参数\r\n") + text);
        EXPECT_TRUE(p.Switches().empty());  // emptied before parsing
    }
}

TEST(CCmdLineParse, LongErrorTextIsKeptWhole) {
    const std::wstring text(400, L'x');
    CCmdLineParse p;
    EXPECT_FALSE(p.Parse(text));
    EXPECT_EQ(std::wstring(p.LastErrText()), L"Err:无法解析命令行参数\r\n" + text);
}

TEST(CCmdLineParse, ArgumentsAfterProgramPathAreJoined) {
    const wchar_t* argv[] = {L"C:\\V\\prog.exe", L"/Mode=fast", L"/path=C:\\a", L"b"};
    CCmdLineParse p(4, argv);
    EXPECT_EQ(p.StoredText(), L"/Mode=fast /path=C:\\a b");
    ASSERT_TRUE(p.ParseStored());
    EXPECT_EQ(p.GetValueText(L"/mode"), L"fast");
    EXPECT_EQ(p.GetValueText(L"/PATH"), L"C:\\a");

    CCmdLineParse onlyProgram(1, argv);
    EXPECT_EQ(onlyProgram.StoredText(), L"");
    EXPECT_FALSE(onlyProgram.ParseStored());
}

TEST(CCmdLineParse, BuildsQuotedCommandLineInNameOrder) {
    CCmdLineParse p;
    EXPECT_EQ(p.GetCommandLine(), L"");
    p.SetValue(L"/b", L"x y");
    p.SetValue(L"/a", L"1");
    EXPECT_EQ(p.GetCommandLine(), LR"(/a="1" /b="x y")");
    p.SetValue(L"/Z", L"\"q\"");  // quotes of a value are not doubled; upper case sorts first
    p.SetValue(L"/e", L"");
    std::wstring out = L"old";
    p.BuildCommandLine(out);
    EXPECT_EQ(out, LR"(/Z="q" /a="1" /b="x y" /e="")");
    // SetValue keeps the name as given, so a lookup in another case misses it.
    EXPECT_EQ(p.GetValueText(L"/z"), L"");
}

TEST(CCmdLineParse, ParsedLineBuildsBack) {
    CCmdLineParse p;
    ASSERT_TRUE(p.Parse(LR"(prog.exe /Company="tessivo" /path="C:\Program Files\x" /n=3)"));
    EXPECT_EQ(p.GetCommandLine(), LR"(/company="tessivo" /n="3" /path="C:\Program Files\x")");
}

// The reader takes a value up to the next quote and knows no escapes: a value
// holding a quote or a line break would add or replace switches, so the whole
// line is refused.
TEST(CCmdLineParse, RefusesAValueThatWouldChangeTheSwitches) {
    const wchar_t* const refused[] = {
        L"351\" /appfile=\"C:\\evil.exe", L"a\"b", L"1\r\n/msghandle=1", L"line\nbreak", L"cr\r",
    };
    for (const wchar_t* value : refused) {
        CCmdLineParse p;
        p.SetValue(L"/appfile", L"C:\\p\\QMVelmoraReNew.exe");
        p.SetValue(L"/olver", value);
        std::wstring out = L"old";
        EXPECT_FALSE(p.BuildCommandLine(out)) << testing::PrintToString(std::wstring(value));
        EXPECT_EQ(out, L"");
        EXPECT_EQ(p.GetCommandLine(), L"");
    }
    // Quotes around a value are the writer's own and go, as before.
    CCmdLineParse quoted;
    quoted.SetValue(L"/olver", L"\"351\"");
    std::wstring out;
    EXPECT_TRUE(quoted.BuildCommandLine(out));
    EXPECT_EQ(out, LR"(/olver="351")");
}
