/*
 * Locates the boot data file beside the running program and opens it for reading, turning an empty
 * path into a failed open.
 */
#include "disk/BootDataFile.h"

#include "log/ExeDirectory.h"

namespace disk {

std::wstring BootDataFilePath() {
    const std::filesystem::path folder = GetExeDirectory();
    if (folder.empty())
        return std::wstring();
    return (folder / L"qmmbr.dat").wstring();
}

HANDLE OpenBootDataFile() {
    std::wstring path = BootDataFilePath();
    if (path.empty()) {
        // Keeps an existing error code; otherwise callers would see failure with code 0.
        if (::GetLastError() == 0)
            ::SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace disk
