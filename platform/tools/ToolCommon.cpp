/*
 * Shared helpers for the small command-line tools: text conversion, argument parsing, and two
 * hooks driven by environment variables. ArgumentText takes the raw command line and drops the
 * program name, and Arguments splits what is left. Record appends a line to a log file and
 * FailCode looks up a forced exit code; both do nothing special when their variable is unset.
 */
#include "ToolCommon.h"

#include <cwctype>

namespace tools {

std::wstring EnvText(const wchar_t* name) {
    wchar_t buffer[32768];
    const DWORD n = ::GetEnvironmentVariableW(name, buffer, 32768);
    // A result of 32768 or more is the size the call would have needed, not a length, so it gives
    // an empty text. An unset variable and an empty one look the same to the caller.
    return n > 0 && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

std::wstring OwnPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return std::wstring();
        // On truncation the call returns the full buffer size, so only a smaller result is a
        // complete path. Otherwise the buffer doubles: 260, 520, 1040 and so on.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring OwnFolder() {
    const std::wstring path = OwnPath();
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(0, slash);
}

std::string Encode(const std::wstring& text, UINT codePage) {
    // The conversion call fails for a length of zero, so empty text is answered here.
    if (text.empty())
        return std::string();
    // The first call measures and the second fills. The length is passed explicitly, so no
    // terminator is counted or written into the result.
    const int n = ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                          nullptr);
    return out;
}

std::string ToUtf8(const std::wstring& text) {
    return Encode(text, CP_UTF8);
}

std::wstring FromUtf8(const std::string& text) {
    if (text.empty())
        return std::wstring();
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

namespace {

// Quotes group blanks and are dropped themselves, even inside a word: x"a b"y gives the one part
// xa by. An unclosed quote runs to the end of the text.
std::vector<std::wstring> Split(const std::wstring& text) {
    std::vector<std::wstring> parts;
    std::wstring current;
    bool quoted = false, any = false;
    for (wchar_t c : text) {
        if (c == L'"') {
            quoted = !quoted;
            // Marks a part as begun even if nothing stands between the quotes, so "" yields an
            // empty argument instead of vanishing.
            any = true;
        } else if ((c == L' ' || c == L'\t') && !quoted) {
            if (any)
                parts.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any)
        parts.push_back(current);
    return parts;
}

// Whether the token names this program (with or without folder and ".exe").
bool IsOwnName(const std::wstring& token) {
    std::wstring own = OwnPath();
    // With no separator, npos + 1 wraps to 0 and the whole text is kept.
    own = own.substr(own.find_last_of(L"\\/") + 1);
    std::wstring stem = own.substr(0, own.find_last_of(L'.'));
    std::wstring name =
        token.substr(token.find_last_of(L"\\/") == std::wstring::npos ? 0 : token.find_last_of(L"\\/") + 1);
    return EqualsNoCase(name, own) || EqualsNoCase(name, stem);
}

}  // namespace

// Returns the arguments unsplit, with their quotes. Both "C:\t\tool.exe" /a "b c" and a bare /a "b
// c" give /a "b c", when the program is tool.exe.
std::wstring ArgumentText() {
    std::wstring line = ::GetCommandLineW();
    // A program started with an application name may receive only its
    // arguments; otherwise the first token is the program itself.
    size_t i = 0;
    while (i < line.size() && line[i] == L' ')
        ++i;
    std::wstring first;
    size_t end = i;
    if (end < line.size() && line[end] == L'"') {
        end = line.find(L'"', end + 1);
        end = end == std::wstring::npos ? line.size() : end + 1;
    } else {
        while (end < line.size() && line[end] != L' ' && line[end] != L'\t')
            ++end;
    }
    first = line.substr(i, end - i);
    std::wstring unquoted = first;
    if (unquoted.size() >= 2 && unquoted.front() == L'"')
        unquoted = unquoted.substr(1, unquoted.size() - 2);
    // The first token is dropped only if it names this program; otherwise it is already an
    // argument and stays.
    std::wstring rest = IsOwnName(unquoted) ? line.substr(end) : line.substr(i);
    size_t start = rest.find_first_not_of(L" \t");
    return start == std::wstring::npos ? std::wstring() : rest.substr(start);
}

std::vector<std::wstring> Arguments() {
    return Split(ArgumentText());
}

void Record(const wchar_t* tool, const std::wstring& text) {
    const std::wstring file = EnvText(L"VELMORA_TOOLS_RECORD");
    if (file.empty())
        return;
    // Append access makes each write land at the end of the file, and the share mode lets several
    // tools keep it open together.
    HANDLE h = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    const std::string line = ToUtf8(std::wstring(tool) + L" " + text) + "\n";
    DWORD written = 0;
    ::WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ::CloseHandle(h);
}

// Reads a list such as format=5;label=3, where the tool "label" gets 3. Names are compared without
// case, the first match wins, items without an equals sign are skipped, and 0 means no entry was
// found.
int FailCode(const wchar_t* tool) {
    const std::wstring spec = EnvText(L"VELMORA_TOOLS_FAIL");
    size_t start = 0;
    while (start < spec.size()) {
        size_t end = spec.find(L';', start);
        if (end == std::wstring::npos)
            end = spec.size();
        const std::wstring item = spec.substr(start, end - start);
        const size_t eq = item.find(L'=');
        if (eq != std::wstring::npos && EqualsNoCase(item.substr(0, eq), tool))
            return _wtoi(item.c_str() + eq + 1);
        start = end + 1;
    }
    return 0;
}

// Writes straight to the handle, so the bytes go out at once and line ends are not translated.
void WriteOut(const std::string& bytes) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                nullptr);
}

}  // namespace tools
