// The account session over an in-process module that records its calls:
// the once-per-process start, repeated starts, page addresses and the login
// routines; and, in a child process, the session's loading of the library
// from the program's own folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "Share/WinApi.h"
#include "UI/account/AccountSeams.h"
#include "frame/IAccountSettings.h"
#include "frame/UiTheme.h"
#include "net/NetIdentity.h"
#include "net/ServiceConfig.h"
#include "tests/support/FakeAccountModule.h"
#include "tests/support/TestSupport.h"
#include "uikit/AccountModule.h"
#include "tests/support/StartProcess.h"

using accounttest::FakeAccountModule;

namespace {

// The session and the fake module are shared by the tests of the process, so SetUp resets what the
// tests change most. The fake is installed while the fixture is built, before SetUp, so the calls
// made by its installation are already cleared when a test begins.
class Session : public ::testing::Test {
protected:
    void SetUp() override {
        // The first name shows up as the "theme" value in the page parameters checked below.
        SetUiThemes(L"velmora", L"");
        module.calls.clear();
        module.loginToken.clear();
        module.tokenUsers.clear();
        module.userId.clear();
        module.loginType.clear();
        module.baseOverride.clear();
        // Reporting is off unless a test turns it on.
        module.reportSwitch = L"0";
        module.startResult = true;
        session = CBLLUserSession::Instance();
        // The other tests in this program may have pointed text 5 at their own server, so it is
        // set again for each test.
        session->SetIdentityText(5, L"https://api.test/");
    }
    void TearDown() override { SetUiThemes(L"default", L""); }
    FakeAccountModule& module = FakeAccountModule::Install();
    CBLLUserSession* session = nullptr;
};

// Values that differ from the installed ones, so a text that was wrongly replaced shows. The
// service address, the combined text and the report key are also what Init is expected to pass on
// to the module.
AccountIdentityTexts OtherTexts() {
    AccountIdentityTexts t;
    t.productCode = L"Other";
    t.version = L"999";
    t.apiBase = L"https://other.test/";
    t.serviceBase = L"https://svc.test/";
    t.combined = L"661350000";
    t.reportAppKey = L"report-key";
    return t;
}

// The checks read back the values from the fake's installation. "Other" or "999" turning up here
// would mean the second call had replaced them.
TEST_F(Session, InitOnceStoresTheTextsOnlyOncePerProcess) {
    // Install() made the first call; a second one, with other texts, does nothing.
    EXPECT_FALSE(session->InitOnce(OtherTexts()));
    // A refused call must not reach the module either.
    EXPECT_TRUE(module.calls.empty());
    EXPECT_EQ(session->GetProductCode(), L"QMVelmoraReNew");
    EXPECT_EQ(session->GetIdentityText(1), L"350");
    EXPECT_EQ(session->GetIdentityText(9), L"http://127.0.0.1/svc/");
    EXPECT_EQ(session->GetProductPageUrl(), L"https://www.velmora.invalid/duvezodu");
    EXPECT_EQ(session->GetConfigPath(), L"C:\\velmora-test\\config.ini");
    EXPECT_EQ(session->GetIdentityText(14), L"");
    // The text 14 has no setter; text 13 neither.
    session->SetIdentityText(14, L"x");
    session->SetIdentityText(13, L"x");
    EXPECT_EQ(session->GetIdentityText(14), L"");
    EXPECT_EQ(session->GetIdentityText(13), L"");
}

TEST_F(Session, InitRetellsTheServiceAddressAndStartsEachTime) {
    testsupport::TempDir dir(L"svc");
    const std::wstring ini = (dir / L"service.ini").wstring();
    ::WritePrivateProfileStringW(L"service", L"log_host", L"https://log.test/", ini.c_str());
    // The log address in this file is what the reporter is given as its server address.
    service_config::SetConfigPath(ini);
    // Not a real window. Init is told to keep the window, so the handle is not passed on, and
    // SetOwnerWindow is missing from the expected calls.
    HWND window = reinterpret_cast<HWND>(0x1234);
    // The second round must give the same list as the first: storing the texts happens once, but
    // starting has no such guard.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        module.calls.clear();
        module.reportSwitch = L"1";
        EXPECT_TRUE(session->Init(window, OtherTexts(), true, true));
        // Only the first InitOnce (the fake's installation) stored texts.
        EXPECT_EQ(session->GetProductCode(), L"QMVelmoraReNew");
        // The whole list is compared, so order counts and an extra call fails. The settings start
        // before the reporter is set up. The service address comes from the texts passed in this
        // call, although the stored product code did not change.
        EXPECT_EQ(module.calls,
                  (std::vector<std::wstring>{L"SetServiceUrl(https://svc.test/,0)", L"SetStartOption(true)",
                                             L"Settings.Start(start)", L"SetChannel(661350000)",
                                             L"SetAppKey(report-key)", L"SetServerUrl(https://log.test/)",
                                             L"Reporter.Start()", L"SetFlag(0)"}));
    }
    // The path is shared by the process and would otherwise go on naming a file in the temporary
    // folder.
    service_config::SetConfigPath(L"");
}

