// The makers' services through the program's own request helpers, against the
// API stand-in started by the test fixture: every route answers "code" 200 when
// the request is signed right, and the server records a 403 verdict when one
// character of the signature or of the token header changes; a catalogue image
// downloads through the download SDK and through the resumable download, both
// resumed after a cut, and matches its "mirror_md5".
#include "Share/CodePage.h"
#include "Share/WinApi.h"
#include "frame/IAccountSettings.h"
#include "net/CCurlHttpFile.h"
#include "net/DownloadLogHelper.h"
#include "net/DriverListService.h"
#include "net/HttpClient.h"
#include "net/ServiceConfig.h"
#include "net/SignedParams.h"
#include "shipped/dk/XLDownloadSdk.h"
#include "net/XLDownloaderHelper.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>

using async_http_client::HeaderMap;
using async_http_client::HttpClient;
using nlohmann::json;

namespace {

// The blank at the end matters: Headers() appends the account's own agent directly behind it.
const char kBrowserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/58.0.3029.110 "
    "Safari/537.3 ";

std::filesystem::path StateDir() {
    const char* dir = std::getenv("VELMORA_NET_SERVER_DIR");
    return dir ? testsupport::FromHostPath(dir) : std::filesystem::path();
}

// A missing file, section or key gives an empty string, and a value is cut at 255 characters. The
// tests therefore assert that the token is not empty before they change it.
std::wstring ReadIni(const std::filesystem::path& file, const wchar_t* section, const wchar_t* key) {
    wchar_t value[256] = {};
    ::GetPrivateProfileStringW(section, key, L"", value, 256, file.c_str());
    return value;
}

// The account settings the stand-in expects (account.ini of its state folder).
struct AccountSettings : IAccountSettingsProvider {
    // Both values are read once, when the fixture object is built. GetValue hands out the members
    // as they are at the time of the call, so a test that changes the token here changes what the
    // program sends next, while account.ini stays as it was.
    std::wstring token = ReadIni(StateDir() / L"account.ini", L"account", L"downloadToken");
    std::wstring agent = ReadIni(StateDir() / L"account.ini", L"account", L"downloadUA");
    std::wstring GetValue(const std::wstring& key) const override {
        if (key == L"downloadToken")
            return token;
        if (key == L"downloadUA")
            return agent;
        if (key == L"app_id_xl")
            return L"velmora-test-app";
        return std::wstring();
    }
};

// The same text with one character of the value after `key=` changed.
std::string ChangeOneCharacter(std::string text, const std::string& key) {
    // Without the key the text comes back unchanged; the server would then accept the request and
    // the expected 403 would not appear.
    size_t at = text.find(key + "=");
    if (at == std::string::npos)
        return text;
    // The index skips the key and the equals sign. Choosing between '0' and '1' guarantees a real
    // change of the same length: "sign=a3" becomes "sign=03", and "sign=0f" becomes "sign=1f". The
    // value must not be empty.
    char& c = text[at + key.size() + 1];
    c = (c == '0') ? '1' : '0';
    return text;
}

// Points the program's service hosts and account settings at the test server for the length of one
// test. Verdicts are looked up by path, so the unique prefix keeps the requests of one test apart
// from those of the others, and the exact verdict lists compared below depend on it.
class ApiServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(StateDir().empty()) << "VELMORA_NET_SERVER_DIR is not set (run through ctest)";
        // The fixture's service.ini, with every host under a prefix of this test's own.
        prefix_ = nettest::UniquePath("api");
        ini_ = dir_ / L"service.ini";
        // Works on a copy, because the hosts are rewritten next and the state folder's file is
        // shared with the other tests. The path is set only after the rewriting, so a reader of it
        // finds the new hosts.
        ASSERT_TRUE(::CopyFileW((StateDir() / L"service.ini").c_str(), ini_.c_str(), FALSE));
        for (const wchar_t* key : {L"api_host", L"app_host", L"download_log_host", L"log_host"})
            ::WritePrivateProfileStringW(L"service", key, Utf8ToWide(Base()).c_str(), ini_.c_str());
        service_config::SetConfigPath(ini_.wstring());
        // This passes the address of a member, so TearDown has to withdraw it before the fixture
        // object is destroyed.
        account_settings::SetProvider(&settings_);
    }
    void TearDown() override {
        service_config::SetConfigPath(L"");
        account_settings::SetProvider(nullptr);
    }

    // "https://localhost:<port>/<prefix>/"
    std::string Base() const { return nettest::HttpsUrl(prefix_ + "/"); }
    // Must name the same path as Base() + route, or Verdicts() would ask about a path that got no
    // requests.
    std::string PathOf(const std::string& route) const { return prefix_ + "/" + route; }
    // The verdicts come in the order of the requests, one for each, so a test can compare the
    // whole list. An answer that is not JSON throws here and fails the test.
    std::vector<std::string> Verdicts(const std::string& route) const {
        return json::parse(nettest::Control("/_verdicts?path=" + PathOf(route)))
            .get<std::vector<std::string>>();
    }
    // Built from the current settings at each call, so a changed token shows up in the next
    // request without further steps.
    HeaderMap Headers() const {
        HeaderMap headers;
        headers.emplace("User-Agent", kBrowserAgent + WideToUtf8(settings_.agent));
        headers.emplace("X-Tessivo-Token", WideToUtf8(settings_.token));
        return headers;
    }
    // A GET of the address; the answer's JSON (null when it is not JSON).
    json GetJson(const std::string& url, const HeaderMap& headers = HeaderMap(),
                 const async_http_client::ParamMap& params = {}) {
        HttpClient client(url);
        client.SetCaInfo(nettest::Server().caFile);
        auto result = client.Get(params, headers, async_http_client::ProgressCallback());
        // ASSERT macros work only in functions that return void, so the check is an EXPECT
        // followed by an explicit return.
        EXPECT_TRUE(result.HasResponse()) << url;
        if (!result.HasResponse())
            return json();
        // A refused request also arrives with HTTP status 200; the refusal is the 403 in the
        // "code" field of the body. The tests with a changed sign or token go through here as
        // well.
        EXPECT_EQ(200, result.GetResponse().status) << url;
        // Parsing with exceptions off lets the caller go on after a bad body. The callers'
        // value("code", 0) needs an object and throws on anything else, which fails the test.
        return json::parse(result.GetResponse().body, nullptr, false);
    }
    // Unlike GetJson this leaves the HTTP status unchecked; callers judge by "code" alone.
    json PostForm(const std::string& url, const SignParams& params) {
        HttpClient client(url);
        client.SetCaInfo(nettest::Server().caFile);
        auto result = client.PostForm(params);
        EXPECT_TRUE(result.HasResponse());
        return result.HasResponse() ? json::parse(result.GetResponse().body, nullptr, false) : json();
    }
    // Signs anew at each call and adds one verdict to the catalogue route, which counts when a
    // test compares the full list.
    json Catalogue() {
        const std::string query = JoinQueryParams(BuildSignedParams({{"dev", "soui"}, {"theme", "default"}}));
        return GetJson(Base() + "Index/Winre/getMirrorList?" + query);
    }

    testsupport::TempDir dir_{L"api"};
    std::filesystem::path ini_;
    std::string prefix_;
    AccountSettings settings_;
    nettest::ScopedIdentity identity_;
};

