/*
 * Carries a SystemImageRecord to and from a file as the Base64 text of its JSON, and looks for a
 * Windows volume or a work folder. On the way out WriteIdentifierFile opens the path and hands the
 * handle to WriteIdentifierTo; on the way in ReadIdentifierFileAt reverses the steps. No state is
 * kept between calls.
 */
#include "BLL/BLLUtil.h"

#include "Share/FileUtils.h"
#include "Share/Handles.h"
#include "Share/WinApi.h"
#include "Utility/DigestsAndEncodings.h"

namespace BLLUtil {

bool WriteIdentifierTo(HANDLE file, const SystemImageRecord& record) {
    const std::string text = Utility::Base64EncodeA(record.ToJson());
    LARGE_INTEGER start{};
    DWORD written = 0;
    // The && chain fixes the order: rewind, write, cut, flush. SetEndOfFile acts at the position
    // the write left, so a longer earlier text loses its tail. Empty text returns before the file
    // is touched.
    return !text.empty() && ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) &&
           ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size() && ::SetEndOfFile(file) && ::FlushFileBuffers(file);
}

bool WriteIdentifierFile(std::wstring path, const SystemImageRecord& record) {
    if (!path.empty() && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool wrote = WriteIdentifierTo(file, record);
    // The handle was opened without sharing, so it has to be closed before DeleteFileW can remove
    // the path.
    const bool closed = ::CloseHandle(file) != FALSE;
    if (wrote && closed)
        return true;
    // A short identifier would send the WinPE side off with a broken record:
    // leave none at all, so that the flow's check of the file fails.
    const DWORD error = wrote ? ::GetLastError() : ERROR_WRITE_FAULT;
    ::DeleteFileW(path.c_str());
    ::SetLastError(error);
    return false;
}

bool ReadIdentifierFileAt(const std::wstring& path, SystemImageRecord& record) {
    handles::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    std::string content;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(file.get(), buffer, sizeof(buffer), &got, nullptr) && got > 0)
        content.append(buffer, got);
    file.reset();
    const std::string json = Utility::Base64DecodeA(content);
    if (json.empty())
        return false;
    return record.FromJson(json);
}

bool ReadIdentifierFile(SystemImageRecord& record) {
    return ReadIdentifierFileAt(L"X:\\Windows\\System32\\identifier", record);
}

bool IsWindowsVolume(const std::wstring& root) {
    if (root.empty())
        return false;
    // Only the first character of root counts: "D:\Data" is checked as "D:\Windows".
    const std::wstring windows = std::wstring(1, root[0]) + L":\\Windows";
    return ::FileExists(windows) && ::FileExists(windows + L"\\System32");
}

std::wstring FindWorkFolderByGuid(const std::vector<disk::CFixedDriveInfo>& drives,
                                  const std::wstring& folder, const std::wstring& marker) {
    for (const disk::CFixedDriveInfo& drive : drives) {
        // Going through unsigned char keeps a value above 0x7F from being sign-extended into
        // another wide character.
        std::wstring base(1, static_cast<wchar_t>(static_cast<unsigned char>(drive.letter)));
        base += L":\\";
        base += folder;
        if (!::IsDirectory(base + L"\\guid") || !::FileExists(base + L"\\guid\\" + marker))
            continue;
        // The result ends in a separator whether or not folder did: "work" found on D gives
        // "D:\work\".
        if (base.back() != L'\\' && base.back() != L'/')
            base += L'\\';
        return base;
    }
    return std::wstring();
}

}  // namespace BLLUtil
