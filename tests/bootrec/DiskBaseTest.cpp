// The disk engine's shared routines: log line, error text, retried writes and
// the UTF-8 conversions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Share/Handles.h"
#include "diskbase/DiskBase.h"
#include "diskbase/DiskIo.h"
#include "tests/support/TestSupport.h"

using namespace diskbase;

namespace {

// Collects the lines DiskLog writes while it lives.
class LogCapture {
public:
    // The sink is one setting for the whole engine: a newer capture takes over from an older one,
    // and the destructor clears the sink instead of restoring the earlier one. Captures that
    // overlap must therefore not expect lines after the first of them is gone.
    LogCapture() { SetDiskLogSink(&LogCapture::Sink, this); }
    ~LogCapture() { SetDiskLogSink(nullptr, nullptr); }
    // Returns a copy made under the lock, so a caller can walk the lines while other threads still
    // log.
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> g(lock_);
        return lines_;
    }

private:
    // Static, since the sink is a plain function pointer; the object comes back through the second
    // argument.
    static void Sink(const char* line, void* self) {
        auto* c = static_cast<LogCapture*>(self);
        std::lock_guard<std::mutex> g(c->lock_);
        c->lines_.emplace_back(line);
    }
    std::mutex lock_;
    std::vector<std::string> lines_;
};

// A clock whose sleeps only count, installed while it lives.
class CountingClock : public IDiskClock {
public:
    // Keeps the clock it replaces and puts it back at the end, so clocks must be destroyed in the
    // reverse order of their creation.
    CountingClock() { previous_ = InstallDiskClock(this); }
    ~CountingClock() override { InstallDiskClock(previous_); }
    ULONGLONG TickCount64() override { return now_; }
    // Moves the time on instead of waiting, so code that measures its pause with TickCount64 sees
    // the full time pass at once.
    void Sleep(DWORD milliseconds) override {
        now_ += milliseconds;
        ++sleeps;
    }
    // Subtracts the starting value of now_; the two numbers must change together.
    ULONGLONG slept() const { return now_ - 1000; }
    int sleeps = 0;

private:
    ULONGLONG now_ = 1000;
    IDiskClock* previous_ = nullptr;
};

}  // namespace

TEST(DiskLogTest, EndsEveryLineWithExactlyOneCrLf) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"plain", "plain\r\n"},
        {"trailing blanks   ", "trailing blanks\r\n"},
        {"line feed\n", "line feed\r\n"},
        {"mixed \r\n\t \n", "mixed\r\n"},
        {"", "\r\n"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so that exactly one line is expected every time.
        LogCapture log;
        DiskLog("%s", c.text);
        ASSERT_EQ(log.lines().size(), 1u) << c.text;
        EXPECT_EQ(log.lines()[0], c.expected) << c.text;
    }
}

TEST(DiskLogTest, FormatsPrintfArgumentsAndKeepsUtf8) {
    LogCapture log;
    // The argument must be 64 bits wide to match %llx; 0x12 is padded to eight digits.
    DiskLog("read_sectors: Could not access sector 0x%08llx - %s %d", 0x12ull, "盘符", -3);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "read_sectors: Could not access sector 0x00000012 - 盘符 -3\r\n");
}

TEST(DiskLogTest, CutsLongOutputAt4092BytesWithoutLineEnd) {
    LogCapture log;
    std::string big(5000, 'x');
    DiskLog("%s", big.c_str());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], std::string(4092, 'x'));
    // Just fitting: 4092 bytes of text still get their CR LF.
    LogCapture log2;
    // The limit counts the text alone: 4092 bytes go out as 4094 with the line end, whereas the
    // 5000 bytes above lose both their tail and their CR LF.
    DiskLog("%s", std::string(4092, 'y').c_str());
    ASSERT_EQ(log2.lines().size(), 1u);
    EXPECT_EQ(log2.lines()[0], std::string(4092, 'y') + "\r\n");
}

TEST(DiskLogTest, LinesFromTwoThreadsStayWhole) {
    LogCapture log;
    // Each thread writes lines of a single letter, so a line put together from both threads would
    // contain two different letters.
    auto worker = [](char c) {
        for (int i = 0; i < 200; ++i)
            DiskLog("%s", std::string(300, c).c_str());
    };
    std::thread a(worker, 'a'), b(worker, 'b');
    a.join();
    b.join();
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 400u);
    for (const std::string& l : lines) {
        ASSERT_EQ(l.size(), 302u);
        // The first character unlike the opening one must be the CR at index 300. Any mixing of a
        // and b would give a smaller index.
        EXPECT_EQ(l.find_first_not_of(l[0]), 300u) << l;
    }
}