// Two independent decisions are checked. The owner window is set exactly when keepWindow is false,
// and the reporter starts exactly when the switch reads "1". The second row shows that a failed
// start does not hold the reporter back.
TEST_F(Session, InitTellsTheWindowUnlessKeptAndReportsOnlyWithTheSwitchOn) {
    struct Case {
        bool keepWindow;
        const wchar_t* reportSwitch;
        bool startResult;
        bool ownerSet;
        bool reporterStarted;
    } cases[] = {
        {false, L"0", true, true, false},
        {true, L"1", false, false, true},
        {true, L"", true, false, false},
        {false, L"1 ", true, true, false},  // exactly "1" only
    };
    for (const Case& c : cases) {
        module.calls.clear();
        module.reportSwitch = c.reportSwitch;
        module.startResult = c.startResult;
        // Init returns the result of the settings start, so the expected value is the one planted
        // in the fake.
        EXPECT_EQ(session->Init(reinterpret_cast<HWND>(0x99), OtherTexts(), false, c.keepWindow),
                  c.startResult);
        // Looks for one exact entry and leaves order and other calls aside, unlike the test
        // before.
        auto has = [&](const wchar_t* call) {
            return std::find(module.calls.begin(), module.calls.end(), call) != module.calls.end();
        };
        EXPECT_EQ(has(L"SetOwnerWindow()"), c.ownerSet);
        EXPECT_EQ(has(L"Reporter.Start()"), c.reporterStarted);
        // The third argument of Init goes through in each row, whatever the window and the switch
        // say.
        EXPECT_TRUE(has(L"SetStartOption(false)"));
    }
}

// The login rows show that 1 adds the "wechat" flag and 4 the "qq" flag, while 0 and 5 add none.
// The user centre rows show that login type 8 gives device_login "1" and type 1 gives "0".
TEST_F(Session, PageAddressesCarryTheirParametersOnTheApiBase) {
    struct Case {
        // A function and not a ready string, because the address has to be built after the loop
        // has set the login type.
        std::function<std::wstring()> build;
        const wchar_t* loginType;
        const wchar_t* path;
        // Compared as text, so the key order matters: alphabetical in these rows except the
        // notification one.
        const wchar_t* json;
    } cases[] = {
        {[&] { return session->BuildLoginUrl(0); }, L"", L"UserLogin/DoMergeLoginNew?",
         L"{\"dev\":\"soui\",\"theme\":\"velmora\",\"u_id\":\"77\"}"},
        {[&] { return session->BuildLoginUrl(1); }, L"", L"UserLogin/DoMergeLoginNew?",
         L"{\"dev\":\"soui\",\"loginFlag\":\"wechat\",\"theme\":\"velmora\",\"u_id\":\"77\"}"},
        {[&] { return session->BuildLoginUrl(4); }, L"", L"UserLogin/DoMergeLoginNew?",
         L"{\"dev\":\"soui\",\"loginFlag\":\"qq\",\"theme\":\"velmora\",\"u_id\":\"77\"}"},
        {[&] { return session->BuildLoginUrl(5); }, L"", L"UserLogin/DoMergeLoginNew?",
         L"{\"dev\":\"soui\",\"theme\":\"velmora\",\"u_id\":\"77\"}"},
        {[&] { return session->BuildUserCenterUrl(); }, L"8", L"Index/UserLogin/UserCenterMid?",
         L"{\"dev\":\"soui\",\"device_login\":\"1\",\"theme\":\"velmora\",\"u_id\":\"77\"}"},
        {[&] { return session->BuildUserCenterUrl(); }, L"1", L"Index/UserLogin/UserCenterMid?",
         L"{\"dev\":\"soui\",\"device_login\":\"0\",\"theme\":\"velmora\",\"u_id\":\"77\"}"},
        {[&] { return session->BuildAboutUrl(); }, L"", L"Index/UserLogin/About?",
         L"{\"dev\":\"soui\",\"theme\":\"velmora\",\"u_id\":\"77\"}"},
        // Written order, unlike the others.
        {[&] { return session->BuildServiceNotificationUrl(); }, L"", L"serviceNotification?",
         L"{\"u_id\":\"77\",\"type\":\"1\",\"dev\":\"soui\"}"},
    };
    // Set after the table is filled, which works because the builders run later, inside the loop.
    module.userId = L"77";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        module.loginType = c.loginType;
        EXPECT_EQ(c.build(), std::wstring(L"https://api.test/") + c.path + L"signed=1");
        EXPECT_EQ(module.lastPath, c.path);
        EXPECT_EQ(module.lastJson, c.json);
        EXPECT_EQ(module.lastBase, L"https://api.test/");
    }
}

