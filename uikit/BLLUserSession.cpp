/*
 * Keeps the process-wide account session: it owns the loader of the account library and asks it
 * for the module on each use, so the part getters give null when the module is missing. InitOnce
 * stores the identity texts and initialises the module, Init then starts it, and RefreshLogin
 * signs in with the stored token; StartBeside runs the last two on a thread that the destructor
 * joins. The page builders put the user's id into a small JSON object and let the module make the
 * address from it.
 */
#include <nlohmann/json.hpp>

#include "Share/CodePage.h"
#include "Share/CompactJson.h"
#include "frame/FirstWindow.h"
#include "frame/UiTheme.h"
#include "log/QMLog.h"
#include "net/ServiceConfig.h"
#include "uikit/AccountModule.h"

namespace {
CBLLUserSession* g_session = nullptr;
// One start per process, whichever session object asks.
bool g_initOnceDone = false;

std::wstring Text(const wchar_t* s) {
    return s ? std::wstring(s) : std::wstring();
}

}  // namespace

CBLLUserSession::CBLLUserSession() : loader_(std::make_unique<CBLLAccountDllLoader>()) {}

// The order matters: the start thread uses this session, so it is joined first, and the reporter
// is reached through the loader, so it is stopped before the loader releases the module and frees
// the library.
CBLLUserSession::~CBLLUserSession() {
    // The start's requests end within their limits.
    if (starter_.joinable())
        starter_.join();
    if (IAccountReporter* r = GetReporter())
        r->Stop();
    loader_.reset();
}

CBLLUserSession* CBLLUserSession::Instance() {
    if (!g_session)
        g_session = new CBLLUserSession();
    return g_session;
}

// g_initOnceDone stays set, so a session made after this one gets false from InitOnce and keeps
// its identity texts empty.
void CBLLUserSession::Release() {
    delete g_session;
    g_session = nullptr;
}

IAccountModule* CBLLUserSession::Module() {
    return loader_ ? loader_->GetInterface() : nullptr;
}

bool CBLLUserSession::InitOnce(const AccountIdentityTexts& t) {
    if (g_initOnceDone)
        return false;
    // Set before the module is looked up, so a missing module uses up the one start as well; the
    // texts are stored all the same and the answer is true.
    g_initOnceDone = true;
    // These positions are the indices of GetIdentityText and differ from the struct's order:
    // apiBase is 5, serviceBase 9, productPage 10, and the config path is kept apart. The null at
    // 14 is not read, as the loop below ends at 13.
    const std::wstring* in[15] = {&t.productCode, &t.version,  &t.source,       &t.product,   &t.appKey,
                                  &t.apiBase,     &t.empty1,   &t.empty2,       &t.empty3,    &t.serviceBase,
                                  &t.productPage, &t.combined, &t.reportAppKey, &t.fifteenth, nullptr};
    for (int i = 0; i < 14; ++i)
        texts_[i] = *in[i];
    configPath_ = t.configPath;
    IAccountModule* m = Module();
    if (!m)
        return true;
    m->SetConfigPath(configPath_.c_str());
    if (IAccountSettings* s = m->GetSettings())
        s->SetOfficialSiteUrl(texts_[10].c_str());
    m->Initialize(texts_[1].c_str(), texts_[2].c_str(), texts_[3].c_str(), texts_[4].c_str(),
                  texts_[5].c_str(), false, texts_[13].c_str());
    QMLOG_INFO(L"account module initialised, version {} source {} product {}", texts_[1], texts_[2],
               texts_[3]);
    return true;
}

bool CBLLUserSession::Init(HWND window, const AccountIdentityTexts& texts, bool startOption,
                           bool keepWindow) {
    AccountIdentityTexts first = texts;
    first.fifteenth.clear();
    // The result is not needed: after StartBeside this call returns false, and the start below
    // must still go on.
    InitOnce(first);
    IAccountModule* m = Module();
    if (!m)
        return false;
    // With keepWindow the module keeps the owner window it already has, for example one set
    // through AttachWindow.
    if (!keepWindow)
        m->SetOwnerWindow(window);
    m->SetServiceUrl(texts.serviceBase.c_str(), 0);
    IAccountSettings* settings = m->GetSettings();
    IAccountUrlBuilder* builder = m->GetUrlBuilder();
    if (!settings || !builder)
        return false;
    const std::wstring startText = Text(builder->GetStartText(0));
    settings->SetStartOption(startOption);
    const bool result = settings->Start(startText.c_str());
    // The switch is read after Start, and reporting is set up whatever Start returned. Channel,
    // key and server are given before the reporter starts.
    if (Text(settings->GetReportSwitch()) == L"1") {
        if (IAccountReporter* r = m->GetReporter()) {
            const std::wstring logHost = Utf8ToWide(service_config::GetLogHost());
            r->SetChannel(texts.combined.c_str());
            r->SetAppKey(texts.reportAppKey.c_str());
            r->SetServerUrl(logHost.c_str());
            r->Start();
            r->SetFlag(0);
        }
    }
    QMLOG_INFO(L"account module started: {}", result);
    return result;
}

