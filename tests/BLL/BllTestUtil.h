#pragma once
// Helpers of the boot-deployment tests: the tool stand-ins' record file and
// store, environment variables set for the tools this process starts, and
// small file helpers.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Share/CodePage.h"
#include "Share/WinApi.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolRuns.h"

namespace blltest {

// Sets an environment variable for the tools this process starts, and
// removes it again at the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
        ::SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedEnv() { ::SetEnvironmentVariableW(name_.c_str(), nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::wstring name_;
};

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A record file for the tool stand-ins in a fresh folder.
class ToolRecord {
public:
    ToolRecord() : dir_(L"rec"), env_(L"VELMORA_TOOLS_RECORD", (dir_ / L"record.txt").wstring()) {}
    // The runs recorded so far: each the tool's name and its arguments.
    std::vector<testsupport::ToolRun> Runs() const { return testsupport::ReadToolRuns(dir_ / L"record.txt"); }
    const std::filesystem::path& Dir() const { return dir_.path(); }

private:
    testsupport::TempDir dir_;
    ScopedEnv env_;
};

}  // namespace blltest
