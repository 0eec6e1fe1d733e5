#pragma once
// Puts the NVML and ADL stand-ins where the readers look for them, and takes
// them away again.
#include <filesystem>
#include <string>

#include "Share/WinApi.h"
#include <knownfolders.h>
#include <shlobj.h>

#include "tests/support/TestSupport.h"

namespace gpustandins {

// A stand-in build of the given variant ("nvml-full", "adl-noinfo", ...).
inline std::filesystem::path Built(const std::wstring& variant, const std::wstring& file) {
    return testsupport::ExeDir().parent_path().parent_path() / L"bin" / variant / file;
}

// The system folder, where the readers look for the vendors' libraries.
inline std::filesystem::path SystemFolder() {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    return system;
}

// A program folder as the system names it (FOLDERID_ProgramFiles, ...),
// where the readers look for a vendor's installation.
inline std::filesystem::path KnownFolder(const KNOWNFOLDERID& id) {
    PWSTR path = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path)
        folder = path;
    CoTaskMemFree(path);
    return folder;
}

// A copy of a stand-in that is removed when the object dies.
class Placed {
public:
    Placed(const std::filesystem::path& from, const std::filesystem::path& to) : path_(to) {
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    }
    ~Placed() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    Placed(const Placed&) = delete;
    Placed& operator=(const Placed&) = delete;

private:
    std::filesystem::path path_;
};

// An environment variable set for the scope of the object (null clears it).
class ScopedEnv {
public:
    ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t old[4096];
        DWORD n = GetEnvironmentVariableW(name, old, 4096);
        had_ = n > 0 && n < 4096;
        if (had_)
            old_ = old;
        SetEnvironmentVariableW(name, value);
    }
    ~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::wstring name_;
    std::wstring old_;
    bool had_ = false;
};

}  // namespace gpustandins
