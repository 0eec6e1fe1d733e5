// The synchronous client against the test server: exact request bytes, the
// parsed response, sinks, progress, resume, failures and TLS verification.
#include "net/CurlRequest.h"
#include "net/HttpClient.h"
#include "tests/net/NetTestServer.h"

#include <gtest/gtest.h>

using namespace async_http_client;
using nettest::HttpUrl;
using nettest::UniquePath;

namespace {

// Sends blocking HttpClient requests to a local server and checks both ends of the exchange: the
// result object holds the libcurl code and the parsed response, and nettest::LastRequest returns
// the request text received for a path. That lookup goes by path, so a test that needs it takes a
// path from UniquePath first and keeps it for the later query. RawUrl lets a test dictate an
// answer byte for byte, while the URL and header parsing functions are also called directly, with
// no server involved.
std::string Port() {
    return std::to_string(nettest::Server().httpPort);
}

// A /raw/ URL whose answer is exactly `response`.
std::string RawUrl(const std::string& response) {
    // Hex digits carry CR, LF, spaces and '&' through a query value unharmed; a CR (13) becomes
    // "0d".
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    // The bytes must be unsigned: a negative char would make c >> 4 index in front of the table.
    // Byte 0xE4 gives 'e', then '4'.
    for (unsigned char c : response) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return HttpUrl(UniquePath("raw") + "?r=" + hex);
}

// The constructor itself refuses the URL, before a request is made, and it judges the start only.
TEST(HttpClientUrl, RefusesBadFirstByte) {
    for (const char* url :
         {"", " http://x", "\thttp://x", "\rhttp://x", "\nhttp://x", "?a", "#a", "&a", "%20"}) {
        try {
            HttpClient client(url);
            // ADD_FAILURE records the miss and lets the loop go on to the remaining URLs; the
            // brackets make a blank or empty one visible.
            ADD_FAILURE() << "accepted [" << url << "]";
        } catch (const RuntimeError& e) {
            EXPECT_STREQ("Error Invalid url!", e.what());
        }
    }
    // A space further in is accepted, unlike one at the front.
    EXPECT_NO_THROW(HttpClient("http://x/a b"));
}

TEST(HttpClientUrl, QueryJoinAndEncoding) {
    // Listed as b, a but expected as a, b: the map orders by name. The '&' inside the value
    // becomes %26, so "1&2" turns into "1%262" and cannot split the query.
    const ParamMap params{{"b", "x y"}, {"a", "1&2"}};
    struct Case {
        std::string base, expected;
    } cases[] = {
        {"http://h/p", "http://h/p?a=1%262&b=x%20y"},
        {"http://h/p?k=v", "http://h/p?k=v&a=1%262&b=x%20y"},
        {"http://h/p?", "http://h/p?&a=1%262&b=x%20y"},
    };
    // A '?' anywhere in the base selects '&' as the joiner, even when nothing follows it, hence
    // "?&" in the third case.
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, MakeRequestUrl(c.base, params));
    // With no parameters the base comes back without a '?'.
    EXPECT_EQ("http://h/p", MakeRequestUrl("http://h/p", ParamMap()));
    EXPECT_EQ("~*'()!-_.", PercentEncode("~*'()!-_."));
    // Encoding goes byte by byte with upper-case hex, so a lone E4, which is not valid UTF-8,
    // still becomes %E4. The escape in the literal ends at '+', which is no hex digit.
    EXPECT_EQ("%E4%2B%2F%3D%25%0A", PercentEncode("\xE4+/=%\n"));
}

TEST(HttpClientGet, SendsExactRequest) {
    const std::string path = UniquePath("echo");
    HttpClient client(HttpUrl(path));
    HeaderMap headers{{"x-b", "2"}, {"X-A", "1"}};
    auto result =
        client.Get(ParamMap{{"b", "x y"}, {"a", "1&2"}}, headers, ResponseSink(), ProgressCallback());
    ASSERT_EQ(CURLE_OK, result.GetCurlCode());
    EXPECT_EQ(200, result.GetResponse().status);
    EXPECT_EQ("ok", result.GetResponse().body);
    // Comparing the whole text also catches a header that was added, lost or moved. Accept comes
    // from libcurl, which sends no User-Agent unless one is set.
    EXPECT_EQ("GET " + path + "?a=1%262&b=x%20y HTTP/1.1\r\nHost: 127.0.0.1:" + Port() +
                  "\r\nAccept: */*\r\nX-A: 1\r\nx-b: 2\r\n\r\n",
              nettest::LastRequest(path));
}

