/*
 * Computes MD5 digests of files and strings as hexadecimal text. A file is fed to the context
 * block by block, so memory use does not grow with its size, while a string goes in with a single
 * update. Both end in DigestText, which keeps their output format the same.
 */
#include <cstdio>
#include <memory>
#include <share.h>

#include "Share/MD5.h"
#include "Utility/DigestsAndEncodings.h"
#include "Utility/FileOperations.h"

namespace Utility {
namespace {

constexpr size_t kChunk = 8192;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

std::string DigestText(const unsigned char digest[16]) {
    char hex[260] = {};
    MD5DigestToHex(digest, hex, sizeof(hex), 0);
    return hex;
}

}  // namespace

bool MD5FileHex(std::wstring path, std::string& digest, const DigestProgress& progress) {
    // _SH_DENYNO lets the open succeed while other programs have the file open, and does not lock
    // them out during the digest.
    std::unique_ptr<FILE, FileCloser> file(::_wfsopen(path.c_str(), L"rb", _SH_DENYNO));
    if (!file)
        return false;
    // Used only for the progress reports; the loop runs until the data ends, whatever this size
    // says.
    const uint64_t total = GetFileSize64(path);
    uint64_t done = 0;
    MD5_CTX context;
    MD5Init(&context);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
    for (;;) {
        const size_t got = std::fread(buffer.get(), 1, kChunk, file.get());
        if (got == 0) {
            // A read error is not the end of the file: no digest of part of it.
            if (std::ferror(file.get()))
                return false;
            // An empty file arrives here on the first pass: it gets the MD5 of no data, and
            // `progress` is not called.
            unsigned char result[16];
            MD5Final(result, &context);
            digest = DigestText(result);
            return true;
        }
        MD5Update(&context, buffer.get(), static_cast<unsigned>(got));
        done += got;
        if (progress && !progress(done, total))
            return false;
    }
}

std::string MD5StringHex(const std::string& text) {
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const unsigned char*>(text.data()),
              static_cast<unsigned>(text.size()));
    unsigned char result[16];
    MD5Final(result, &context);
    return DigestText(result);
}

bool MD5StringHex(const std::string& text, std::string& digest) {
    digest = MD5StringHex(text);
    return true;
}

}  // namespace Utility
