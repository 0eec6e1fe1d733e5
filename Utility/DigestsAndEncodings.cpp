/*
 * Converts to and from Base64, extracts zip archives and makes GUID texts. Each Base64 function
 * calls CryptoAPI twice, first for the size and then for the data. Extraction first adds up the
 * declared sizes as the total for progress, then walks the entries, checks where a name leads, and
 * creates the folder or writes the file. UnzipFile and ExtractCurrentEntry share one running byte
 * count by reference.
 */
#include "Utility/DigestsAndEncodings.h"

#include <minizip/unzip.h>

#include <cwctype>
#include <memory>
#include <system_error>
#include <vector>

#include "Share/CodePage.h"
#include "Share/Handles.h"
#include "Share/WinApi.h"
#include <objbase.h>
#include <wincrypt.h>

namespace Utility {
namespace {

constexpr DWORD kBase64NoLineBreaks = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
// Room minizip gets for an entry name.
constexpr uLong kNameRoom = 256;
// Entry names flagged as UTF-8 (general purpose bit 11); others are in the
// ANSI code page.
constexpr uLong kZipFlagUtf8Name = 0x800;

// Lets a unique_ptr own the archive handle, so every early return closes it. An entry opened
// inside the archive is closed separately, by ExtractCurrentEntry.
struct UnzCloser {
    void operator()(unzFile f) const { unzClose(f); }
};
using UniqueUnz = std::unique_ptr<void, UnzCloser>;

std::wstring FullPathOf(const std::wstring& path) {
    const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return {};
    std::wstring full(n, L'\0');
    const DWORD m = ::GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    // The sizing call counts the terminating zero and this one does not, so success means m < n:
    // for C:\a, n is 5 and m is 4. A result of n or more means the path no longer fits, for
    // example after a change of the current directory.
    if (m == 0 || m >= n)
        return {};
    full.resize(m);
    return full;
}

// An archive entry may only write below the destination folder: names with a
// ".." component, rooted names and drive names are refused, and the resolved
// target must still lie inside the destination.
bool StaysInside(const std::wstring& destination, const std::wstring& name, const std::wstring& target) {
    if (name.empty() || name[0] == L'\\' || name[0] == L'/')
        return false;
    if (name.size() >= 2 && name[1] == L':')
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of(L"\\/", start);
        if (end == std::wstring::npos)
            end = name.size();
        // Whole components are compared, split at either slash: "a/../b" yields "a", ".." and "b"
        // and is refused, while "a..b" is a single component and passes this test.
        if (name.compare(start, end - start, L"..") == 0)
            return false;
        start = end + 1;
    }
    std::wstring root = FullPathOf(destination);
    const std::wstring full = FullPathOf(target);
    if (root.empty() || full.empty())
        return false;
    // Without the closing backslash, C:\out would also match C:\output\x as a prefix.
    if (root.back() != L'\\')
        root += L'\\';
    return full.size() > root.size() &&
           ::CompareStringOrdinal(full.c_str(), static_cast<int>(root.size()), root.c_str(),
                                  static_cast<int>(root.size()), TRUE) == CSTR_EQUAL;
}

bool SumUncompressedSizes(const std::string& archive, uint64_t& total) {
    // A handle of its own keeps this walk from moving the current entry of the handle UnzipFile
    // extracts from.
    UniqueUnz zip(unzOpen64(archive.c_str()));
    if (!zip)
        return false;
    total = 0;
    for (int rc = unzGoToFirstFile(zip.get()); rc == UNZ_OK; rc = unzGoToNextFile(zip.get())) {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        total += info.uncompressed_size;
    }
    return true;
}

// Copies the current entry into `target`; false on any read, write or
// checksum failure, when the entry's data ends before its declared size (the
// short file is removed) or when `progress` says stop.
bool ExtractCurrentEntry(unzFile zip, const std::wstring& target, const std::string& name,
                         uint64_t declaredSize, uint64_t& done, uint64_t total,
                         const UnzipProgress& progress) {
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    handles::UniqueHandle out(::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) {
        unzCloseCurrentFile(zip);
        return false;
    }
    std::vector<char> buffer(4096);
    uint64_t entryBytes = 0;
    for (;;) {
        const int got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (got == 0)
            break;
        DWORD written = 0;
        // The test for a negative result comes first, so an error code from minizip is never cast
        // to a length and written.
        if (got < 0 || !::WriteFile(out.get(), buffer.data(), static_cast<DWORD>(got), &written, nullptr) ||
            written != static_cast<DWORD>(got)) {
            unzCloseCurrentFile(zip);
            return false;
        }
        entryBytes += static_cast<uint64_t>(got);
        done += static_cast<uint64_t>(got);
        // Asked after each block of up to 4096 bytes, so a long entry can be stopped midway. The
        // part already written then stays on disk.
        if (progress && !progress(name, done, total)) {
            unzCloseCurrentFile(zip);
            return false;
        }
    }
    // minizip checks the CRC only once the declared size has been read, so
    // an entry that ends early would pass as a short file.
    if (entryBytes != declaredSize) {
        unzCloseCurrentFile(zip);
        // The file was opened with no sharing, so the handle has to be closed before the delete
        // can succeed.
        out.reset();
        ::DeleteFileW(target.c_str());
        return false;
    }
    // Closing the entry checks its CRC: a damaged entry is a failure.
    return unzCloseCurrentFile(zip) == UNZ_OK;
}

}  // namespace

