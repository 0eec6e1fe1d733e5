// The driver-list query and the file downloader against the test server.
#include "Share/CodePage.h"
#include "Share/WinApi.h"
#include "net/DownloadServiceHosts.h"
#include "net/DriverListService.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/FolderAccess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

using nettest::HttpUrl;
using nettest::UniquePath;

namespace {

// Lowercase hex, high half first: "<h" becomes "3c68". The loop variable is unsigned because the
// UTF-8 bytes of the Chinese texts are above 0x7F; as signed values they would give negative
// indexes into the digits.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The API host answers "/Index/Driver/list" with this body.
std::string HostAnswering(const std::string& body) {
    // The wanted reply travels inside the host's own path, and the query appends its fixed path
    // after it. Hex keeps quotes, slashes and spaces of the JSON out of the URL.
    return HttpUrl("/drv/" + Hex(body));
}

// The API host is a process-wide setting, so it is emptied after each test; otherwise the next one
// would still ask this test's address.
struct DriverQueryTest : ::testing::Test {
    void TearDown() override { service_hosts::SetApiHost(""); }
    // The order of the ids matters: the request test looks for the USB id at index 1 of the list
    // that was sent.
    CDriverListQuery Query() {
        CDriverListQuery q(L"MID-7", L"VER-7");
        EXPECT_TRUE(q.SetSystem(L"10.0x64"));
        EXPECT_TRUE(q.SetHardwareIds({L"PCI\\VEN_8086&DEV_1234", L"USB\\VID_1", L"ACPI\\X"}));
        return q;
    }
};

TEST_F(DriverQueryTest, EveryResultCode) {
    // The code comes from different layers. 7 is curl's failure to connect, 503 is the HTTP
    // status, and 403 is the service's own code inside a reply that did arrive, with its msg as
    // the error text. -1 means the reply is not of the expected form, for example when msg is
    // missing. -2 means the envelope was good but its result was empty, not an array, or without a
    // data object.
    struct Case {
        std::string host;
        int code;
        const wchar_t* error;
    } cases[] = {
        {"http://127.0.0.1:1", 7, L"网络异常"},
        {HttpUrl(UniquePath("status/503")), 503, L"网页访问失败"},
        {HostAnswering("<html>"), -1, L"返回数据异常"},
        {HostAnswering(R"({"code":200,"result":[]})"), -1, L"返回数据异常"},
        {HostAnswering(R"({"code":403,"msg":"拒绝","result":[]})"), 403, L"拒绝"},
        {HostAnswering(R"({"code":200,"msg":"","result":[]})"), -2, L"Result数据为空"},
        {HostAnswering(R"({"code":200,"msg":"","result":{"a":1}})"), -2, L"解析Result数据失败"},
        {HostAnswering(R"({"code":200,"msg":"","result":[{"x":1}]})"), -2, L"Result中，不包含data对象"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        service_hosts::SetApiHost(c.host);
        CDriverListQuery q = Query();
        DriverMap map;
        EXPECT_EQ(q.Query(map), c.code);
        EXPECT_EQ(q.GetErrorText(), c.error);
        // A failed query leaves no drivers behind, so a caller never sees half a list.
        EXPECT_TRUE(map.empty());
    }
}

// A driver list that stalls after its head ends at the request's limit as
// a network failure: the WinPE preparation that asks goes on.
TEST_F(DriverQueryTest, AStalledListEndsAtItsLimit) {
    // A path of its own keeps the stall away from the requests of other tests. The fault has to be
    // in place before the query runs.
    const std::string api = UniquePath("drvstall");
    service_hosts::SetApiHost(HttpUrl(api));
    nettest::Control("/_fault?path=" + api + "/Index/Driver/list&stall=0");
    CDriverListQuery q = Query();
    DriverMap map;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(q.Query(map), 28);  // CURLE_OPERATION_TIMEDOUT
    // 20 seconds is a ceiling for the test, not the request's limit, which must be shorter.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(q.GetErrorText(), L"网络异常");
    nettest::Control("/_fault?path=" + api + "/Index/Driver/list&clear=1");
}

TEST_F(DriverQueryTest, ReadsDriversOfListedIdsAndSignsTheRequest) {
    // Three keys with different fates: a requested id with two drivers, a requested id with an
    // empty list, and an id that Query() never asked for.
    const std::string reply = R"({"code":200,"msg":"ok","result":[{"data":{
        "PCI\\VEN_8086&DEV_1234":[
          {"device_id":"d1","url":"http://h/1.zip","md5":"AB","size":12345678901,"name":"网卡","version":"1.0",
           "date":"2024-01-01","manufacturer":"Intel","class":"Net"},
          {"url":"http://h/2.zip"}],
        "USB\\VID_1":[],
        "OTHER":[{"url":"x"}]}}]})";
    service_hosts::SetApiHost(HostAnswering(reply));
    CDriverListQuery q = Query();
    DriverMap map;
    ASSERT_EQ(q.Query(map), 0);
    // Just the first key remains: an empty list makes no entry, and neither does an id that was
    // not requested.
    ASSERT_EQ(map.size(), 1u);
    const auto& list = map.at(L"PCI\\VEN_8086&DEV_1234");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].device_id, L"d1");
    // The size is above 4294967295, so a value cut to 32 bits on the way would show here.
    EXPECT_EQ(list[0].size, 12345678901ull);
    EXPECT_EQ(list[0].name, L"网卡");
    EXPECT_EQ(list[0].driver_class, L"Net");
    // This driver came with a URL alone. Absent texts are read as empty and an absent size as 0,
    // and the entry is still kept.
    EXPECT_EQ(list[1].url, L"http://h/2.zip");
    EXPECT_EQ(list[1].md5, L"");
    EXPECT_EQ(list[1].size, 0u);

    std::string raw = nettest::LastRequest("/drv/" + Hex(reply) + "/Index/Driver/list");
    EXPECT_NE(nettest::HeadOf(raw).find("Content-Type: application/json"), std::string::npos);
    auto body = nlohmann::json::parse(nettest::BodyOf(raw));
    EXPECT_EQ(body["system"], "10.0x64");
    EXPECT_EQ(body["device_arr"][0]["hardware_ids"][1], "USB\\VID_1");
    EXPECT_TRUE(body["device_arr"][0]["compatible_ids"].empty());
    // The signature covers these four fields and leaves out the device list. nlohmann::json sorts
    // the keys of an object by name, so dump() gives the same compact text whatever order the
    // fields were set in.
    nlohmann::json signedPart = {{"m_id", body["m_id"]},
                                 {"nonce_str", body["nonce_str"]},
                                 {"system", body["system"]},
                                 {"version_information", body["version_information"]}};
    EXPECT_EQ(body["m_id"], "MID-7");
    // The secret follows the JSON text directly, with no separator, and the MD5 of the whole is
    // written in uppercase hex.
    EXPECT_EQ(body["sign"], nettest::Md5Upper(signedPart.dump() + nettest::ServiceSetting("sign_secret")));
}