TEST_F(ApiServiceTest, CatalogueAnswersTheFamiliesAndRefusesAChangedSign) {
    json reply = Catalogue();
    ASSERT_EQ(200, reply.value("code", 0)) << reply.dump();
    ASSERT_EQ(4u, reply["result"].size());
    for (const auto& family : reply["result"]) {
        EXPECT_FALSE(family["data"].empty()) << family.dump();
        for (const auto& image : family["data"]) {
            EXPECT_GT(image["mirror_size"].get<uint64_t>(), 0u);
            EXPECT_EQ(32u, image["mirror_md5"].get<std::string>().size());
        }
    }

    // Signed correctly first and then altered, so the sign is the only thing wrong with the second
    // request. The verdict list below holds "ok" from Catalogue() and "wrong sign" from this one.
    std::string query = JoinQueryParams(BuildSignedParams({{"dev", "soui"}, {"theme", "default"}}));
    reply = GetJson(Base() + "Index/Winre/getMirrorList?" + ChangeOneCharacter(query, "sign"));
    EXPECT_EQ(403, reply.value("code", 0));
    EXPECT_EQ((std::vector<std::string>{"ok", "wrong sign"}), Verdicts("Index/Winre/getMirrorList"));
}

TEST_F(ApiServiceTest, EveryResourceNameAnswersARealFile) {
    const char* names[] = {"boot",
                           "QMWinPE_Plus_online",
                           "QMWinPE_v2.3_online",
                           "QMWinPE_Plus_udisk",
                           "QMWinPE_v2.3_udisk",
                           "win7-fix-KB4490628-x64",
                           "Windows6.1-KB2990941-v3-x64",
                           "Windows6.1-KB3087873-v2-x64",
                           "win7-fix-KB4474419-v3-x64",
                           "win7-fix-KB4490628-x86",
                           "Windows6.1-KB2990941-v3-x86",
                           "Windows6.1-KB3087873-v2-x86",
                           "win7-fix-KB4474419-v3-x86",
                           "Devices_Win7x64_db",
                           "Devices_Win7x64_7z",
                           "Devices_Win7x86_db",
                           "Devices_Win7x86_7z",
                           "Devices_Win10x64_db",
                           "Devices_Win10x64_7z",
                           "Devices_Win10x86_db",
                           "Devices_Win10x86_7z",
                           "DaemonX64_v1.1",
                           "DaemonX86_v1.1"};
    const std::string url = Base() + "Index/Winre/getOtherSourceV2";
    for (const char* name : names) {
        // Each request needs its own signature, as "val" is among the signed parameters;
        // AddSignedParams adds to the map in place.
        SignParams params{{"val", name}};
        AddSignedParams(params);
        json reply = GetJson(url, Headers(), params);
        ASSERT_EQ(200, reply.value("code", 0)) << name << ": " << reply.dump();
        const json& result = reply["result"];
        EXPECT_FALSE(result["file_name"].get<std::string>().empty()) << name;
        EXPECT_GT(result["file_size"].get<uint64_t>(), 0u) << name;
        EXPECT_EQ(32u, result["file_md5"].get<std::string>().size()) << name;
        // A find result of 0 means that the address starts with this prefix, not merely that it
        // contains it.
        EXPECT_EQ(0u, result["url"].get<std::string>().find(nettest::HttpsUrl("/files/resources/"))) << name;
    }
    // One "ok" for each of the 23 names, and nothing else: a repeated or refused request would
    // change the list.
    EXPECT_EQ(std::vector<std::string>(std::size(names), "ok"), Verdicts("Index/Winre/getOtherSourceV2"));

    // One character of the token header changed.
    ASSERT_FALSE(settings_.token.empty());
    // Flipping the lowest bit always gives a different character, such as '5' for '4'. The
    // parameters below are signed afresh, so only the header is wrong.
    settings_.token[0] ^= 1;
    SignParams params{{"val", "boot"}};
    AddSignedParams(params);
    EXPECT_EQ(403, GetJson(url, Headers(), params).value("code", 0));
    EXPECT_EQ("wrong header X-Tessivo-Token", Verdicts("Index/Winre/getOtherSourceV2").back());
}

