// Console tool with precisely known behaviour, for the command runner and
// child-process tests and the runner benchmark:
//   print <bytes>       writes that many bytes ("0123456789" repeated, a line feed every 64)
//   zero                writes "ab", a zero byte, "cd\r\n"
//   exit <code>         ends with that exit code, silently
//   sleep <ms>          sleeps, then ends with 0
//   echo                answers each input line with "got:<line>\n" until "quit"
//   stderr              writes "to-err\n" to standard error
//   grandchild <ms>     starts "sleep <ms>" inheriting its handles, writes "parent-done\n", ends with 3
//   tail <ms> <bytes>   sleeps, writes the bytes, ends with 4 (output after a quiet time)
//   args <file> ...     writes its arguments, one a line (UTF-8), to <file>
//   env <file>          writes its environment, one "NAME=value" a line (UTF-8), to <file>
#include "Share/CodePage.h"
#include "Share/WinApi.h"
#include "log/ExeDirectory.h"

#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

HANDLE Out() {
    return ::GetStdHandle(STD_OUTPUT_HANDLE);
}

void WriteAll(HANDLE h, const char* data, size_t n) {
    while (n > 0) {
        DWORD done = 0;
        if (!::WriteFile(h, data, static_cast<DWORD>(n), &done, nullptr) || done == 0)
            ::ExitProcess(90);
        data += done;
        n -= done;
    }
}

void Print(unsigned long long bytes) {
    std::vector<char> block(65536);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (i % 64 == 63) ? '\n' : char('0' + i % 10);
    unsigned long long offset = 0;
    while (offset < bytes) {
        size_t n = static_cast<size_t>(std::min<unsigned long long>(block.size(), bytes - offset));
        WriteAll(Out(), block.data(), n);
        offset += n;
    }
}

int Echo() {
    std::string pending;
    char buf[512];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buf, sizeof(buf), &n, nullptr) || n == 0)
            return 5;
        pending.append(buf, n);
        size_t pos;
        while ((pos = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, pos);
            pending.erase(0, pos + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line == "quit")
                return 0;
            std::string reply = "got:" + line + "\n";
            WriteAll(Out(), reply.data(), reply.size());
        }
    }
}

std::string Utf8(const std::wstring& w) {
    return WideToMultiByte(CP_UTF8, w);
}

}  // namespace

int wmain() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    // A command line that begins with blanks (the runner's argument-list form)
    // may or may not leave an empty program name in front: start at the mode.
    static const wchar_t* const kModes[] = {L"print",  L"zero",       L"exit", L"sleep", L"echo",
                                            L"stderr", L"grandchild", L"tail", L"args",  L"env"};
    int first = -1;
    for (int i = 0; i < argc && first < 0; ++i)
        for (const wchar_t* m : kModes)
            if (std::wstring(argv[i]) == m)
                first = i;
    if (first < 0)
        return 99;
    std::wstring mode = argv[first];
    auto arg = [&](int i) -> std::wstring { return first + i < argc ? argv[first + i] : L""; };

    if (mode == L"print") {
        Print(std::wcstoull(arg(1).c_str(), nullptr, 10));
    } else if (mode == L"zero") {
        WriteAll(Out(), "ab\0cd\r\n", 7);
    } else if (mode == L"exit") {
        return std::wcstol(arg(1).c_str(), nullptr, 10);
    } else if (mode == L"sleep") {
        ::Sleep(std::wcstoul(arg(1).c_str(), nullptr, 10));
    } else if (mode == L"echo") {
        return Echo();
    } else if (mode == L"stderr") {
        WriteAll(::GetStdHandle(STD_ERROR_HANDLE), "to-err\n", 7);
    } else if (mode == L"grandchild") {
        std::wstring cmd = L"\"" + GetExeFilePath() + L"\" sleep " + arg(1);
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = Out();
        si.hStdError = Out();
        PROCESS_INFORMATION pi{};
        if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
            return 91;
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
        WriteAll(Out(), "parent-done\n", 12);
        return 3;
    } else if (mode == L"tail") {
        ::Sleep(std::wcstoul(arg(1).c_str(), nullptr, 10));
        Print(std::wcstoull(arg(2).c_str(), nullptr, 10));
        return 4;
    } else if (mode == L"args") {
        HANDLE f = ::CreateFileW(arg(1).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE)
            return 92;
        for (int i = first + 2; i < argc; ++i) {
            std::string line = Utf8(argv[i]) + "\n";
            WriteAll(f, line.data(), line.size());
        }
        ::CloseHandle(f);
    } else if (mode == L"env") {
        HANDLE f = ::CreateFileW(arg(1).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE)
            return 92;
        wchar_t* block = ::GetEnvironmentStringsW();
        for (const wchar_t* e = block; e && *e; e += wcslen(e) + 1) {
            std::string line = Utf8(e) + "\n";
            WriteAll(f, line.data(), line.size());
        }
        ::FreeEnvironmentStringsW(block);
        ::CloseHandle(f);
    } else {
        return 98;
    }
    return 0;
}