TEST(GetLastErrorTextTest, BracketsTheCodeBeforeTheSystemTextAndKeepsTheError) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    std::string text = GetLastErrorText();
    EXPECT_EQ(::GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // rfind with position 0 can only match at the start, so this is a test for the prefix.
    EXPECT_EQ(text.rfind("[0x00000002] ", 0), 0u) << text;
    EXPECT_GT(text.size(), strlen("[0x00000002] ")) << text;
    EXPECT_EQ(text.find('('), std::string::npos) << text;  // a real message, not a note
    char last = text.back();
    EXPECT_TRUE(last != '\r' && last != '\n' && last != ' ') << text;
}

TEST(GetLastErrorTextTest, HresultOfAnotherFacilityGetsTheTextOfItsLowWord) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    // Cuts off the bracketed code, leaving the bare system text to compare with.
    std::string plain = std::string(GetLastErrorText()).substr(strlen("[0x00000005] "));
    ::SetLastError(0x80070005);
    std::string text = GetLastErrorText();
    // The low word of 0x80070005 is 5, the code of ERROR_ACCESS_DENIED. The text is that of code
    // 5, while the brackets and the last error keep the full value.
    EXPECT_EQ(text, "[0x80070005] " + plain);
    EXPECT_EQ(::GetLastError(), 0x80070005u);
}

TEST(GetLastErrorTextTest, CodeWithoutMessageGivesANoteInParentheses) {
    ::SetLastError(0xFFFE);
    std::string text = GetLastErrorText();
    EXPECT_EQ(::GetLastError(), 0xFFFEu);
    EXPECT_EQ(text.rfind("[0x0000FFFE] (", 0), 0u) << text;
    EXPECT_EQ(text.back(), ')') << text;
}

TEST(GetLastErrorTextTest, EachThreadHasItsOwnText) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    // Holds the pointer itself, not a copy. It is read again after the other thread has made its
    // own text, which would show up here if the two shared a buffer.
    const char* mine = GetLastErrorText();
    std::string before = mine;
    std::thread other([] {
        ::SetLastError(ERROR_ACCESS_DENIED);
        GetLastErrorText();
    });
    other.join();
    EXPECT_EQ(std::string(mine), before);
}