TEST_F(ApiServiceTest, ToolListHasBothCategoriesAndEveryClickType) {
    const std::string query = JoinQueryParams(BuildSignedParams({{"dev", "soui"}, {"theme", "default"}}));
    json reply = GetJson(Base() + "Index/Driver/toolList?" + query, Headers());
    ASSERT_EQ(200, reply.value("code", 0)) << reply.dump();
    // Three categories, two of them under one name (the toolbox's duplicate-name case).
    std::set<std::string> names;
    for (const auto& type : reply["result"]["types"])
        names.insert(type["name"].get<std::string>());
    EXPECT_EQ(3u, reply["result"]["types"].size());
    EXPECT_EQ(2u, names.size());
    std::set<int> clickTypes;
    for (const auto& tool : reply["result"]["tools"])
        clickTypes.insert(tool["click_type"].get<int>());
    // Comparing whole sets proves both that each of the three click types occurs and that no other
    // does.
    EXPECT_EQ((std::set<int>{1, 2, 3}), clickTypes);
    EXPECT_EQ(std::vector<std::string>{"ok"}, Verdicts("Index/Driver/toolList"));
}

TEST_F(ApiServiceTest, DriverListMapsKnownHardwareIds) {
    CDriverListQuery query(L"MID-2", L"V-2");
    // Two ids are asked for, but the server knows only the first. The map must then have a single
    // entry, with no empty list for the unknown id.
    ASSERT_TRUE(query.SetHardwareIds({L"PCI\\VEN_10EC&DEV_8168", L"PCI\\VEN_FFFF&DEV_0000"}));
    ASSERT_TRUE(query.SetSystem(L"10.0x64"));
    DriverMap drivers;
    ASSERT_EQ(0, query.Query(drivers)) << WideToUtf8(query.GetErrorText());
    ASSERT_EQ(1u, drivers.size());
    // operator[] would insert an empty list if the one entry had another key; the size check after
    // it catches that.
    const auto& list = drivers[L"PCI\\VEN_10EC&DEV_8168"];
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ(32u, list[0].md5.size());
    EXPECT_GT(list[0].size, 0u);
    EXPECT_EQ(std::vector<std::string>{"ok"}, Verdicts("Index/Driver/list"));
}

