/*
 * Takes paths apart, rebuilds them and finds the folders of the program and of Windows. Most
 * folder results pass through NormalizeDirPath, so callers can append a name directly. SplitPath,
 * GetParentDirectory and GetExtension look at the disk, so the same text can give another result
 * once a folder of that name exists. The Windows look-ups use fixed buffers and treat a result
 * that does not fit as a failure.
 */
#include "Share/PathUtils.h"
#include "Share/CodePage.h"
#include "log/ExeDirectory.h"

#include <cwctype>
#include <mutex>
#include <stdexcept>
#include <stdlib.h>
#include <vector>

#include <boost/filesystem.hpp>

#include "Share/Handles.h"
#include "Share/StringUtil.h"
#include "Share/WinApi.h"
#include <shlobj.h>
#include <shlwapi.h>

namespace {

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool IsExistingDirectory(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // The failure value has all bits set, so testing the directory bit alone would take a missing
    // path for a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The unknown-mode error is reported like every other caught exception, as a
// narrow text in the ANSI code page.
std::string AnsiText(const std::wstring& text) {
    return WideToAnsi(text);
}

}  // namespace

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && IsSeparator(folder.back()))
        return folder + name;
    return folder + L"\\" + name;
}

void ToBackslashes(std::wstring& path) {
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
}

std::wstring ToForwardSlashes(const std::wstring& path) {
    std::wstring out = path;
    // For example, \\srv\a\b becomes \\srv/a/b.
    const size_t from = out.compare(0, 2, L"\\\\") == 0 ? 2 : 0;
    for (size_t i = from; i < out.size(); ++i)
        if (out[i] == L'\\')
            out[i] = L'/';
    return out;
}

void AppendSlashIfMissing(std::wstring& path) {
    if (!path.empty() && !IsSeparator(path.back()))
        path += L'/';
}

void NormalizeDirPath(std::wstring& path) {
    // This may append "/", so the conversion to backslashes has to come second.
    AppendSlashIfMissing(path);
    ToBackslashes(path);
}

std::wstring RemoveTrailingSeparator(std::wstring& path) {
    // Only one separator goes, and a drive root loses its own: "C:\" becomes "C:".
    if (!path.empty() && IsSeparator(path.back()))
        path.pop_back();
    return path;
}

std::wstring& NormalizePathKey(std::wstring& path) {
    ToBackslashes(path);
    // Lower-casing goes character by character and follows the C locale in force. "C:/Temp/" ends
    // up as "c:\temp".
    for (wchar_t& c : path)
        c = static_cast<wchar_t>(std::towlower(c));
    RemoveTrailingSeparator(path);
    return path;
}

std::wstring NormalizePathKey(const std::wstring& path) {
    std::wstring copy = path;
    NormalizePathKey(copy);
    return copy;
}

bool SplitPath(const std::wstring& path, std::wstring& drive, std::wstring& dir, std::wstring& fileName,
               std::wstring& extension, std::wstring& lastDirName, std::wstring& driveAndDir) {
    // All outputs are emptied first, so a failed split leaves no old values. For the same reason
    // path must not be one of the output strings.
    drive.clear();
    dir.clear();
    fileName.clear();
    extension.clear();
    lastDirName.clear();
    driveAndDir.clear();

    std::wstring full;
    GetFullPathBackslashed(path.c_str(), full);
    // The trailing backslash makes the split treat the last name as a folder: C:\Windows would
    // otherwise give the file name "Windows".
    if (IsExistingDirectory(full))
        NormalizeDirPath(full);

    wchar_t driveBuf[3] = {}, dirBuf[256] = {}, nameBuf[256] = {}, extBuf[256] = {};
    if (_wsplitpath_s(full.c_str(), driveBuf, 3, dirBuf, 256, nameBuf, 256, extBuf, 256) != 0)
        return false;

    drive = driveBuf;
    // "C:" becomes "C:\". A network path has no drive letter, and its empty drive stays empty.
    NormalizeDirPath(drive);
    dir = dirBuf;
    NormalizeDirPath(dir);
    fileName = nameBuf;
    extension = extBuf;

    if (!dir.empty()) {
        // Tells C:\x from \\srv\share. Only a drive path loses the leading backslash of its folder
        // part, since drive already ends in one; a network path needs both of its own.
        const bool drivePath = full.size() < 2 || (full[0] != L'\\' && full[1] != L'\\');
        // For a drive root the folder part is just "\". Nothing else is found, so the whole text
        // is erased and driveAndDir is "C:\".
        if (drivePath)
            dir.erase(0, dir.find_first_not_of(L'\\'));
        std::vector<std::wstring> pieces;
        SplitString(dir, L"\\", pieces, true);
        for (const std::wstring& piece : pieces)
            if (!piece.empty())
                lastDirName = piece;
    }
    driveAndDir = drive + dir;
    return true;
}

