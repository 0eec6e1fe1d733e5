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
    // Marks the folder now at the path as administrators' own while users
    // may add files to it (as a program of another administrator makes it
    // with the rights it inherits): not trusted, but its owner is, until the
    // door gives it its own security (Secured).
    void PlantAdministratorsOwn(const std::wstring& path) {
        handles::UniqueHandle file(::CreateFileW(
            path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (const std::optional<FileKey> key = file ? KeyOf(file.get()) : std::nullopt)
            ownOpen_.push_back({*key, false});
    }
    // The door secured the object at the path (a SecurityLog's onSecured).
    void Secured(const std::wstring& path) {
        handles::UniqueHandle file(::CreateFileW(
            path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        const std::optional<FileKey> key = file ? KeyOf(file.get()) : std::nullopt;
        for (OwnOpen& own : ownOpen_)
            if (key && own.key == *key)
                own.secured = true;
    }
    bool IsTrusted(HANDLE object, const std::wstring& path) override {
        for (const std::wstring& p : planted)
            if (_wcsicmp(p.c_str(), path.c_str()) == 0)
                return false;
        const std::optional<FileKey> key = KeyOf(object);
        for (const FileKey& k : plantedFiles_)
            if (key && *key == k)
                return false;
        for (const OwnOpen& own : ownOpen_)
            if (key && own.key == *key)
                return own.secured;
        return true;
    }
    bool IsAdministratorsOwn(HANDLE object, const std::wstring& path) override {
        const std::optional<FileKey> key = KeyOf(object);
        for (const OwnOpen& own : ownOpen_)
            if (key && own.key == *key)
                return true;
        return IsTrusted(object, path);
    }
    void Clear() {
        planted.clear();
        plantedFiles_.clear();
        ownOpen_.clear();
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
    struct OwnOpen {
        FileKey key;
        bool secured;
    };
    std::vector<OwnOpen> ownOpen_;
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