TEST_F(ApiServiceTest, BothTokensAnswerForTheKeyForm) {
    SignParams login{{"m_id", "MID-2"}, {"version_information", "V-2"}, {"nonce_str", MakeNonce()}};
    // The right side of an assignment is evaluated first since C++17, so the signature is computed
    // while the map has no "sign" entry yet.
    login["sign"] = MakeKeySign(login);
    json reply = PostForm(Base() + "XunLeiOpen/getLoginToken", login);
    EXPECT_EQ(200, reply.value("code", 0)) << reply.dump();
    EXPECT_EQ(0u, reply.value("login_token", "").find("LT1."));

    // A session as the SDK makes it from its token key.
    const std::string key = WideToUtf8(ReadIni(testsupport::ExeDir() / L"dk.ini", L"token", L"key"));
    // The session has the form "S1.<nonce>.<mac>", where the mac is the MD5 of key, "|session|"
    // and nonce in lower case. The "0123" here and the one in the session text below have to stay
    // the same.
    std::string mac = nettest::Md5Upper(key + "|session|0123");
    for (char& c : mac)
        c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
    SignParams task{{"url", "https://localhost/x.iso"},
                    {"session", "S1.0123." + mac},
                    {"m_id", "MID-2"},
                    {"version_information", "V-2"},
                    {"nonce_str", MakeNonce()}};
    task["sign"] = MakeKeySign(task);
    reply = PostForm(Base() + "XunLeiOpen/getDownloadToken", task);
    EXPECT_EQ(200, reply.value("code", 0)) << reply.dump();
    EXPECT_EQ(0u, reply.value("task_token", "").find("TT1."));

    SignParams changed = login;
    // ChangeOneCharacter looks for "sign=", so that prefix is put in front and its five characters
    // are cut off again: "A1" goes through "sign=A1" and "sign=01" to "01". Nonce and other values
    // stay those of the accepted request.
    changed["sign"] = ChangeOneCharacter("sign=" + login["sign"], "sign").substr(5);
    EXPECT_EQ(403, PostForm(Base() + "XunLeiOpen/getLoginToken", changed).value("code", 0));
    EXPECT_EQ((std::vector<std::string>{"ok", "wrong sign"}), Verdicts("XunLeiOpen/getLoginToken"));
    EXPECT_EQ(std::vector<std::string>{"ok"}, Verdicts("XunLeiOpen/getDownloadToken"));
}

