// Our account module (accountmod.dll, loaded from its own folder beside the
// test program) against the API stand-in: settings and store files, identity,
// signed addresses, device and interactive sign-in, sign-in events to the
// owner window, usage reports, and reads from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Share/CodePage.h"
#include "net/HttpClient.h"
#include "net/ServiceConfig.h"
#include "tests/UI/account/AccountTestUtil.h"
#include "tests/net/NetTestServer.h"
#include "tests/support/TestSupport.h"
#include "uikit/AccountModule.h"

using namespace accounttest;

namespace {

// Copies the text at once, so the result no longer depends on the module's buffer. A null pointer
// turns into a visible "<null>" and fails a comparison instead of crashing the test.
std::wstring T(const wchar_t* s) {
    return s ? std::wstring(s) : L"<null>";
}

// Every test gets a fresh folder and a freshly loaded module. Members are destroyed in reverse
// order, so the module is released and unloaded before its folder is removed.
class Module : public ::testing::Test {
protected:
    void SetUp() override {
        // Written before the module is told the path; the sid later shows up as the end of the
        // version information.
        std::ofstream(config_ / L"config.ini") << "[App]\r\nsid=007\r\n";
        mod_ = std::make_unique<LoadedModule>();
        // A fatal failure in SetUp skips the test body, so no test runs with a null module.
        ASSERT_TRUE(mod_->module);
        m().SetConfigPath((config_ / L"config.ini").c_str());
        m().Initialize(L"350", L"001", L"661", StandInAppKey().c_str(), HttpBaseW().c_str(), false, L"");
        m().SetServiceUrl(HttpBaseW().c_str(), 0);
    }
    // Looks up the current module on each call. After a test replaces mod_, this reaches the new
    // one, while references taken from the old one are dead.
    IAccountModule& m() { return *mod_->module; }
    std::filesystem::path Folder() const { return config_.path(); }
    testsupport::TempDir config_{L"acct"};
    std::unique_ptr<LoadedModule> mod_;
};

TEST_F(Module, ExportIsTheSameObjectEveryTime) {
    EXPECT_EQ(mod_->factory(), mod_->factory());
    EXPECT_EQ(m().GetSettings(), m().GetSettings());
}

TEST_F(Module, SettingsComeBackByKeyWithTheirDefaults) {
    IAccountSettings& s = *m().GetSettings();
    // An unknown key gives an empty text, not a null pointer.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"online_mode", L"1"},     {L"udisk_mode", L"1"},  {L"ThunderDownloadSpeed", L"tifob-ror-il1zyr"},
        {L"Toolbox", L""},          {L"ForceUpdate", L"0"}, {L"no_such_key", L""},
        {L"app_id_xl", L"velmora"},
    };
    for (const auto& [key, value] : cases)
        EXPECT_EQ(T(s.GetValue(key)), value) << key;
    // This is the version passed to Initialize; no online version has been set in the file yet.
    EXPECT_EQ(T(s.GetOnlineVersion()), L"350");
    EXPECT_EQ(T(s.GetReportSwitch()), L"1");
    EXPECT_TRUE(s.IsBottomAdEnabled());
    EXPECT_TRUE(s.IsAccountEnabled());
    EXPECT_EQ(T(s.GetPlugConfig()), L"{\"res\":\"\"}");
    // The product page given at start-up stands in for an unset official site.
    s.SetOfficialSiteUrl(L"https://www.velmora.invalid/duvezodu");
    EXPECT_EQ(T(s.GetOfficialSiteUrl()), L"https://www.velmora.invalid/duvezodu");
}

