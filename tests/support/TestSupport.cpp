/*
 * Builds Windows paths and temporary names for the tests, and looks at the thread's message queue
 * and the machine's processes. Fixture files come from the folder in VELMORA_TEST_DATA, a host
 * path mapped to drive Z:, or from data beside the program when it is unset. Temporary folders
 * take a unique name and go with their object.
 */
#include "tests/support/TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <system_error>

#include "Share/WinApi.h"

#include <tlhelp32.h>

namespace testsupport {

std::filesystem::path FromHostPath(const std::string& hostPath) {
    // An absolute host path is expected, its leading slash following the drive: /tmp/a becomes
    // Z:\tmp\a.
    std::wstring w = L"Z:";
    for (char c : hostPath)
        w += (c == '/') ? L'\\' : wchar_t(static_cast<unsigned char>(c));
    return std::filesystem::path(w);
}

std::filesystem::path DataPath(const std::wstring& relative) {
    const char* root = std::getenv("VELMORA_TEST_DATA");
    std::filesystem::path base = root ? FromHostPath(root) : ExeDir() / L"data";
    return base / relative;
}

std::wstring UniqueName(const std::wstring& prefix) {
    // The process id keeps programs running at once apart, the counter keeps calls within one
    // clock tick apart.
    static std::atomic<unsigned> counter{0};
    return prefix + L"_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
           std::to_wstring(::GetTickCount64()) + L"_" + std::to_wstring(++counter);
}

TempDir::TempDir(const std::wstring& tag) {
    wchar_t tmp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, tmp);
    path_ = std::filesystem::path(tmp) / UniqueName(L"velmora_" + tag);
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // With an error code, a file still open cannot make the destructor throw.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path ExeDir() {
    wchar_t buf[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
    return std::filesystem::path(buf).parent_path();
}

bool DispatchPending() {
    bool quit = false;
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            quit = true;
            continue;
        }
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
    }
    return quit;
}

bool ProcessRuns(const wchar_t* exeName) {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set first.
    entry.dwSize = sizeof(entry);
    bool found = false;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more && !found;
         more = ::Process32NextW(snapshot, &entry))
        found = ::CompareStringOrdinal(entry.szExeFile, -1, exeName, -1, TRUE) == CSTR_EQUAL;
    ::CloseHandle(snapshot);
    return found;
}

}  // namespace testsupport
