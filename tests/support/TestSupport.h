#pragma once
// Helpers shared by the test programs.
#include <filesystem>
#include <string>

namespace testsupport {

// Windows path of a file under tests/data (the fixture folder).
std::filesystem::path DataPath(const std::wstring& relative);
// A fresh, empty folder under %TEMP% that is removed when the object dies.
class TempDir {
public:
    explicit TempDir(const std::wstring& tag = L"t");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::wstring& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};
// A name no other test run on this machine uses (for mutexes, pipes, keys).
std::wstring UniqueName(const std::wstring& prefix);
// Folder of the running test program.
std::filesystem::path ExeDir();
// Maps a Linux path (as the build gives it) to the Wine drive Z: path.
std::filesystem::path FromHostPath(const std::string& hostPath);
// Dispatches every message waiting in the thread's queue; a WM_QUIT among them
// is taken out, not dispatched, and makes the answer true.
bool DispatchPending();
// Whether a process of that file name (such as "dism.exe") runs.
bool ProcessRuns(const wchar_t* exeName);

}  // namespace testsupport
