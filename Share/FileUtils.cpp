/*
 * These functions wrap Win32, shell and C runtime calls on paths and report failure through return
 * values. The small helpers above the public functions hold the shared choices: sharing modes, the
 * code page 936 conversion, and the silent shell flags that copies, moves and deletions use. Open
 * handles sit in owners, so an early return closes them. No call depends on an earlier one, and a
 * test such as FileExists tells only how things stood at that moment.
 */
#include "Share/FileUtils.h"

#include <io.h>

#include <algorithm>
#include <vector>

#include "Share/CodePage.h"
#include "Share/DigestText.h"
#include "Share/Handles.h"
#include "Share/PathUtils.h"
#include "Share/RandomText.h"
#include "Share/StringUtil.h"
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

namespace {

// FOF_ALLOWUNDO is left out, which is why a deletion with these flags bypasses the recycle bin.
constexpr FILEOP_FLAGS kNoUi = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;  // 0x614
// Text files of the program are in the Chinese (simplified) code page.
constexpr UINT kChineseCodePage = 936;
// Error texts of the library fit 260 wide characters.
constexpr size_t kMaxErrorText = MAX_PATH - 1;

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

DWORD Attributes(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str());
}

bool CanOpenWithoutSharing(const std::wstring& path, DWORD access) {
    // A share mode of 0 makes the open fail while another handle holds the file open for reading,
    // writing or deleting. OPEN_EXISTING keeps the test from creating a missing file. The handle
    // closes on return, so the answer holds only for that moment.
    handles::UniqueHandle h(
        ::CreateFileW(path.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return h.valid();
}

handles::UniqueHandle OpenForSharedReading(const std::wstring& path, DWORD share) {
    return handles::UniqueHandle(::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The whole content of an open file; false on a read error.
bool ReadAll(HANDLE file, std::string& bytes) {
    bytes.clear();
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        // A read may return fewer bytes than asked, so only a successful read of 0 bytes means the
        // end of the file. After a failed read, bytes still holds what came before it.
        DWORD got = 0;
        if (!::ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr))
            return false;
        if (got == 0)
            return true;
        bytes.append(chunk.data(), got);
    }
}

// The file's text converted from code page 936, without touching the
// process locale.
bool ReadChineseText(const std::wstring& path, std::wstring& text, uint64_t* fileBytes) {
    if (path.empty())
        return false;
    // Sharing for writing lets the file be read while another program has it open for writing,
    // such as a growing log.
    handles::UniqueHandle file = OpenForSharedReading(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!file)
        return false;
    std::string bytes;
    if (!ReadAll(file.get(), bytes))
        return false;
    // This is the raw size before conversion, and it is set even when the conversion then fails.
    if (fileBytes)
        *fileBytes = bytes.size();
    text.clear();
    // An empty file is a success and has to be answered here, because below an empty result means
    // that the conversion failed.
    if (bytes.empty())
        return true;
    text = MultiByteToWide(kChineseCodePage, bytes);
    return !text.empty();
}

// The shell operation on the paths with their slashes turned to backslashes.
int ShellOperation(UINT function, std::wstring from, std::wstring* to, FILEOP_FLAGS flags) {
    ToBackslashes(from);
    if (!to)
        return ShellFileOperation(function, from, nullptr, flags);
    // The change is made on a copy, so the caller's string keeps its slashes.
    std::wstring target = *to;
    ToBackslashes(target);
    return ShellFileOperation(function, from, &target, flags);
}

FILEOP_FLAGS TransferFlags(int renameOnCollision) {
    // Only the value 1 asks for a new name on collision; 0, 2 or -1 give the plain silent flags.
    return renameOnCollision == 1 ? (kNoUi | FOF_RENAMEONCOLLISION) : kNoUi;
}

bool IsDotEntry(const wchar_t* name) {
    // These two entries name the folder itself and its parent; following them would make the
    // recursive deletion loop or climb out of the folder.
    return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0;
}

const std::wstring& AllZeroDigest() {
    // 32 zeros are the text DigestHex makes of a digest whose 16 bytes are all zero.
    static const std::wstring zeros(32, L'0');
    return zeros;
}

}  // namespace

int ShellFileOperation(UINT function, const std::wstring& from, const std::wstring* to, WORD flags) {
    // Each text is a list of one path: it ends in a second zero character.
    const std::wstring fromList = from + L'\0';
    // The added zero is part of the string, and c_str() supplies the second one. Both lists are
    // locals that live until the shell call returns, because the structure holds only pointers to
    // them.
    const std::wstring toList = to ? *to + L'\0' : std::wstring();
    SHFILEOPSTRUCTW op = {};
    op.hwnd = nullptr;
    op.wFunc = function;
    op.pFrom = fromList.c_str();
    op.pTo = to ? toList.c_str() : nullptr;
    op.fFlags = flags;
    return ::SHFileOperationW(&op);
}

bool FileExists(const std::wstring& path) {
    return ::PathFileExistsW(path.c_str()) != FALSE;
}

bool IsDirectory(const std::wstring& path) {
    return ::PathIsDirectoryW(path.c_str()) != FALSE;
}

bool IsPlainFile(const std::wstring& path) {
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES &&
           (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_OFFLINE)) == 0;
}