TEST_F(ApiServiceTest, AdPageIsAPageForSignedParameters) {
    const std::string query = JoinQueryParams(
        BuildSignedParams({{"dev", "soui"}, {"theme", "default"}, {"style", "4"}, {"order", "1"}}));
    // The answer is a page and not JSON, so the client is used directly instead of through
    // GetJson.
    HttpClient client(Base() + "Index/Ad/videoAd?" + query);
    client.SetCaInfo(nettest::Server().caFile);
    auto result = client.Get();
    ASSERT_TRUE(result.HasResponse());
    EXPECT_EQ(200, result.GetResponse().status);
    EXPECT_NE(std::string::npos, result.GetResponse().body.find("text/x-velmora-calls"));
    EXPECT_EQ(std::vector<std::string>{"ok"}, Verdicts("Index/Ad/videoAd"));
}

TEST_F(ApiServiceTest, DownloadLogIsSignedRightUntilTheTokenChanges) {
    // Nothing is returned to check, so the server's verdicts are the result. They are read right
    // after the second call, which means each upload must be finished when its call returns. Both
    // calls have the same arguments, leaving the token as the only difference.
    DownloadLogHelper::UploadDownloadLog("https://localhost/x.iso", "http", 100, 1, 2, 100, 200);
    ASSERT_FALSE(settings_.token.empty());
    settings_.token[0] ^= 1;
    DownloadLogHelper::UploadDownloadLog("https://localhost/x.iso", "http", 100, 1, 2, 100, 200);
    EXPECT_EQ((std::vector<std::string>{"ok", "wrong header X-Tessivo-Token"}),
              Verdicts("logs/resource/downloadlogs"));
}

