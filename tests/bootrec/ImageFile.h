#pragma once
// Test helpers: a disk-image file opened through a Win32 handle, as the disk
// engine opens a drive, with direct byte access for setting up and checking.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Share/Handles.h"
#include "Share/WinApi.h"

namespace bootrec_test {

using Bytes = std::vector<uint8_t>;

inline Bytes RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<uint8_t>(rng());
    return b;
}

inline Bytes ToBytes(const void* data, size_t n) {
    auto p = static_cast<const uint8_t*>(data);
    return Bytes(p, p + n);
}

inline Bytes ToBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

class ImageFile {
public:
    // Opens an existing image for reading and writing.
    explicit ImageFile(const std::filesystem::path& path) : path_(path) { Open(OPEN_EXISTING); }
    // Creates (or replaces) an image holding exactly the given bytes.
    ImageFile(const std::filesystem::path& path, const Bytes& content) : path_(path) {
        Open(CREATE_ALWAYS);
        Write(0, content);
    }

    HANDLE handle() const { return handle_.get(); }
    const std::filesystem::path& path() const { return path_; }

    uint64_t Size() const {
        LARGE_INTEGER size{};
        ::GetFileSizeEx(handle_.get(), &size);
        return static_cast<uint64_t>(size.QuadPart);
    }

    Bytes Read(uint64_t position, size_t length) const {
        Seek(position);
        Bytes b(length);
        DWORD got = 0;
        if (!::ReadFile(handle_.get(), b.data(), static_cast<DWORD>(length), &got, nullptr))
            got = 0;
        b.resize(got);
        return b;
    }

    void Write(uint64_t position, const Bytes& bytes) {
        Seek(position);
        DWORD done = 0;
        ASSERT_TRUE(
            ::WriteFile(handle_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr));
        ASSERT_EQ(done, bytes.size());
    }

private:
    void Open(DWORD disposition) {
        handle_.reset(::CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(handle_.valid()) << path_.string() << " error " << ::GetLastError();
    }
    void Seek(uint64_t position) const {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(position);
        ::SetFilePointerEx(handle_.get(), at, nullptr, FILE_BEGIN);
    }

    std::filesystem::path path_;
    handles::UniqueHandle handle_;
};

// Overlays bytes onto a copy of an image, as a writer should have done.
inline void Overlay(Bytes& image, uint64_t position, const void* data, size_t length) {
    auto p = static_cast<const uint8_t*>(data);
    std::copy(p, p + length, image.begin() + static_cast<std::ptrdiff_t>(position));
}

// Index of the first differing byte, or -1.
inline long long FirstDifference(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size())
        return static_cast<long long>(std::min(a.size(), b.size()));
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return static_cast<long long>(i);
    return -1;
}

}  // namespace bootrec_test