TEST_F(Module, TheSettingsFileIsUtf16WithEveryKeyAndAnEditedValueWins) {
    const auto file = Folder() / kSettingsFileName;
    std::ifstream in(file, std::ios::binary);
    char bom[2] = {};
    in.read(bom, 2);
    // FF FE is the little-endian UTF-16 mark. The profile functions recognise it and keep
    // characters outside the ANSI code page, which the address with Chinese text below depends on.
    EXPECT_EQ(static_cast<unsigned char>(bom[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bom[1]), 0xFE);
    wchar_t v[64] = {};
    // The call returns the length of the text. "<absent>" is 8 characters long, so 8 means that
    // the default was used and the key is missing; an empty but present value returns 0 and
    // passes.
    for (const wchar_t* key :
         {L"Toolbox", L"downloadUA", L"downloadToken", L"app_id_xl", L"ThunderDownloadSpeed", L"online_mode",
          L"udisk_mode", L"ForceUpdate", L"kfurl", L"jcurl"})
        EXPECT_NE(::GetPrivateProfileStringW(L"settings", key, L"<absent>", v, 64, file.c_str()), 8u) << key;
    ::WritePrivateProfileStringW(L"settings", L"online_mode", L"3", file.c_str());
    ::WritePrivateProfileStringW(L"module", L"online_version", L"351", file.c_str());
    ::WritePrivateProfileStringW(L"settings", L"jcurl", L"https://例子.test/课程", file.c_str());
    // Setting the same path again makes the module read the edited file.
    m().SetConfigPath((Folder() / L"config.ini").c_str());
    EXPECT_EQ(T(m().GetSettings()->GetValue(L"online_mode")), L"3");
    // This version is kept in the [module] section, and the edited 351 replaces the 350 given at
    // start-up.
    EXPECT_EQ(T(m().GetSettings()->GetOnlineVersion()), L"351");
    EXPECT_EQ(T(m().GetSettings()->GetValue(L"jcurl")), L"https://例子.test/课程");
}

TEST_F(Module, TheStoreKeepsItsKeysAcrossRuns) {
    IAccountConfigStore& st = *m().GetConfigStore();
    EXPECT_EQ(st.GetInt(kStoreTipDoNotShow), 0);
    EXPECT_EQ(T(st.GetText(kStoreRunListKeyIndex)), L"");
    // Above 2147483647, the largest signed 32-bit value, so the read further down is cast back to
    // unsigned before it is compared.
    st.SetInt(kStoreTipTimeStamp, 4000000000u);
    st.SetText(kStoreRunListKeyIndex, L"1");
    st.SetLoginToken(L"UL1.secret-token");
    // A new run: the library unloaded and loaded again.
    mod_.reset();
    // The old module has to be gone before this line. Assigning over it would load the library a
    // second time while the first load still held it, and its static data would survive, so values
    // could come from memory and not from disk.
    mod_ = std::make_unique<LoadedModule>();
    m().SetConfigPath((Folder() / L"config.ini").c_str());
    // Fetched anew, because st refers to the unloaded library. The path alone is enough to read
    // the store; Initialize is not called in this run.
    IAccountConfigStore& again = *m().GetConfigStore();
    EXPECT_EQ(static_cast<unsigned>(again.GetInt(kStoreTipTimeStamp)), 4000000000u);
    EXPECT_EQ(T(again.GetText(kStoreRunListKeyIndex)), L"1");
    EXPECT_EQ(T(again.GetLoginToken()), L"UL1.secret-token");
    // The token is never on disk in the clear.
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
        std::ifstream f(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The same word as UTF-16: each letter followed by a zero byte, 24 bytes for 12 letters.
        // Searching for the narrow form alone would miss a token stored as wide text.
        std::string wide;
        for (char c : std::string("secret-token"))
            wide += c, wide += '\0';
        EXPECT_EQ(bytes.find("secret-token"), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find(wide), std::string::npos) << entry.path();
    }
    again.SetLoginToken(L"");
    EXPECT_EQ(T(again.GetLoginToken()), L"");
}

TEST_F(Module, IdentityCarriesTheSourceIdAndAMachineIdKeptInTheRegistry) {
    IAccountClientIdentity& id = *m().GetClientIdentity();
    // Made up of 661 and 350 from Initialize and the sid 007 from config.ini.
    EXPECT_EQ(T(id.GetVersionInformation()), L"661350007");
    EXPECT_EQ(T(id.GetCurrentVersion()), L"350");
    const std::wstring mid = T(id.GetMachineId());
    EXPECT_EQ(mid.size(), 32u);
    EXPECT_EQ(ReadMachineIdKey(), mid);
    EXPECT_EQ(T(id.GetClientKey()).size(), 32u);
    // Without the source id the version information ends in "001".
    std::ofstream(Folder() / L"config.ini") << "[App]\r\n";
    // No reload is asked for, so the source id has to be read from the file again for this call.
    EXPECT_EQ(T(id.GetVersionInformation()), L"661350001");
}

TEST_F(Module, AMissingMachineIdIsMadeOnceAndKept) {
    // Unloaded before the key is deleted, so the next load cannot answer with an id it still has
    // in memory.
    mod_.reset();
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\TvMid");
    mod_ = std::make_unique<LoadedModule>();
    const std::wstring made = T(m().GetClientIdentity()->GetMachineId());
    EXPECT_EQ(made.size(), 32u);
    EXPECT_EQ(ReadMachineIdKey(), made);
    mod_.reset();
    // A further load has to return the id made above and not make another. The key belongs to the
    // user account, so the new id also serves the tests that run later.
    mod_ = std::make_unique<LoadedModule>();
    EXPECT_EQ(T(m().GetClientIdentity()->GetMachineId()), made);
}

TEST_F(Module, SignedAddressesVerifyAtTheStandIn) {
    const std::wstring url = T(m().GetUrlBuilder()->BuildUrl(L"{\"dev\":\"soui\",\"u_id\":\"用户\"}",
                                                             L"Index/UserLogin/About?", HttpBaseW().c_str()));
    // rfind with position 0 tests for a prefix: the address must start with the base and the path.
    ASSERT_EQ(url.rfind(HttpBaseW() + L"Index/UserLogin/About?", 0), 0u) << url;
    EXPECT_NE(url.find(L"sign="), std::wstring::npos);
    EXPECT_EQ(HttpGetStatus(WideToUtf8(url)), 200);
    EXPECT_EQ(LastVerdict("/Index/UserLogin/About"), "ok");
    // A changed parameter no longer matches its signature.
    std::wstring forged = url;
    // "data=" has 5 characters, so this overwrites the first character of its value and leaves the
    // length and the sign unchanged.
    forged.replace(forged.find(L"data=") + 5, 1, L"X");
    EXPECT_EQ(HttpGetStatus(WideToUtf8(forged)), 200);
    EXPECT_EQ(LastVerdict("/Index/UserLogin/About"), "wrong sign");
}

TEST_F(Module, DeviceLoginUsesTheStandInsFallbackToken) {
    IAccountUser& u = *m().GetUser();
    // The session is started before the fallback token is asked for.
    ASSERT_TRUE(m().GetSettings()->Start(m().GetUrlBuilder()->GetStartText(0)));
    const std::wstring token = T(u.GetFallbackToken());
    EXPECT_EQ(token.rfind(L"FB1.", 0), 0u) << token;
    u.LoginWithToken(L"FB1.made-up", true);
    EXPECT_EQ(T(u.GetUserId()), L"");
    u.LoginWithToken(token.c_str(), true);
    EXPECT_FALSE(T(u.GetUserId()).empty());
    // In this test a device login reports type 8.
    EXPECT_EQ(T(u.GetLoginType()), L"8");
    EXPECT_TRUE(u.IsLoggedIn());
    EXPECT_EQ(LastVerdict("/account/device_login"), "ok");
    int code = 5;
    EXPECT_FALSE(u.IsLoginInvalid(&code));
    u.Logout();
    EXPECT_EQ(T(u.GetUserId()), L"");
    // LoadedModule releases the module again on destruction, so Release has to bear a second call.
    m().Release();
}

TEST_F(Module, SignInEventsReachTheOwnerWindow) {
    MessageSink owner;
    m().SetOwnerWindow(owner.hwnd);
    ASSERT_TRUE(m().GetSettings()->Start(L"start"));
    const std::string mid = WideToUtf8(T(m().GetClientIdentity()->GetMachineId()));

    // Each outcome has its own message: "refused" gives the error message with the code in lParam,
    // "service" the page message, and "ok" the result message with wParam 1. Each is awaited
    // before the next is triggered.
    CompleteSignIn(mid, "refused", "&code=2042");
    MSG msg = owner.WaitFor(UM_ACCOUNT_LOGIN_ERROR);
    EXPECT_EQ(msg.lParam, 2042);
    CompleteSignIn(mid, "service", "");
    // After a time-out WaitFor returns a zeroed MSG, so comparing the message number catches that
    // case too.
    EXPECT_EQ(owner.WaitFor(UM_ACCOUNT_LOGIN_PAGE).message, UM_ACCOUNT_LOGIN_PAGE);
    CompleteSignIn(mid, "ok", "&user_id=10000042&login_type=4");
    msg = owner.WaitFor(UM_ACCOUNT_LOGIN_RESULT);
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_EQ(T(m().GetUser()->GetUserId()), L"10000042");
    EXPECT_EQ(T(m().GetUser()->GetLoginType()), L"4");
    const std::wstring token = T(m().GetConfigStore()->GetLoginToken());
    // The token begins with its kind, the user id and the login type, in that order.
    EXPECT_EQ(token.rfind(L"UL1.10000042.4.", 0), 0u);

    // A later run signs the same user in with the stored token; a forged one
    // signs nobody in.
    m().GetUser()->Logout();
    // The saved copy is put back by hand, so the test does not rely on what Logout leaves in the
    // store.
    m().GetConfigStore()->SetLoginToken(token.c_str());
    m().GetUser()->LoginWithStoredToken(true);
    EXPECT_EQ(T(m().GetUser()->GetUserId()), L"10000042");
    m().GetUser()->Logout();
    // Prefix, user id and login type match the real token and only the last part differs, so a
    // check of the form alone would wrongly accept it.
    m().GetConfigStore()->SetLoginToken(L"UL1.10000042.4.00000000000000000000000000000000");
    m().GetUser()->LoginWithStoredToken(true);
    EXPECT_EQ(T(m().GetUser()->GetUserId()), L"");
    // Released while the sink window still exists; owner goes at the end of this body, before the
    // fixture drops the module.
    m().Release();
}

TEST_F(Module, UsageReportsArriveAtTheStandIn) {
    IAccountReporter& r = *m().GetReporter();
    EXPECT_NE(r.Report(L"3", L"{}"), 0);  // not started: nothing sent
    r.SetChannel(L"661350000");
    r.SetAppKey(StandInAppKey().c_str());
    r.SetServerUrl(HttpBaseW().c_str());
    r.Start();
    r.Start();  // again at the next Init: one channel
    r.SetFlag(0);
    const size_t before = nettest::AllRequests("/account/report").size();
    // 0 means that the report was accepted. The "from" text is the mark by which it is found again
    // below.
    EXPECT_EQ(r.Report(L"3", L"{\"type\":\"process\",\"describe\":\"测试\",\"from\":\"module_test\"}"), 0);
    r.Stop();  // sends what is queued first
    // Other test programs report to the same stand-in meanwhile: only this
    // test's own report counts.
    std::vector<std::string> mine;
    const auto all = nettest::AllRequests("/account/report");
    for (size_t i = before; i < all.size(); ++i) {
        const std::string body = nettest::BodyOf(all[i]);
        if (body.find("module_test") != std::string::npos)
            mine.push_back(body);
    }
    // Exactly one: a second Start must not send the report twice. The check is fatal because
    // front() needs an element.
    ASSERT_EQ(mine.size(), 1u);
    const std::string body = mine.front();
    EXPECT_NE(body.find("kind=3"), std::string::npos) << body;
    EXPECT_NE(body.find("channel=661350000"), std::string::npos) << body;
    EXPECT_EQ(LastVerdict("/account/report"), "ok");
}

TEST_F(Module, ReadsFromSeveralThreadsSeeStableTexts) {
    IAccountSettings& s = *m().GetSettings();
    IAccountClientIdentity& id = *m().GetClientIdentity();
    // Taken as a copy before the threads start, so they compare with a text that no reload can
    // change.
    const std::wstring mid = T(id.GetMachineId());
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    // Six readers make up to 3000 rounds each. In every round they fetch four pointers first and
    // read the texts afterwards, so a text must stay valid and unchanged while other calls and
    // reloads go on.
    for (int i = 0; i < 6; ++i) {
        readers.emplace_back([&] {
            for (int n = 0; n < 3000 && !stop; ++n) {
                const wchar_t* mode = s.GetValue(L"online_mode");
                const wchar_t* info = id.GetVersionInformation();
                const wchar_t* m_id = id.GetMachineId();
                const wchar_t* user = m().GetUser()->GetUserId();
                // Mismatches are only counted here and are judged once, on the main thread, after
                // all readers have ended.
                if (std::wstring(mode) != L"1" || std::wstring(info) != L"661350007" || m_id != mid ||
                    (std::wstring(user) != L"" && std::wstring(user) != L"u1"))
                    ++wrong;
            }
        });
    }
    // Meanwhile the UI thread reloads the files and writes the store.
    for (int n = 0; n < 50; ++n) {
        // The file is unchanged, so each of the 50 reloads must yield the same values. A reader
        // that sees an empty or half-filled setting counts as wrong.
        m().SetConfigPath((Folder() / L"config.ini").c_str());
        m().GetConfigStore()->SetInt(kStoreTipTimeStamp, n);
    }
    // Ends readers that still have rounds left. They are joined before the fixture goes, since
    // they use the module through references.
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

namespace {

TEST_F(Module, CustomerServiceRequestsAreRecordedAtTheStandInBeforeRelease) {
    const size_t before = nettest::AllRequests("/account/customer_service").size();
    // 0 says only that the request was taken on; its arrival is checked after the release.
    EXPECT_EQ(
        m().GetUrlBuilder()->OpenCustomerService(L"Velmora一键重装", L"pc_login", 0, HttpBaseW().c_str()), 0);
    m().Release();  // waits for the request
    const auto all = nettest::AllRequests("/account/customer_service");
    // Unlike the report test, this counts every request on the path, so no other program may send
    // one there meanwhile. That also makes the last entry this test's own.
    ASSERT_EQ(all.size(), before + 1);
    EXPECT_NE(nettest::BodyOf(all.back()).find("entry=pc_login"), std::string::npos);
    EXPECT_EQ(LastVerdict("/account/customer_service"), "ok");
}

}  // namespace
