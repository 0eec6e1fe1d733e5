/*
 * Loads a whole file into an owned buffer and writes or appends bytes; two path helpers stand
 * beside it. A complete read is kept and answered again by later calls, while a failed one stores
 * nothing and can be tried again. Writing leaves that buffer alone, and each call opens and closes
 * its own file, so no handle stays open between calls.
 */
#include "Share/CFileReadWriteBytes.h"

#include <climits>
#include <cstdio>

#include "Share/PathUtils.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f)
            fclose(f);
    }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

}  // namespace

// The read buffer is kept, so a pointer handed out by ReadAll stays valid.
void CFileReadWriteBytes::Reset() {
    size_ = 0;
    written_ = 0;
}

const unsigned char* CFileReadWriteBytes::ReadAll(const std::wstring& path) {
    if (buffer_)
        return buffer_.get();
    UniqueFile file(_wfopen(path.c_str(), L"rb"));
    if (!file)
        return nullptr;
    if (_fseeki64(file.get(), 0, SEEK_END) != 0)
        return nullptr;
    const int64_t length = _ftelli64(file.get());
    // The length is kept as a signed 32-bit count: 2 GiB and more cannot be read.
    if (length < 0 || length > INT_MAX)
        return nullptr;
    if (_fseeki64(file.get(), 0, SEEK_SET) != 0)
        return nullptr;

    // The trailing parentheses zero the array, which supplies the closing zero byte. The extra
    // byte also gives an empty file a non-null result.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[static_cast<size_t>(length) + 1]());
    size_t done = 0;
    while (done < static_cast<size_t>(length)) {
        const size_t got = fread(buffer.get() + done, 1, static_cast<size_t>(length) - done, file.get());
        if (ferror(file.get()))
            return nullptr;
        if (got == 0)
            break;  // the file shrank under us
        done += got;
    }
    // A file that became shorter during the read counts as a failure, not as a partial result.
    if (done != static_cast<size_t>(length))
        return nullptr;
    buffer_ = std::move(buffer);
    size_ = length;
    return buffer_.get();
}

bool CFileReadWriteBytes::Write(const std::wstring& path, const void* bytes, size_t length, bool append) {
    UniqueFile file(_wfopen(path.c_str(), append ? L"a+b" : L"w+b"));
    if (!file)
        return false;
    if (bytes && length) {
        path_ = path;
        // Counts the requested bytes before they go out, so a failed write is included; the sum
        // grows over calls until Reset.
        written_ += static_cast<int64_t>(length);
        const unsigned char* p = static_cast<const unsigned char*>(bytes);
        for (size_t at = 0; at < length;) {
            const size_t piece = length - at < 4096 ? length - at : 4096;
            if (fwrite(p + at, 1, piece, file.get()) != piece)
                return false;
            at += piece;
        }
    }
    // A failed flush on close loses bytes as surely as a short write.
    return fclose(file.release()) == 0;
}

bool CFileReadWriteBytes::Write(const std::wstring& path, const std::string& bytes, bool append) {
    return Write(path, bytes.data(), bytes.size(), append);
}

std::wstring GetParentFolder(const std::wstring& path) {
    if (path.empty())
        return std::wstring();
    std::wstring folder = path;
    if (folder.back() == L'\\' || folder.back() == L'/')
        folder.pop_back();
    // A forward slash is looked for only when the path has no backslash. Without either, the path
    // itself goes on to NormalizeDirPath.
    size_t cut = folder.rfind(L'\\');
    if (cut == std::wstring::npos)
        cut = folder.rfind(L'/');
    if (cut != std::wstring::npos)
        folder.erase(cut);
    NormalizeDirPath(folder);
    return folder;
}

bool IsSamePath(const std::wstring& a, const std::wstring& b) {
    if (a.empty() || b.empty())
        return false;
    return NormalizePathKey(a) == NormalizePathKey(b);
}
