// Arguments quoted for a tool's command line read back unchanged by the
// rules Windows programs split their command lines with.
#include <gtest/gtest.h>

#include <vector>

#include "Share/CodePage.h"
#include "Share/CommandLineArgs.h"
#include "Share/WinApi.h"

#include <shellapi.h>

namespace {

// The arguments after the program name, as CommandLineToArgvW splits them.
std::vector<std::wstring> SplitAfterProgram(const std::wstring& line) {
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW((L"tool.exe " + line).c_str(), &count);
    std::vector<std::wstring> args;
    for (int i = 1; argv && i < count; ++i)
        args.emplace_back(argv[i]);
    ::LocalFree(argv);
    return args;
}

// Paths and texts whose quoting goes wrong when backslashes or quotes are
// copied as they are.
const std::wstring kArguments[] = {
    L"C:\\",
    L"D:\\target\\",
    L"D:\\two\\\\",
    L"C:\\Program Files\\x y.wim",
    L"C:\\with space\\",
    L"say \"hi\"",
    L"trail\\\"quote",
    L"\\\\?\\Volume{12345678-0000-0000-0000-000000000000}\\",
    L"C:\\系统镜像\\安装 文件.wim",
    L"C:\\媆",  // its second byte in code page 936 is 0x5C
    L"C:\\媆\\",
    L"",
    L"tab\there",
};

TEST(CommandLineArgs, QuotedArgumentsReadBackUnchanged) {
    for (const std::wstring& arg : kArguments) {
        EXPECT_EQ(SplitAfterProgram(command_line::Quote(arg)), std::vector<std::wstring>{arg}) << arg.size();
        EXPECT_EQ(SplitAfterProgram(command_line::QuoteIfNeeded(arg)), std::vector<std::wstring>{arg});
        // Joined to a switch it stays one argument.
        EXPECT_EQ(SplitAfterProgram(L"/applydir:" + command_line::Quote(arg) + L" /x"),
                  (std::vector<std::wstring>{L"/applydir:" + arg, L"/x"}));
        // The narrow form gives the same text in the ANSI code page.
        if (WideToAnsi(arg).find('?') == std::string::npos) {
            EXPECT_EQ(AnsiToWide(command_line::Quote(WideToAnsi(arg))), command_line::Quote(arg));
            EXPECT_EQ(AnsiToWide(command_line::QuoteIfNeeded(WideToAnsi(arg))),
                      command_line::QuoteIfNeeded(arg));
        }
    }
}

TEST(CommandLineArgs, JoinedArgumentsReadBackAsTheList) {
    const std::vector<std::wstring> all(std::begin(kArguments), std::end(kArguments));
    EXPECT_EQ(SplitAfterProgram(command_line::JoinArguments(all)), all);
    EXPECT_EQ(command_line::JoinArguments({L"/enum", L"{current}", L"a b"}), L"/enum {current} \"a b\"");
    EXPECT_EQ(command_line::JoinArguments({}), L"");
}

TEST(CommandLineArgs, TheQuotedForms) {
    EXPECT_EQ(command_line::Quote(L"C:\\"), L"\"C:\\\\\"");
    EXPECT_EQ(command_line::Quote(L"a\\b c"), L"\"a\\b c\"");
    EXPECT_EQ(command_line::Quote(L"a\\\"b"), L"\"a\\\\\\\"b\"");
    EXPECT_EQ(command_line::QuoteIfNeeded(L"C:\\mnt\\"), L"C:\\mnt\\");
    EXPECT_EQ(command_line::QuoteIfNeeded(L""), L"\"\"");
    EXPECT_EQ(command_line::QuoteIfNeeded(L"{current}"), L"{current}");
    // A byte-wise copy would double the second byte of the last character.
    const std::string narrow = command_line::Quote(std::string("C:\\\x8B\x5C"));
    EXPECT_EQ(narrow, std::string("\"C:\\\x8B\x5C\""));
}

TEST(CommandLineArgs, SevenZipFormKeepsBackslashesAndRefusesQuotes) {
    EXPECT_EQ(command_line::QuoteForSevenZip(L"E:\\"), L"\"E:\\\"");
    EXPECT_EQ(command_line::QuoteForSevenZip(L"C:\\o u t\\"), L"\"C:\\o u t\\\"");
    EXPECT_EQ(command_line::QuoteForSevenZip(L"a\"b.7z"), L"");
    EXPECT_EQ(command_line::QuoteForSevenZip(std::string("C:\\\xCF\xB5\xCD\xB3")),
              std::string("\"C:\\\xCF\xB5\xCD\xB3\""));
}

}  // namespace
