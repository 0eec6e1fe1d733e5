// POST bodies, forms and multipart parts, and the asynchronous client.
#include "net/AsyncHttpClient.h"
#include "net/HttpClient.h"
#include "tests/net/NetTestServer.h"

#include <gtest/gtest.h>

using namespace async_http_client;
using nettest::HttpUrl;
using nettest::UniquePath;

namespace {

// Posts bodies of several kinds to the local server, then fetches the received request by its path
// and compares either the full text or the body that nettest::BodyOf cuts from it. The later tests
// attach AsyncHttpClient objects to a CurlMultiLoop: Get and Post register a transfer, Run drives
// the registered ones, and each result arrives through the completion callback. Checks on results
// therefore come after Run, and the callback has to be set before the loop runs. The loop is
// declared ahead of its clients, so it is destroyed after them.
std::string HostLine() {
    return "Host: 127.0.0.1:" + std::to_string(nettest::Server().httpPort) + "\r\n";
}

TEST(HttpPost, JsonBodyHeadersInNameOrderAndNoExpect) {
    const std::string path = UniquePath("echo");
    const std::string body = "{\"k\":\"v\"}";
    auto result = HttpClient(HttpUrl(path)).Post(HeaderMap{{"User-Agent", "UA 1"}}, body, "application/json");
    ASSERT_EQ(CURLE_OK, result.GetCurlCode());
    EXPECT_EQ("ok", result.GetResponse().body);
    // Content-Type, built from the type argument, is sorted in among the caller's headers and so
    // precedes User-Agent. The body {"k":"v"} is 9 bytes long, and comparing the full text rules
    // out an Expect line.
    EXPECT_EQ(
        "POST " + path + " HTTP/1.1\r\n" + HostLine() +
            "Accept: */*\r\nContent-Type: application/json\r\nUser-Agent: UA 1\r\nContent-Length: 9\r\n\r\n" +
            body,
        nettest::LastRequest(path));
}

TEST(HttpPost, EmptyTypeAddsNoContentTypeOfOurs) {
    const std::string path = UniquePath("echo");
    // The array has no terminator and a NUL in the middle, so its length cannot be found by
    // scanning and must be passed.
    const char bytes[] = {'a', '\0', 'b'};
    auto result = HttpClient(HttpUrl(path)).Post(HeaderMap{{"X-T", "1"}}, bytes, 3, "");
    ASSERT_EQ(CURLE_OK, result.GetCurlCode());
    std::string raw = nettest::LastRequest(path);
    EXPECT_EQ(std::string(bytes, 3), nettest::BodyOf(raw));  // the length is given: NUL bytes go out
    // Counts every occurrence, because a second Content-Type line from the client would go
    // unnoticed in a plain search. Starting again at pos + 1 steps past the match just found.
    size_t types = 0;
    for (size_t pos = raw.find("Content-Type:"); pos != std::string::npos;
         pos = raw.find("Content-Type:", pos + 1))
        ++types;
    EXPECT_EQ(1u, types);  // libcurl's own default only
    EXPECT_EQ(std::string::npos, raw.find("Expect"));
}

TEST(HttpPost, FormBodyIsEncodedQueryText) {
    const std::string path = UniquePath("echo");
    auto result = HttpClient(HttpUrl(path)).PostForm(ParamMap{{"n", "a b"}, {"m", "x=y"}});
    ASSERT_EQ(CURLE_OK, result.GetCurlCode());
    std::string raw = nettest::LastRequest(path);
    // Fields come out in name order, m before n. The '=' within the value becomes %3D, so it
    // cannot be read as the separator, and a space becomes %20, not '+'.
    EXPECT_EQ("m=x%3Dy&n=a%20b", nettest::BodyOf(raw));
    EXPECT_NE(std::string::npos, raw.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
}

TEST(HttpPost, UnreachableServerGivesCodeFromEveryForm) {
    const std::string url = "http://127.0.0.1:1/x";
    // Each client is a temporary that is gone at the end of its statement, so the stored results
    // must stand on their own.
    std::vector<HttpResult> results;
    results.push_back(HttpClient(url).Post("b", "text/plain"));
    results.push_back(HttpClient(url).Post());
    results.push_back(HttpClient(url).PostForm(ParamMap{{"a", "1"}}));
    results.push_back(
        HttpClient(url).PostMultipart({FormField{"f", "d", "", "text/plain"}}, ProgressCallback()));
    for (auto& r : results) {
        EXPECT_NE(CURLE_OK, r.GetCurlCode());
        EXPECT_EQ(-1, r.GetResponse().status);
    }
}

// A provider that honours the offset and the room of each call.
StreamedPart PatternPart(const std::string& name, uint64_t size) {
    StreamedPart part;
    part.name = name;
    part.file_name = name + ".bin";
    part.mime_type = "application/octet-stream";
    part.size = size;
    // The size is captured by value because the provider runs after this function has returned.
    part.provider = [size](uint64_t offset, DataSink& sink) {
        // The last piece is shortened: at offset 98304 of 100000 only 1696 bytes remain. The
        // subtraction is unsigned, so an offset beyond the size would wrap; at the size itself it
        // yields an empty piece.
        std::string bytes = nettest::PatternBytes(offset, std::min<uint64_t>(4096, size - offset));
        sink.os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return true;
    };
    return part;
}

TEST(HttpPost, MultipartWithOnlyStreamedPartsSendsThem) {
    const std::string path = UniquePath("echo");
    std::vector<StreamedPart> parts{PatternPart("p1", 100000)};
    // The field list is empty, so the request has to become multipart on the strength of the
    // streamed part alone.
    auto result = HttpClient(HttpUrl(path)).PostMultipart({}, std::move(parts), ProgressCallback());
    ASSERT_EQ(CURLE_OK, result.GetCurlCode());
    std::string body = nettest::BodyOf(nettest::LastRequest(path));
    EXPECT_NE(std::string::npos, body.find("name=\"p1\"; filename=\"p1.bin\""));
    // Finding all 100000 bytes in one run proves that the pieces were joined without a gap or a
    // repeat.
    EXPECT_NE(std::string::npos, body.find(nettest::PatternBytes(0, 100000)));
}

TEST(HttpPost, MultipartFieldsAndOversizedProviderLosesExcess) {
    const std::string path = UniquePath("echo");
    StreamedPart greedy;
    greedy.name = "g";
    greedy.size = 100000;
    uint64_t calls = 0;
    // Writes 64 KiB per call regardless of the room: only what fits is taken.
    greedy.provider = [&calls](uint64_t offset, DataSink& sink) {
        ++calls;
        // This also runs past the end of the part: a call at offset 65536 offers bytes up to
        // 131072, although the part ends at 100000.
        std::string bytes = nettest::PatternBytes(offset, 65536);
        sink.write(bytes.data(), bytes.size());
        return true;
    };
    std::vector<StreamedPart> parts{greedy};
    auto result = HttpClient(HttpUrl(path))
                      .PostMultipart(HeaderMap{{"X-M", "1"}}, {FormField{"field", "value", "", "text/plain"}},
                                     std::move(parts), ResponseSink(), ProgressCallback());
    ASSERT_EQ(CURLE_OK, result.GetCurlCode());
    std::string raw = nettest::LastRequest(path);
    EXPECT_NE(std::string::npos, raw.find("\r\nX-M: 1\r\n"));
    // The boundary differs from request to request, so the search stops in front of it.
    EXPECT_NE(std::string::npos, raw.find("Content-Type: multipart/form-data; boundary="));
    EXPECT_NE(std::string::npos, raw.find("name=\"field\"\r\nContent-Type: text/plain\r\n\r\nvalue\r\n"));
    // Each call delivered from the part's own offset, so the part is still intact.
    EXPECT_NE(std::string::npos, raw.find(nettest::PatternBytes(0, 100000)));
    // One call offers at most 65536 of the 100000 bytes, so at least two are needed.
    EXPECT_GT(calls, 1u);
}

// ---- Asynchronous client ---------------------------------------------------

TEST(AsyncHttp, EmptyLoopReturnsAtOnce) {
    CurlMultiLoop loop;
    // With no transfer registered there is nothing to wait for, and Run must return instead of
    // blocking.
    loop.Run();
    EXPECT_FALSE(loop.IsRunning());
}

TEST(AsyncHttp, TwoClientsCompleteWithTheirOwnResults) {
    CurlMultiLoop loop;
    std::map<std::string, std::pair<int, std::string>> seen;
    // Both clients share this callback and finish in no fixed order, so results are filed under
    // the URL of the client passed in.
    auto record = [&](std::shared_ptr<AsyncHttpClient> client, HttpResult result) {
        seen[client->GetUrl()] = {result.GetResponse().status, result.GetResponse().body};
        EXPECT_EQ(CURLE_OK, result.GetCurlCode());
    };
    const std::string a = HttpUrl(UniquePath("status/404")), b = HttpUrl(UniquePath("echo"));
    // LastRequest wants the path alone, so host and port are cut off.
    const std::string path = b.substr(b.find("/echo"));
    for (const auto& url : {a, b}) {
        // This local pointer ends with the loop body, before Run; the registered request has to
        // keep the client alive until its callback.
        auto client = std::make_shared<AsyncHttpClient>(loop, url);
        client->SetCompletionCallback(record);
        client->Get(HeaderMap{{"X-Async", "yes"}});
    }
    loop.Run();
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(404, seen[a].first);
    EXPECT_EQ((std::pair<int, std::string>{200, "ok"}), seen[b]);
    EXPECT_NE(std::string::npos, nettest::LastRequest(path).find("\r\nX-Async: yes\r\n"));
}

TEST(AsyncHttp, CallbackStartingARequestExtendsRunAndPostCopiesBody) {
    CurlMultiLoop loop;
    const std::string path = UniquePath("echo");
    std::vector<std::string> order;
    auto first = std::make_shared<AsyncHttpClient>(loop, HttpUrl(UniquePath("echo")));
    first->SetCompletionCallback([&](std::shared_ptr<AsyncHttpClient>, HttpResult) {
        order.push_back("first");
        // The new client joins the loop while Run is still inside the first callback. Run must
        // notice it and carry on, or "second" would never be recorded.
        auto second = std::make_shared<AsyncHttpClient>(loop, HttpUrl(path));
        second->SetCompletionCallback([&](std::shared_ptr<AsyncHttpClient>, HttpResult r) {
            order.push_back("second:" + r.GetResponse().body);
        });
        std::string body = "temporary body";
        second->Post(body, "text/plain");
        // Overwriting at the same length exposes a client that merely kept a pointer: the server
        // would then receive X's. The string is also destroyed when this callback returns, before
        // the transfer is done.
        body.assign(body.size(), 'X');  // the client sends its own copy
    });
    first->Get();
    loop.Run();
    EXPECT_EQ((std::vector<std::string>{"first", "second:ok"}), order);
    EXPECT_EQ("temporary body", nettest::BodyOf(nettest::LastRequest(path)));
}

TEST(AsyncHttp, StopFromCallbackLeavesOthersRegistered) {
    CurlMultiLoop loop;
    int done = 0;
    auto quick = std::make_shared<AsyncHttpClient>(loop, HttpUrl(UniquePath("echo")));
    quick->SetCompletionCallback([&](std::shared_ptr<AsyncHttpClient>, HttpResult) {
        ++done;
        // Makes the current Run return although the slow transfer is unfinished.
        loop.Stop();
    });
    // The slowed answer keeps this transfer going well after the quick one has completed.
    auto slow = std::make_shared<AsyncHttpClient>(loop, HttpUrl(UniquePath("file/200000") + "?slow=50"));
    slow->SetCompletionCallback([&](std::shared_ptr<AsyncHttpClient>, HttpResult) { ++done; });
    quick->Get();
    slow->Get([](const char*, size_t) { return true; });
    loop.Run();
    EXPECT_EQ(1, done);
    EXPECT_NE(nullptr, slow->GetResponse());  // still in flight, result not handed out
    loop.Run();                               // picks the remaining transfer up again
    EXPECT_EQ(2, done);
}

}  // namespace
