/*
 * One object plays the module and the six interfaces it hands out, so each of those getters
 * returns the object itself. A test puts its answers into the public members and afterwards reads
 * the records: most state-changing calls pass through Log into calls, while reports, built
 * addresses and service requests have lists of their own. The callers get bare text pointers, so
 * texts looked up or put together for one call are stored by Keep, and the others point straight
 * into the members.
 */
#pragma once
// An in-process account module for test programs that do not ship
// accountmod.dll: Install() makes the account session take this object
// instead of loading the library. Every answer is a public member a test sets;
// the calls that matter are recorded. The answers are set before the module
// is used; the records and kept texts take a lock, as the session starts and
// signs in on a thread of its own.
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "uikit/AccountModule.h"

namespace accounttest {

// Release only records the call, so the one fake of the process stays usable after the session
// lets go of it.
class FakeAccountModule : public IAccountModule,
                          public IAccountConfigStore,
                          public IAccountUrlBuilder,
                          public IAccountSettings,
                          public IAccountClientIdentity,
                          public IAccountUser,
                          public IAccountReporter {
public:
    // The process's fake, installed before the session is first made, and the
    // session started once with these identity texts.
    static FakeAccountModule& Install(const std::wstring& apiBase = L"http://127.0.0.1/") {
        // The lambda runs on the first call only. Later calls return the same fake, and their
        // apiBase has no effect.
        static FakeAccountModule* fake = [&] {
            auto* f = new FakeAccountModule();
            // Set before the export, whose lambda captures nothing and can find the fake only
            // through Current.
            Current() = f;
            CBLLAccountDllLoader::SetExportForTesting([]() -> IAccountModule* { return Current(); });
            AccountIdentityTexts t;
            t.productCode = L"QMVelmoraReNew";
            t.version = L"350";
            t.source = L"001";
            t.product = L"661";
            t.apiBase = apiBase;
            t.appKey = t.reportAppKey = L"0123456789abcdef0123456789ABCDEF";
            t.configPath = L"C:\\velmora-test\\config.ini";
            t.serviceBase = L"http://127.0.0.1/svc/";
            t.productPage = L"https://www.velmora.invalid/duvezodu";
            t.combined = L"661350000";
            // Comes last, because the session takes its module through the export set above.
            CBLLUserSession::Instance()->InitOnce(t);
            return f;
        }();
        return *fake;
    }

    // Answers.
    std::map<std::wstring, std::wstring> texts, values;
    // A key that is not here reads as 0.
    std::map<std::wstring, int> ints;
    // The online version starts equal to what GetCurrentVersion answers, so the two differ only
    // when a test changes this one.
    std::wstring loginToken, baseOverride, systemInfo = L"Windows 10 x64", onlineVersion = L"350";
    std::wstring officialSite, reportSwitch = L"0", plugConfig = L"{}";
    std::wstring userId, loginType, headImage, displayId, fallbackToken = L"fallback";
    bool accountEnabled = true, adEnabled = false, loggedIn = false, startResult = true;
    // The user's two JSON texts and a pending login error (0: none).
    std::wstring userInfoJson = L"{}", summaryJson = L"{}";
    int pendingLoginError = 0;
    // Runs inside Settings.Start before it answers (a test holds the start there).
    std::function<void()> onStart;
    // Records.
    std::wstring lastJson, lastPath, lastBase;
    // The entries are joined with a bar: "product|entry" for serviceCalls and "kind|json" for
    // reports.
    std::vector<std::wstring> serviceCalls, reports;
    // The paths of the addresses built, in order.
    std::vector<std::wstring> builtPaths;
    // The session's calls in order, "Name(argument,...)".
    std::vector<std::wstring> calls;
    // Login tokens and the user each signs in (others sign nobody in).
    std::map<std::wstring, std::wstring> tokenUsers;
    // The window last given to SetOwnerWindow, null until then.
    HWND owner = nullptr;

    // IAccountModule
    void Release() override { Log(L"Release"); }
    // The handle is kept in owner and left out of the log, where the call stands as
    // "SetOwnerWindow()".
    void SetOwnerWindow(HWND w) override { owner = w, Log(L"SetOwnerWindow"); }
    void SetConfigPath(const wchar_t* path) override { Log(L"SetConfigPath", path); }
    IAccountConfigStore* GetConfigStore() override { return this; }
    IAccountUrlBuilder* GetUrlBuilder() override { return this; }
    IAccountSettings* GetSettings() override { return this; }
    IAccountClientIdentity* GetClientIdentity() override { return this; }
    IAccountUser* GetUser() override { return this; }
    IAccountReporter* GetReporter() override { return this; }
    // Numbers and flags are turned into text first, because Log builds a std::wstring from each
    // argument.
    void SetServiceUrl(const wchar_t* url, int flag) override {
        Log(L"SetServiceUrl", url, std::to_wstring(flag));
    }
    void Initialize(const wchar_t* v, const wchar_t* s, const wchar_t* p, const wchar_t* k,
                    const wchar_t* base, bool flag, const wchar_t* extra) override {
        Log(L"Initialize", v, s, p, k, base, flag ? L"true" : L"false", extra);
    }

    // IAccountConfigStore
    const wchar_t* GetText(const wchar_t* key) override { return Keep(texts[key]); }
    // Asking for an absent key does not add it, unlike GetText, whose lookup leaves an empty text
    // behind.
    int GetInt(const wchar_t* key) override { return ints.count(key) ? ints[key] : 0; }
    void SetText(const wchar_t* key, const wchar_t* text) override { texts[key] = text; }
    // A value above the int range comes back from GetInt as a negative number.
    void SetInt(const wchar_t* key, unsigned value) override { ints[key] = static_cast<int>(value); }
    // Points into the member, so the text holds only until loginToken changes.
    const wchar_t* GetLoginToken() override { return loginToken.c_str(); }
    void SetLoginToken(const wchar_t* token) override { loginToken = token, Log(L"SetLoginToken", token); }

    // IAccountUrlBuilder: the address is the base (or baseOverride), the path
    // and "signed=1".
    const wchar_t* GetStartText(int) override { return L"start"; }
    const wchar_t* GetAuxText1(int) override { return L"aux1"; }
    const wchar_t* GetAuxText2(int) override { return L"aux2"; }
    const wchar_t* GetAuxText3(int) override { return L"aux3"; }
    const wchar_t* GetAuxText4(int) override { return L"aux4"; }
    // Nothing is put between the parts: base "B/" and path "p?" give "B/p?signed=1". The last*
    // members keep what the caller passed, so lastBase is the caller's base even when baseOverride
    // takes its place in the result.
    const wchar_t* BuildUrl(const wchar_t* json, const wchar_t* path, const wchar_t* base) override {
        lastJson = json;
        lastPath = path;
        lastBase = base;
        builtPaths.push_back(lastPath);
        return Keep((baseOverride.empty() ? lastBase : baseOverride) + lastPath + L"signed=1");
    }
    int OpenCustomerService(const wchar_t* product, const wchar_t* entry, int, const wchar_t*) override {
        serviceCalls.push_back(std::wstring(product) + L"|" + entry);
        return 0;
    }
    const wchar_t* GetSystemInfo() override { return systemInfo.c_str(); }

    // IAccountSettings
    const wchar_t* GetOnlineVersion() override { return onlineVersion.c_str(); }
    bool IsAccountEnabled() override { return accountEnabled; }
    const wchar_t* GetOfficialSiteUrl() override { return officialSite.c_str(); }
    void SetOfficialSiteUrl(const wchar_t* url) override {
        officialSite = url, Log(L"SetOfficialSiteUrl", url);
    }
    bool IsBottomAdEnabled() override { return adEnabled; }
    const wchar_t* GetReportSwitch() override { return reportSwitch.c_str(); }
    // An unknown key gives an empty text, not null, as the lookup adds it to the map.
    const wchar_t* GetValue(const wchar_t* key) override { return Keep(values[key]); }
    // The call is logged before onStart runs, so a test that holds the start there can already
    // find it in calls. No lock is held meanwhile, and other threads can go on logging.
    bool Start(const wchar_t* text) override {
        Log(L"Settings.Start", text);
        if (onStart)
            onStart();
        return startResult;
    }
    void SetStartOption(bool option) override { Log(L"SetStartOption", option ? L"true" : L"false"); }
    const wchar_t* GetPlugConfig() override { return plugConfig.c_str(); }

    // IAccountClientIdentity
    const wchar_t* GetCurrentVersion() override { return L"350"; }
    const wchar_t* GetClientKey() override { return L"client-key"; }
    const wchar_t* GetVersionInformation() override { return L"661350001"; }
    const wchar_t* GetMachineId() override { return L"machine-id"; }

    // IAccountUser
    const wchar_t* GetUserId() override { return userId.c_str(); }
    const wchar_t* GetHeadImageUrl() override { return headImage.c_str(); }
    const wchar_t* GetLoginType() override { return loginType.c_str(); }
    void SetLoginTrigger(const wchar_t* trigger) override { Log(L"SetLoginTrigger", trigger); }
    bool IsLoggedIn() override { return loggedIn; }
    // Signs in by lookup: with tokenUsers {"t1": "42"} and the stored token "t1" the user id
    // becomes "42", and any other token empties it. The loggedIn flag stays as the test set it.
    void LoginWithStoredToken(bool silent) override {
        Log(L"LoginWithStoredToken", silent ? L"true" : L"false");
        userId = tokenUsers.count(loginToken) ? tokenUsers[loginToken] : L"";
    }
    // Only recorded: neither the user id nor the stored token changes.
    void LoginWithToken(const wchar_t* token, bool flag) override {
        Log(L"LoginWithToken", token, flag ? L"true" : L"false");
    }
    void Relogin(bool flag) override { Log(L"Relogin", flag ? L"true" : L"false"); }
    // The stored token is kept, so a later LoginWithStoredToken can bring the same user back.
    void Logout() override { userId.clear(), loggedIn = false, Log(L"Logout"); }
    const wchar_t* GetUserInfoJson() override { return userInfoJson.c_str(); }
    const wchar_t* GetFallbackToken() override { return fallbackToken.c_str(); }
    const wchar_t* GetDisplayId() override { return displayId.c_str(); }
    // The code is written even when it is 0, so the pointer must not be null. Asking does not
    // clear the error: the answer stays the same until the test changes it.
    bool IsLoginInvalid(int* code) override { return *code = pendingLoginError, pendingLoginError != 0; }
    const wchar_t* GetSummaryJson() override { return summaryJson.c_str(); }

    // IAccountReporter
    void Start() override { Log(L"Reporter.Start"); }
    void Stop() override { Log(L"Reporter.Stop"); }
    // Goes into reports and not into calls, so the order of session calls is not mixed with
    // reports.
    int Report(const wchar_t* kind, const wchar_t* json) override {
        reports.push_back(std::wstring(kind) + L"|" + json);
        return 0;
    }
    void SetAppKey(const wchar_t* key) override { Log(L"SetAppKey", key); }
    void SetChannel(const wchar_t* channel) override { Log(L"SetChannel", channel); }
    void SetFlag(int flag) override { Log(L"SetFlag", std::to_wstring(flag)); }
    void SetServerUrl(const wchar_t* url) override { Log(L"SetServerUrl", url); }

private:
    // Joins the arguments with commas, so the name "Relogin" with "true" becomes "Relogin(true)"
    // and no arguments give "()". Each argument has to convert to std::wstring, which rules out
    // null pointers. The line is built before the lock is taken, so the lock is held just for the
    // append.
    template <class... A>
    void Log(const wchar_t* name, const A&... args) {
        std::wstring line = name;
        line += L"(";
        bool first = true;
        ((line += (first ? L"" : L","), line += std::wstring(args), first = false), ...);
        std::lock_guard<std::mutex> hold(Lock());
        calls.push_back(line + L")");
    }
    // Guards calls and kept_. As a local static it is made on first use, whichever thread comes
    // first.
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    // Returned by reference, so Install can assign through the call.
    static FakeAccountModule*& Current() {
        static FakeAccountModule* current = nullptr;
        return current;
    }
    // Keeps every returned text alive for the life of the fake.
    const wchar_t* Keep(const std::wstring& text) {
        std::lock_guard<std::mutex> hold(Lock());
        // A copy is stored because callers pass temporaries, such as the address joined in
        // BuildUrl.
        kept_.push_back(text);
        return kept_.back().c_str();
    }
    // A list, because adding to it does not move the earlier entries. In a vector a short text,
    // which lies inside the string object, would move when the vector grows, and pointers already
    // handed out would dangle.
    std::list<std::wstring> kept_;
};

}  // namespace accounttest