std::wstring GetParentDirectory(const std::wstring& path) {
    std::wstring copy = path;
    ToBackslashes(copy);
    if (IsExistingDirectory(copy) || copy.size() <= 3)
        return copy;

    std::vector<wchar_t> buf(copy.begin(), copy.end());
    // The shell function edits the text in place and expects room for MAX_PATH characters; the
    // extra one keeps a longer path terminated.
    buf.resize(std::max<size_t>(buf.size() + 1, MAX_PATH), L'\0');
    if (!::PathRemoveFileSpecW(buf.data()))
        return {};
    // The text is read up to the first null, so the padding stays out. C:\a\b.txt leaves C:\a,
    // which then becomes C:\a\.
    std::wstring parent = buf.data();
    NormalizeDirPath(parent);
    return parent;
}

std::wstring GetFileNameFromPath(const std::wstring& path, bool stripExtension) {
    std::vector<wchar_t> buf(path.begin(), path.end());
    buf.resize(std::max<size_t>(buf.size() + 1, MAX_PATH), L'\0');
    ::PathStripPathW(buf.data());
    // The folders are already gone here, so only the file name's own extension can be removed.
    if (stripExtension)
        ::PathRemoveExtensionW(buf.data());
    return buf.data();
}

std::wstring GetExtension(const std::wstring& path) {
    // A folder named "v1.2" would otherwise yield ".2".
    if (path.empty() || IsExistingDirectory(path))
        return {};
    return ::PathFindExtensionW(path.c_str());
}

std::wstring ReplaceExtension(const std::wstring& path, const std::wstring& newExtension) {
    std::wstring drive, dir, name, ext, last, driveDir;
    if (!SplitPath(path, drive, dir, name, ext, last, driveDir))
        return {};
    // newExtension is appended as it is and must bring its own dot. For an existing folder the
    // name is empty, so the extension follows the folder's backslash.
    return driveDir + name + newExtension;
}

bool PathAppendName(std::wstring path, const std::wstring& text, int mode, std::wstring& result) {
    result.clear();
    // A trailing separator would hide the last name from stem(). The path is a copy, so the
    // caller's text is not trimmed.
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    while (!path.empty() && path.back() == L'/')
        path.pop_back();
    try {
        const boost::filesystem::path absolute = boost::filesystem::absolute(boost::filesystem::path(path));
        const std::wstring stem = absolute.stem().wstring();
        std::wstring newStem;
        switch (mode) {
            case 0:
                newStem = text + stem;
                break;
            case 1:
                newStem = stem + text;
                break;
            case 2:
                newStem = text + stem + text;
                break;
            default:
                // Caught just below, so an unknown mode is reported in the same way as a file
                // system error.
                throw std::runtime_error(AnsiText(L"未知路径操作类型:" + std::to_wstring(mode)));
        }
        boost::filesystem::path renamed = absolute.parent_path() / newStem;
        // += appends plain text, while / would start a new component. C:\d\a.txt with "_x" and
        // mode 1 gives C:/d/a_x.txt.
        renamed += absolute.extension();
        result = renamed.generic_wstring();
        return true;
    } catch (const std::exception& e) {
        result = L"PathAppendName->" + ExceptionTextW(e);
        return false;
    }
}

bool GetFullPath(const wchar_t* path, std::wstring& fullPath) {
    if (!path)
        return false;
    wchar_t buf[MAX_PATH] = {};
    // Works on the text and the current folder alone, so the file need not exist. When the buffer
    // is too small, the return value is the size needed, hence the upper check on n.
    const DWORD n = ::GetFullPathNameW(path, MAX_PATH, buf, nullptr);
    fullPath = (n > 0 && n < MAX_PATH) ? std::wstring(buf, n) : std::wstring();
    return true;
}

