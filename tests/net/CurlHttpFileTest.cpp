// The resumable download and its manager against the test server.
#include "net/CCurlHttpFileMgr.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/TestSupport.h"

#include "Share/Handles.h"
#include "Share/WinApi.h"

#include <winioctl.h>

#include <gtest/gtest.h>

#include <io.h>

#include <fstream>
#include <thread>

using nettest::HttpUrl;
using nettest::UniquePath;

namespace {

// Puts a local file in place before a download. Binary mode matters: text mode would expand each
// line feed to two bytes, and the file's size is the offset from which a resume goes on.
void WriteFile(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Counts the requests that the server has recorded for a path. The size probe counts as one, so a
// plain download makes two. Paths come from UniquePath, which keeps other tests out of the count.
size_t RequestCount(const std::string& path) {
    return nettest::AllRequests(path).size();
}

TEST(CurlHttpFile, DownloadsToDiskWithoutKeepingTheBody) {
    testsupport::TempDir dir(L"dl");
    const std::string path = UniquePath("file/300000");
    CCurlHttpFile file((dir / L"a.bin").wstring(), HttpUrl(path), "", 0, 0, false);
    ASSERT_TRUE(file.Perform()) << file.GetErrText();
    EXPECT_TRUE(file.IsFinished());
    EXPECT_EQ(300000u, file.GetDownloaded());
    // The body went to the file, so none of it is held in memory as a response.
    EXPECT_EQ(0u, file.GetResponseSize());
    EXPECT_EQ(nettest::PatternBytes(0, 300000), nettest::ReadFileBytes((dir / L"a.bin").wstring()));
}

// The body's last bytes reach the disk at the close: when the close fails,
// the download has failed. The stream here is fully buffered over a pipe whose
// reader is gone, so every fwrite succeeds and only the close (its flush) fails.
TEST(CurlHttpFile, FailedCloseIsAFailedDownload) {
    struct UnflushableFile : CCurlHttpFile {
        using CCurlHttpFile::CCurlHttpFile;
        // Ignores the path and the mode: the download writes into the pipe instead of a file.
        FILE* openLocalFile(const std::wstring&, const wchar_t*) override {
            HANDLE reader = nullptr, writer = nullptr;
            if (!::CreatePipe(&reader, &writer, nullptr, 0))
                return nullptr;
            ::CloseHandle(reader);
            // The descriptor takes over the writer handle and the stream takes over the
            // descriptor, so closing the stream closes all three.
            FILE* f = _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(writer), 0), "wb");
            // The 1 MiB buffer is larger than the 5000-byte body, so nothing reaches the broken
            // pipe before the close.
            setvbuf(f, nullptr, _IOFBF, 1 << 20);
            return f;
        }
    };
    testsupport::TempDir dir(L"dl");
    UnflushableFile file((dir / L"c.bin").wstring(), HttpUrl(UniquePath("file/5000")), "", 0, 0, false);
    EXPECT_FALSE(file.Perform());
    EXPECT_FALSE(file.IsFinished());
    EXPECT_NE(std::wstring::npos, std::wstring(file.GetErrText()).find(L"file can't close"))
        << file.GetErrText();
}

TEST(CurlHttpFile, ResumeAppendsTheMissingPartOnly) {
    testsupport::TempDir dir(L"dl");
    const std::wstring local = (dir / L"r.bin").wstring();
    // The first 1000 bytes are the correct ones, so the finished file matches the full pattern
    // only if the rest is appended at the right place.
    WriteFile(local, nettest::PatternBytes(0, 1000));
    const std::string path = UniquePath("file/50000");
    CCurlHttpFile file(local, HttpUrl(path), "", 0, 0, false);
    file.SetResume(true);
    ASSERT_TRUE(file.Perform()) << file.GetErrText();
    EXPECT_NE(std::string::npos, nettest::LastRequest(path).find("\r\nRange: bytes=1000-\r\n"));
    EXPECT_EQ(nettest::PatternBytes(0, 50000), nettest::ReadFileBytes(local));
    auto stats = nettest::Control("/_stats?path=" + path);
    // 50000 bytes less the 1000 already on disk.
    EXPECT_NE(std::string::npos, stats.find("\"sent\": 49000")) << stats;
}