// A quote inside the user id must be escaped, so a"b is written as a\"b; left bare it would end
// the JSON string early.
TEST_F(Session, NotificationAddressKeepsAUserIdWithQuotesValidJson) {
    module.userId = L"a\"b";
    session->BuildServiceNotificationUrl();
    EXPECT_EQ(module.lastJson, L"{\"u_id\":\"a\\\"b\",\"type\":\"1\",\"dev\":\"soui\"}");
    module.userId.clear();
    session->BuildServiceNotificationUrl();
    // An empty user id keeps its key with an empty value and is not left out.
    EXPECT_EQ(module.lastJson, L"{\"u_id\":\"\",\"type\":\"1\",\"dev\":\"soui\"}");
}

// With no stored token the login trigger is not set and the stored-token login is not tried; the
// fallback token goes straight to the module.
TEST_F(Session, RefreshLoginWithoutAStoredTokenOnlyLogsInTheDevice) {
    module.fallbackToken = L"FB-1";
    session->RefreshLogin(true);
    EXPECT_EQ(module.calls, (std::vector<std::wstring>{L"LoginWithToken(FB-1,true)"}));
    module.calls.clear();
    // 0 means there was no stored token to use. The call also logs the device in again, with the
    // same arguments as RefreshLogin(true).
    EXPECT_EQ(session->EnsureLoginToken(), 0);
    EXPECT_EQ(module.calls, (std::vector<std::wstring>{L"LoginWithToken(FB-1,true)"}));
}

// The tokenUsers entry makes the fake sign in user 1001 for this token, so the login leaves a user
// id behind and the token is kept.
TEST_F(Session, RefreshLoginKeepsATokenThatSignsSomeoneIn) {
    module.loginToken = L"good";
    module.tokenUsers[L"good"] = L"1001";
    session->RefreshLogin(true);
    EXPECT_EQ(module.calls,
              (std::vector<std::wstring>{L"SetLoginTrigger(1)", L"LoginWithStoredToken(true)"}));
    EXPECT_EQ(module.loginToken, L"good");
    // 1 is the answer when a stored token is there.
    EXPECT_EQ(session->EnsureLoginToken(), 1);
}

// The token has no tokenUsers entry, so the login leaves no user. The token is cleared after the
// attempt, by setting it to empty, and the false argument is passed on to the login.
TEST_F(Session, RefreshLoginClearsATokenThatSignsNobodyIn) {
    module.loginToken = L"stale";
    session->RefreshLogin(false);
    EXPECT_EQ(module.calls, (std::vector<std::wstring>{L"SetLoginTrigger(1)", L"LoginWithStoredToken(false)",
                                                       L"SetLoginToken()"}));
    EXPECT_EQ(module.loginToken, L"");
}

// Relogin's text is set as the login trigger before the user logs in again, and its flag goes on
// to the module: "0" and true become SetLoginTrigger(0) and then Relogin(true).
TEST_F(Session, LogoutAndReloginGoToTheUser) {
    session->Logout();
    session->Relogin(L"0", true);
    EXPECT_EQ(module.calls,
              (std::vector<std::wstring>{L"Logout()", L"SetLoginTrigger(0)", L"Relogin(true)"}));
    EXPECT_EQ(session->GetAuxText1(), L"aux1");
    EXPECT_EQ(session->GetAuxText4(), L"aux4");
}

// The child program starts a session from a folder of its own.
DWORD RunChild(const std::filesystem::path& folder, const std::filesystem::path& currentDir) {
    // The child is copied so that the given folder becomes its program folder. Overwriting is
    // needed because the test runs it twice from the same folder.
    std::filesystem::copy_file(testsupport::ExeDir() / L"account_session_child.exe", folder / L"child.exe",
                               std::filesystem::copy_options::overwrite_existing);
    // Quoted because a temporary path may contain spaces. It is a string of its own because
    // starting a process takes a writable command line.
    std::wstring cmd = L"\"" + (folder / L"child.exe").wstring() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!testsupport::StartProcess(nullptr, cmd.data(), FALSE, 0, nullptr, currentDir.c_str(), &si, &pi))
        return 0xDEAD;
    // 0xBEEF stays if the child does not finish within a minute, and 0xDEAD above means it did not
    // start. Neither can be mistaken for the 0 or -1 the test expects.
    DWORD code = 0xBEEF;
    if (::WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0)
        ::GetExitCodeProcess(pi.hProcess, &code);
    else
        ::TerminateProcess(pi.hProcess, 0xBEEF);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return code;
}

