#include "ToolCommon.h"

#include <cstdio>
#include <cwctype>

namespace tools {

std::wstring EnvText(const wchar_t* name) {
    wchar_t buffer[32768];
    const DWORD n = ::GetEnvironmentVariableW(name, buffer, 32768);
    return n > 0 && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

std::wstring OwnPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return std::wstring();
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
    if (text.empty())
        return std::string();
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

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

// The program's name at the start of the line: up to the next quote when the
// line starts with one, else up to the first blank, which is passed over.
// Returns where the arguments begin.
const wchar_t* ProgramName(const wchar_t* s, std::wstring& name) {
    if (*s == L'"') {
        for (++s; *s != L'\0' && *s != L'"'; ++s)
            name += *s;
        return *s == L'\0' ? s : s + 1;
    }
    for (; *s != L'\0' && !IsBlank(*s); ++s)
        name += *s;
    return *s == L'\0' ? s : s + 1;
}

// Splits the arguments after the program's name into `args`.
void SplitArguments(const wchar_t* s, std::vector<std::wstring>& args) {
    // 0 outside quotes, 1 inside. A run of quotes counts on from there: the
    // third of a count is a literal quote (and ends the quoted part), and a
    // run that stops at two closes it.
    int quotes = 0;
    size_t backslashes = 0;  // directly before the current character
    bool inArgument = false;
    for (; *s != L'\0'; ++s) {
        if (IsBlank(*s) && quotes == 0) {
            inArgument = false;
            backslashes = 0;
            continue;
        }
        if (!inArgument) {
            args.emplace_back();
            inArgument = true;
        }
        std::wstring& arg = args.back();
        if (*s == L'\\') {
            arg += L'\\';
            ++backslashes;
            continue;
        }
        if (*s != L'"') {
            arg += *s;
            backslashes = 0;
            continue;
        }
        // The backslashes before a quote are halved; an odd one out makes
        // the quote literal, else the quote opens or closes a quoted part.
        arg.resize(arg.size() - (backslashes + 1) / 2);
        if (backslashes % 2 == 1)
            arg += L'"';
        else
            ++quotes;
        backslashes = 0;
        // Further quotes straight after it: the third of a count is literal.
        for (; s[1] == L'"'; ++s) {
            if (++quotes == 3) {
                arg += L'"';
                quotes = 0;
            }
        }
        if (quotes == 2)
            quotes = 0;
    }
}

}  // namespace

std::vector<std::wstring> SplitCommandLine(const wchar_t* commandLine) {
    if (commandLine == nullptr || *commandLine == L'\0')
        return {OwnPath()};
    std::vector<std::wstring> argv(1);
    const wchar_t* s = ProgramName(commandLine, argv[0]);
    while (IsBlank(*s))
        ++s;
    SplitArguments(s, argv);
    return argv;
}

std::vector<std::wstring> Arguments() {
    // argv[0] is the program (empty when the command line starts with a blank,
    // as when it was started with an application name and arguments only).
    std::vector<std::wstring> argv = SplitCommandLine(::GetCommandLineW());
    argv.erase(argv.begin());
    return argv;
}

namespace {

// A JSON string: quotes, backslashes and control characters escaped, the
// rest as UTF-8.
std::string JsonText(const std::wstring& text) {
    std::string out = "\"";
    for (unsigned char c : ToUtf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

void Record(const wchar_t* tool, const std::vector<std::wstring>& texts) {
    const std::wstring file = EnvText(L"VELMORA_TOOLS_RECORD");
    if (file.empty())
        return;
    std::string line = "[" + JsonText(tool);
    for (const std::wstring& text : texts)
        line += "," + JsonText(text);
    line += "]\n";
    HANDLE h = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    ::WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ::CloseHandle(h);
}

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

void WriteOut(const std::string& bytes) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                nullptr);
}

void HoldWhileAsked() {
    const std::wstring release = EnvText(L"VELMORA_TOOLS_HOLD");
    for (int i = 0; !release.empty() && i < 3000; ++i) {
        if (::GetFileAttributesW(release.c_str()) != INVALID_FILE_ATTRIBUTES)
            return;
        ::Sleep(20);
    }
}

}  // namespace tools
