// The download-log upload against the test server and the usage-event report.
#include "Share/CodePage.h"
#include "Share/EventReportParams.h"
#include "frame/IAccountSettings.h"
#include "net/DownloadLogHelper.h"
#include "net/ServiceConfig.h"
#include "net/StatEventReport.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/TestSupport.h"

#include "Share/WinApi.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

using nettest::UniquePath;

namespace {

// Supplies the user-agent suffix and the token that the header tests search for; every other key
// reads as empty.
struct FakeSettings : IAccountSettingsProvider {
    std::wstring GetValue(const std::wstring& key) const override {
        if (key == L"downloadUA")
            return L"velmora-ua";
        if (key == L"downloadToken")
            return L"tok-123";
        return std::wstring();
    }
};

// Points the download-log host at the test server for the test's life.
class DownloadLogTest : public ::testing::Test {
protected:
    // Each test gets its own prefix and its own service.ini, so the requests recorded at Path()
    // come from that test alone and a test may rewrite a setting without touching the shipped
    // file.
    void SetUp() override {
        prefix_ = UniquePath("dl");
        const std::wstring ini = (dir_ / L"service.ini").wstring();
        auto put = [&](const wchar_t* key, const std::string& value) {
            ::WritePrivateProfileStringW(L"service", key, std::wstring(value.begin(), value.end()).c_str(),
                                         ini.c_str());
        };
        // The signing values are copied from the shipped service.ini, which lets a test work out
        // the expected signature from ServiceSetting("app_key").
        put(L"sign_secret", nettest::ServiceSetting("sign_secret"));
        put(L"app_key", nettest::ServiceSetting("app_key"));
        put(L"download_log_host", nettest::HttpUrl(prefix_ + "/"));
        service_config::SetConfigPath(ini);
        account_settings::SetProvider(&settings_);
    }
    // The provider is a pointer to settings_, a member of this fixture, so it must be withdrawn
    // before the fixture is destroyed.
    void TearDown() override {
        service_config::SetConfigPath(L"");
        account_settings::SetProvider(nullptr);
    }
    // The host setting ends in a slash, yet the report is expected here with a single slash before
    // "logs".
    std::string Path() const { return prefix_ + "/logs/resource/downloadlogs"; }