void CBLLUserSession::StartBeside(HWND notify, UINT answered, const AccountIdentityTexts& texts,
                                  bool startOption, bool keepWindow) {
    // A start asked for again (another caption) follows the one before.
    if (starter_.joinable())
        starter_.join();
    // InitOnce runs on the caller's thread, so the identity texts can be read as soon as this
    // method returns, while the slow part is still waiting for the window.
    AccountIdentityTexts first = texts;
    first.fifteenth.clear();
    InitOnce(first);
    // The texts are captured by value because the caller's object may be gone before the thread
    // reads them; `this` stays valid because the destructor joins. RefreshLogin runs even when
    // Init returned false, and the posted message reports only Init's result.
    starter_ = std::thread([this, notify, answered, texts, startOption, keepWindow] {
        // The module's requests start its network stack: after the window shows.
        first_window::WaitShown();
        const bool started = Init(notify, texts, startOption, keepWindow);
        RefreshLogin(true);
        ::PostMessageW(notify, answered, started ? 1 : 0, 0);
    });
}

void CBLLUserSession::AttachWindow(HWND window) {
    if (IAccountModule* m = Module())
        m->SetOwnerWindow(window);
}

IAccountConfigStore* CBLLUserSession::GetConfigStore() {
    IAccountModule* m = Module();
    return m ? m->GetConfigStore() : nullptr;
}
IAccountUrlBuilder* CBLLUserSession::GetUrlBuilder() {
    IAccountModule* m = Module();
    return m ? m->GetUrlBuilder() : nullptr;
}
IAccountSettings* CBLLUserSession::GetSettings() {
    IAccountModule* m = Module();
    return m ? m->GetSettings() : nullptr;
}
IAccountClientIdentity* CBLLUserSession::GetClientIdentity() {
    IAccountModule* m = Module();
    return m ? m->GetClientIdentity() : nullptr;
}
IAccountUser* CBLLUserSession::GetUser() {
    IAccountModule* m = Module();
    return m ? m->GetUser() : nullptr;
}
IAccountReporter* CBLLUserSession::GetReporter() {
    IAccountModule* m = Module();
    return m ? m->GetReporter() : nullptr;
}

// The answer 0 covers two cases: a missing store or user, and an empty token, for which the
// fallback login has been started here. RefreshLogin stops on either, so it does not sign in a
// second time.
int CBLLUserSession::EnsureLoginToken() {
    IAccountConfigStore* store = GetConfigStore();
    IAccountUser* user = GetUser();
    if (!store || !user)
        return 0;
    if (!Text(store->GetLoginToken()).empty())
        return 1;
    const std::wstring fallback = Text(user->GetFallbackToken());
    user->LoginWithToken(fallback.c_str(), true);
    return 0;
}

void CBLLUserSession::RefreshLogin(bool silent) {
    if (!loader_)
        return;
    if (EnsureLoginToken() == 0)
        return;
    IAccountUser* user = GetUser();
    IAccountConfigStore* store = GetConfigStore();
    if (!user || !store)
        return;
    user->SetLoginTrigger(L"1");
    user->LoginWithStoredToken(silent);
    // The user id is the test for success, as the result of the login call is not looked at. Slot
    // 14 is the empty text: InitOnce fills up to 13 and SetIdentityText accepts up to 12.
    if (Text(user->GetUserId()).empty()) {
        QMLOG_INFO(L"stored login signed nobody in; cleared");
        store->SetLoginToken(texts_[14].c_str());
    }
}

void CBLLUserSession::Logout() {
    if (IAccountUser* user = GetUser())
        user->Logout();
}

void CBLLUserSession::Relogin(const std::wstring& trigger, bool flag) {
    if (!loader_)
        return;
    if (IAccountUser* user = GetUser()) {
        user->SetLoginTrigger(trigger.c_str());
        user->Relogin(flag);
    }
}