std::string Base64EncodeA(const std::string& bytes) {
    const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
    DWORD size = 0;
    if (!::CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), kBase64NoLineBreaks, nullptr, &size))
        return {};
    std::string text(size, '\0');
    if (!::CryptBinaryToStringA(data, static_cast<DWORD>(bytes.size()), kBase64NoLineBreaks, text.data(),
                                &size))
        return {};
    // The first call reports room for the terminating zero and the second the length without it.
    // Three bytes "abc" give 5, then 4, and the text is cut to "YWJj".
    text.resize(size);
    return text;
}

std::string Base64DecodeA(const std::string& text) {
    DWORD size = 0;
    if (!::CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr,
                                &size, nullptr, nullptr))
        return {};
    std::string bytes(size, '\0');
    if (!::CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                                reinterpret_cast<BYTE*>(bytes.data()), &size, nullptr, nullptr))
        return {};
    // The length comes from CryptoAPI and not from a terminator, so zero bytes within the decoded
    // data are kept.
    bytes.resize(size);
    return bytes;
}

std::wstring Base64EncodeW(const std::wstring& text) {
    const auto* data = reinterpret_cast<const BYTE*>(text.data());
    // The length is in bytes, two for each wchar_t: L"A" is encoded as 41 00 and gives "QQA=".
    const DWORD length = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    DWORD size = 0;
    if (!::CryptBinaryToStringW(data, length, kBase64NoLineBreaks, nullptr, &size))
        return {};
    std::wstring encoded(size, L'\0');
    if (!::CryptBinaryToStringW(data, length, kBase64NoLineBreaks, encoded.data(), &size))
        return {};
    encoded.resize(size);
    return encoded;
}

std::wstring Base64DecodeW(const std::wstring& text) {
    DWORD size = 0;
    if (!::CryptStringToBinaryW(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr,
                                &size, nullptr, nullptr))
        return {};
    std::vector<BYTE> bytes(size);
    if (!::CryptStringToBinaryW(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                                bytes.data(), &size, nullptr, nullptr))
        return {};
    // Two bytes make one character, and the division drops an odd last byte: 5 decoded bytes give
    // 2 characters.
    std::wstring decoded(size / 2, L'\0');
    std::copy_n(bytes.data(), decoded.size() * 2, reinterpret_cast<BYTE*>(decoded.data()));
    return decoded;
}

void EnsureDirectoryExists(const std::filesystem::path& path) {
    std::error_code error;
    const bool exists = std::filesystem::exists(path, error);
    // Creation is tried only when the check clearly answered "absent". Since errors are swallowed,
    // a missing parent folder shows up later, when CreateFileW fails for the file.
    if (!exists && !error)
        std::filesystem::create_directories(path, error);
}

