#include "Utility/FileOperations.h"

#include <sys/stat.h>

#include <ctime>

#include "Share/FileUtils.h"
#include "Share/Handles.h"
#include "Share/PathUtils.h"
#include "Share/WinApi.h"
#include "Share/Wow64Redirection.h"
#include <rpc.h>
#include <shellapi.h>
#include <shlwapi.h>

namespace Utility {
namespace {

constexpr FILEOP_FLAGS kNoUi = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;  // 0x614
// Longest text a shell move or copy accepts: 260 characters less the two zeros.
constexpr size_t kMaxShellText = MAX_PATH - 2;

bool IsDotEntry(const wchar_t* name) {
    return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0;
}

std::wstring WithoutOneTrailingBackslash(std::wstring path) {
    if (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path;
}

uint64_t EntrySize(const WIN32_FIND_DATAW& data) {
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Sum of the file sizes below `folder`; a folder that cannot be searched adds 0.
uint64_t TreeSize(const std::wstring& folder) {
    const std::wstring base = WithoutOneTrailingBackslash(folder);
    const std::wstring search = AddLongPathPrefix(base) + L"\\*";
    WIN32_FIND_DATAW data;
    handles::UniqueFindHandle find(::FindFirstFileW(search.c_str(), &data));
    if (!find)
        return 0;
    uint64_t total = 0;
    do {
        if (IsDotEntry(data.cFileName))
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            total += TreeSize(JoinPath(base, data.cFileName));
        else
            total += EntrySize(data);
    } while (::FindNextFileW(find.get(), &data));
    return total;
}

int ShellTransfer(UINT function, const std::wstring& source, const std::wstring& target, FILEOP_FLAGS flags) {
    if (source.size() > kMaxShellText || target.size() > kMaxShellText)
        return ERROR_FILENAME_EXCED_RANGE;
    return ShellFileOperation(function, source, &target, flags);
}

}  // namespace

bool FileExistsNoRedirect(std::wstring path) {
    ScopedWow64RedirectionOff redirection;
    return ::PathFileExistsW(AddLongPathPrefix(path).c_str()) != FALSE;
}

bool DirectoryExistsNoRedirect(std::wstring path) {
    ScopedWow64RedirectionOff redirection;
    return ::PathIsDirectoryW(AddLongPathPrefix(path).c_str()) != FALSE;
}

bool DeleteFileNoRedirect(std::wstring path) {
    ScopedWow64RedirectionOff redirection;
    return ::DeleteFileW(AddLongPathPrefix(path).c_str()) != FALSE;
}

bool IsDirectoryByAttributes(std::wstring path) {
    const DWORD attributes = ::GetFileAttributesW(StripLongPathPrefix(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void EnumFilesRecursive(std::wstring folder, std::vector<std::wstring>& files, unsigned depth,
                        std::wstring pattern) {
    ScopedWow64RedirectionOff redirection;
    if (!::PathFileExistsW(folder.c_str()))
        return;
    const std::wstring search = WithoutOneTrailingBackslash(AddLongPathPrefix(folder)) + L"\\" + pattern;
    WIN32_FIND_DATAW data;
    handles::UniqueFindHandle find(::FindFirstFileW(search.c_str(), &data));
    if (!find)
        return;
    do {
        if (IsDotEntry(data.cFileName))
            continue;
        // The folder text is kept exactly as passed, a trailing separator too.
        const std::wstring entry = folder + L"\\" + data.cFileName;
        files.push_back(entry);
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && depth > 1)
            EnumFilesRecursive(entry, files, depth - 1, L"*");
    } while (::FindNextFileW(find.get(), &data));
}

std::optional<uint64_t> GetFolderSize(std::wstring folder) {
    if (!FileExistsNoRedirect(folder) || !DirectoryExistsNoRedirect(folder))
        return std::nullopt;
    return TreeSize(folder);
}

uint64_t GetDirectorySizeLongPath(std::wstring folder) {
    return TreeSize(folder);
}

uint64_t GetFileSize64(std::wstring path) {
    struct _stat64 info = {};
    if (::_wstat64(path.c_str(), &info) != 0)
        return 0;
    return static_cast<uint64_t>(info.st_size);
}

uint64_t GetFileSizeByFind(std::wstring path) {
    WIN32_FIND_DATAW data;
    handles::UniqueFindHandle find(::FindFirstFileW(path.c_str(), &data));
    if (!find)
        return 0;
    // Both halves: system images are larger than 4 GiB.
    return EntrySize(data);
}

bool ShellMoveFiles(std::wstring source, std::wstring target) {
    return ShellTransfer(FO_MOVE, source, target, kNoUi) == 0;
}

bool ShellCopyFiles(std::wstring source, std::wstring target) {
    return ShellTransfer(FO_COPY, source, target, kNoUi) == 0;
}

int ShellMoveFilesEx(std::wstring source, std::wstring target, bool renameOnCollision) {
    return ShellTransfer(FO_MOVE, source, target,
                         renameOnCollision ? (kNoUi | FOF_RENAMEONCOLLISION) : kNoUi);
}

int DeletePathShell(std::wstring path) {
    return ShellFileOperation(FO_DELETE, path, nullptr, kNoUi);
}

std::optional<std::wstring> CreateUniqueDirectory(std::wstring base, std::error_code& error) {
    for (;;) {
        std::wstring path = AddLongPathPrefix(base);
        UUID uuid;
        if (::UuidCreate(&uuid) != RPC_S_UUID_NO_ADDRESS) {
            RPC_WSTR text = nullptr;
            if (::UuidToStringW(&uuid, &text) != RPC_S_OUT_OF_MEMORY) {
                if (path.empty() || path.back() != L'\\')
                    path += L'\\';
                path += reinterpret_cast<wchar_t*>(text);
                ::RpcStringFreeW(&text);
                if (path.back() == L'\\')
                    path.pop_back();
            }
        }
        path += std::to_wstring(static_cast<long long>(std::time(nullptr)));
        if (::CreateDirectoryW(path.c_str(), nullptr))
            return StripLongPathPrefix(path);
        const DWORD code = ::GetLastError();
        error.assign(static_cast<int>(code), std::system_category());
        if (code != ERROR_DUP_NAME)
            return std::nullopt;
    }
}

std::optional<std::wstring> CreateUniqueDirectory(std::wstring base) {
    std::error_code error;
    return CreateUniqueDirectory(std::move(base), error);
}

bool ExtractResourceToFile(std::wstring type, int id, std::wstring file) {
    const HMODULE self = ::GetModuleHandleW(nullptr);
    HRSRC resource = ::FindResourceW(self, MAKEINTRESOURCEW(id), type.c_str());
    if (!resource)
        return false;
    HGLOBAL loaded = ::LoadResource(self, resource);
    if (!loaded)
        return false;
    const void* bytes = ::LockResource(loaded);
    const DWORD size = ::SizeofResource(self, resource);
    bool written = false;
    if (bytes) {
        handles::UniqueHandle out(::CreateFileW(file.c_str(), GENERIC_ALL, FILE_SHARE_WRITE, nullptr,
                                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD done = 0;
        written = out && ::WriteFile(out.get(), bytes, size, &done, nullptr) && done == size;
    }
    ::FreeResource(loaded);
    return written;
}

}  // namespace Utility
