#pragma once
// What the stand-ins of the Windows tools share: their arguments, one write of
// their answer to standard output, and the recording of each run into the
// file named by VELMORA_TOOLS_RECORD, so that tests can check what was run and
// in what order. A run is one UTF-8 line, a JSON array of texts: the tool's
// name, then its arguments exactly as it received them (a line diskpart reads
// is recorded as ["diskpart>", line]).
// VELMORA_TOOLS_FAIL ("name=code;name=code") makes a tool end with that code.
#include <windows.h>

#include <string>
#include <vector>

namespace tools {

std::wstring EnvText(const wchar_t* name);
// The tool's own file path, and its folder (without a trailing separator).
std::wstring OwnPath();
std::wstring OwnFolder();
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);
// A command line split as CommandLineToArgvW splits it, the program's name
// first. That name ends at the next quote when the line starts with one, else
// at the first blank (so it is empty when the line starts with a blank). The
// arguments after it are separated by blanks and tabs outside quotes; 2n
// backslashes before a quote are n backslashes and the quote opens or closes
// a quoted part, 2n + 1 are n backslashes and a literal quote; other
// backslashes are literal; two quotes in a row inside a quoted part are a
// literal quote, and the part ends with them. An empty line gives the
// program's own path alone. Our own splitter, not CommandLineToArgvW itself:
// loading shell32 would cost every start of a tool most of its time.
std::vector<std::wstring> SplitCommandLine(const wchar_t* commandLine);
// The arguments after the program's own name, as a Windows tool reads them:
// its command line (GetCommandLineW) split as above.
std::vector<std::wstring> Arguments();
// Appends the run (the tool's name, then the texts) to the record file, when
// one is set.
void Record(const wchar_t* tool, const std::vector<std::wstring>& texts);
// The code VELMORA_TOOLS_FAIL names for the tool, else 0.
int FailCode(const wchar_t* tool);
// With VELMORA_TOOLS_HOLD naming a file, holds the run until that file exists
// (a minute at most), so that a test can act while the program waits for the
// tool; returns at once without it.
void HoldWhileAsked();
// One WriteFile of the bytes to standard output.
void WriteOut(const std::string& bytes);
// Wide text in the given code page.
std::string Encode(const std::wstring& text, UINT codePage);
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);
bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix);

}  // namespace tools