TEST(WriteFileWithRetryTest, WritesAtTheCurrentPointer) {
    testsupport::TempDir dir;
    handles::UniqueHandle f(::CreateFileW((dir / L"w.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(f.valid());
    LARGE_INTEGER at;
    at.QuadPart = 100;
    ASSERT_TRUE(::SetFilePointerEx(f.get(), at, nullptr, FILE_BEGIN));
    DWORD written = 0;
    // Fills bytes 100 to 103 and leaves the pointer at 104, where the next call goes on. Reading
    // six bytes back from 100 shows both pieces joined.
    ASSERT_TRUE(WriteFileWithRetry(f.get(), "abcd", 4, &written, 0));
    EXPECT_EQ(written, 4u);
    // The count is optional: a null pointer is accepted.
    EXPECT_TRUE(WriteFileWithRetry(f.get(), "ef", 2, nullptr, 4));
    char back[6] = {};
    at.QuadPart = 100;
    ASSERT_TRUE(::SetFilePointerEx(f.get(), at, nullptr, FILE_BEGIN));
    DWORD got = 0;
    ASSERT_TRUE(::ReadFile(f.get(), back, 6, &got, nullptr));
    EXPECT_EQ(std::string(back, got), "abcdef");
}

TEST(WriteFileWithRetryTest, ZeroAttemptsMeansOneAttemptAndNoWait) {
    testsupport::TempDir dir;
    std::wstring path = dir / L"r.bin";
    {
        // Only creates the empty file and closes it again. The handle used below is opened for
        // reading, so each write on it fails with code 5, access denied.
        handles::UniqueHandle c(
            ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }
    handles::UniqueHandle f(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(f.valid());
    LogCapture log;
    CountingClock clock;
    // Starts at a value other than zero, to show that a failed write resets the count.
    DWORD written = 77;
    EXPECT_FALSE(WriteFileWithRetry(f.get(), "x", 1, &written, 0));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(clock.sleeps, 0);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Write error [0x00000005] ", 0), 0u) << lines[0];
}

TEST(WriteFileWithRetryTest, RetriesFromTheSamePositionAfterAPause) {
    testsupport::TempDir dir;
    std::wstring path = dir / L"r.bin";
    {
        handles::UniqueHandle c(
            ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    }
    handles::UniqueHandle f(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(f.valid());
    LogCapture log;
    CountingClock clock;
    // Two attempts in all, not two retries: one error, one pause, one more error, hence three
    // lines and a single sleep.
    EXPECT_FALSE(WriteFileWithRetry(f.get(), "x", 1, nullptr, 2));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Write error ", 0), 0u);
    EXPECT_EQ(lines[1], "Retrying in 5 seconds...\r\n");
    EXPECT_EQ(lines[2].rfind("Write error ", 0), 0u);
    EXPECT_EQ(clock.sleeps, 1);
    EXPECT_EQ(clock.slept(), 5000u) << "the pause is taken on the disk clock";
}

// Four failing tries: three pauses of 5 s, all on the disk clock, and every
// retry starts where the first try began.
TEST(WriteFileWithRetryTest, FourTriesWaitFifteenSecondsFromTheSamePosition) {
    // A device whose writes report success but take only half of the bytes. It records where each
    // write began and moves its pointer on like a real file, so a retry that did not seek back
    // would be seen.
    class FailingWrites : public IDeviceIo {
    public:
        HANDLE CreateFileA(const char*, DWORD, DWORD, DWORD, DWORD) override { return INVALID_HANDLE_VALUE; }
        HANDLE CreateFileW(const wchar_t*, DWORD, DWORD, DWORD, DWORD) override {
            return INVALID_HANDLE_VALUE;
        }
        BOOL ReadFile(HANDLE, void*, DWORD, DWORD*) override { return FALSE; }
        BOOL WriteFile(HANDLE, const void*, DWORD size, DWORD* written) override {
            writesAt.push_back(position);
            *written = size / 2;  // a short write
            position += size / 2;
            return TRUE;
        }
        BOOL SetFilePointerEx(HANDLE, LARGE_INTEGER d, LARGE_INTEGER* n, DWORD m) override {
            // Any other origin is taken as relative to the current position, which is enough for a
            // query that moves by 0 and reads the result.
            if (m == FILE_BEGIN)
                position = d.QuadPart;
            else
                position += d.QuadPart;
            if (n != nullptr)
                n->QuadPart = position;
            return TRUE;
        }
        BOOL DeviceIoControl(HANDLE, DWORD, void*, DWORD, void*, DWORD, DWORD*) override { return FALSE; }
        BOOL FlushFileBuffers(HANDLE) override { return TRUE; }
        BOOL CloseHandle(HANDLE) override { return TRUE; }
        LONG QueryFsDeviceInformation(HANDLE, DWORD*, DWORD*) override { return -1; }
        LONGLONG position = 4096;
        std::vector<LONGLONG> writesAt;
    } devices;
    IDeviceIo* previous = InstallDeviceIo(&devices);
    CountingClock clock;
    LogCapture log;
    DWORD written = 0;
    // The handle is a made-up value; the fake device ignores it.
    const bool ok = WriteFileWithRetry(reinterpret_cast<HANDLE>(1), "abcd", 4, &written, 4);
    // Put back before the checks, so that the engine does not keep a pointer to the local device
    // after the test ends.
    InstallDeviceIo(previous);
    EXPECT_FALSE(ok);
    // The count is that of the last try, 4 / 2 = 2, not the 8 bytes of all four tries together.
    EXPECT_EQ(written, 2u);
    // Without the seek back the starts would be 4096, 4098, 4100 and 4102.
    EXPECT_EQ(devices.writesAt, (std::vector<LONGLONG>{4096, 4096, 4096, 4096}));
    EXPECT_EQ(clock.sleeps, 3);
    EXPECT_EQ(clock.slept(), 15000u);
    int retrying = 0, shortWrites = 0;
    for (const std::string& line : log.lines()) {
        // Adds 1 for a matching line and 0 otherwise.
        retrying += line == "Retrying in 5 seconds...\r\n";
        shortWrites += line == "Wrote 2 bytes but requested 4\r\n";
    }
    EXPECT_EQ(retrying, 3);
    EXPECT_EQ(shortWrites, 4);
}

TEST(Utf8ToWideAllocTest, ConvertsAndAllocates) {
    // Null in gives null out, unlike the empty text below, which gives an allocated empty string.
    EXPECT_EQ(Utf8ToWideAlloc(nullptr), nullptr);
    // In the last case the literal is split because b is a hex digit and would otherwise be read
    // as part of the escape. The byte FF cannot occur in UTF-8 and becomes U+FFFD, with the text
    // around it kept.
    struct Case {
        const char* in;
        const wchar_t* out;
    } cases[] = {
        {"", L""},
        {"abc", L"abc"},
        {"\xE9\x87\x8D\xE8\xA3\x85", L"\u91CD\u88C5"},
        {"a\xFF"
         "b",
         L"a\uFFFDb"},
    };
    for (const Case& c : cases) {
        wchar_t* w = Utf8ToWideAlloc(c.in);
        ASSERT_NE(w, nullptr) << c.in;
        EXPECT_EQ(std::wstring(w), c.out);
        // The result belongs to the caller and is released with free, not delete.
        free(w);
    }
}

TEST(FormatMessageUtf8Test, ConvertsTheMessageToUtf8) {
    const wchar_t* source = L"\u91CD\u88C5 ok";
    char buf[64];
    // Filled with a letter so that a missing terminator would show up in the comparison.
    memset(buf, 'z', sizeof(buf));
    int n = FormatMessageUtf8(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS, source, 0, 0, buf,
                              sizeof(buf), nullptr);
    EXPECT_EQ(n, 10);  // six bytes of Chinese, " ok" and the terminator
    EXPECT_STREQ(buf, "\xE9\x87\x8D\xE8\xA3\x85 ok");
}

TEST(FormatMessageUtf8Test, FailsWhenTheUtf8TextDoesNotFit) {
    const wchar_t* source = L"\u91CD\u88C5";  // 3 units with the terminator, 7 bytes in UTF-8
    // Room for the three wide units if they were counted as bytes, but not for the seven UTF-8
    // bytes. This proves that the size is checked after the conversion.
    char buf[4];
    ::SetLastError(0);
    EXPECT_EQ(FormatMessageUtf8(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS, source, 0, 0, buf,
                                sizeof(buf), nullptr),
              0);
    EXPECT_EQ(::GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST(FormatMessageUtf8Test, ZeroSizeFailsWithTheFormatError) {
    char buf[4];
    ::SetLastError(0);
    EXPECT_EQ(FormatMessageUtf8(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS, L"text", 0, 0,
                                buf, 0, nullptr),
              0);
    // Any error code will do, as long as the failure does not leave the 0 set above.
    EXPECT_NE(::GetLastError(), 0u);
}

TEST(GetLastErrorTextTest, InternetErrorsComeFromTheLoadedWininet) {
    // The texts of the internet errors are in the message table of wininet.dll, not in that of the
    // system, so the library has to be loaded while the text is looked up.
    HMODULE wininet = ::LoadLibraryW(L"wininet.dll");
    ASSERT_NE(wininet, nullptr);
    ::SetLastError(12029);  // ERROR_INTERNET_CANNOT_CONNECT
    std::string text = GetLastErrorText();
    EXPECT_EQ(::GetLastError(), 12029u);
    // 12029 is 0x2EFD.
    EXPECT_EQ(text.rfind("[0x00002EFD] ", 0), 0u) << text;
    EXPECT_EQ(text.find("(FormatMessage error"), std::string::npos) << text;
    EXPECT_EQ(text.find("(No Windows Error String)"), std::string::npos) << text;
    ::FreeLibrary(wininet);
}

// A pipe has no file pointer: the write goes ahead, but a failed one is not
// retried, since there is no position to go back to.
TEST(WriteFileWithRetryTest, WithoutAFilePointerThereIsNoRetry) {
    HANDLE read = nullptr, write = nullptr;
    ASSERT_TRUE(::CreatePipe(&read, &write, nullptr, 4096));
    // The wrappers own both ends from here on; the raw handles must not be closed as well.
    handles::UniqueHandle r(read), w(write);
    {
        LogCapture log;
        DWORD written = 0;
        EXPECT_TRUE(WriteFileWithRetry(w.get(), "abc", 3, &written, 4));
        EXPECT_EQ(written, 3u);
        // The warning is logged even though the write succeeds.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].rfind("Warning: Could not read file pointer [0x", 0), 0u) << log.lines()[0];
    }
    // With its reading end closed the pipe is broken, so the next write fails.
    r.reset();
    LogCapture log;
    EXPECT_FALSE(WriteFileWithRetry(w.get(), "abc", 3, nullptr, 4));
    auto lines = log.lines();
    // Four attempts are allowed, yet there is just the warning and one error, with no retry line
    // in between. No counting clock is installed here, so a retry would really wait.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Warning: Could not read file pointer", 0), 0u);
    EXPECT_EQ(lines[1].rfind("Write error [0x", 0), 0u) << lines[1];
}
