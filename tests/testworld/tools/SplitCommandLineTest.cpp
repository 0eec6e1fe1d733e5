// The stand-ins split their command lines themselves (tools::SplitCommandLine)
// so that they need not load shell32: each split must be the one
// CommandLineToArgvW gives, the program's own name included.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testworld/tools/ToolCommon.h"

#include <shellapi.h>

namespace {

std::vector<std::wstring> ShellSplit(const std::wstring& line) {
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> split;
    for (int i = 0; argv && i < count; ++i)
        split.emplace_back(argv[i]);
    ::LocalFree(argv);
    return split;
}

// The line as a failure shows it: UTF-8, with tabs made visible.
std::string Shown(const std::wstring& line) {
    std::wstring shown;
    for (wchar_t c : line)
        shown += c == L'\t' ? std::wstring(L"<TAB>") : std::wstring(1, c);
    return "[" + tools::ToUtf8(shown) + "]";
}

const wchar_t* const kLines[] = {
    // plain
    L"bcdedit.exe /enum all",
    L"bcdedit",
    L"bcdedit   /enum   all   ",
    // quoted paths with blanks, in the name and in arguments
    L"\"C:\\Program Files\\tool.exe\" \"C:\\Program Files\\x y.wim\" /d \"Velmora PE\"",
    L"\"C:\\a b\\tool.exe\"next arg",
    L"\"C:\\a b\\tool.exe",
    L"\"\" a",
    L"C:\\a\" b\"\\tool.exe x",
    // trailing backslashes, in quotes and outside
    L"tool \"C:\\with space\\\\\" next",
    L"tool \"D:\\target\\\" rest of it",
    L"tool C:\\ D:\\target\\ \\\\server\\share\\\\",
    L"tool /mountdir:\"C:\\mount dir\\\\\" /commit",
    // escaped quotes and runs of backslashes before quotes
    L"tool say \\\"hi\\\" \"a \\\"b\\\" c\"",
    L"tool a\\\\b \\\\\\\\\"x y\" \\\\\\\"z",
    L"tool \\\\\\\\\\\"odd\" even\\\\\\\\\"",
    L"tool a\\b\\\\c \\ \\\\",
    // "" inside and outside quotes, and longer runs of quotes
    L"tool \"a\"\"b\" c",
    L"tool \"a\"\"b c\" d",
    L"tool a\"\"b c",
    L"tool \"\"\"a\"\"\" b",
    L"tool \"\"\"\" x",
    L"tool \"\"\"\"\"\"\" x y",
    L"tool \"a\\\"\"b\" c",
    // tabs
    L"tool\ta\t\tb \t c\t",
    L"tool \"a\tb\"\t\"\"",
    // a leading blank: the program was started with an application name
    L" /enum all",
    L"\t/x \"y z\"",
    L"   ",
    // empty quoted arguments
    L"tool \"\" x \"\"",
    L"tool \"\"",
    L"tool \"",
    // Chinese text
    L"工具.exe C:\\系统镜像\\安装 文件.wim \"C:\\系统镜像\\安装 文件.wim\" /d \"一键 重装\"",
    L"\"C:\\程序 文件\\工具.exe\" C:\\媆\\ \"C:\\媆\\\\\"",
    // nothing at all: the program's own path
    L"",
};

TEST(SplitCommandLine, SplitsAsCommandLineToArgvW) {
    for (const wchar_t* line : kLines)
        EXPECT_EQ(tools::SplitCommandLine(line), ShellSplit(line)) << Shown(line);
}

// Every short line over the characters the rules treat apart, drawn at random
// (the same lines every run).
TEST(SplitCommandLine, SplitsRandomLinesAsCommandLineToArgvW) {
    const wchar_t alphabet[] = {L'a', L' ', L'\t', L'\\', L'"', L'中'};
    std::mt19937 random(20240613);
    std::uniform_int_distribution<size_t> length(0, 14);
    std::uniform_int_distribution<size_t> pick(0, std::size(alphabet) - 1);
    int differing = 0;
    for (int i = 0; i < 20000 && differing < 5; ++i) {
        std::wstring line;
        for (size_t n = length(random); n > 0; --n)
            line += alphabet[pick(random)];
        const std::vector<std::wstring> ours = tools::SplitCommandLine(line.c_str());
        const std::vector<std::wstring> shell = ShellSplit(line);
        EXPECT_EQ(ours, shell) << Shown(line);
        differing += ours != shell;
    }
}

// The tool's own arguments are its command line's split without the name.
TEST(SplitCommandLine, ArgumentsAreTheOwnCommandLineAfterTheName) {
    std::vector<std::wstring> expected = ShellSplit(::GetCommandLineW());
    ASSERT_FALSE(expected.empty());
    expected.erase(expected.begin());
    EXPECT_EQ(tools::Arguments(), expected);
}

}  // namespace