bool UnzipFile(const std::string& archive, const std::string& destination, const UnzipProgress& progress) {
    UniqueUnz zip(unzOpen64(archive.c_str()));
    if (!zip)
        return false;
    unz_global_info64 global;
    if (unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK)
        return false;

    uint64_t total = 0;
    if (!SumUncompressedSizes(archive, total))
        return false;

    const std::wstring destinationW = MultiByteToWide(CP_ACP, destination);
    uint64_t done = 0;
    for (ZPOS64_T index = 0; index < global.number_entry; ++index) {
        // Opening the archive already stands on its first entry, so index 0 takes no step forward.
        if (index > 0 && unzGoToNextFile(zip.get()) != UNZ_OK)
            return false;
        unz_file_info64 info;
        // The extra zeroed byte terminates a name that fills all 256 bytes, a case in which
        // minizip adds no zero itself.
        char nameBuffer[kNameRoom + 1] = {};
        if (unzGetCurrentFileInfo64(zip.get(), &info, nameBuffer, kNameRoom, nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            return false;
        // A name cut to fit the buffer would write a different file.
        if (info.size_filename > kNameRoom)
            return false;
        const std::string name(nameBuffer);
        if (name.empty())
            continue;

        const std::wstring nameW = MultiByteToWide((info.flag & kZipFlagUtf8Name) ? CP_UTF8 : CP_ACP, name);
        const std::wstring target = destinationW + L"\\" + nameW;
        if (!StaysInside(destinationW, nameW, target))
            return false;

        const std::filesystem::path targetPath(target);
        // A trailing slash of either kind marks a folder entry, which has no data to extract.
        if (nameW.back() == L'/' || nameW.back() == L'\\') {
            EnsureDirectoryExists(targetPath);
        } else {
            // An archive may list a file without listing its folder, or before it, so the parent
            // is made here each time.
            EnsureDirectoryExists(targetPath.parent_path());
            if (!ExtractCurrentEntry(zip.get(), target, name, info.uncompressed_size, done, total, progress))
                return false;
        }
        // This further call also covers folders and empty files, for which no block was reported.
        // For other files it repeats the last count.
        if (progress && !progress(name, done, total))
            return false;
    }
    return true;
}

std::wstring NewGuidString() {
    GUID guid;
    if (FAILED(::CoCreateGuid(&guid)))
        return {};
    LPOLESTR text = nullptr;
    if (FAILED(::StringFromCLSID(guid, &text)) || !text)
        return {};
    // Copied first, because the text belongs to the COM task allocator and is freed on the next
    // line.
    std::wstring result = text;
    ::CoTaskMemFree(text);
    return result;
}

std::wstring NewGuidStringFormatted(const wchar_t* format) {
    GUID guid;
    if (FAILED(::CoCreateGuid(&guid)))
        return {};
    // Data4[0] is the high byte: 0x12 and 0x34 give 0x1234.
    const unsigned clockSeq = (static_cast<unsigned>(guid.Data4[0]) << 8) | guid.Data4[1];
    // Going down from index 7 leaves Data4[7] in the highest byte: 01 02 03 04 05 06 in
    // Data4[2..7] becomes 0x060504030201.
    unsigned long long node = 0;
    for (int i = 7; i >= 2; --i)
        node = (node << 8) | guid.Data4[i];
    // The arguments pass through a variable argument list, so the casts fix their widths. `format`
    // has to take five values in this order, the last one 64 bits wide.
    return FormatString(format, static_cast<unsigned long>(guid.Data1), static_cast<unsigned>(guid.Data2),
                        static_cast<unsigned>(guid.Data3), clockSeq, node);
}

bool IsGuidString(const std::wstring& text) {
    // Only the length and the two braces are tested; the 36 characters between them are not looked
    // at.
    return text.size() == 38 && text.front() == L'{' && text.back() == L'}';
}

}  // namespace Utility
