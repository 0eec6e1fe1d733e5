#pragma once
// A boot data file of our own ("qmmbr.dat" beside the test program) for the
// boot-record and hidden-area tests: recognisable MBR boot code with the boot
// mark, and a second stage that passes the boot-code content check.
#include <cstdio>
#include <filesystem>
#include <vector>

#include "Share/WinApi.h"
#include "tests/support/TestSupport.h"

namespace disktest {

inline BYTE BootDataByte(size_t i) {
    if (i == 0)
        return 0xEB;  // MBR code starts with a short jump
    if (i == 512)
        return 0xFA;  // the second stage with cli
    if (i == 510)
        return 0x55;
    if (i == 511)
        return 0xAA;
    return static_cast<BYTE>((i * 7) % 251 + 1);  // never 0x00 or 0xFF
}

// Writes the file beside the program; removed when the object dies.
class BootDataFile {
public:
    explicit BootDataFile(size_t size, bool udMarker = true) : path_(testsupport::ExeDir() / L"qmmbr.dat") {
        bytes_.resize(size);
        for (size_t i = 0; i < size; ++i)
            bytes_[i] = BootDataByte(i);
        if (udMarker && size > 0x106)
            memcpy(&bytes_[0x100], "UD-MBR", 6);
        FILE* f = _wfopen(path_.c_str(), L"wb");
        if (f != nullptr) {
            fwrite(bytes_.data(), 1, bytes_.size(), f);
            fclose(f);
        }
    }
    ~BootDataFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const std::vector<BYTE>& bytes() const { return bytes_; }

private:
    std::filesystem::path path_;
    std::vector<BYTE> bytes_;
};

}  // namespace disktest
