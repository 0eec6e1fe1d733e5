#pragma once
// Arguments for the command lines of the tools the program starts.
//
// A Windows program reads its own command line: CommandLineToArgvW and the C
// runtime split it at blanks outside quotes, and a run of backslashes is
// literal unless a quote follows it, where each pair gives one backslash and
// an odd one makes the quote a literal quote. So "C:\" ends no argument: the
// quote is read as a character. Every argument of a tool's command line goes
// through these helpers.
//
// The narrow forms take and give text in the ANSI code page. They work on its
// wide form, so that a double-byte character whose second byte is 0x5C is not
// taken for a backslash.
#include <string>
#include <string_view>
#include <vector>

namespace command_line {

// The argument in quotes, read back by those rules as exactly `arg`. Joined
// to a switch ("/applydir:" + Quote(dir)) it stays one argument.
std::wstring Quote(std::wstring_view arg);
std::string Quote(std::string_view ansi);

// `arg` unchanged when it is not empty and holds no blank, tab or quote;
// otherwise Quote(arg).
std::wstring QuoteIfNeeded(std::wstring_view arg);
std::string QuoteIfNeeded(std::string_view ansi);

// The arguments of a command line: each through QuoteIfNeeded, one blank
// between them. Read back by those rules as exactly `args`.
std::wstring JoinArguments(const std::vector<std::wstring>& args);

// 7-Zip splits its command line by a rule of its own: a quote switches
// quoting on or off and backslashes are always plain characters. The argument
// in quotes for that rule; empty when it holds a quote, which 7-Zip cannot be
// given (no Windows path holds one).
std::wstring QuoteForSevenZip(std::wstring_view arg);
std::string QuoteForSevenZip(std::string_view ansi);

}  // namespace command_line
