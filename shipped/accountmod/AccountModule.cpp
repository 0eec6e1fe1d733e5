// The account module: one object behind the seven interfaces the program
// calls. Texts it hands out are interned (kept for the life of the process),
// so a text another thread is reading never changes or goes away.
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Share/CodePage.h"
#include "Share/MD5.h"
#include "Share/RandomText.h"
#include "shipped/accountmod/ModuleFiles.h"
#include "shipped/accountmod/ModuleHttp.h"
#include "shipped/accountmod/AccountModuleSdk.h"

namespace accountmod {
namespace {

std::string U8(const std::wstring& s) {
    return WideToUtf8(s);
}
std::wstring W(const std::string& s) {
    return Utf8ToWide(s);
}
// Lets the interface methods take a null pointer as an empty text.
std::wstring Text(const wchar_t* s) {
    return s ? std::wstring(s) : std::wstring();
}

std::string Md5Upper(const std::string& data) {
    // The 16 digest bytes become 32 hex digits, and the buffer has one more place for the
    // terminator.
    unsigned char digest[16];
    MD5Buffer(reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()), digest);
    char hex[33] = {};
    MD5DigestToHex(digest, hex, sizeof(hex), 0);
    return hex;
}

// Server-side settings and their values when the file gives none.
const std::pair<const wchar_t*, const wchar_t*> kSettingDefaults[] = {
    {L"Toolbox", L""},
    {L"downloadUA", L""},
    {L"downloadToken", L""},
    {L"app_id_xl", L"velmora"},
    {L"ThunderDownloadSpeed", L"tifob-ror-il1zyr"},
    {L"online_mode", L"1"},
    {L"udisk_mode", L"1"},
    {L"ForceUpdate", L"0"},
    {L"kfurl", L""},
    {L"jcurl", L""},
};
// The module's own values, in the same file.
const std::pair<const wchar_t*, const wchar_t*> kModuleDefaults[] = {
    {L"online_version", L"350"},
    {L"report_switch", L"1"},
    {L"bottom_ad", L"1"},
    {L"account_enabled", L"1"},
    {L"plug_config", L"{\"res\":\"\"}"},
    {L"official_site", L""},
};

// One object implements all the interfaces, so they share settings, store and user record. Up to
// two long-lived threads work for it, one polling for sign-in events and one sending reports.
// Where locks nest, the order is serviceMutex_, then mutex_, then internMutex_. None of them is
// recursive: ServiceUrl, Signed, UserField and ModuleValue take mutex_ themselves and must be
// called without it. HTTP requests run with no lock held.
class Module final : public IAccountModule,
                     public IAccountConfigStore,
                     public IAccountUrlBuilder,
                     public IAccountSettings,
                     public IAccountClientIdentity,
                     public IAccountUser,
                     public IAccountReporter {
public:
    Module() {
        machineId_ = LoadOrMakeMachineId();
        // No folder is known yet, so this only fills in the built-in defaults. SetConfigPath loads
        // again from the file.
        LoadSettings();
    }

    // ---- texts ----
    const wchar_t* Intern(const std::wstring& text) {
        std::lock_guard<std::mutex> lock(internMutex_);
        // Set nodes never move, so a returned pointer stays valid while other texts are added.
        // Equal texts share one entry, and memory grows only with each new distinct text.
        return interned_.insert(text).first->c_str();
    }

    // ---- IAccountModule ----
    void Release() override {
        // Ends all background work and may block. The poller finishes the request it is in, and
        // the reporter first sends what is still queued.
        StopPoller();
        Stop();
        std::vector<std::thread> calls;
        {
            std::lock_guard<std::mutex> lock(serviceMutex_);
            // The list is taken out under the lock and joined after it, so the lock is not held
            // while requests finish.
            calls.swap(serviceCalls_);
        }
        for (auto& t : calls)
            t.join();
    }
    void SetOwnerWindow(HWND owner) override { owner_.store(owner); }
    void SetConfigPath(const wchar_t* path) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            configPath_ = Text(path);
            size_t slash = configPath_.find_last_of(L"\\/");
            folder_ = slash == std::wstring::npos ? std::wstring() : configPath_.substr(0, slash + 1);
        }
        // Called after the block above has released mutex_, since both loaders lock it themselves.
        LoadSettings();
        LoadStore();
    }
    // Each of these getters returns this same object as another base. The interfaces have no
    // lifetime of their own.
    IAccountConfigStore* GetConfigStore() override { return this; }
    IAccountUrlBuilder* GetUrlBuilder() override { return this; }
    IAccountSettings* GetSettings() override { return this; }
    IAccountClientIdentity* GetClientIdentity() override { return this; }
    IAccountUser* GetUser() override { return this; }
    IAccountReporter* GetReporter() override { return this; }
    void SetServiceUrl(const wchar_t* url, int) override {
        std::lock_guard<std::mutex> lock(mutex_);
        serviceUrl_ = Text(url);
    }
    void Initialize(const wchar_t* version, const wchar_t*, const wchar_t*, const wchar_t* appKey,
                    const wchar_t*, bool, const wchar_t*) override {
        std::lock_guard<std::mutex> lock(mutex_);
        version_ = Text(version);
        appKey_ = U8(Text(appKey));
    }

    // ---- IAccountConfigStore ----
    const wchar_t* GetText(const wchar_t* key) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = store_.find(Text(key));
        return Intern(it == store_.end() ? L"" : it->second);
    }
    int GetInt(const wchar_t* key) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = store_.find(Text(key));
        // SetInt stores an unsigned number, so it is read back as one before the cast: -1 is
        // stored as 4294967295 and returns as -1. A signed parse would stop at 2147483647.
        return it == store_.end() ? 0 : static_cast<int>(wcstoul(it->second.c_str(), nullptr, 10));
    }
    void SetText(const wchar_t* key, const wchar_t* text) override { PutStore(Text(key), Text(text)); }
    void SetInt(const wchar_t* key, unsigned value) override { PutStore(Text(key), std::to_wstring(value)); }
    const wchar_t* GetLoginToken() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return Intern(loginToken_);
    }
    void SetLoginToken(const wchar_t* token) override {
        const std::wstring t = Text(token);
        // The file gets the sealed text, while memory keeps the plain token for sign-in. An empty
        // token is written as an empty value.
        std::wstring sealed = t.empty() ? L"" : ProtectText(t);
        std::lock_guard<std::mutex> lock(mutex_);
        loginToken_ = t;
        if (!folder_.empty())
            WriteValue(folder_ + kStoreFile, L"token", L"login", sealed);
    }

    // ---- IAccountUrlBuilder ----
    const wchar_t* GetStartText(int) override { return L"start"; }
    const wchar_t* GetAuxText1(int) override { return L""; }
    const wchar_t* GetAuxText2(int) override { return L""; }
    const wchar_t* GetAuxText3(int) override { return L""; }
    const wchar_t* GetAuxText4(int) override { return L""; }
    const wchar_t* BuildUrl(const wchar_t* json, const wchar_t* path, const wchar_t* base) override {
        Form form = Signed({{"data", U8(Text(json))}});
        // The parts are joined as they stand, with nothing inserted between base, path and encoded
        // form.
        return Intern(Text(base) + Text(path) + W(EncodeForm(form)));
    }
    int OpenCustomerService(const wchar_t* product, const wchar_t* entry, int, const wchar_t*) override {
        Form form = Signed({{"product", U8(Text(product))}, {"entry", U8(Text(entry))}});
        // Off the caller's (UI) thread; Release waits for these requests, so
        // none runs on after the library is freed.
        std::lock_guard<std::mutex> lock(serviceMutex_);
        // The captures are evaluated on the calling thread, so the request works on its own copies
        // and never touches the module. The return value 0 only says that the request was started;
        // its answer is dropped.
        serviceCalls_.emplace_back(
            [url = ServiceUrl() + "account/customer_service", form] { HttpPostForm(url, form, 3000); });
        return 0;
    }
    const wchar_t* GetSystemInfo() override {
        OSVERSIONINFOW v{};
        v.dwOSVersionInfoSize = sizeof(v);
        using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
        // Looked up at run time because RtlGetVersion reports the real version whatever the
        // program's manifest says. If it is not found, the numbers stay 0.
        if (auto fn = reinterpret_cast<RtlGetVersionFn>(
                reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion"))))
            fn(&v);
        SYSTEM_INFO si{};
        ::GetNativeSystemInfo(&si);
        const wchar_t* arch = si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? L"x64" : L"x86";
        return Intern(L"Windows " + std::to_wstring(v.dwMajorVersion) + L"." +
                      std::to_wstring(v.dwMinorVersion) + L"." + std::to_wstring(v.dwBuildNumber) + L" " +
                      arch);
    }

    // ---- IAccountSettings ----
    const wchar_t* GetOnlineVersion() override { return ModuleValue(L"online_version"); }
    bool IsAccountEnabled() override { return Text(ModuleValue(L"account_enabled")) == L"1"; }
    const wchar_t* GetOfficialSiteUrl() override { return ModuleValue(L"official_site"); }
    void SetOfficialSiteUrl(const wchar_t* url) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The first non-empty address wins: a value from the file or from an earlier call is not
        // replaced. The change is kept in memory and not written to the file.
        if (moduleValues_[L"official_site"].empty())
            moduleValues_[L"official_site"] = Text(url);
    }
    bool IsBottomAdEnabled() override { return Text(ModuleValue(L"bottom_ad")) == L"1"; }
    const wchar_t* GetReportSwitch() override { return ModuleValue(L"report_switch"); }
    const wchar_t* GetValue(const wchar_t* key) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = settings_.find(Text(key));
        return Intern(it == settings_.end() ? L"" : it->second);
    }
    bool Start(const wchar_t*) override {
        // The device login's token comes from the service; without an answer
        // the module still starts and the device login waits for the next run.
        HttpAnswer a = HttpPostForm(ServiceUrl() + "account/start", Signed({}));
        // Parsing without exceptions turns a bad or empty body into a value that is not an object,
        // so the test below rejects it. A missing code reads as -1 and counts as failure.
        auto j = nlohmann::json::parse(a.body, nullptr, false);
        if (a.status == 200 && j.is_object() && j.value("code", -1) == 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            fallbackToken_ = W(j.value("fallback_token", ""));
        }
        // Started whether or not the request above succeeded. That request runs on the calling
        // thread, so the caller waits for it.
        StartPoller();
        return true;
    }
    void SetStartOption(bool) override {}
    const wchar_t* GetPlugConfig() override { return ModuleValue(L"plug_config"); }

    // ---- IAccountClientIdentity ----
    const wchar_t* GetCurrentVersion() override { return L"350"; }
    // Derived from the machine id alone, so it stays the same as long as that id does.
    const wchar_t* GetClientKey() override { return Intern(W(Md5Upper("client|" + U8(machineId_)))); }
    const wchar_t* GetVersionInformation() override {
        // Despite its name this holds the path of the configuration file; the sid itself is read
        // into value.
        std::wstring sid;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sid = configPath_;
        }
        wchar_t value[64] = {};
        if (!sid.empty())
            ::GetPrivateProfileStringW(L"App", L"sid", L"001", value, 64, sid.c_str());
        // The second fallback is needed because the default above covers a missing key but not one
        // with an empty value. A sid of 012 gives 661350012; no path or an empty sid gives
        // 661350001.
        return Intern(L"661350" + std::wstring(value[0] ? value : L"001"));
    }
    // Returned without lock or interning, because the id is set in the constructor and never
    // changes after it.
    const wchar_t* GetMachineId() override { return machineId_.c_str(); }

    // ---- IAccountUser ----
    const wchar_t* GetUserId() override { return UserField("user_id"); }
    const wchar_t* GetHeadImageUrl() override { return UserField("head_image"); }
    const wchar_t* GetLoginType() override { return UserField("login_type"); }
    void SetLoginTrigger(const wchar_t* trigger) override {
        std::lock_guard<std::mutex> lock(mutex_);
        trigger_ = U8(Text(trigger));
    }
    // Follows from the user record: a missing, empty or non-string user_id counts as logged out.
    bool IsLoggedIn() override { return !Text(GetUserId()).empty(); }
    void LoginWithStoredToken(bool) override {
        std::wstring token;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Copied out because SignIn takes mutex_ itself and makes a network request.
            token = loginToken_;
        }
        if (token.empty())
            return;
        if (SignIn("account/login", token))
            Post(UM_ACCOUNT_LOGIN_RESULT, 1, 0);
    }
    void LoginWithToken(const wchar_t* token, bool) override {
        // The token is used for this sign-in only and is not stored, so Relogin still goes by the
        // stored one. A failure posts no message.
        if (SignIn("account/device_login", Text(token)))
            Post(UM_ACCOUNT_LOGIN_RESULT, 1, 0);
    }
    void Relogin(bool) override { LoginWithStoredToken(true); }
    // Clears the record and the stored token locally; the service is not told.
    void Logout() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            user_ = nlohmann::json::object();
        }
        // Outside the block because SetLoginToken locks mutex_ again.
        SetLoginToken(L"");
    }
    const wchar_t* GetUserInfoJson() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return Intern(W(user_.dump()));
    }
    const wchar_t* GetFallbackToken() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return Intern(fallbackToken_);
    }
    const wchar_t* GetDisplayId() override { return UserField("display_id"); }
    bool IsLoginInvalid(int* code) override {
        if (code)
            *code = 0;
        return false;
    }
    const wchar_t* GetSummaryJson() override {
        std::lock_guard<std::mutex> lock(mutex_);
        nlohmann::json j = {{"user_id", user_.value("user_id", "")},
                            {"login_type", user_.value("login_type", "")}};
        return Intern(W(j.dump()));
    }

    // ---- IAccountReporter ----
    void Start() override {
        // The reporter's Start, an overload apart from the settings' Start that runs the poller. A
        // second call while the thread exists does nothing, and after Stop the cleared flag allows
        // a new run.
        std::lock_guard<std::mutex> lock(reportMutex_);
        if (reportThread_.joinable())
            return;
        reportStop_ = false;
        reportThread_ = std::thread([this] { ReportLoop(); });
    }
    void Stop() override {
        {
            std::lock_guard<std::mutex> lock(reportMutex_);
            if (!reportThread_.joinable())
                return;
            reportStop_ = true;
        }
        reportCv_.notify_all();
        // Joined without the lock, since ReportLoop needs reportMutex_ to see the flag and leave.
        reportThread_.join();
    }
    int Report(const wchar_t* kind, const wchar_t* json) override {
        std::lock_guard<std::mutex> lock(reportMutex_);
        // Reports are taken only while the sender thread exists; otherwise the caller gets -1. A
        // result of 0 means queued, not delivered.
        if (!reportThread_.joinable())
            return -1;
        reports_.emplace_back(U8(Text(kind)), U8(Text(json)));
        reportCv_.notify_all();
        return 0;
    }
    void SetAppKey(const wchar_t*) override {}
    void SetChannel(const wchar_t* channel) override {
        std::lock_guard<std::mutex> lock(reportMutex_);
        channel_ = U8(Text(channel));
    }
    void SetFlag(int) override {}
    void SetServerUrl(const wchar_t* url) override {
        std::lock_guard<std::mutex> lock(reportMutex_);
        reportUrl_ = U8(Text(url));
    }

