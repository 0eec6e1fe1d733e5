#pragma once
// Waits that follow progress instead of a fixed total. A loaded machine may
// take many times the usual time for a step (Wine starts a process in
// seconds there, not in a fraction of one), so a wait fails only once the
// work has stood still for its limit: nothing of what shows it getting on
// (processor time of the processes doing it, files growing, log lines)
// changed for that long. The test's watchdog stays the last limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "Share/WinApi.h"

#include <tlhelp32.h>

namespace testsupport {

// What shows the work getting on, as a text: two equal texts mean nothing moved.
using ProgressSigns = std::function<std::string()>;

// Waits until `done` holds, a slice of about `sliceMs` at a time through
// `waitSlice` (which may pump messages; it answers whether `done` held), for
// as long as `signs` keep changing. Fails, naming `what` and the last signs,
// once they stood still for `stillMs`.
inline ::testing::AssertionResult WaitWhileGettingOn(const std::function<bool(DWORD sliceMs)>& waitSlice,
                                                     const ProgressSigns& signs, ULONGLONG stillMs,
                                                     const std::string& what, DWORD sliceMs = 500) {
    std::string last = signs();
    ULONGLONG lastChange = ::GetTickCount64();
    for (;;) {
        if (waitSlice(sliceMs))
            return ::testing::AssertionSuccess();
        std::string now = signs();
        if (now != last) {
            last = std::move(now);
            lastChange = ::GetTickCount64();
        } else if (::GetTickCount64() - lastChange > stillMs) {
            return ::testing::AssertionFailure()
                   << what << ": nothing moved for " << stillMs / 1000 << " s (" << now << ")";
        }
    }
}

// The processor time a process used, user and kernel, in 100 ns units (0
// when it cannot be read).
inline ULONGLONG ProcessorTimeOf(HANDLE process) {
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!::GetProcessTimes(process, &created, &ended, &kernel, &user))
        return 0;
    auto ticks = [](const FILETIME& t) { return (ULONGLONG{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
    return ticks(kernel) + ticks(user);
}

// The running processes whose file name (without folder, any case) is one of
// `names`: their ids and processor times, as a text.
inline std::string ProcessSignsOf(const std::vector<std::wstring>& names) {
    std::string text;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return "no process list";
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        bool named = false;
        for (const std::wstring& name : names)
            named =
                named || ::CompareStringOrdinal(entry.szExeFile, -1, name.c_str(), -1, TRUE) == CSTR_EQUAL;
        if (!named)
            continue;
        ULONGLONG cpu = 0;
        if (const HANDLE process =
                ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID)) {
            cpu = ProcessorTimeOf(process);
            ::CloseHandle(process);
        }
        text +=
            "process " + std::to_string(entry.th32ProcessID) + " " + std::to_string(cpu / 10000) + " ms; ";
    }
    ::CloseHandle(snapshot);
    return text.empty() ? "no such process" : text;
}

// The files under `folder` and their sizes, as a text.
inline std::string FolderSignsOf(const std::filesystem::path& folder) {
    std::error_code error;
    size_t files = 0;
    uintmax_t bytes = 0;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code sizeError;
        const uintmax_t size = it->is_regular_file(sizeError) ? it->file_size(sizeError) : 0;
        if (!sizeError) {
            ++files;
            bytes += size;
        }
    }
    return std::to_string(files) + " files, " + std::to_string(bytes) + " bytes";
}

}  // namespace testsupport