TEST(CurlHttpFile, WithoutResumeTheFileIsRewritten) {
    testsupport::TempDir dir(L"dl");
    const std::wstring local = (dir / L"w.bin").wstring();
    // The old file is longer than the new body of 5000 bytes, so a missing truncation would leave
    // a tail of x behind.
    WriteFile(local, std::string(70000, 'x'));
    CCurlHttpFile file(local, HttpUrl(UniquePath("file/5000")), "", 0, 0, false);
    ASSERT_TRUE(file.Perform());
    EXPECT_EQ(nettest::PatternBytes(0, 5000), nettest::ReadFileBytes(local));
}

TEST(CurlHttpFile, CompleteFileNeedsNoTransfer) {
    testsupport::TempDir dir(L"dl");
    const std::wstring local = (dir / L"c.bin").wstring();
    // The local size equals the remote one, so with resume on there is nothing left to fetch and
    // Perform succeeds.
    WriteFile(local, nettest::PatternBytes(0, 4000));
    const std::string path = UniquePath("file/4000");
    CCurlHttpFile file(local, HttpUrl(path), "", 0, 0, false);
    file.SetResume(true);
    EXPECT_TRUE(file.Perform());
    EXPECT_EQ(1u, RequestCount(path));  // the size probe only
}

TEST(CurlHttpFile, ProbesAndTransferVerifyTheServer) {
    testsupport::TempDir dir(L"dl");
    const std::wstring local = (dir / L"tls.bin").wstring();
    // The same CA file serves the size probe and the transfer, and both must accept the server's
    // certificate.
    CCurlHttpFile trusted(local, nettest::HttpsUrl(UniquePath("file/70000")), nettest::Server().caFile, 0, 0,
                          false);
    ASSERT_TRUE(trusted.Perform()) << trusted.GetErrText();
    EXPECT_EQ(nettest::PatternBytes(0, 70000), nettest::ReadFileBytes(local));
    CCurlHttpFile untrusted(local, nettest::HttpsUrl(UniquePath("file/70000")), nettest::Server().otherCaFile,
                            0, 0, false);
    EXPECT_FALSE(untrusted.Perform());
    // The message begins with the probe's failure, which shows that the wrong CA already stops the
    // download there, before the transfer.
    EXPECT_EQ(0u, std::wstring(untrusted.GetErrText()).find(L"remote file size can't get,"));
    std::wstring name;
    // An unverified server's header is not read: the name falls back to the URL's last part.
    CCurlHttpFile::GetRemoteFileName(nettest::HttpsUrl(UniquePath("file/10") + "?cd=filename%3Dx.bin"),
                                     nullptr, name, nettest::Server().otherCaFile);
    EXPECT_NE(L"x.bin", name);
    // With the right CA the header is read. The %3D in the query is the equals sign of
    // "filename=x.bin".
    EXPECT_TRUE(
        CCurlHttpFile::GetRemoteFileName(nettest::HttpsUrl(UniquePath("file/10") + "?cd=filename%3Dx.bin"),
                                         nullptr, name, nettest::Server().caFile));
    EXPECT_EQ(L"x.bin", name);
}

TEST(CurlHttpFile, SizeProbeFailures) {
    testsupport::TempDir dir(L"dl");
    // Two ways to have no usable size: a remote file of zero bytes, which counts as a failure too,
    // and a local port where no server is expected to listen.
    for (const std::string& url : {HttpUrl(UniquePath("file/0")), std::string("http://127.0.0.1:1/x")}) {
        CCurlHttpFile file((dir / L"z.bin").wstring(), url, "", 0, 0, false);
        EXPECT_FALSE(file.Perform());
        EXPECT_EQ(0u, std::wstring(file.GetErrText()).find(L"remote file size can't get,"))
            << file.GetErrText();
    }
}