// System names are compared exactly: "10.0x64" is accepted in the fixture, while the capital X
// here is refused.
TEST(DriverQuerySetters, RefuseUnknownSystemsAndEmptyLists) {
    CDriverListQuery q(L"m", L"v");
    EXPECT_TRUE(q.SetSystem(L"6.1x86"));
    EXPECT_FALSE(q.SetSystem(L"10.0X64"));
    EXPECT_FALSE(q.SetSystem(L""));
    EXPECT_FALSE(q.SetHardwareIds({}));
}

// The fixture does not create the "sub" folder. Tests that do not call Write() first therefore
// also show that the downloader makes the save folder itself.
struct FileDownloaderTest : ::testing::Test {
    testsupport::TempDir dir{L"drv"};
    std::wstring Target(const wchar_t* name) { return (dir / L"sub" / name).wstring(); }
    void Write(const std::wstring& path, const std::string& bytes) {
        ::CreateDirectoryW((dir / L"sub").c_str(), nullptr);
        std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
    }
};

TEST_F(FileDownloaderTest, MissingSettings) {
    // Each case leaves one of the three settings empty. All of them return -2, so the error text
    // is what tells them apart.
    struct Case {
        const wchar_t *url, *dir, *name, *error;
    } cases[] = {{L"", L"C:\\x", L"a", L"未设置下载链接"},
                 {L"http://h/a", L"", L"a", L"未设置保存路径"},
                 {L"http://h/a", L"C:\\x", L"", L"未设置保存文件名"}};
    for (const Case& c : cases) {
        CHttpFileDownloader d(c.url);
        d.SetSaveDir(c.dir);
        d.SetFileName(c.name);
        std::wstring md5;
        EXPECT_EQ(d.Download(md5), -2);
        EXPECT_EQ(d.GetErrorText(), c.error);
    }
}

