// The request objects: the GET and POST cycle, error texts, TLS and the
// debug output's redaction.
#include "net/CCurlHttpBase.h"
#include "tests/net/NetTestServer.h"

#include <gtest/gtest.h>

using nettest::HttpUrl;
using nettest::UniquePath;

namespace {

TEST(RequestObject, QuerySendsDefaultHeadersAndEncodesUrlOnce) {
    const std::string path = UniquePath("echo");
    CCurlHttpQuery query(HttpUrl(path) + "/a b+c%20d", "", 0, 0, false);
    ASSERT_TRUE(query.Perform()) << query.GetErrText();
    EXPECT_EQ("ok", std::string(query.GetResponseData(), query.GetResponseSize()));
    EXPECT_TRUE(query.IsFinished());
    // The space and the '+' both become "%20", while the "%20" already present stays as it is and
    // does not turn into "%2520".
    const std::string sent = path + "/a%20b%20c%20d";
    // Comparing the whole request pins the order of the default headers and shows that no others,
    // such as a User-Agent, are sent.
    EXPECT_EQ("GET " + sent + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(nettest::Server().httpPort) +
                  "\r\nAccept: */*\r\nConnection: keep-alive\r\nCache-Control: no-cache\r\n\r\n",
              nettest::LastRequest(sent));
}

// Perform tells whether an answer arrived, not whether its status was good: a 404 still gives true
// and its body can be read. One appended header drops the whole default set, which the missing
// Cache-Control shows.
TEST(RequestObject, ErrorStatusIsSuccessAndOwnHeadersReplaceDefaults) {
    const std::string path = UniquePath("status/404");
    CCurlHttpQuery query(HttpUrl(path), "", 0, 0, false);
    ASSERT_TRUE(query.appendHeader("X-Only: 1"));
    ASSERT_TRUE(query.Perform());
    EXPECT_EQ("status 404", std::string(query.GetResponseData(), query.GetResponseSize()));
    std::string raw = nettest::LastRequest(path);
    EXPECT_NE(std::string::npos, raw.find("\r\nX-Only: 1\r\n"));
    EXPECT_EQ(std::string::npos, raw.find("Cache-Control"));
}

// The same object is used twice, so the second run must clear the first one's code and error text.
// The size of 2 is the "ok" body alone.
TEST(RequestObject, FailureTextThenSecondPerformStartsClean) {
    CCurlHttpQuery query("http://127.0.0.1:1/x", "", 2000, 0, false);
    EXPECT_FALSE(query.Perform());
    EXPECT_EQ(CURLE_COULDNT_CONNECT, query.GetCurlCode());
    EXPECT_EQ(std::wstring(L"Couldn't connect to server"), query.GetErrText());
    query.SetUrl(HttpUrl(UniquePath("echo")));
    EXPECT_TRUE(query.Perform());
    EXPECT_EQ(0, query.GetCurlCode());
    EXPECT_EQ(std::wstring(), query.GetErrText());
    EXPECT_EQ(2u, query.GetResponseSize());
}

TEST(RequestObject, PostBodyIsCutAtNul) {
    const std::string path = UniquePath("echo");
    CCurlHttpPost post(HttpUrl(path), "", 0, 0, false);
    // The explicit length of 7 keeps the NUL and what follows it in the string; only the 3 bytes
    // before it are sent.
    post.SetPostData(std::string("a=1\0b=2", 7));
    ASSERT_TRUE(post.Perform());
    EXPECT_EQ("a=1", nettest::BodyOf(nettest::LastRequest(path)));
}

// The two requests differ only in the CA file, so the second failure comes from the certificate
// check and not from the connection.
TEST(RequestObject, CertificateCheckedAgainstTheCaFile) {
    CCurlHttpQuery good(nettest::HttpsUrl(UniquePath("echo")), nettest::Server().caFile, 0, 0, false);
    EXPECT_TRUE(good.Perform()) << good.GetErrText();
    CCurlHttpQuery bad(nettest::HttpsUrl(UniquePath("echo")), nettest::Server().otherCaFile, 0, 0, false);
    EXPECT_FALSE(bad.Perform());
    EXPECT_EQ(CURLE_PEER_FAILED_VERIFICATION, bad.GetCurlCode());
}

// A query is hidden from the '?' to the next space, and a token header keeps its name but loses
// its value. Body and TLS data are replaced by their size: "nonce_str=abc&sign=DEF" is 13 + 1 + 8
// = 22 bytes. Status lines and plain text pass unchanged.
TEST(RequestObject, VerboseOutputHidesTokensQueriesAndBodies) {
    struct Case {
        curl_infotype type;
        std::string in, out;
    } cases[] = {
        {CURLINFO_TEXT, "Connected to x\n", "Connected to x\n"},
        {CURLINFO_HEADER_IN, "HTTP/1.1 200 OK\r\n", "HTTP/1.1 200 OK\r\n"},
        {CURLINFO_HEADER_OUT, "GET /p?sign=ABC&m_id=1 HTTP/1.1\r\nHost: h\r\nX-Tessivo-Token: secret\r\n\r\n",
         "GET /p?<hidden> HTTP/1.1\r\nHost: h\r\nX-Tessivo-Token: <hidden>\r\n\r\n"},
        {CURLINFO_DATA_OUT, "nonce_str=abc&sign=DEF", "<22 bytes>"},
        {CURLINFO_SSL_DATA_IN, "xyz", "<3 bytes>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, CCurlHttpBase::RedactDebugRecord(c.type, c.in));
    // A verbose request still completes (its lines go to the debugger output).
    CCurlHttpQuery query(HttpUrl(UniquePath("echo")) + "?sign=1", "", 0, 0, true);
    EXPECT_TRUE(query.Perform());
}

// A repeated call must report success as well, so callers need not know whether another one came
// first.
TEST(RequestObject, GlobalInitIsIdempotent) {
    EXPECT_TRUE(CCurlHttpGlobal::GlobalInit());
    EXPECT_TRUE(CCurlHttpGlobal::GlobalInit());
}

}  // namespace