TEST(CurlHttpFile, CutConnectionFailsAndRetryingWithResumeCompletes) {
    testsupport::TempDir dir(L"dl");
    const std::wstring local = (dir / L"cut.bin").wstring();
    const std::string path = UniquePath("file/400000");
    // The size probe is request 1, so cutn=2 hits the transfer, which breaks off after 150000
    // bytes. It is cut once only, so the second Perform can complete.
    CCurlHttpFile file(local, HttpUrl(path + "?cutonce=150000&cutn=2"), "", 0, 0, false);
    file.SetResume(true);
    EXPECT_FALSE(file.Perform());
    EXPECT_NE(0, file.GetCurlCode());
    ASSERT_TRUE(file.Perform()) << file.GetErrText();
    EXPECT_EQ(nettest::PatternBytes(0, 400000), nettest::ReadFileBytes(local));
    // The second Perform measured what the first had left on disk and asked for the rest from
    // there.
    EXPECT_NE(std::string::npos, nettest::LastRequest(path).find("\r\nRange: bytes=150000-\r\n"));
}

TEST(CurlHttpFile, ShortBodyIsNotFinished) {
    testsupport::TempDir dir(L"dl");
    CCurlHttpFile file((dir / L"s.bin").wstring(), HttpUrl(UniquePath("file/3000") + "?wronglen=500"), "", 0,
                       0, false);
    // Bytes that arrive without matching the expected length do not make a finished file, and
    // IsFinished has to agree with Perform.
    EXPECT_FALSE(file.Perform());
    EXPECT_FALSE(file.IsFinished());
}