TEST(HttpClientGet, ParsesStatusLineAndHeaders) {
    auto result = HttpClient(RawUrl("HTTP/1.1 200 OK\r\n"
                                    "Set-Cookie: a=1\r\n"
                                    "location: /first\r\n"
                                    "set-cookie: b=2\r\n"
                                    "Location: /second\r\n"
                                    "LOCATION: /ignored\r\n"
                                    "X-Empty: \r\n"
                                    "X-Num: 12abc\r\n"
                                    "X-NoSpace:v\r\n"
                                    "Content-Length: 2\r\n\r\nhi"))
                      .Get();
    ASSERT_EQ(CURLE_OK, result.GetCurlCode());
    const HttpResponse& r = result.GetResponse();
    EXPECT_EQ("HTTP/1.1", r.version);
    EXPECT_EQ(200, r.status);
    // The reason is whatever follows the status number on its line, so the leading space and the
    // CR stay in it.
    EXPECT_EQ(" OK\r", r.reason);
    EXPECT_EQ(2u, r.GetHeaderCount("SET-COOKIE"));
    EXPECT_EQ("b=2", r.GetHeaderValue("Set-Cookie", 1));
    // Indexes start at 0, and one past the last match yields an empty string rather than an error.
    EXPECT_EQ("", r.GetHeaderValue("Set-Cookie", 2));
    // The location field takes only the spellings "location" and "Location", the last one winning.
    // The header lookup ignores case and therefore counts all three lines.
    EXPECT_EQ("/second", r.location);
    EXPECT_EQ(3u, r.GetHeaderCount("location"));
    // An empty value and a missing header both read as "", so HasHeader is needed to tell them
    // apart.
    EXPECT_TRUE(r.HasHeader("x-empty"));
    EXPECT_EQ("", r.GetHeaderValue("X-Empty"));
    // Leading digits count and the rest is dropped: "12abc" gives 12.
    EXPECT_EQ(12u, r.GetHeaderValueUInt64("x-num"));
    EXPECT_EQ(0u, r.GetHeaderValueUInt64("missing"));
    // A line is split at a colon followed by a space; without the space it is not stored.
    EXPECT_FALSE(r.HasHeader("X-NoSpace"));
    EXPECT_EQ("hi", r.body);
}

TEST(HttpClientGet, ParsesOnlyFirstBlockAndUppercaseLocationIsNotLocation) {
    HttpResponse r;
    // Parsing ends at the first blank line, so neither the 200 nor header A of the second block
    // reaches the response.
    ParseHeaderBlock("HTTP/1.1 301 Moved\r\nLOCATION: /x\r\n\r\nHTTP/1.1 200 OK\r\nA: b\r\n\r\n", r);
    EXPECT_EQ(301, r.status);
    EXPECT_EQ("", r.location);
    EXPECT_FALSE(r.HasHeader("A"));
    HttpResponse empty;
    ParseHeaderBlock("", empty);
    // A status of -1 means that no status line was read; failed connections show the same value.
    EXPECT_EQ(-1, empty.status);
}

TEST(HttpClientGet, ErrorStatusAndRedirectAreNoFault) {
    auto missing = HttpClient(HttpUrl(UniquePath("status/404"))).Get();
    // The curl code speaks for the transfer alone. A complete 404 answer is CURLE_OK, so callers
    // must look at the status as well.
    EXPECT_EQ(CURLE_OK, missing.GetCurlCode());
    EXPECT_EQ(404, missing.GetResponse().status);
    auto moved = HttpClient(HttpUrl(UniquePath("redirect"))).Get();
    EXPECT_EQ(CURLE_OK, moved.GetCurlCode());
    // The redirect is not followed: the 302 and its target are left to the caller.
    EXPECT_EQ(302, moved.GetResponse().status);
    EXPECT_EQ("/echo/target", moved.GetResponse().location);
}

TEST(HttpClientGet, SinkRefusalEndsWithWriteError) {
    int calls = 0;
    auto result = HttpClient(HttpUrl(UniquePath("file/100000"))).Get([&](const char*, size_t) {
        ++calls;
        return false;
    });
    // Returning false refuses the chunk and libcurl aborts the transfer. The headers came earlier,
    // so status and length are still filled in, while the body stays empty because its data went
    // to the sink.
    EXPECT_EQ(CURLE_WRITE_ERROR, result.GetCurlCode());
    EXPECT_EQ(1, calls);
    EXPECT_EQ(200, result.GetResponse().status);
    EXPECT_EQ(100000u, result.GetResponse().GetHeaderValueUInt64("Content-Length"));
    EXPECT_TRUE(result.GetResponse().body.empty());
}

TEST(HttpClientGet, NoConnectionGivesCodeAndEmptyResponse) {
    HttpClient client("http://127.0.0.1:1/x");
    // Bounds the wait where the connection attempt is not refused at once. Refusal and time-out
    // have different codes, so the test asks only for something other than CURLE_OK.
    client.SetConnectTimeoutMs(3000);
    auto result = client.Get();
    EXPECT_NE(CURLE_OK, result.GetCurlCode());
    EXPECT_EQ(-1, result.GetResponse().status);
    EXPECT_TRUE(result.GetResponse().headers.empty());
    EXPECT_EQ("", result.GetResponse().version);
    EXPECT_EQ("", result.GetResponse().reason);
}