// The child runs twice with the same current folder, which holds the library both times. The one
// difference is the copy in the program folder, so the change from -1 to 0 must come from that.
TEST(SessionLibrary, LoadsTheModuleFromTheProgramFolderOnly) {
    testsupport::TempDir program(L"prog"), planted(L"cwd");
    // A library where the user started the program is never loaded: without
    // the program's own copy the session shows its box and ends with -1.
    std::filesystem::copy_file(testsupport::ExeDir() / L"accountmod" / L"accountmod.dll",
                               planted / L"accountmod.dll");
    // Exit codes are unsigned, so -1 is compared as 0xFFFFFFFF.
    EXPECT_EQ(RunChild(program.path(), planted.path()), static_cast<DWORD>(-1));
    // With the program's copy beside it, the module answers.
    std::filesystem::copy_file(testsupport::ExeDir() / L"accountmod" / L"accountmod.dll",
                               program / L"accountmod.dll");
    EXPECT_EQ(RunChild(program.path(), planted.path()), 0u);
}

}  // namespace

namespace {

// The settings and network code ask through replaceable functions. Once these are installed the
// answers come from the session and its module.
TEST_F(Session, TheLowerSubsystemsSeamsAnswerFromTheSession) {
    module.values[L"udisk_mode"] = L"2";
    InstallAccountSeams();
    EXPECT_EQ(account_settings::GetValue(L"udisk_mode"), L"2");
    // A key the module does not know reads as empty.
    EXPECT_EQ(account_settings::GetValue(L"absent"), L"");
    EXPECT_EQ(net_identity::GetClientMachineId(), L"machine-id");
    // This text ends in 001, unlike the combined text 661350000 used as the channel.
    EXPECT_EQ(net_identity::GetClientVersionInformation(), L"661350001");
    RemoveAccountSeams();
    // After removal the same questions give empty texts again and no remembered answers.
    EXPECT_EQ(account_settings::GetValue(L"udisk_mode"), L"");
    EXPECT_EQ(net_identity::GetClientMachineId(), L"");
}

// Uses no fixture, since the texts come from constants and the ini file without a call to the
// session.
TEST(IdentityTexts, ComeFromTheConstantsAndServiceIni) {
    testsupport::TempDir dir(L"ids");
    const std::wstring ini = (dir / L"service.ini").wstring();
    const std::pair<const wchar_t*, const wchar_t*> keys[] = {
        {L"app_key", L"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
        {L"api_host", L"https://api.example.test/"},
        {L"account_host", L"https://account.example.test/"},
        {L"product_page_url", L"https://www.example.test/duvezodu"},
    };
    for (const auto& [k, v] : keys)
        ::WritePrivateProfileStringW(L"service", k, v, ini.c_str());
    // Must come before the texts are read, as they are taken from whichever file is set at that
    // moment.
    service_config::SetConfigPath(ini);
    const AccountIdentityTexts t = GetAccountIdentityTexts();
    // The texts are already held in t, so the shared path can be put back before the checks.
    service_config::SetConfigPath(L"");
    EXPECT_EQ(t.productCode, L"QMVelmoraReNew");
    // Joined into one string so that a failure shows the four parts together. The combined text is
    // the product 661, the version 350 and then 000, not the source 001.
    EXPECT_EQ(t.version + L"|" + t.source + L"|" + t.product + L"|" + t.combined, L"350|001|661|661350000");
    EXPECT_EQ(t.appKey, L"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    // There is no separate key for reports in the file; the one app_key serves both.
    EXPECT_EQ(t.reportAppKey, t.appKey);
    EXPECT_EQ(t.apiBase, L"https://api.example.test/");
    // Filled from account_host, while apiBase comes from api_host, so the two different addresses
    // would show a mix-up.
    EXPECT_EQ(t.serviceBase, L"https://account.example.test/");
    EXPECT_EQ(t.productPage, L"https://www.example.test/duvezodu");
    EXPECT_TRUE(t.empty1.empty() && t.empty2.empty() && t.empty3.empty() && t.fifteenth.empty());
    // The folder depends on the machine, so the check is limited to the file name.
    EXPECT_NE(t.configPath.find(L"config.ini"), std::wstring::npos);
}

}  // namespace