TEST(CurlHttpFile, FreeSpaceIsNeededForTheMissingPartOnly) {
    testsupport::TempDir dir(L"dl");
    const std::wstring local = (dir / L"big.bin").wstring();
    ULARGE_INTEGER free{};
    // The first three characters are the drive's root, such as C:\, whose free space is asked for.
    ASSERT_TRUE(::GetDiskFreeSpaceExW(local.substr(0, 3).c_str(), &free, nullptr, nullptr));
    // A sparse partial file of 256 MiB; the whole file is 128 MiB more than is free.
    const uint64_t partial = 256ull << 20, total = free.QuadPart + (128ull << 20);
    {
        // The handle is opened without sharing, so the block must close it before the download
        // opens the same file. The sparse flag is set before the file grows, so the 256 MiB take
        // up almost no real space and the free space measured above stays true.
        handles::UniqueHandle h(
            ::CreateFileW(local.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD ret = 0;
        ::DeviceIoControl(h.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ret, nullptr);
        LARGE_INTEGER size;
        size.QuadPart = static_cast<LONGLONG>(partial);
        // SetEndOfFile cuts or extends the file at the current position, so the pointer is moved
        // first.
        ASSERT_TRUE(::SetFilePointerEx(h.get(), size, nullptr, FILE_BEGIN));
        ASSERT_TRUE(::SetEndOfFile(h.get()));
    }
    // Ends the transfer at the first new byte, so the huge body is never really downloaded. The
    // downloaded count includes the resumed part, which is why it is compared with `from` and not
    // with zero.
    struct StopOnData : CCurlHttpFileInterface {
        uint64_t from = 0;
        int onProgress(CCurlHttpFile*, uint64_t downloaded, uint64_t) override {
            return downloaded > from ? 1 : 0;
        }
    } stopper;
    stopper.from = partial;
    const std::string path = UniquePath("file/" + std::to_string(total));
    CCurlHttpFile file(local, HttpUrl(path), "", 0, 0, false);
    file.SetResume(true);
    file.SetInterface(&stopper);
    // Perform fails here because the sink aborts it. The error text tells that apart from a
    // refusal for lack of space.
    EXPECT_FALSE(file.Perform());
    EXPECT_EQ(std::wstring::npos, std::wstring(file.GetErrText()).find(L"disk not enough space"))
        << file.GetErrText();
    EXPECT_NE(std::string::npos,
              nettest::LastRequest(path).find("Range: bytes=" + std::to_string(partial) + "-"));

    // Without the partial file the whole size must fit, and nothing is requested.
    const std::string path2 = UniquePath("file/" + std::to_string(total));
    CCurlHttpFile fresh((dir / L"big2.bin").wstring(), HttpUrl(path2), "", 0, 0, false);
    EXPECT_FALSE(fresh.Perform());
    EXPECT_EQ(0u, std::wstring(fresh.GetErrText()).find(L"disk not enough space,"));
    // The size probe is the one request: the space check ends the download before the transfer.
    EXPECT_EQ(1u, RequestCount(path2));
}

TEST(CurlHttpFile, RemoteNameFromHeaderOrUrlAndUnsafeNamesRefused) {
    // A name in the header ends at the first space, even within quotes, so "my file.bin" gives
    // "my". Paths are cut down to their last part. What remains is refused if it is only dots, a
    // Windows device name, with or without an extension, or holds a drive colon.
    struct Case {
        std::string disposition;
        std::wstring name;  // empty: refused
    } cases[] = {
        {"attachment; filename=\"a.bin\";", L"a.bin"},
        {"attachment; filename=\"my file.bin\"", L"my"},
        {"attachment; filename=..\\..\\evil.exe", L"evil.exe"},
        {"attachment; filename=../x/y.dat", L"y.dat"},
        {"attachment; filename=..", L""},
        {"attachment; filename=\".\"", L""},
        {"attachment; filename=CON", L""},
        {"attachment; filename=nul.txt", L""},
        {"attachment; filename=COM1", L""},
        {"attachment; filename=c:boot.ini", L""},
    };
    for (const auto& c : cases) {
        std::string q;
        // Every byte is percent-encoded, so quotes, semicolons and backslashes pass through the
        // query string unchanged: a semicolon, 0x3B, becomes %3B. The unsigned type keeps the
        // shift from giving a negative index.
        for (unsigned char ch : c.disposition) {
            static const char kHex[] = "0123456789ABCDEF";
            q += '%';
            q += kHex[ch >> 4];
            q += kHex[ch & 15];
        }
        std::wstring name;
        bool ok =
            CCurlHttpFile::GetRemoteFileName(HttpUrl(UniquePath("file/10") + "?cd=" + q), nullptr, name);
        // The name is new in each round, so for a refused case it also has to stay empty.
        EXPECT_EQ(!c.name.empty(), ok) << c.disposition;
        EXPECT_EQ(c.name, name) << c.disposition;
    }
    std::wstring name;
    // No header is asked for here, so the name is the URL's last part after percent-decoding. A
    // space is kept in this case.
    EXPECT_TRUE(
        CCurlHttpFile::GetRemoteFileName(HttpUrl(UniquePath("file/10") + "/na%20me.bin"), nullptr, name));
    EXPECT_EQ(L"na me.bin", name);
    EXPECT_FALSE(CCurlHttpFile::GetRemoteFileName("", nullptr, name));
}

TEST(CurlHttpFile, PauseThatOutlivedItsTransferDoesNotFakeSuccess) {
    testsupport::TempDir dir(L"dl");
    const std::wstring local = (dir / L"p.bin").wstring();
    const std::string path = UniquePath("file/200000");
    // Pauses the file and aborts the same transfer from one callback, which leaves a pause request
    // behind with no transfer to apply to.
    struct PauseAndAbort : CCurlHttpFileInterface {
        int onProgress(CCurlHttpFile* f, uint64_t, uint64_t) override {
            paused = f->Pause();
            return 1;
        }
        bool paused = false;
    } sink;
    CCurlHttpFile file(local, HttpUrl(path), "", 0, 0, false);
    file.SetInterface(&sink);
    EXPECT_FALSE(file.Perform());
    EXPECT_TRUE(sink.paused);
    // Without this the sink would abort the second Perform as well.
    file.SetInterface(nullptr);
    // The first Perform has made requests too, so the count is taken as a base and only the growth
    // is checked.
    const size_t before = RequestCount(path);
    EXPECT_TRUE(file.Perform());
    EXPECT_EQ(before + 2, RequestCount(path));  // probe and transfer really ran
    EXPECT_EQ(nettest::PatternBytes(0, 200000), nettest::ReadFileBytes(local));
}

TEST(CurlHttpFile, PerformWhilePerformingAnswersAtOnce) {
    testsupport::TempDir dir(L"dl");
    const std::string path = UniquePath("file/100000");
    // Calls Perform again on the thread that is already inside it. The nested call cannot wait for
    // the outer one, which would never go on, so it has to answer at once.
    struct Reenter : CCurlHttpFileInterface {
        int onProgress(CCurlHttpFile* f, uint64_t, uint64_t) override {
            if (!tried) {
                // Set before the nested call, so a call that did run a transfer would not recurse
                // without end.
                tried = true;
                nested = f->Perform();
            }
            return 0;
        }
        bool tried = false, nested = false;
    } sink;
    CCurlHttpFile file((dir / L"n.bin").wstring(), HttpUrl(path), "", 0, 0, false);
    file.SetInterface(&sink);
    EXPECT_TRUE(file.Perform());
    // `nested` starts as false, so the inner call did return true.
    EXPECT_TRUE(sink.nested);
    EXPECT_EQ(2u, RequestCount(path));  // one probe and one transfer: the nested call did nothing
}

// ---- Manager ---------------------------------------------------------------

struct RecordingSink : CCurlHttpFileMgrInterface2 {
    // Zero lets the transfer go on. A derived sink can act first and then call this one.
    int onProgress(CCurlHttpFileMgr*, CCurlHttpFile*, uint64_t downloaded, uint64_t) override {
        progressed = true;
        last = downloaded;
        return 0;
    }
    void onFinish(CCurlHttpFileMgr*, CCurlHttpFile*, bool ok) override {
        // `result` is a plain bool, so it is written before the atomic `finished`. A reader that
        // has seen `finished` then also sees the result, and swapping the two lines would break
        // that.
        result = ok;
        finished = true;
    }
    int onRetry(CCurlHttpFileMgr*, CCurlHttpFile*, uint64_t attempt) override {
        retries.push_back(attempt);
        return 0;
    }
    // Polls for up to 600 times 50 ms, which is 30 s, and answers false if the task has not ended
    // by then.
    bool WaitFinished() {
        for (int i = 0; i < 600 && !finished; ++i)
            ::Sleep(50);
        return finished;
    }
    std::atomic<bool> progressed{false}, finished{false};
    std::atomic<uint64_t> last{0};
    bool result = false;
    // Not guarded: the tests read it only after WaitFinished has returned true.
    std::vector<uint64_t> retries;
};

TEST(CurlHttpFileMgr, RetriesAFailedDownload) {
    testsupport::TempDir dir(L"mgr");
    // Declared before the manager and so destroyed after it, which keeps the sink alive for as
    // long as the manager can call it.
    RecordingSink sink;
    CCurlHttpFileMgr mgr;
    mgr.SetInterface(&sink);
    mgr.SetRetryCount(3);
    const std::string path = UniquePath("file/100000");
    // The first attempt's transfer (request 2, after the size probe) is cut.
    CCurlHttpFile* file = mgr.AddTask(HttpUrl(path + "?cutonce=30000&cutn=2"), (dir / L"m.bin").wstring(), 7);
    ASSERT_NE(nullptr, file);
    // The 7 given to AddTask comes back unchanged, and it can be read before Start.
    EXPECT_EQ(7u, file->GetUserData());
    mgr.Start();
    ASSERT_TRUE(sink.WaitFinished());
    EXPECT_TRUE(sink.result);
    // Retries are numbered from 0. The single entry shows that the second attempt succeeded and
    // the other allowed retries were not used.
    EXPECT_EQ(std::vector<uint64_t>{0}, sink.retries);
    EXPECT_EQ(nettest::PatternBytes(0, 100000), nettest::ReadFileBytes((dir / L"m.bin").wstring()));
    mgr.Stop();
}

TEST(CurlHttpFileMgr, HeaderLineTaskSendsOnlyThatLineAndNamesFileFromServer) {
    testsupport::TempDir dir(L"mgr");
    RecordingSink sink;
    CCurlHttpFileMgr mgr;
    mgr.SetInterface(&sink);
    const std::string path = UniquePath("file/2000");
    // Neither folder level exists yet, so the file read at the end also shows that they were
    // created.
    const std::wstring saveDir = (dir / L"sub\\deeper").wstring();
    CCurlHttpFile* file = mgr.AddTask(HttpUrl(path + "?cd=attachment%3B%20filename%3D%22srv.bin%22"), saveDir,
                                      L"X-Token-Line: 1", 0);
    ASSERT_NE(nullptr, file);
    // Checked before Start: AddTask has already asked the server for the name and joined it to the
    // folder.
    EXPECT_EQ(saveDir + L"\\srv.bin", file->GetLocalFile());
    mgr.Start();
    ASSERT_TRUE(sink.WaitFinished());
    EXPECT_TRUE(sink.result);
    std::string raw = nettest::LastRequest(path);
    EXPECT_NE(std::string::npos, raw.find("\r\nX-Token-Line: 1\r\n"));
    // The given line replaces the headers that would otherwise be sent, so no Cache-Control may
    // appear.
    EXPECT_EQ(std::string::npos, raw.find("Cache-Control"));
    EXPECT_EQ(nettest::PatternBytes(0, 2000), nettest::ReadFileBytes(saveDir + L"\\srv.bin"));
    // A refused server name gives no task.
    EXPECT_EQ(nullptr, mgr.AddTaskToDir(HttpUrl(UniquePath("file/10") + "?cd=filename%3D.."), saveDir, 0));
}

TEST(CurlHttpFileMgr, SetStopAbortsOnlyTheRunningAttempt) {
    testsupport::TempDir dir(L"mgr");
    // Stops the first attempt from inside its own progress callback and then leaves the retry
    // alone. SetStop must not carry over, or the retry would be aborted too.
    struct StopOnce : RecordingSink {
        int onProgress(CCurlHttpFileMgr* m, CCurlHttpFile* f, uint64_t d, uint64_t t) override {
            // The byte count is tested first, so a callback that comes before any data does not
            // use up the one stop.
            if (d > 0 && !stopped.exchange(true))
                f->SetStop(true);
            return RecordingSink::onProgress(m, f, d, t);
        }
        std::atomic<bool> stopped{false};
    } sink;
    CCurlHttpFileMgr mgr;
    mgr.SetInterface(&sink);
    mgr.SetRetryCount(2);
    const std::wstring local = (dir / L"stop.bin").wstring();
    mgr.AddTask(HttpUrl(UniquePath("file/3000000") + "?slow=1"), local, 0);
    mgr.Start();
    ASSERT_TRUE(sink.WaitFinished());
    EXPECT_TRUE(sink.result);
    // Exactly one retry followed the stop, and the full content below shows that it ran to the
    // end.
    EXPECT_EQ(std::vector<uint64_t>{0}, sink.retries);
    EXPECT_EQ(nettest::PatternBytes(0, 3000000), nettest::ReadFileBytes(local));
    mgr.Stop();
}

TEST(CurlHttpFileMgr, StopAbortsARunningTransferAndJoins) {
    testsupport::TempDir dir(L"mgr");
    RecordingSink sink;
    CCurlHttpFileMgr mgr;
    mgr.SetInterface(&sink);
    // Started with no tasks, so the manager has to pick up one that is added while it is already
    // running.
    mgr.Start();
    // At 20 ms for each 16 KiB piece, 5000000 bytes take about 306 pieces or 6 s, so the transfer
    // is still running when Stop comes.
    mgr.AddTask(HttpUrl(UniquePath("file/5000000") + "?slow=20"), (dir / L"slow.bin").wstring(), 0);
    // Waits up to 20 s for the first progress, because stopping earlier would test a waiting task
    // instead of a running one.
    for (int i = 0; i < 400 && !sink.progressed; ++i)
        ::Sleep(50);
    ASSERT_TRUE(sink.progressed);
    EXPECT_TRUE(mgr.Stop());
    // Read straight after Stop with no waiting: Stop returns only once onFinish has been called
    // for the aborted task.
    EXPECT_TRUE(sink.finished);
    EXPECT_FALSE(sink.result);
    // The aborted task is neither still counted as running nor put back in the waiting list.
    EXPECT_EQ(0u, mgr.getRunFileCount());
    EXPECT_EQ(0u, mgr.getWaitFileCount());
}

}  // namespace