TEST_F(FileDownloaderTest, DownloadsWithDigestAndProgress) {
    CHttpFileDownloader d(Utf8ToWide(HttpUrl(UniquePath("file/300000"))));
    d.SetSaveDir((dir / L"sub").wstring());
    d.SetFileName(L"驱动.zip");
    d.SetFileSize(300000);
    // Collects each reported percentage. The sorted check below lets a value repeat but never go
    // back, and the last one must be 100.
    std::vector<int> seen;
    d.SetProgressCallback([&](int p) { seen.push_back(p); });
    std::wstring md5;
    ASSERT_EQ(d.Download(md5), 0);
    const std::string bytes = nettest::PatternBytes(0, 300000);
    EXPECT_EQ(nettest::ReadFileBytes(Target(L"驱动.zip")), bytes);
    EXPECT_EQ(WideToUtf8(md5), nettest::Md5Upper(bytes));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST_F(FileDownloaderTest, ExistingFileIsKeptOnlyWithTheExpectedDigest) {
    const std::string bytes = nettest::PatternBytes(0, 5000);
    const std::string good = nettest::Md5Upper(bytes);
    struct Case {
        std::string given;  // MD5 argument on entry
        bool transfers;
    } cases[] = {{"", true}, {"0123456789ABCDEF0123456789ABCDEF", true}, {good, false}};
    // The case is copied, not referenced, because the loop rewrites its digest in place.
    // Lowercasing it makes the kept-file case prove that the digest comparison ignores case, as
    // the computed one is in uppercase.
    for (Case c : cases) {
        SCOPED_TRACE(c.given);
        for (char& ch : c.given)
            ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        // The file in place has the right size; a stale one differs in its content.
        Write(Target(L"d.zip"), c.given.empty() || c.transfers ? std::string(5000, 'x') : bytes);
        const std::string path = UniquePath("file/5000");
        CHttpFileDownloader d(Utf8ToWide(HttpUrl(path)));
        d.SetSaveDir((dir / L"sub").wstring());
        d.SetFileName(L"d.zip");
        d.SetFileSize(5000);
        int last = -1;
        d.SetProgressCallback([&](int p) { last = p; });
        // The argument works both ways: the expected digest goes in and the digest of the file in
        // place comes out. In the second case the expected digest does not match what was
        // downloaded, yet the result is 0 and the real digest is returned, so a caller has to
        // compare the two itself.
        std::wstring md5 = Utf8ToWide(c.given);
        ASSERT_EQ(d.Download(md5), 0);
        // 100 is reported also when the file is kept and nothing is transferred, so a progress
        // display still reaches its end.
        EXPECT_EQ(last, 100);
        EXPECT_EQ(WideToUtf8(md5), good);
        EXPECT_EQ(nettest::ReadFileBytes(Target(L"d.zip")), bytes);
        EXPECT_EQ(nettest::AllRequests(path).size(), c.transfers ? 1u : 0u);
    }
}

// A package is made new and owned by Administrators from its creation (the
// door's watch shows it: Wine keeps no owners). One whose file cannot be
// made (a folder stands at its name) is a failure, never a success with
// nothing written.
TEST_F(FileDownloaderTest, APackageIsOwnedByAdministratorsAndOneThatCannotBeWrittenFails) {
    // The log must exist before the download starts, since it has to see the file being created.
    testsupport::SecurityLog log;
    const std::string path = UniquePath("file/4000");
    CHttpFileDownloader d(Utf8ToWide(HttpUrl(path)));
    d.SetSaveDir((dir / L"sub").wstring());
    d.SetFileName(L"owned.zip");
    d.SetFileSize(4000);
    std::wstring md5;
    ASSERT_EQ(d.Download(md5), 0);
    const auto made = log.CreatedWith(Target(L"owned.zip"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->ownerAdministrators);

    // A folder at the target name makes it impossible to open a file there for writing.
    std::filesystem::create_directories(Target(L"blocked.zip"));
    CHttpFileDownloader blocked(Utf8ToWide(HttpUrl(UniquePath("file/4000"))));
    blocked.SetSaveDir((dir / L"sub").wstring());
    blocked.SetFileName(L"blocked.zip");
    blocked.SetFileSize(4000);
    std::wstring none;
    EXPECT_NE(blocked.Download(none), 0);
    EXPECT_TRUE(none.empty());
}

TEST_F(FileDownloaderTest, FailuresAndCancel) {
    // 404 is the HTTP status, 18 is curl's code for a transfer that ended short of its announced
    // length, and -99 is the downloader's own code for a cancel. The last field tells whether a
    // file remains: a cut or cancelled transfer leaves its partial file, while an HTTP error
    // leaves none.
    struct Case {
        std::string path;
        bool cancel;
        int code;
        const wchar_t* error;
        bool fileLeft;
    } cases[] = {
        {UniquePath("status/404"), false, 404, L"网页访问失败", false},  // no error page as the file
        {UniquePath("file/100000") + "?cut=1000", false, 18, L"网络异常", true},
        {UniquePath("file/3000000") + "?slow=5", true, -99, L"用户取消", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ::DeleteFileW(Target(L"f.bin").c_str());
        CHttpFileDownloader d(Utf8ToWide(HttpUrl(c.path)));
        // The folder ends in a forward slash here, and the file must still land at the path that
        // Target() builds.
        d.SetSaveDir((dir / L"sub").wstring() + L"/");
        d.SetFileName(L"f.bin");
        d.SetFileSize(100000);
        // The cancel comes from inside the progress callback, while Download() is still running.
        if (c.cancel)
            d.SetProgressCallback([&](int) { d.Cancel(); });
        std::wstring md5;
        EXPECT_EQ(d.Download(md5), c.code);
        EXPECT_EQ(d.GetErrorText(), c.error);
        // No digest is given for a partial file, so it cannot be mistaken for a finished one.
        EXPECT_TRUE(md5.empty());
        EXPECT_EQ(::GetFileAttributesW(Target(L"f.bin").c_str()) != INVALID_FILE_ATTRIBUTES, c.fileLeft);
    }
}

// A file larger than the downloader takes: announced too large, nothing is
// asked for; sent larger than announced, the transfer ends and nothing stays.
TEST_F(FileDownloaderTest, AFileAboveTheLimitIsRefusedAndNothingStays) {
    // With the limit of 2000 set below, an announced 3000 is refused before any request. An
    // announced 1000 passes that check, but the server sends 300000 bytes, so the transfer is
    // broken off. An announced 0 is no reason to refuse either, and the limit again acts during
    // the transfer.
    struct Case {
        uint64_t announced;
        size_t requests;
    } cases[] = {{3000, 0u}, {1000, 1u}, {0, 1u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announced);
        ::DeleteFileW(Target(L"big.zip").c_str());
        const std::string path = UniquePath("file/300000");
        CHttpFileDownloader d(Utf8ToWide(HttpUrl(path)));
        d.SetSaveDir((dir / L"sub").wstring());
        d.SetFileName(L"big.zip");
        d.SetFileSize(c.announced);
        d.SetMaxFileBytes(2000);
        std::wstring md5;
        EXPECT_EQ(d.Download(md5), 63);  // CURLE_FILESIZE_EXCEEDED
        EXPECT_EQ(d.GetErrorText(), L"文件过大");
        EXPECT_TRUE(md5.empty());
        EXPECT_EQ(::GetFileAttributesW(Target(L"big.zip").c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(nettest::AllRequests(path).size(), c.requests);
    }
}

// What goes into WinPE comes over HTTPS or with the digest it must have.
TEST(DriverSource, HttpsOrAStatedDigest) {
    // The scheme is matched without regard to case, and HTTPS needs no digest. Plain HTTP needs
    // exactly 32 hex digits in either case: 16 digits are too few, and a final "g" spoils an
    // otherwise full length.
    struct Case {
        const wchar_t* url;
        const wchar_t* md5;
        bool accepted;
    } cases[] = {
        {L"https://dl.maker.test/d.zip", L"", true},
        {L"HTTPS://dl.maker.test/d.zip", L"", true},
        {L"http://dl.maker.test/d.zip", L"0123456789abcdef0123456789ABCDEF", true},
        {L"http://dl.maker.test/d.zip", L"", false},
        {L"http://dl.maker.test/d.zip", L"0123456789abcdef", false},                  // too short
        {L"http://dl.maker.test/d.zip", L"0123456789abcdef0123456789abcdeg", false},  // no digest
        {L"ftp://dl.maker.test/d.zip", L"", false},
        {L"", L"", false},
    };
    for (const Case& c : cases) {
        DriverInfo record;
        record.url = c.url;
        record.md5 = c.md5;
        EXPECT_EQ(IsDriverSourceAccepted(record), c.accepted) << c.url << L" " << c.md5;
    }
}

// A backslash is added when the folder ends in neither kind of slash, so the file name can be
// appended directly. An empty folder stays empty; with a backslash added, it would no longer count
// as missing.
TEST(FileDownloaderSetters, SaveDirAndReset) {
    CHttpFileDownloader d(L"http://h/x");
    d.SetSaveDir(L"C:\\a/");
    EXPECT_EQ(d.GetSaveDir(), L"C:\\a/");
    d.SetSaveDir(L"C:\\a\\");
    EXPECT_EQ(d.GetSaveDir(), L"C:\\a\\");
    d.SetSaveDir(L"C:\\a");
    EXPECT_EQ(d.GetSaveDir(), L"C:\\a\\");
    d.SetSaveDir(L"");
    EXPECT_EQ(d.GetSaveDir(), L"");
    d.SetSaveDir(L"C:\\a");
    d.SetFileName(L"n");
    d.Reset();
    std::wstring md5;
    EXPECT_EQ(d.Download(md5), -2);  // the URL stays, the folder went
    EXPECT_EQ(d.GetErrorText(), L"未设置保存路径");
}

}  // namespace
