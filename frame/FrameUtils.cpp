#include "frame/FrameUtils.h"

#include <shellapi.h>
#include <shlwapi.h>

#include "Share/CodePage.h"
#include "Share/Handles.h"
#include "Share/PathUtils.h"
#include "Share/TimeText.h"

namespace {

bool IsPlainFile(const std::wstring& path) {
    DWORD attrs = ::GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// The shell's delete without any user interface.
void DeleteWithShell(const std::wstring& path) {
    std::wstring from = path;
    from.push_back(L'\0');  // the list ends with two zeros
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    ::SHFileOperationW(&op);
}

}  // namespace

bool IsDirectoryWritable(const std::wstring& folder) {
    if (folder.empty())
        return false;
    std::wstring dir = folder;
    NormalizeDirPath(dir);
    if (!::PathIsDirectoryW(dir.c_str()))
        return false;

    std::wstring probe;
    bool created = false;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (probe.size() >= MAX_PATH)
            break;
        std::wstring stamp = GetLocalTimeString(L"%.4d%.2d%.2d#%.2d-%.2d-%.2d.%.3d");
        probe = FormatString(L"%s%s.txt", dir.c_str(), stamp.c_str());
        handles::UniqueHandle h(::CreateFileW(probe.c_str(), GENERIC_ALL, FILE_SHARE_WRITE, nullptr,
                                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (h) {
            created = true;
            break;
        }
    }
    if (!created || !IsPlainFile(probe))
        return false;
    DeleteWithShell(probe);
    return true;
}

void SplitByLength(const std::wstring& text, size_t length, std::vector<std::wstring>& pieces) {
    if (text.size() < length) {
        pieces.push_back(text);
        return;
    }
    const size_t whole = text.size() / length;
    for (size_t i = 0; i < whole; ++i)
        pieces.push_back(text.substr(i * length, length));
    if (text.size() % length)
        pieces.push_back(text.substr(whole * length));
}

bool ReleaseSemaphoreRetry(HANDLE semaphore, LONG count, LONG* previous) {
    if (!semaphore)
        return false;
    while (!::ReleaseSemaphore(semaphore, count, previous)) {
        if (::GetLastError() != ERROR_TOO_MANY_POSTS)
            return false;
        ::Sleep(20);
    }
    return true;
}
