// Every transfer can be ended by its owner while the server is stalled: the
// test server sends one 16 KiB piece and then nothing for a minute ("slow"),
// and each client must give up within a few seconds of the cancel.
#include "Share/CodePage.h"
#include "net/AsyncHttpClient.h"
#include "net/CCurlHttpFile.h"
#include "net/DriverListService.h"
#include "net/HttpClient.h"
#include "tests/net/NetTestServer.h"
#include "tests/support/TestSupport.h"

#include "Share/WinApi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace async_http_client;
using nettest::HttpUrl;
using nettest::UniquePath;

namespace {

using Clock = std::chrono::steady_clock;
// Far below the 60 s stall, so a transfer that merely waited for the server to go on cannot pass.
constexpr auto kPromptly = std::chrono::seconds(4);

// A body of 1 MB that stops after its first piece for 60 s.
std::string StalledUrl() {
    return HttpUrl(UniquePath("file/1000000") + "?slow=60000");
}

// Runs `transfer` on another thread, calls `cancel` once `started` holds (or
// after 10 s), and answers how long the transfer took to return after it.
template <class Transfer, class Started, class Cancel>
Clock::duration TimeToReturnAfterCancel(Transfer transfer, Started started, Cancel cancel) {
    // The explicit launch policy forces a real thread. A deferred task would not start until it
    // was waited for, and `started` would never hold.
    auto running = std::async(std::launch::async, transfer);
    for (int i = 0; i < 200 && !started(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A transfer that never started is reported but still cancelled, so the helper goes on to its
    // end.
    EXPECT_TRUE(started());
    const auto at = Clock::now();
    cancel();
    if (running.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        ADD_FAILURE() << "the transfer did not end";
    // This waits without a limit, even after the failure above, because the transfer uses the
    // caller's locals by reference. It also makes the transfer thread's plain writes, such as
    // `code` or `ok`, visible to the caller.
    running.get();
    return Clock::now() - at;
}

TEST(Cancel, HttpClientEndsAStalledTransferAndRefusesLaterOnes) {
    HttpClient client(StalledUrl());
    // Atomic because the transfer's thread adds to it while the test thread polls it. `code` can
    // stay plain, as it is read only after the transfer has been joined.
    std::atomic<size_t> received{0};
    CURLcode code = CURLE_OK;
    const auto took = TimeToReturnAfterCancel(
        [&] {
            code = client
                       .Get(ResponseSink([&](const char*, size_t n) {
                           received += n;
                           return true;
                       }))
                       .GetCurlCode();
        },
        [&] { return received > 0; }, [&] { client.Cancel(); });
    EXPECT_LT(took, kPromptly);
    EXPECT_EQ(CURLE_ABORTED_BY_CALLBACK, code);
    EXPECT_TRUE(client.IsCancelled());
    // The cancel is lasting: a later Get on the same client ends with the same code.
    EXPECT_EQ(CURLE_ABORTED_BY_CALLBACK, client.Get().GetCurlCode());
}

TEST(Cancel, AsyncClientEndsAStalledTransfer) {
    CurlMultiLoop loop;
    auto client = std::make_shared<AsyncHttpClient>(loop, StalledUrl());
    std::atomic<size_t> received{0};
    // Starts at -1, so a completion callback that never ran cannot look like a result.
    std::atomic<int> code{-1};
    client->SetCompletionCallback(
        [&](std::shared_ptr<AsyncHttpClient>, HttpResult r) { code = r.GetCurlCode(); });
    client->Get(ResponseSink([&](const char*, size_t n) {
        received += n;
        return true;
    }));
    // Here the loop is what runs on the other thread. Run has to return by itself once its only
    // transfer is cancelled, or the time limit is missed.
    const auto took =
        TimeToReturnAfterCancel([&] { loop.Run(); }, [&] { return received > 0; }, [&] { client->Cancel(); });
    EXPECT_LT(took, kPromptly);
    EXPECT_EQ(CURLE_ABORTED_BY_CALLBACK, code.load());
}

TEST(Cancel, RequestObjectEndsAStalledTransfer) {
    // This request has no sink to count in, so the write hook is overridden. It passes the base's
    // result on, because libcurl treats a count other than the one it offered as a write error.
    struct Counting : CCurlHttpBase {
        using CCurlHttpBase::CCurlHttpBase;
        size_t onWrite(char* data, size_t size, size_t count) override {
            received += size * count;
            return CCurlHttpBase::onWrite(data, size, count);
        }
        std::atomic<size_t> received{0};
    } request(StalledUrl(), "", 0, 0, false);
    // Starts as true, so the false expected below can only come from Perform.
    bool ok = true;
    const auto took = TimeToReturnAfterCancel(
        [&] { ok = request.Perform(); }, [&] { return request.received > 0; }, [&] { request.Cancel(); });
    EXPECT_LT(took, kPromptly);
    EXPECT_FALSE(ok);
    EXPECT_EQ(CURLE_ABORTED_BY_CALLBACK, request.GetCurlCode());
}

TEST(Cancel, FileDownloadEndsAStalledTransfer) {
    testsupport::TempDir dir(L"cancel");
    CCurlHttpFile file((dir / L"f.bin").wstring(), StalledUrl(), "", 0, 0, false);
    bool ok = true;
    // The downloaded count is polled from the test thread while Perform is still running on the
    // other one.
    const auto took = TimeToReturnAfterCancel(
        [&] { ok = file.Perform(); }, [&] { return file.GetDownloaded() > 0; }, [&] { file.Cancel(); });
    EXPECT_LT(took, kPromptly);
    EXPECT_FALSE(ok);
}

TEST(Cancel, DriverDownloadEndsAStalledTransfer) {
    testsupport::TempDir dir(L"cancel");
    CHttpFileDownloader d(Utf8ToWide(StalledUrl()));
    d.SetSaveDir(dir.path().wstring());
    d.SetFileName(L"drv.bin");
    // The same size as the body that StalledUrl asks for.
    d.SetFileSize(1000000);
    // The first 16 KiB of 1000000 bytes are only about 1 percent, so any report counts as started,
    // even 0. That is why the initial value is -1.
    std::atomic<int> percent{-1};
    d.SetProgressCallback([&](int p) { percent = p; });
    int result = 0;
    const auto took = TimeToReturnAfterCancel(
        [&] {
            std::wstring md5;
            result = d.Download(md5);
        },
        [&] { return percent >= 0; }, [&] { d.Cancel(); });
    EXPECT_LT(took, kPromptly);
    // `result` starts at 0, so -99 is what Download itself returned after the cancel.
    EXPECT_EQ(-99, result);
}

}  // namespace
