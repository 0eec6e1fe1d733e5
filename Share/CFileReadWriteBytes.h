#pragma once
// Whole-file reads into one owned buffer, and writes or appends of bytes.
#include <cstdint>
#include <memory>
#include <string>

class CFileReadWriteBytes {
public:
    CFileReadWriteBytes() = default;
    virtual ~CFileReadWriteBytes() = default;
    CFileReadWriteBytes(const CFileReadWriteBytes&) = delete;
    CFileReadWriteBytes& operator=(const CFileReadWriteBytes&) = delete;

    // Sets the buffer size and the written count to zero.
    virtual void Reset();

    // The whole file followed by one zero byte, owned by this object; null when
    // it cannot be read (also for files of 2 GiB or more). An object reads one
    // file in its life: later calls answer the same buffer whatever the path.
    const unsigned char* ReadAll(const std::wstring& path);
    int64_t Size() const { return size_; }

    // Creates or truncates the file (appends when asked) and writes the bytes in
    // pieces of 4096. With no bytes the file is only opened. True on success.
    bool Write(const std::wstring& path, const void* bytes, size_t length, bool append);
    bool Write(const std::wstring& path, const std::string& bytes, bool append);

    const std::wstring& LastWrittenPath() const { return path_; }
    int64_t Written() const { return written_; }

private:
    std::wstring path_;
    std::unique_ptr<unsigned char[]> buffer_;
    int64_t size_ = 0;
    int64_t written_ = 0;
};

// The debug-output object of the older HTTP requests: it writes nothing.
class CDebugStr {
public:
    explicit CDebugStr(int level = 1) : level_(level) {}
    virtual ~CDebugStr() { Close(); }
    virtual bool Write() { return Flush(); }
    virtual bool Open() { return true; }
    virtual bool Close() { return true; }
    virtual void ResetLevel() { level_ = 1; }
    virtual bool Flush() { return Close(); }
    int Level() const { return level_; }

private:
    int level_;
};

// The folder above a path, ending in a backslash (C:\a\b.txt gives C:\a\).
// No caller in the program: kept as a named interface.
std::wstring GetParentFolder(const std::wstring& path);
// Both paths non-empty and the same after NormalizePathKey.
// No caller in the program: kept as a named interface.
bool IsSamePath(const std::wstring& a, const std::wstring& b);
