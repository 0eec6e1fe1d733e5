#include "Utility/Folders.h"
#include "Share/CodePage.h"
#include "log/ExeDirectory.h"

#include <cctype>
#include <cwctype>
#include <mutex>
#include <vector>

#include "Utility/FileOperations.h"
#include <shlobj.h>

namespace Utility {
namespace {

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

std::wstring ReadModuleDir() {
    return GetExeDirectory().wstring();
}

}  // namespace

std::wstring GetModuleDir() {
    static std::once_flag once;
    static std::wstring dir;
    std::call_once(once, [] { dir = ReadModuleDir(); });
    return dir;
}

std::wstring GetModuleDirWithSlash() {
    static std::once_flag once;
    static std::wstring dir;
    std::call_once(once, [] {
        dir = ReadModuleDir();
        if (!dir.empty() && dir.back() != L'\\')
            dir += L'\\';
    });
    return dir;
}

wchar_t GetWindowsDriveLetterW() {
    wchar_t buf[MAX_PATH] = {};
    ::GetWindowsDirectoryW(buf, MAX_PATH);
    return buf[0];
}

char GetWindowsDriveLetter() {
    return static_cast<char>(GetWindowsDriveLetterW());
}

char GetWindowsDriveLetterA() {
    char buf[MAX_PATH] = {};
    ::GetWindowsDirectoryA(buf, MAX_PATH);
    return buf[0];
}

std::wstring GetWindowsDriveRoot() {
    return std::wstring(1, GetWindowsDriveLetterW()) + L":\\";
}

std::wstring GetSystemDriveRoot() {
    wchar_t buf[MAX_PATH] = {};
    ::GetSystemDirectoryW(buf, MAX_PATH);
    const std::wstring system = buf;
    const size_t slash = system.find(L'\\');
    if (slash == std::wstring::npos)
        return {};
    return system.substr(0, slash + 1);
}

std::wstring GetProductTempDir() {
    wchar_t buf[MAX_PATH] = {};
    const DWORD n = ::GetTempPathW(MAX_PATH, buf);
    std::wstring base =
        (n >= 1 && n <= MAX_PATH) ? std::wstring(buf, n) : GetKnownFolderPath(FOLDERID_ProgramData);
    const std::wstring folder = AppendPathPart(base, L"QMVelmoraReNew");
    if (!DirectoryExistsNoRedirect(folder))
        ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    return folder;
}

std::wstring GetKnownFolderPath(REFKNOWNFOLDERID id, HANDLE token) {
    PWSTR path = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(id, 0, token, &path);
    std::wstring result = SUCCEEDED(hr) && path ? path : L"";
    ::CoTaskMemFree(path);
    return result;
}

std::wstring GetFolderPathCsidl(int csidl) {
    wchar_t buf[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf)))
        return {};
    std::wstring path = buf;
    if (!path.empty() && path.back() != L'\\')
        path += L'\\';
    return path;
}

std::optional<uint64_t> GetDiskFreeBytes(const std::wstring& path) {
    if (path.size() <= 2)
        return std::nullopt;
    const std::wstring root = path.substr(0, 3);
    ULARGE_INTEGER available, total, totalFree;
    if (!::GetDiskFreeSpaceExW(root.c_str(), &available, &total, &totalFree))
        return std::nullopt;
    return totalFree.QuadPart;
}

std::wstring TrimTrailingSlash(std::wstring path) {
    if (!path.empty() && IsSeparator(path.back()))
        path.pop_back();
    return path;
}

std::wstring AddTrailingSeparator(std::wstring path, wchar_t separator) {
    if (!path.empty() && !IsSeparator(path.back()))
        path += separator;
    return path;
}

std::wstring AppendPathPart(std::wstring folder, const std::wstring& part) {
    if (folder.empty() || folder.back() != L'\\')
        folder += L'\\';
    folder += part;
    if (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

std::wstring TrimChars(std::wstring text, std::wstring set) {
    if (text.empty() || set.empty())
        return text;
    const size_t first = text.find_first_not_of(set);
    if (first == std::wstring::npos)
        return {};
    const size_t last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

std::string TrimChars(std::string text, std::string set) {
    return WideByte2Acsi(TrimChars(Acsi2WideByte(text), Acsi2WideByte(set)));
}

std::wstring TrimW(std::wstring text) {
    for (const wchar_t* set : {L" ", L"\t", L"\r", L"\n"})
        text = TrimChars(text, set);
    return text;
}

std::string TrimA(std::string text) {
    return WideByte2Acsi(TrimW(Acsi2WideByte(text)));
}

std::wstring ToLowerW(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

std::string ToLowerA(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool Acsi2WideByte(const std::string& in, std::wstring& out, std::wstring* error) {
    return codepage_detail::MultiByteToWideEx(L"Utility::Acsi2WideByte", CP_ACP, in, out, error);
}

std::wstring Acsi2WideByte(const std::string& in) {
    std::wstring out;
    return Acsi2WideByte(in, out) ? out : std::wstring();
}

bool WideByte2Acsi(const std::wstring& in, std::string& out, std::wstring* error) {
    return codepage_detail::WideToMultiByteEx(L"Utility::WideByte2Acsi", CP_OEMCP, in, out, error);
}

std::string WideByte2Acsi(const std::wstring& in) {
    std::string out;
    return WideByte2Acsi(in, out) ? out : std::string();
}

}  // namespace Utility
