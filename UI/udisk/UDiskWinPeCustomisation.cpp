/*
 * Puts one line in front of a boot script through a handle the caller has already opened. The old
 * contents are read into memory in full, the prefix is joined to them there, and the result is
 * written over the same file from offset zero. Reading and writing share the handle's file
 * pointer, so each pass rewinds first. The handle stays open for the caller.
 */
#include "UI/udisk/UDiskWinPeCustomisation.h"

#include <algorithm>
#include <vector>

#include "log/QMLog.h"

namespace udisk_pe {

namespace {

bool ToStart(HANDLE file) {
    LARGE_INTEGER start{};
    if (::SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        return true;
    QMLOG_ERROR(L"启动脚本无法定位：{}", ::GetLastError());
    return false;
}

// The whole file from its start, as raw bytes.
bool ReadAllBytes(HANDLE file, std::string& bytes) {
    if (!ToStart(file))
        return false;
    std::vector<char> block(8192);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file, block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) {
            QMLOG_ERROR(L"启动脚本读取失败：{}", ::GetLastError());
            return false;
        }
        // A successful read of zero bytes is the end of the file, so an empty file gives true with
        // no bytes.
        if (got == 0)
            return true;
        bytes.append(block.data(), got);
    }
}

bool WriteAllBytes(HANDLE file, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        // Each write is capped at 1 MiB, so its size fits a DWORD: 2,500,000 bytes go out as
        // 1,048,576, 1,048,576 and 402,848.
        const DWORD size = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        if (!::WriteFile(file, bytes.data() + done, size, &written, nullptr) || written == 0) {
            QMLOG_ERROR(L"启动脚本写入失败：{}", ::GetLastError());
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

std::wstring ProductLine() {
    return L"SET QmProductName=Velmora一键重装\r\n";
}

bool RewriteBootScript(HANDLE file) {
    std::string old;
    if (!ReadAllBytes(file, old))
        return false;
    const std::wstring line = ProductLine();
    // wchar_t is UTF-16LE here, so the line's bytes are already the file's.
    std::string bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(line.data()), line.size() * sizeof(wchar_t));
    bytes += old;
    if (!ToStart(file) || !WriteAllBytes(file, bytes))
        return false;
    // The file ends where the writing ended.
    if (!::SetEndOfFile(file)) {
        QMLOG_ERROR(L"启动脚本截断失败：{}", ::GetLastError());
        return false;
    }
    return true;
}

}  // namespace udisk_pe
