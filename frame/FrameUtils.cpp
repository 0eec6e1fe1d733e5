#include "frame/FrameUtils.h"

#include <shlwapi.h>

#include "Share/CodePage.h"
#include "Share/FileUtils.h"
#include "Share/Handles.h"
#include "Share/PathUtils.h"
#include "Share/TimeText.h"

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
    // The result of the removal does not change the answer.
    DeletePathShell(probe);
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