TEST_F(ApiServiceTest, CrashFormIsAccepted) {
    HttpClient client(Base() + "DoLoadLog.php");
    client.SetCaInfo(nettest::Server().caFile);
    // This form carries no signature, and the server accepts it without one.
    const std::string body = "exception=0xC0000005&mcode=MC-1&uid=7&vform=V-2";
    auto result = client.Post(body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(result.HasResponse());
    EXPECT_EQ(200, json::parse(result.GetResponse().body, nullptr, false).value("code", 0));
    EXPECT_EQ(std::vector<std::string>{"ok"}, Verdicts("DoLoadLog.php"));
}

// A catalogue image whose address carries the route mark.
class CatalogueImageTest : public ApiServiceTest {
protected:
    // The base SetUp has to run first, since Catalogue() builds its address from the prefix. The
    // loops do not stop at a match; the is_null() test keeps the first image found.
    void SetUp() override {
        ApiServiceTest::SetUp();
        json reply = Catalogue();
        for (const auto& family : reply["result"])
            for (const auto& image : family["data"])
                if (image_.is_null() &&
                    image["mirror_url"].get<std::string>().find("{sp}") != std::string::npos)
                    image_ = image;
        ASSERT_FALSE(image_.is_null()) << reply.dump();
    }
    // The address with the mark replaced by `route`.
    std::string Url(const std::string& route) const {
        // Works on a copy, so image_ keeps its mark for further calls. The mark must be present,
        // which SetUp has made sure of. An empty route leaves a path that begins with
        // "/files/images/".
        std::string url = image_["mirror_url"];
        return url.replace(url.find("{sp}"), 4, route);
    }
    static std::string PathOfUrl(const std::string& url) { return url.substr(url.find('/', 8)); }
    // Cuts the transfer after `bytes`, once, after `skip` requests (size probes) went through.
    void ArmCut(const std::string& path, uint64_t bytes, int skip = 0) {
        nettest::Control("/_fault?path=" + path + "&cut=" + std::to_string(bytes) +
                         "&skip=" + std::to_string(skip));
    }
    json image_;
};

TEST_F(CatalogueImageTest, DownloadSdkFetchesItByItsRouteAndResumesAfterACut) {
    ASSERT_TRUE(XLDownloaderHelper::Init());
    const std::string url = Url(WideToUtf8(GetDownloadRoutePath()));
    const std::string path = PathOfUrl(url);
    ASSERT_EQ(0u, path.find("/tifob-ror-il1zyr/files/images/")) << url;
    const uint64_t size = image_["mirror_size"];
    ArmCut(path, size / 3);

    const std::string saveDir = WideToUtf8((dir_ / L"image").wstring());
    const std::string name =
        image_["mirror_md5"].get<std::string>() + "." + image_["mirror_suffix"].get<std::string>();
    // Starts the task and polls it for at most 3000 times 20 ms, about a minute. After a timeout
    // the last state is returned, which is neither done nor failed, so the caller's comparison
    // fails instead of the test hanging.
    auto run = [](uint64_t id) {
        XLDLTaskState state{};
        EXPECT_EQ(0, xl_dl_start_task(id));
        for (int i = 0; i < 3000; ++i) {
            state = XLDLTaskState{};
            EXPECT_EQ(0, xl_dl_get_task_state(id, &state));
            if (state.state == kXLDLStateDone || state.state == kXLDLStateFailed)
                break;
            ::Sleep(20);
        }
        return state.state;
    };
    uint64_t id = XLDownloaderHelper::GetTaskID(saveDir, name, url);
    ASSERT_NE(0u, id);
    EXPECT_EQ(kXLDLStateFailed, run(id));
    // The same folder, name and address must lead back to the same task, even after a failure; the
    // restart can then go on from the part already saved.
    uint64_t again = XLDownloaderHelper::GetTaskID(saveDir, name, url);
    EXPECT_EQ(id, again);
    EXPECT_EQ(kXLDLStateDone, run(again));

    const std::string bytes = nettest::ReadFileBytes((dir_ / L"image" / Utf8ToWide(name)).wstring());
    EXPECT_EQ(size, bytes.size());
    EXPECT_EQ(image_["mirror_md5"].get<std::string>(), nettest::Md5Upper(bytes));
    auto stats = json::parse(nettest::Control("/_stats?path=" + path));
    ASSERT_GE(stats.size(), 2u);
    // The last request must begin exactly where the cut fell: for a size of 3000 that is
    // "bytes=1000-". The size and MD5 checks above show that the two parts join without gap or
    // overlap.
    EXPECT_EQ("bytes=" + std::to_string(size / 3) + "-", stats.back()["range"].get<std::string>());
    // Two entries mean that the resumed attempt got a download token of its own, signed correctly
    // like the first.
    EXPECT_EQ((std::vector<std::string>{"ok", "ok"}),
              json::parse(nettest::Control("/_verdicts?path=" + PathOf("XunLeiOpen/getDownloadToken")))
                  .get<std::vector<std::string>>());
}

TEST_F(CatalogueImageTest, ResumableDownloadFetchesItByItsHttpAddressAndResumesAfterACut) {
    const std::string url = Url("");
    const std::string path = PathOfUrl(url);
    ASSERT_EQ(0u, path.find("/files/images/")) << url;
    const uint64_t size = image_["mirror_size"];
    ArmCut(path, size / 2, 1);  // the download object asks for the size first

    const std::wstring local = (dir_ / L"http.iso").wstring();
    CCurlHttpFile file(local, url, nettest::Server().caFile, 0, 0, false);
    file.SetResume(true);
    // The armed cut makes the first run fail. The second Perform() uses the same object, and the
    // fault applies only once, so it can finish.
    EXPECT_FALSE(file.Perform());
    EXPECT_FALSE(file.IsFinished());
    ASSERT_TRUE(file.Perform()) << file.GetErrText();
    const std::string bytes = nettest::ReadFileBytes(local);
    EXPECT_EQ(size, bytes.size());
    EXPECT_EQ(image_["mirror_md5"].get<std::string>(), nettest::Md5Upper(bytes));
    // The line breaks around the text make it match the whole header line: a size of 1000 needs
    // "Range: bytes=500-" with no end position behind it.
    EXPECT_NE(std::string::npos,
              nettest::LastRequest(path).find("\r\nRange: bytes=" + std::to_string(size / 2) + "-\r\n"));
}

}  // namespace
