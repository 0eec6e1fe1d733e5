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

// The lines the tool stand-ins recorded (UTF-8 converted to wide text).
inline std::vector<std::wstring> RecordedLines(const std::filesystem::path& record) {
    std::vector<std::wstring> lines;
    std::istringstream in(ReadBytes(record));
    std::string line;
    while (std::getline(in, line))
        lines.push_back(Utf8ToWide(line));
    return lines;
}

// A record file for the tool stand-ins in a fresh folder.
class ToolRecord {
public:
    ToolRecord() : dir_(L"rec"), env_(L"VELMORA_TOOLS_RECORD", (dir_ / L"record.txt").wstring()) {}
    std::vector<std::wstring> Lines() const { return RecordedLines(dir_ / L"record.txt"); }
    const std::filesystem::path& Dir() const { return dir_.path(); }

private:
    testsupport::TempDir dir_;
    ScopedEnv env_;
};

}  // namespace blltest