bool IsReadOnlyFile(const std::wstring& path) {
    const DWORD a = Attributes(path);
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing file would
    // count as read-only.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0;
}

bool CanOpenExclusive(const std::wstring& path) {
    return CanOpenWithoutSharing(path, GENERIC_READ);
}

bool CanOpenExclusiveReadWrite(const std::wstring& path) {
    return CanOpenWithoutSharing(path, GENERIC_READ | GENERIC_WRITE);
}

bool SameFileContent(const std::wstring& first, const std::wstring& second) {
    if (!FileExists(first) || !FileExists(second))
        return false;
    const std::wstring a = FileMD5HexW(first, true);
    // The all-zero text stands for a file that could not be read: a failure
    // is never "the same content".
    if (a == AllZeroDigest())
        return false;
    // The second file is hashed only after the first could be read, which saves a full read when
    // the answer is already false.
    const std::wstring b = FileMD5HexW(second, true);
    return b != AllZeroDigest() && a == b;
}

int64_t QueryFileSize(const wchar_t* path) {
    if (!path)
        return -1;
    std::wstring full;
    GetFullPath(path, full);
    if (full.empty() || !FileExists(full))
        return -1;
    // Without write sharing, the open fails while another handle can write to the file, and the
    // result is -1. An empty file gives 0, so callers can tell the two apart.
    handles::UniqueHandle file = OpenForSharedReading(full, FILE_SHARE_READ);
    LARGE_INTEGER size;
    if (!file || !::GetFileSizeEx(file.get(), &size))
        return -1;
    return size.QuadPart;
}

bool ReadFileUtf16(std::wstring path, std::wstring& text) {
    text.clear();
    handles::UniqueHandle file = OpenForSharedReading(path, FILE_SHARE_READ);
    if (!file)
        return false;
    DWORD high = 0;
    const DWORD low = ::GetFileSize(file.get(), &high);
    // INVALID_FILE_SIZE is also a valid low half of a large size, so only the last error tells a
    // failure from such a file.
    if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR)
        return false;
    // A high half of 1 and a low half of 5 give 4294967301.
    const uint64_t size = (static_cast<uint64_t>(high) << 32) | low;

    uint64_t total = 0;
    while (total < size) {
        // 518 bytes a piece; the two zero bytes behind it end the wide text.
        char piece[520] = {};
        DWORD got = 0;
        // A read of 0 bytes before the measured size is reached means the file became shorter.
        // Treating it as a failure also keeps the loop from running forever.
        if (!::ReadFile(file.get(), piece, 518, &got, nullptr) || got == 0) {
            text.clear();
            return false;
        }
        text += reinterpret_cast<const wchar_t*>(piece);
        total += got;
    }
    return true;
}

bool ReadTextFileToBuffer(std::wstring path, void* buffer, size_t bufferBytes) {
    std::wstring text;
    uint64_t fileBytes = 0;
    if (!buffer || !ReadChineseText(path, text, &fileBytes))
        return false;
    // A file of exactly bufferBytes is refused too: 10 bytes do not pass for a buffer of 10.
    if (fileBytes >= bufferBytes)
        return false;
    const size_t textBytes = text.size() * sizeof(wchar_t);
    // ASCII text doubles in size when widened. A file of 6 ASCII bytes passes the test above for a
    // buffer of 10, but its text needs 12 bytes and is refused here, before anything is copied.
    if (textBytes > bufferBytes)
        return false;
    std::copy_n(reinterpret_cast<const char*>(text.data()), textBytes, static_cast<char*>(buffer));
    return true;
}

bool ReadTextFile(std::wstring path, std::wstring& text) {
    return ReadChineseText(path, text, nullptr);
}