std::wstring CBLLUserSession::PageUrl(const std::wstring& json, const wchar_t* path,
                                      const std::wstring& base) {
    IAccountUrlBuilder* b = GetUrlBuilder();
    return b ? Text(b->BuildUrl(json.c_str(), path, base.c_str())) : std::wstring();
}

namespace {
std::wstring UserId(CBLLUserSession& s) {
    IAccountUser* u = s.GetUser();
    return u ? Text(u->GetUserId()) : std::wstring();
}
}  // namespace

std::wstring CBLLUserSession::BuildServiceNotificationUrl() {
    // This page reads its members in this written order.
    const std::wstring json = CompactJsonInOrder({{"u_id", UserId(*this)}, {"type", L"1"}, {"dev", L"soui"}});
    return PageUrl(json, L"serviceNotification?", texts_[5]);
}

std::wstring CBLLUserSession::BuildAboutUrl() {
    const std::wstring json =
        CompactJsonSorted({{"dev", L"soui"}, {"theme", GetUiTheme()}, {"u_id", UserId(*this)}});
    return PageUrl(json, L"Index/UserLogin/About?", texts_[5]);
}

std::wstring CBLLUserSession::BuildUserCenterUrl() {
    IAccountUser* u = GetUser();
    // Login type "8" gives device_login "1"; another type or a missing user gives "0".
    const bool device = u && ::lstrcmpiW(Text(u->GetLoginType()).c_str(), L"8") == 0;
    const std::wstring json = CompactJsonSorted({{"dev", L"soui"},
                                                 {"device_login", device ? L"1" : L"0"},
                                                 {"theme", GetUiTheme()},
                                                 {"u_id", UserId(*this)}});
    return PageUrl(json, L"Index/UserLogin/UserCenterMid?", texts_[5]);
}

std::wstring CBLLUserSession::BuildLoginUrl(int kind) {
    static const wchar_t* const kFlags[] = {L"wechat", L"phone", L"email", L"qq"};
    nlohmann::json j = nlohmann::json::object();
    j["dev"] = "soui";
    // Kind 2 picks kFlags[1], "phone"; a kind such as 0 or 5 leaves loginFlag out instead of
    // reading past the table. The default nlohmann object sorts its keys, so the order of these
    // assignments does not show in the address.
    if (kind >= 1 && kind <= 4)
        j["loginFlag"] = WideToUtf8(kFlags[kind - 1]);
    j["theme"] = WideToUtf8(GetUiTheme());
    j["u_id"] = WideToUtf8(UserId(*this));
    return PageUrl(Utf8ToWide(j.dump()), L"UserLogin/DoMergeLoginNew?", texts_[5]);
}

std::wstring CBLLUserSession::BuildFeedbackUrl() {
    const std::wstring json =
        CompactJsonSorted({{"dev", L"soui"}, {"theme", GetUiTheme()}, {"u_id", UserId(*this)}});
    // Unlike the other pages this one takes its base from the service configuration, so changing
    // identity text 5 does not move it.
    return PageUrl(json, L"QuestionAdvice/questionAdvice?", Utf8ToWide(service_config::GetFeedbackHost()));
}

std::wstring CBLLUserSession::GetAuxText1() {
    IAccountUrlBuilder* b = GetUrlBuilder();
    return b ? Text(b->GetAuxText1(0)) : std::wstring();
}
std::wstring CBLLUserSession::GetAuxText2() {
    IAccountUrlBuilder* b = GetUrlBuilder();
    return b ? Text(b->GetAuxText2(0)) : std::wstring();
}
std::wstring CBLLUserSession::GetAuxText3() {
    IAccountUrlBuilder* b = GetUrlBuilder();
    return b ? Text(b->GetAuxText3(0)) : std::wstring();
}
std::wstring CBLLUserSession::GetAuxText4() {
    IAccountUrlBuilder* b = GetUrlBuilder();
    return b ? Text(b->GetAuxText4(0)) : std::wstring();
}

std::wstring CBLLUserSession::GetIdentityText(int index) const {
    return index >= 0 && index < 15 ? texts_[index] : std::wstring();
}

void CBLLUserSession::SetIdentityText(int index, const std::wstring& text) {
    // Slots 13 and 14 are refused; RefreshLogin needs 14 to stay empty. A new text changes the
    // session's copy and is not passed on to the module, so a new text 5 affects the page
    // addresses built from then on.
    if (index >= 0 && index <= 12)
        texts_[index] = text;
}
