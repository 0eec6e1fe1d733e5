#pragma once
// The runs the stand-ins of the Windows tools record (testworld/tools): one
// JSON array a line, the tool's name and then its arguments exactly as the
// tool received them. Tests hold these against the runs they expect; and the
// mounts the dism stand-in lists.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Share/CodePage.h"
#include "Share/WinApi.h"

namespace testsupport {

// The tool's name, then its arguments.
using ToolRun = std::vector<std::wstring>;

// The runs in the record file, in order; a line that is no JSON array of
// texts becomes a run of one text that says so, so that it shows in a failure.
inline std::vector<ToolRun> ReadToolRuns(const std::filesystem::path& record) {
    std::ifstream in(record, std::ios::binary);
    std::vector<ToolRun> runs;
    std::string line;
    while (std::getline(in, line)) {
        ToolRun run;
        const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
        if (!parsed.is_array()) {
            runs.push_back({L"(not a run) " + Utf8ToWide(line)});
            continue;
        }
        for (const nlohmann::json& text : parsed)
            run.push_back(text.is_string() ? Utf8ToWide(text.get<std::string>()) : L"(not a text)");
        runs.push_back(run);
    }
    return runs;
}

// A run written the short way: the words of `words` split at single blanks
// (for arguments that hold none).
inline ToolRun RunOf(const std::wstring& words) {
    ToolRun run;
    std::wistringstream in(words);
    for (std::wstring word; std::getline(in, word, L' ');)
        run.push_back(word);
    return run;
}

inline std::vector<ToolRun> RunsOf(std::initializer_list<const wchar_t*> lines) {
    std::vector<ToolRun> runs;
    for (const wchar_t* line : lines)
        runs.push_back(RunOf(line));
    return runs;
}

// The mount paths the dism stand-in lists, as dism does, under the WIMMount
// key, that hold `part` (a test's own folder name).
inline std::vector<std::wstring> DismMountPaths(const std::wstring& part) {
    std::vector<std::wstring> paths;
    HKEY mounts = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\WIMMount\\Mounted Images", 0,
                        KEY_READ | KEY_WOW64_64KEY, &mounts) != ERROR_SUCCESS)
        return paths;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        DWORD size = 256;
        if (::RegEnumKeyExW(mounts, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        wchar_t path[1024] = {};
        DWORD bytes = sizeof(path) - sizeof(wchar_t);
        if (::RegGetValueW(mounts, name, L"Mount Path", RRF_RT_REG_SZ, nullptr, path, &bytes) ==
                ERROR_SUCCESS &&
            std::wstring(path).find(part) != std::wstring::npos)
            paths.push_back(path);
    }
    ::RegCloseKey(mounts);
    return paths;
}

}  // namespace testsupport
