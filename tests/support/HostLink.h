#pragma once
// A symbolic link made on the Linux side, which Wine shows as a reparse
// point, as Windows shows a junction: the tests' way to put a link where the
// program expects a folder or a file.
#include <functional>
#include <string>

#include "Share/CodePage.h"
#include "Share/ProtectedFolder.h"
#include "Share/WinApi.h"
#include "tests/support/StartProcess.h"

namespace testsupport {

// Runs a program of the host (Wine can start one, without its exit code).
inline void RunHostTool(const wchar_t* program, const std::wstring& args) {
    std::wstring cmd = std::wstring(program) + L" " + args;
    const std::wstring path = std::wstring(L"Z:\\usr\\bin\\") + program;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!StartProcess(path.c_str(), cmd.data(), FALSE, 0, nullptr, nullptr, &si, &pi))
        return;
    ::WaitForSingleObject(pi.hProcess, 10000);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
}

// The Linux name of a path of the prefix, quoted.
inline std::wstring HostName(const std::wstring& path) {
    using UnixNameFn = char*(CDECL*)(LPCWSTR);
    auto unixName = reinterpret_cast<UnixNameFn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* name = unixName ? unixName(path.c_str()) : nullptr;
    const std::wstring quoted = name ? L"\"" + Utf8ToWide(name) + L"\"" : L"";
    ::HeapFree(::GetProcessHeap(), 0, name);
    return quoted;
}

inline bool IsReparsePoint(const std::wstring& path) {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Whether the system opens the link at the path as itself (Windows does;
// Wine opens what a host's link leads to).
inline bool OpensAsItself(const std::wstring& path) {
    const HANDLE entry = ::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (entry == INVALID_HANDLE_VALUE)
        return false;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const bool itself = ::GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &tag, sizeof tag) &&
                        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    ::CloseHandle(entry);
    return itself;
}

// How long what a host's program does may take to show: a minute, for a
// busy machine (a wait ends as soon as it shows).
inline constexpr int kHostToolMs = 60000;

// Polls (every 50 ms) until pred is true or ms passed.
inline bool PollFor(const std::function<bool()>& pred, int ms) {
    for (int waited = 0;; waited += 50) {
        if (pred())
            return true;
        if (waited >= ms)
            return false;
        ::Sleep(50);
    }
}

// A link at `link` to `target` for the scope (the host's program runs on by
// itself: the link counts once it shows).
class HostLink {
public:
    HostLink(const std::wstring& target, const std::wstring& link) : link_(link) {
        RunHostTool(L"ln", L"-s " + HostName(target) + L" " + HostName(link));
        made_ = PollFor([&] { return IsReparsePoint(link_); }, kHostToolMs);
    }
    ~HostLink() {
        RunHostTool(L"rm", HostName(link_));
        PollFor([&] { return !IsReparsePoint(link_); }, kHostToolMs);
    }
    HostLink(const HostLink&) = delete;
    HostLink& operator=(const HostLink&) = delete;
    bool Made() const { return made_; }

private:
    std::wstring link_;
    bool made_ = false;
};

// The host's own rename of a link (the link itself, never what it leads
// to), as the door's way to set a link aside, for the scope: Wine opens a
// link only as what it leads to, so the door's own rename through the
// link's handle never runs here. With it the tests show what follows a
// link set aside: the folder made anew, the feature going on.
class ScopedHostLinkMover : public protected_folder::ILinkMover {
public:
    ScopedHostLinkMover() { protected_folder::SetLinkMover(this); }
    ~ScopedHostLinkMover() override { protected_folder::SetLinkMover(nullptr); }
    ScopedHostLinkMover(const ScopedHostLinkMover&) = delete;
    ScopedHostLinkMover& operator=(const ScopedHostLinkMover&) = delete;
    bool MoveAside(const std::wstring& path, const std::wstring& aside) override {
        ++moves;
        RunHostTool(L"mv", L"-T -n " + HostName(path) + L" " + HostName(aside));
        return PollFor(
            [&] {
                return IsReparsePoint(aside) && ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
            },
            kHostToolMs);
    }
    int moves = 0;
};

}  // namespace testsupport
