#include "UI/udisk/UDiskWinPeCustomisation.h"

#include <cstdio>

namespace udisk_pe {

namespace {

// Whole file as raw bytes; empty when it cannot be read.
std::string ReadAllBytes(const std::wstring& path) {
    std::string bytes;
    FILE* in = ::_wfopen(path.c_str(), L"rb");
    if (!in)
        return bytes;
    char block[8192];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, in)) > 0)
        bytes.append(block, n);
    std::fclose(in);
    return bytes;
}

}  // namespace

std::wstring ProductLine() {
    return L"SET QmProductName=Velmora一键重装\r\n";
}

bool RewriteBootScript(const std::wstring& path) {
    const std::string old = ReadAllBytes(path);
    FILE* out = ::_wfopen(path.c_str(), L"wb");
    if (!out)
        return false;
    const std::wstring line = ProductLine();
    static const unsigned char kBom[] = {0xFF, 0xFE};
    bool ok = std::fwrite(kBom, 1, sizeof kBom, out) == sizeof kBom;
    // wchar_t is UTF-16LE here, so the line's bytes are already the file's.
    const size_t lineBytes = line.size() * sizeof(wchar_t);
    ok = ok && std::fwrite(line.data(), 1, lineBytes, out) == lineBytes;
    ok = ok && (old.empty() || std::fwrite(old.data(), 1, old.size(), out) == old.size());
    ok = std::fclose(out) == 0 && ok;
    return ok;
}

}  // namespace udisk_pe