bool WriteFileData(std::wstring path, const void* data, size_t size) {
    if (path.empty() || !data || size == 0)
        return false;
    // CREATE_ALWAYS empties an existing file at once, so the arguments are checked first. A write
    // that fails later leaves the file with only the part written so far.
    handles::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    const char* next = static_cast<const char*>(data);
    size_t left = size;
    while (left > 0) {
        // WriteFile takes a 32-bit count, so larger data goes out in pieces of at most 1 GiB; 2.5
        // GiB takes at least three writes.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 1u << 30));
        DWORD written = 0;
        // A write that reports success but 0 bytes would never reduce left, so it ends the loop as
        // a failure.
        if (!::WriteFile(file.get(), next, chunk, &written, nullptr) || written == 0)
            return false;
        next += written;
        left -= written;
    }
    return true;
}

bool ShellCopy(std::wstring source, std::wstring destination, int renameOnCollision) {
    return ShellOperation(FO_COPY, source, &destination, TransferFlags(renameOnCollision)) == 0;
}

bool ShellMove(std::wstring source, std::wstring destination, int renameOnCollision) {
    return ShellOperation(FO_MOVE, source, &destination, TransferFlags(renameOnCollision)) == 0;
}

bool DeletePathShell(std::wstring path) {
    return ShellOperation(FO_DELETE, path, nullptr, kNoUi) == 0;
}

bool DeleteDirectoryContents(std::wstring folderOrPattern, bool removeSubfolders) {
    std::wstring base;
    std::wstring pattern;
    if (folderOrPattern.find(L"*.") == std::wstring::npos &&
        folderOrPattern.find(L".*") == std::wstring::npos) {
        // The base is put directly before each found name, so it needs its trailing separator.
        if (folderOrPattern.empty() || !IsSeparator(folderOrPattern.back()))
            folderOrPattern += L'\\';
        base = folderOrPattern;
        pattern = folderOrPattern + L"*.*";
    } else {
        base = GetParentDirectory(folderOrPattern);
        pattern = folderOrPattern;
    }

    WIN32_FIND_DATAW data;
    handles::UniqueFindHandle find(::FindFirstFileW(pattern.c_str(), &data));
    // A search that finds nothing to start with leaves nothing to delete, which counts as done.
    if (!find)
        return true;
    do {
        if (IsDotEntry(data.cFileName))
            continue;
        const std::wstring full = base + data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // The descent happens whatever removeSubfolders says; the flag decides only whether
            // the emptied folders go too. The recursive call gets a plain folder path, so a folder
            // that matched *.log loses all its files, not just those matching the pattern.
            // Emptying comes first because RemoveDirectoryW takes only empty folders.
            DeleteDirectoryContents(full, removeSubfolders);
            if (removeSubfolders)
                ::RemoveDirectoryW(full.c_str());
        } else {
            DeletePathShell(full);
        }
    } while (::FindNextFileW(find.get(), &data));
    return true;
}

bool DeleteDirectory(const std::wstring& folder, bool removeSubfolders) {
    DeleteDirectoryContents(folder, removeSubfolders);
    // The contents call reports no failures, so this removal gives the real answer. It fails if a
    // file could not be deleted, or if removeSubfolders is false and a subfolder remains.
    return ::RemoveDirectoryW(folder.c_str()) != FALSE;
}

int CreateDirectoryShell(const std::wstring& path) {
    if (FileExists(path))
        return 0;
    const int rc = ::SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    // Another process can create the folder between the test above and this call, so the codes for
    // an existing folder count as success.
    return (rc == ERROR_SUCCESS || rc == ERROR_FILE_EXISTS || rc == ERROR_ALREADY_EXISTS) ? 0 : -1;
}

int CreateParentDirectory(const std::wstring& path) {
    if (FileExists(path))
        return 0;
    std::wstring drive, dir, name, ext, last, driveDir;
    if (!SplitPath(path, drive, dir, name, ext, last, driveDir))
        return -1;
    // Only driveDir is used; the other variables are there to receive SplitPath's remaining
    // results.
    return CreateDirectoryShell(driveDir) == 0 ? 0 : -1;
}

int CreateDirectories(const wchar_t* path) {
    if (!path)
        return 22;
    if (IsDirectory(path))
        return 0;
    std::wstring copy = path;
    // Without trailing separators, the loop handles the parents only and the last folder is left
    // to the final call.
    while (!copy.empty() && IsSeparator(copy.back()))
        copy.pop_back();
    for (size_t i = 0; i < copy.size(); ++i) {
        if (!IsSeparator(copy[i]))
            continue;
        const std::wstring prefix = copy.substr(0, i);
        // For C:\a\b the prefixes are C: and then C:\a. The existence test comes first because a
        // drive or an existing folder cannot be created again.
        if (::_waccess(prefix.c_str(), 0) != 0 && ::_wmkdir(prefix.c_str()) != 0)
            return -1;
    }
    const int rc = ::_wmkdir(copy.c_str());
    // The final call also fails when the folder appeared in the meantime, so the folder itself is
    // checked before reporting an error.
    if (rc != 0 && IsDirectory(copy))
        return 0;
    return rc == 0 ? 0 : -1;
}