    testsupport::TempDir dir_{L"dlog"};
    FakeSettings settings_;
    // Installed when the fixture is built and withdrawn by its own destructor; it provides the
    // "MID-2" and "V-2" that the signed report must carry.
    nettest::ScopedIdentity identity_;
    std::string prefix_;
};

// The user-agent suffix and the token go to the log host only over HTTPS;
// over plain HTTP the report goes with the browser text alone.
TEST_F(DownloadLogTest, TheMakersHeadersGoOnlyOverHttps) {
    const std::wstring ini = (dir_ / L"service.ini").wstring();
    const struct {
        std::string host;
        bool secrets;
    } cases[] = {{nettest::HttpsUrl(prefix_ + "/"), true}, {nettest::HttpUrl(prefix_ + "/"), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        ::WritePrivateProfileStringW(L"service", L"download_log_host", Utf8ToWide(c.host).c_str(),
                                     ini.c_str());
        // Both hosts lead to the same recorded path, so the second round already finds the first
        // round's report there. Counting before the upload proves that exactly one was added and
        // that back() is the new one.
        const size_t before = nettest::AllRequests(Path()).size();
        DownloadLogHelper::UploadDownloadLog("u", "http", 1, 2, 3, 4, 200);
        const std::vector<std::string> all = nettest::AllRequests(Path());
        ASSERT_EQ(all.size(), before + 1);
        const std::string head = nettest::HeadOf(all.back());
        EXPECT_NE(head.find("Chrome/58.0.3029.110 Safari/537.3"), std::string::npos) << head;
        // Comparing presence with c.secrets checks both directions: the text must be there over
        // HTTPS and must be absent over HTTP.
        EXPECT_EQ(head.find("velmora-ua") != std::string::npos, c.secrets) << head;
        EXPECT_EQ(head.find("X-Tessivo-Token") != std::string::npos, c.secrets) << head;
        EXPECT_EQ(head.find("tok-123") != std::string::npos, c.secrets) << head;
    }
}

TEST_F(DownloadLogTest, PostsSignedReportWithHeaders) {
    const std::wstring ini = (dir_ / L"service.ini").wstring();
    ::WritePrivateProfileStringW(L"service", L"download_log_host",
                                 Utf8ToWide(nettest::HttpsUrl(prefix_ + "/")).c_str(), ini.c_str());
    // The arguments after the mode are file size, start time, end time, downloaded size and
    // status, as the expected data below shows. The negative numbers and the non-ASCII file name
    // check that signs and UTF-8 bytes come through unchanged.
    DownloadLogHelper::UploadDownloadLog("http://h/中.iso", "http", 1234, -5, 1700000000, 99, -1);
    const std::string raw = nettest::LastRequest(Path());
    ASSERT_FALSE(raw.empty());
    const std::string head = nettest::HeadOf(raw);
    // Position 0 means the request line opens the request; the headers below may stand anywhere
    // after it.
    EXPECT_EQ(0u, head.find("POST " + Path() + " HTTP/1.1\r\n"));
    EXPECT_NE(
        std::string::npos,
        head.find("\r\nUser-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
                  "Gecko) Chrome/58.0.3029.110 Safari/537.3 velmora-ua\r\n"));
    EXPECT_NE(std::string::npos, head.find("\r\nX-Tessivo-Token: tok-123\r\n"));
    EXPECT_NE(std::string::npos, head.find("\r\nContent-Type: application/json\r\n"));

    const std::string body = nettest::BodyOf(raw);
    auto report = nlohmann::json::parse(body);
    ASSERT_TRUE(report["data"].is_string());
    // Kept as the exact text received, because the signature covers these bytes; parsing and
    // writing it again could change them.
    const std::string data = report["data"];
    // Keys in byte order, every value a string, the whole written compactly.
    EXPECT_EQ(
        0u, body.find("{\"data\":\"{\\\"download_mode\\\":\\\"http\\\",\\\"downloaded_size\\\":\\\"99\\\""));
    // The nonce differs with each report, so it is read from the report itself and set into the
    // otherwise fixed text.
    EXPECT_EQ(
        "{\"download_mode\":\"http\",\"downloaded_size\":\"99\",\"end_time\":\"1700000000\",\"file_size\":"
        "\"1234\","
        "\"file_url\":\"http://h/\xE4\xB8\xAD.iso\",\"m_id\":\"MID-2\",\"nonce_str\":\"" +
            nlohmann::json::parse(data)["nonce_str"].get<std::string>() +
            "\",\"start_time\":\"-5\",\"status\":\"-1\"}",
        data);
    EXPECT_EQ("V-2", report["source_sys"]);
    // The signature is the upper-case MD5 of the data text with the app key appended.
    EXPECT_EQ(nettest::Md5Upper(data + nettest::ServiceSetting("app_key")), report["sign"]);
    EXPECT_LT(body.find("\"sign\""), body.find("\"source_sys\""));
}

// The two uploads have equal arguments, so only the nonce can make their data differ, and the
// signature, taken over the data, differs with it.
TEST_F(DownloadLogTest, TwoReportsDifferAndFailuresChangeNothing) {
    DownloadLogHelper::UploadDownloadLog("u", "xl", 1, 2, 3, 4, 8);
    DownloadLogHelper::UploadDownloadLog("u", "xl", 1, 2, 3, 4, 8);
    auto all = nettest::AllRequests(Path());
    ASSERT_EQ(2u, all.size());
    auto a = nlohmann::json::parse(nettest::BodyOf(all[0])),
         b = nlohmann::json::parse(nettest::BodyOf(all[1]));
    EXPECT_NE(a["sign"], b["sign"]);
    EXPECT_NE(nlohmann::json::parse(a["data"].get<std::string>())["nonce_str"],
              nlohmann::json::parse(b["data"].get<std::string>())["nonce_str"]);
    // No server at all: the call returns quietly.
    const std::wstring ini = (dir_ / L"service.ini").wstring();
    ::WritePrivateProfileStringW(L"service", L"download_log_host", L"http://127.0.0.1:1/", ini.c_str());
    EXPECT_NO_THROW(DownloadLogHelper::UploadDownloadLog("u", "http", 1, 2, 3, 4, 200));
}

// A log server that takes the report and then says nothing holds the
// download that reports no longer than the report's limit, and a cancel of
// that download ends the report at once.
TEST_F(DownloadLogTest, AStalledServerHoldsTheReportOnlyToItsLimitOrACancel) {
    using Clock = std::chrono::steady_clock;
    // The fault is set for this test's own path, so reports of other tests are not held up.
    nettest::Control("/_fault?path=" + Path() + "&stall=0");
    auto started = Clock::now();
    DownloadLogHelper::UploadDownloadLog("u", "http", 1, 2, 3, 4, 200);
    const auto waited = Clock::now() - started;
    // The lower bound shows that the upload really waited on the silent server instead of failing
    // early; the upper one leaves 5 seconds for a slow machine.
    EXPECT_GE(waited, std::chrono::milliseconds(DownloadLogHelper::kTimeoutMs - 1000));
    EXPECT_LT(waited, std::chrono::milliseconds(DownloadLogHelper::kTimeoutMs + 5000));

    // The cancel callback reads this variable by reference, so it has to be reset before the call.
    // The callback turns true after 1 second, which leaves 2 more for the upload to return.
    started = Clock::now();
    DownloadLogHelper::UploadDownloadLog("u", "http", 1, 2, 3, 4, 200,
                                         [&] { return Clock::now() - started > std::chrono::seconds(1); });
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(3)) << "the cancel did not end the report";
    nettest::Control("/_fault?path=" + Path() + "&clear=1");
    // Both reports reached the server although neither was answered: the limit and the cancel end
    // the wait, not the sending.
    EXPECT_EQ(nettest::AllRequests(Path()).size(), 2u);
}

TEST_F(DownloadLogTest, UnsignableReportIsNotSent) {
    const std::wstring ini = (dir_ / L"service.ini").wstring();
    ::WritePrivateProfileStringW(L"service", L"app_key", L"", ini.c_str());
    // BuildReport signals a report it cannot sign by an empty string, and the upload must then
    // send nothing at all, which the empty record at Path() confirms.
    EXPECT_EQ("", DownloadLogHelper::BuildReport("u", "http", 1, 2, 3, 4, 200));
    DownloadLogHelper::UploadDownloadLog("u", "http", 1, 2, 3, 4, 200);
    EXPECT_TRUE(nettest::AllRequests(Path()).empty());
}

// Holds only the latest report, so a test must check it before sending the next. The context
// pointer is borrowed and is only compared.
struct CapturingChannel : IUsageReportChannel {
    void Send(IEventReportParams* c, const std::wstring& k, const std::string& json) override {
        context = c;
        kind = k;
        record = json;
    }
    IEventReportParams* context = nullptr;
    std::wstring kind;
    std::string record;
};

struct ReportContext : IEventReportParams {
    void SetField(const std::wstring&, const std::wstring&) override {}
    std::wstring GetField(const std::wstring&) override { return {}; }
};

// Returns the same static object on every call, so the test can compare addresses, and the pointer
// stays valid although the factory is left installed after the test.
IEventReportParams* MakeReportContext() {
    static ReportContext context;
    return &context;
}

// The last argument of ReportStatEvent is the event type used when the parameters hold none; an
// "event_type" among them wins, as "mine" does over "show". Keys come out in byte order, so the
// UTF-8 key starting with 0xE5 follows "event_type".
TEST(UsageEvent, RecordAndEventTypeRule) {
    SetEventReportParamsFactory(&MakeReportContext);
    CapturingChannel channel;
    usage_report::SetChannel(&channel);
    struct Case {
        std::map<std::wstring, std::wstring> params;
        std::string ext;
    } cases[] = {
        {{}, "{\"event_type\":\"show\"}"},
        {{{L"event_type", L"mine"}, {L"b", L"2"}}, "{\"b\":\"2\",\"event_type\":\"mine\"}"},
        {{{L"名", L"值"}}, "{\"event_type\":\"show\",\"\xE5\x90\x8D\":\"\xE5\x80\xBC\"}"},
    };
    for (const auto& c : cases) {
        ReportStatEvent(L"Win", L"Btn", L"click", c.params, L"show");
        EXPECT_EQ(L"1", channel.kind);
        // The shared usage-report context travels with every report.
        EXPECT_EQ(channel.context, MakeReportContext());
        EXPECT_EQ("{\"button\":\"Btn\",\"ext_data\":" + c.ext + ",\"type\":\"click\",\"window\":\"Win\"}",
                  channel.record);
    }
    ReportAdClick(3);
    EXPECT_EQ(
        "{\"button\":\"\",\"ext_data\":{\"click_position\":\"3\",\"event_type\":\"parameter\"},\"type\":"
        "\"click\","
        "\"window\":\"MainWnd\"}",
        channel.record);
    // The channel is a local object, so it is withdrawn before it goes out of scope. With no
    // channel set, a report must still return without throwing.
    usage_report::SetChannel(nullptr);
    EXPECT_NO_THROW(ReportAdClick(1));
}

}  // namespace