TEST(HttpClientGet, ProgressNeverReportsDoneOrUnknownStart) {
    // One progress report follows each round of reads, and a round reads what
    // the socket holds, up to 100 reads of the 512 KiB receive buffer.
    constexpr size_t kBig = 64u << 20;
    std::vector<std::pair<int64_t, int64_t>> calls;
    std::string received;
    // Far more than the socket buffers hold: however late a busy machine
    // schedules the client, the body cannot all be waiting for it, so the
    // reads that one progress report follows never take it in one go (they
    // then would report only the finished state, which is never passed on).
    auto result = HttpClient(HttpUrl(UniquePath("file/" + std::to_string(kBig))))
                      .Get(
                          [&](const char* d, size_t n) {
                              received.append(d, n);
                              return true;
                          },
                          [&](int64_t cur, int64_t total) {
                              calls.emplace_back(cur, total);
                              return true;
                          });
    ASSERT_EQ(CURLE_OK, result.GetCurlCode());
    EXPECT_EQ(nettest::PatternBytes(0, kBig), received);
    ASSERT_FALSE(calls.empty());
    bool sawTotal = false;
    for (auto [cur, total] : calls) {
        // One inequality covers two states: 0 of 0 while the size is unknown, and the finished
        // state with both numbers equal.
        EXPECT_NE(cur, total);
        if (total == static_cast<int64_t>(kBig))
            sawTotal = true;
    }
    EXPECT_TRUE(sawTotal);
}

TEST(HttpClientGet, ResumeAsksForTheRemainderOnly) {
    const std::string path = UniquePath("file/5000");
    HttpClient client(HttpUrl(path));
    client.SetResumeFrom(1234);
    std::string received;
    auto result = client.Get(HeaderMap{{"User-Agent", "t"}}, [&](const char* d, size_t n) {
        received.append(d, n);
        return true;
    });
    ASSERT_EQ(CURLE_OK, result.GetCurlCode());
    EXPECT_EQ(206, result.GetResponse().status);
    // The sink gets 3766 bytes, 5000 less the 1234 already held, so a caller has to append them to
    // what it has.
    EXPECT_EQ(nettest::PatternBytes(1234, 5000 - 1234), received);
    EXPECT_NE(std::string::npos, nettest::LastRequest(path).find("\r\nRange: bytes=1234-\r\n"));
}

TEST(HttpClientGet, ResumeOnServerWithoutRangesIsRangeError) {
    HttpClient client(HttpUrl(UniquePath("file/5000") + "?norange=1"));
    client.SetResumeFrom(100);
    auto result = client.Get([](const char*, size_t) { return true; });
    // A server that ignores the range would send the file from byte 0; the error keeps that from
    // being appended as if it were the remainder.
    EXPECT_EQ(CURLE_RANGE_ERROR, result.GetCurlCode());
}

TEST(HttpClientTls, TrustedAuthorityAcceptedOtherRejected) {
    HttpClient trusted(nettest::HttpsUrl(UniquePath("echo")));
    trusted.SetCaInfo(nettest::Server().caFile);
    auto ok = trusted.Get();
    ASSERT_EQ(CURLE_OK, ok.GetCurlCode());
    EXPECT_EQ("ok", ok.GetResponse().body);
    // Address and port describe the connection that was made, so they are read after Get.
    EXPECT_EQ("127.0.0.1", trusted.GetPrimaryIp());
    EXPECT_EQ(nettest::Server().httpsPort, trusted.GetPrimaryPort());

    HttpClient untrusted(nettest::HttpsUrl(UniquePath("echo")));
    untrusted.SetCaInfo(nettest::Server().otherCaFile);
    auto refused = untrusted.Get();
    EXPECT_EQ(CURLE_PEER_FAILED_VERIFICATION, refused.GetCurlCode());
    // Verification fails during the handshake, before any HTTP answer, which leaves the status at
    // -1.
    EXPECT_EQ(-1, refused.GetResponse().status);
}

TEST(HttpClientTls, HostNameMustMatchCertificate) {
    // The certificate names "localhost" only.
    HttpClient client("https://127.0.0.1:" + std::to_string(nettest::Server().httpsPort) +
                      UniquePath("echo"));
    // With the right authority set, the host name is the only thing left to fail; without it the
    // test would pass for another reason.
    client.SetCaInfo(nettest::Server().caFile);
    EXPECT_NE(CURLE_OK, client.Get().GetCurlCode());
}

TEST(HttpClientOptions, PortOverridesUrlAndRefusedOptionThrows) {
    // The URL says port 1, so a 200 can only come through the port given as second argument.
    HttpClient client("http://127.0.0.1:1" + UniquePath("echo"), nettest::Server().httpPort);
    EXPECT_EQ(200, client.Get().GetResponse().status);
    internal::CurlHandle handle;
    try {
        // libcurl rejects this value, and SetOpt turns the returned code into an exception that
        // carries it.
        handle.SetOpt(CURLOPT_SSLVERSION, 1000L);
        FAIL() << "no throw";
    } catch (const LibcurlRuntimeError& e) {
        EXPECT_NE(CURLE_OK, e.GetCode());
    }
}

}  // namespace