bool GetFullPathBackslashed(const wchar_t* path, std::wstring& fullPath) {
    if (!GetFullPath(path, fullPath))
        return false;
    ToBackslashes(fullPath);
    return true;
}

bool GetExePath(std::wstring& exePath) {
    std::wstring path = GetExeFilePath();
    if (path.empty())
        return false;
    exePath = std::move(path);
    return true;
}

std::wstring GetModuleFilePath() {
    // An empty cached value means not found yet. GetExePath leaves it empty on failure, so the
    // next call tries again; the lock also covers the copy that is returned.
    static std::mutex lock;
    static std::wstring cached;
    std::lock_guard<std::mutex> guard(lock);
    if (cached.empty())
        GetExePath(cached);
    return cached;
}

bool GetAppDirectory(std::wstring& appDir) {
    std::wstring exe;
    if (!GetExePath(exe))
        return false;
    const size_t slash = exe.rfind(L'\\');
    if (slash == std::wstring::npos)
        return false;
    // The cut drops the backslash and NormalizeDirPath puts it back: C:\app\x.exe gives C:\app\.
    appDir = exe.substr(0, slash);
    NormalizeDirPath(appDir);
    return true;
}

std::wstring GetAppDirectory() {
    std::wstring dir;
    GetAppDirectory(dir);
    return dir;
}

bool GetSystemDir(std::wstring& systemDir) {
    wchar_t buf[MAX_PATH] = {};
    const UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return false;
    systemDir.assign(buf, n);
    NormalizeDirPath(systemDir);
    return true;
}

std::wstring SystemFilePath(const std::wstring& name, SystemFolder which) {
    std::wstring folder;
    if (which == SystemFolder::kNative) {
        // On failure the result is empty and not the bare name, which Windows would look up along
        // its search path.
        if (!GetSystemDir(folder))
            return {};
    } else {
        wchar_t buf[MAX_PATH] = {};
        // This fails on 32-bit Windows, which has no such folder, and the result is then empty.
        const UINT n = ::GetSystemWow64DirectoryW(buf, MAX_PATH);
        if (n == 0 || n >= MAX_PATH)
            return {};
        folder.assign(buf, n);
        NormalizeDirPath(folder);
    }
    return folder + name;
}

bool GetCurrentDir(std::wstring& currentDir) {
    constexpr DWORD kSize = 2048;
    std::vector<wchar_t> buf(kSize, L'\0');
    const DWORD n = ::GetCurrentDirectoryW(kSize, buf.data());
    if (n == 0 || n >= kSize)
        return false;
    currentDir.assign(buf.data(), n);
    NormalizeDirPath(currentDir);
    return true;
}

std::wstring GetTempDir() {
    wchar_t shortForm[MAX_PATH] = {};
    const DWORD n = ::GetTempPathW(MAX_PATH, shortForm);
    if (n == 0 || n >= MAX_PATH)
        return {};
    wchar_t longForm[MAX_PATH] = {};
    // GetTempPathW may answer with short 8.3 names. The conversion needs the folder to exist, so a
    // missing one gives an empty result.
    const DWORD m = ::GetLongPathNameW(shortForm, longForm, MAX_PATH);
    if (m == 0 || m >= MAX_PATH)
        return {};
    std::wstring dir(longForm, m);
    ToBackslashes(dir);
    return dir;
}

std::wstring GetLocalAppDataDir() {
    PIDLIST_ABSOLUTE idList = nullptr;
    if (FAILED(::SHGetSpecialFolderLocation(nullptr, CSIDL_LOCAL_APPDATA, &idList)) || !idList)
        return {};
    wchar_t buf[MAX_PATH] = {};
    // The shell allocated the ID list, so it is freed before the result is checked, which covers
    // both outcomes.
    const BOOL found = ::SHGetPathFromIDListW(idList, buf);
    ::CoTaskMemFree(idList);
    if (!found)
        return {};
    std::wstring dir = buf;
    NormalizeDirPath(dir);
    return dir;
}