int CreateDirectoriesA(const char* path) {
    if (!path)
        return 22;
    return CreateDirectories(Acsi2WideByte(std::string(path)).c_str());
}

bool GetDiskSpace(const std::wstring& path, uint64_t& freeBytes, uint64_t& totalBytes, std::wstring& error) {
    freeBytes = 0;
    totalBytes = 0;
    error.clear();
    // The long-path prefix would otherwise supply the first three characters, which are taken as
    // the root below: \\?\D:\data becomes D:\data and gives D:\.
    std::wstring copy = ReplaceFirst(path, L"\\\\?\\", L"");
    // A bare D: gets its backslash so that it reaches the three characters a root needs.
    if (copy.size() == 2 && copy[1] == L':')
        copy += L'\\';
    ToBackslashes(copy);
    if (copy.size() < 3) {
        error = FormatString(L"Err:%s,路径非法,%s", L"GetDiskSpace", copy.c_str()).substr(0, kMaxErrorText);
        return false;
    }
    const std::wstring root = copy.substr(0, 3);
    ULARGE_INTEGER available, total;
    if (!::GetDiskFreeSpaceExW(root.c_str(), &available, &total, nullptr)) {
        // The code is fetched before any other call can overwrite the thread's last error.
        const DWORD code = ::GetLastError();
        error = FormatString(L"Err:%s,无法获取磁盘容量,%s,%d", L"GetDiskSpace", root.c_str(),
                             static_cast<int>(code))
                    .substr(0, kMaxErrorText);
        return false;
    }
    // The available figure respects disk quotas, so it can be smaller than the free space of the
    // volume.
    freeBytes = available.QuadPart;
    totalBytes = total.QuadPart;
    return true;
}

bool CheckDiskFreeSpace(const std::wstring& path, uint64_t neededBytes, uint64_t reserveBytes) {
    uint64_t freeBytes = 0, totalBytes = 0;
    std::wstring error;
    return GetDiskSpace(path, freeBytes, totalBytes, error) && freeBytes >= neededBytes + reserveBytes;
}

bool GetDiskFreeRatio(const std::wstring& path, float& ratio, std::wstring& error) {
    uint64_t freeBytes = 0, totalBytes = 0;
    if (!GetDiskSpace(path, freeBytes, totalBytes, error))
        return false;
    // The division is done in double because integers would give 0 for any disk that is partly
    // used: 25 of 100 units gives 0.25. When the query fails, ratio keeps its old value.
    ratio = static_cast<float>(static_cast<double>(freeBytes) / static_cast<double>(totalBytes));
    return true;
}

std::wstring FindDriveWithMostFreeSpace(bool testWritable, UINT skipDriveType) {
    // With no buffer, the call returns the number of characters it needs.
    const DWORD needed = ::GetLogicalDriveStringsW(0, nullptr);
    if (needed == 0)
        return {};
    std::vector<wchar_t> roots(needed + 1, L'\0');
    if (::GetLogicalDriveStringsW(needed, roots.data()) == 0)
        return {};

    std::wstring best;
    uint64_t bestMiB = 0;
    for (const wchar_t* root = roots.data(); *root; root += wcslen(root) + 1) {
        if (::GetDriveTypeW(root) == skipDriveType)
            continue;
        ULARGE_INTEGER available;
        if (!::GetDiskFreeSpaceExW(root, &available, nullptr, nullptr))
            continue;
        const uint64_t mib = available.QuadPart >> 20;
        // Space is compared in whole MiB, starting from 0, so a drive with less than 1 MiB free is
        // never chosen and the earlier drive wins a tie. Testing this before the probe avoids
        // writing to drives that cannot win.
        if (mib <= bestMiB)
            continue;
        if (testWritable) {
            wchar_t probe[MAX_PATH] = {};
            // A unique number of 0 makes GetTempFileNameW create the file, which is what proves
            // the root writable; the empty file is then deleted.
            if (!::GetTempFileNameW(root, RandomString(8).c_str(), 0, probe))
                continue;
            DeletePathShell(probe);
        }
        best = root;
        bestMiB = mib;
    }
    return best;
}