private:
    std::string ServiceUrl() {
        std::lock_guard<std::mutex> lock(mutex_);
        return U8(serviceUrl_);
    }

    // The identity members and the key-form signature over the whole set.
    Form Signed(Form form) {
        // Adds to the caller's members, so every signed form carries these three. The random nonce
        // makes the signatures of two otherwise equal forms differ.
        form["m_id"] = U8(machineId_);
        form["version_information"] = U8(Text(GetVersionInformation()));
        form["nonce_str"] = RandomStringA(32);
        std::string key;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            key = appKey_;
        }
        std::string pairs;
        // Pairs are joined in the form's own iteration order with unencoded values. Members a=1
        // and b=2 with the key K give the text a=1&b=2&key=K, whose MD5 is the signature. The sign
        // member is added last, so it is not part of its own input.
        for (const auto& [k, v] : form)
            pairs += k + "=" + v + "&";
        form["sign"] = Md5Upper(pairs + "key=" + key);
        return form;
    }

    void Post(UINT msg, WPARAM w, LPARAM l) {
        // Posting does not wait for the window, so the poller is never held up by the UI thread.
        // Without an owner window the event is dropped.
        if (HWND owner = owner_.load())
            ::PostMessageW(owner, msg, w, l);
    }

    const wchar_t* UserField(const char* name) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = user_.find(name);
        // A missing field and one that is not a string both give an empty text.
        return Intern(it != user_.end() && it->is_string() ? W(it->get<std::string>()) : L"");
    }

    // Signs in with a token at the service path; the user record on success.
    bool SignIn(const char* path, const std::wstring& token) {
        std::string trigger;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Copied so that the lock is free during the request and the getters stay usable on
            // other threads.
            trigger = trigger_;
        }
        HttpAnswer a =
            HttpPostForm(ServiceUrl() + path, Signed({{"token", U8(token)}, {"trigger", trigger}}));
        auto j = nlohmann::json::parse(a.body, nullptr, false);
        // Any failure leaves before user_ is touched, so a failed sign-in keeps the earlier
        // record.
        if (a.status != 200 || !j.is_object() || j.value("code", -1) != 0 || !j.contains("user"))
            return false;
        std::lock_guard<std::mutex> lock(mutex_);
        user_ = j["user"];
        return true;
    }

    // ---- sign-in events from the service ----
    void StartPoller() {
        std::lock_guard<std::mutex> lock(pollMutex_);
        if (poller_.joinable())
            return;
        pollStop_ = false;
        poller_ = std::thread([this] { PollLoop(); });
    }
    void StopPoller() {
        {
            std::lock_guard<std::mutex> lock(pollMutex_);
            if (!poller_.joinable())
                return;
            // Set under the lock the poller waits with, so the wake-up cannot fall between its
            // check of the flag and its wait.
            pollStop_ = true;
        }
        pollCv_.notify_all();
        poller_.join();
    }
    void PollLoop() {
        std::unique_lock<std::mutex> lock(pollMutex_);
        while (!pollStop_) {
            // The request runs unlocked, so StopPoller can set the flag meanwhile; it then waits
            // for that one request at most.
            lock.unlock();
            PollOnce();
            lock.lock();
            // The pause follows the request, so a round takes the request time plus up to 250 ms.
            // A stop ends the pause early.
            pollCv_.wait_for(lock, std::chrono::milliseconds(250), [this] { return pollStop_; });
        }
    }
    void PollOnce() {
        HttpAnswer a = HttpPostForm(ServiceUrl() + "account/signin_state", Signed({}), 3000);
        auto j = nlohmann::json::parse(a.body, nullptr, false);
        if (a.status != 200 || !j.is_object())
            return;
        // An answer without a state reads as "none", which matches no branch below and posts
        // nothing.
        const std::string state = j.value("state", "none");
        if (state == "ok" && j.contains("user")) {
            // Stores the token for later runs, so LoginWithStoredToken can use it. It is called
            // before the block below because it locks mutex_ itself.
            SetLoginToken(W(j.value("token", "")).c_str());
            {
                std::lock_guard<std::mutex> lock(mutex_);
                user_ = j["user"];
            }
            Post(UM_ACCOUNT_LOGIN_RESULT, 1, 0);
        } else if (state == "refused") {
            int code = j.value("code", 0);
            // A code of 0 is sent as 1, so the window never receives an error message with a zero
            // code.
            Post(UM_ACCOUNT_LOGIN_ERROR, 0, code ? code : 1);
        } else if (state == "service") {
            Post(UM_ACCOUNT_LOGIN_PAGE, 0, 0);
        }
    }

    // ---- usage reports ----
    void ReportLoop() {
        std::unique_lock<std::mutex> lock(reportMutex_);
        for (;;) {
            // A stop does not discard reports. With three still queued, the wait returns at once
            // three times, each report is sent, and only the empty queue ends the loop.
            reportCv_.wait(lock, [this] { return reportStop_ || !reports_.empty(); });
            if (reports_.empty())
                return;  // stopping with nothing left to send
            auto [kind, data] = reports_.front();
            reports_.pop_front();
            // Address and channel are read at sending time, so a change also applies to reports
            // already queued. They are copied because the lock is released for the request.
            const std::string url = reportUrl_ + "account/report";
            const std::string channel = channel_;
            lock.unlock();
            // The answer is not looked at, and a report that fails is not queued again.
            HttpPostForm(url, Signed({{"kind", kind}, {"data", data}, {"channel", channel}}));
            lock.lock();
        }
    }

    // ---- files ----
    const wchar_t* ModuleValue(const wchar_t* key) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Indexing adds an empty entry for an unknown key, so even this read changes the map and
        // needs the lock. The keys in kModuleDefaults are present after LoadSettings.
        return Intern(moduleValues_[key]);
    }

    void LoadSettings() {
        std::wstring file;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            file = folder_.empty() ? std::wstring() : folder_ + kSettingsFile;
        }
        // Files are read and completed on local maps without the lock, and the finished maps are
        // swapped in at the end.
        std::map<std::wstring, std::wstring> settings, module;
        if (!file.empty()) {
            settings = ReadSection(file, L"settings");
            module = ReadSection(file, L"module");
            // The file holds every key with its default, so it can be edited.
            for (const auto& [k, v] : kSettingDefaults)
                if (!settings.count(k))
                    WriteValue(file, L"settings", k, v);
            for (const auto& [k, v] : kModuleDefaults)
                if (!module.count(k))
                    WriteValue(file, L"module", k, v);
        }
        // emplace leaves existing keys alone, so the file wins: online_mode=0 stays 0, and only a
        // missing key gets its default of 1.
        for (const auto& [k, v] : kSettingDefaults)
            settings.emplace(k, v);
        for (const auto& [k, v] : kModuleDefaults)
            module.emplace(k, v);
        std::lock_guard<std::mutex> lock(mutex_);
        // Keeps an address given through SetOfficialSiteUrl across a reload. It is put back only
        // if the file has none, as the default is an empty text.
        const std::wstring site = moduleValues_[L"official_site"];
        settings_ = std::move(settings);
        moduleValues_ = std::move(module);
        if (moduleValues_[L"official_site"].empty())
            moduleValues_[L"official_site"] = site;
    }

    void LoadStore() {
        std::wstring folder;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            folder = folder_;
        }
        if (folder.empty())
            return;
        // Replaces the whole store and the token in memory, so values set before SetConfigPath do
        // not survive it.
        auto values = ReadSection(folder + kStoreFile, L"store");
        auto token = ReadSection(folder + kStoreFile, L"token");
        std::wstring plain = UnprotectText(token[L"login"]);
        std::lock_guard<std::mutex> lock(mutex_);
        store_ = std::move(values);
        loginToken_ = plain;
    }

    void PutStore(const std::wstring& key, const std::wstring& value) {
        // Held during the file write too, so two writers of one key leave the same last value in
        // memory and in the file.
        std::lock_guard<std::mutex> lock(mutex_);
        store_[key] = value;
        if (!folder_.empty())
            WriteValue(folder_ + kStoreFile, L"store", key, value);
    }

    // The innermost lock: Intern is called with mutex_ held and takes no other lock itself.
    std::mutex internMutex_;
    std::set<std::wstring> interned_;

    std::mutex mutex_;  // everything below up to the poller
    std::wstring configPath_, folder_, serviceUrl_, version_;
    std::string appKey_, trigger_;
    // Written only in the constructor, which is why readers skip the lock.
    std::wstring machineId_;
    std::map<std::wstring, std::wstring> settings_, moduleValues_, store_;
    std::wstring loginToken_, fallbackToken_;
    nlohmann::json user_ = nlohmann::json::object();
    // Atomic, so Post can read it from any thread without mutex_.
    std::atomic<HWND> owner_{nullptr};

    std::mutex pollMutex_;
    std::condition_variable pollCv_;
    bool pollStop_ = false;
    std::thread poller_;

    std::mutex serviceMutex_;
    // Finished requests stay listed as well, since every std::thread has to be joined before it is
    // destroyed.
    std::vector<std::thread> serviceCalls_;

    // Guards the reporter's members below. The lock is released while a report is being sent.
    std::mutex reportMutex_;
    std::condition_variable reportCv_;
    bool reportStop_ = false;
    std::thread reportThread_;
    std::deque<std::pair<std::string, std::string>> reports_;
    std::string reportUrl_, channel_;
};

}  // namespace
}  // namespace accountmod

// The module object: made on the first call, the same every call after, and
// never destroyed (its threads end in Release, before the library goes).
extern "C" IAccountModule* GetAccountExport() {
    // Initialization of a static local is thread-safe, so simultaneous first calls get one object.
    // It is held by pointer and never deleted, so no destructor runs at exit, where a std::thread
    // not yet joined would end the process.
    static accountmod::Module* module = new accountmod::Module();
    return module;
}
