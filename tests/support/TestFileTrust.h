#pragma once
// The tests' answer to whether a file or folder of a protected folder may be
// used (Share/ProtectedFolder.h). Wine keeps no owners or access lists of its
// own: every file belongs to the signed-in user, so nothing would pass the
// check that only administrators may have changed it. This stand-in trusts
// everything except what a test planted: by path (whatever is there), or one
// file or folder itself (a new one at its path is trusted).
#include <optional>
#include <string>
#include <vector>

#include "Share/Handles.h"
#include "Share/ProtectedFolder.h"
#include "Share/WinApi.h"

namespace testsupport {

struct TestTrust : IFileTrust {
    std::vector<std::wstring> planted;
    // Marks the file or folder now at the path.
    void PlantFile(const std::wstring& path) {
        handles::UniqueHandle file(::CreateFileW(
            path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (const std::optional<FileKey> key = file ? KeyOf(file.get()) : std::nullopt)
            plantedFiles_.push_back(*key);
    }
    bool IsTrusted(HANDLE object, const std::wstring& path) override {
        for (const std::wstring& p : planted)
            if (_wcsicmp(p.c_str(), path.c_str()) == 0)
                return false;
        const std::optional<FileKey> key = KeyOf(object);
        for (const FileKey& k : plantedFiles_)
            if (key && *key == k)
                return false;
        return true;
    }
    void Clear() {
        planted.clear();
        plantedFiles_.clear();
    }

private:
    struct FileKey {
        DWORD volume, high, low, createdHigh, createdLow;
        bool operator==(const FileKey&) const = default;
    };
    static std::optional<FileKey> KeyOf(HANDLE file) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(file, &info))
            return std::nullopt;
        return FileKey{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow,
                       info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime};
    }
    std::vector<FileKey> plantedFiles_;
};

// The stand-in installed for the scope (the Windows rule again after it).
class ScopedTestTrust {
public:
    ScopedTestTrust() { protected_folder::SetTrust(&trust); }
    ~ScopedTestTrust() { protected_folder::SetTrust(nullptr); }
    ScopedTestTrust(const ScopedTestTrust&) = delete;
    ScopedTestTrust& operator=(const ScopedTestTrust&) = delete;
    TestTrust trust;
};

// One stand-in for a whole test program: a program whose every test works
// in protected folders installs it as a global test environment
// (support/TrustStandIn.cpp, velmora_test_program_trust). A test that plants
// clears it again.
inline TestTrust& ProgramTrust() {
    static TestTrust trust;
    return trust;
}

}  // namespace testsupport
