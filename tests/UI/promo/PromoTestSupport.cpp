/*
 * Sets up the surroundings in which promotion tests drive an advertisement and reads back what
 * happened. Constructing an AdView first brings up the process-wide toolkit, dispatcher window and
 * web engine, then creates the web view and a message-only window that answers status records.
 * Load pumps messages until the page load ends one way or the other, after which Scripts and Call
 * ask the engine what ran and what a page function returns. VideoAdUrl makes a signed address to
 * load, and RecordedOpens parses the open requests that the test server logged after the shared
 * watermark.
 */
#include "tests/UI/promo/PromoTestSupport.h"

#include <gtest/gtest.h>

#include "Share/CodePage.h"
#include "frame/MainThreadDispatcher.h"
#include "net/SignedParams.h"
#include "net/ServiceConfig.h"
#include "shipped/soui/SApplication.h"
#include "shipped/soui/SRender.h"
#include "tests/net/NetTestServer.h"
#include "tests/support/FakeAccountModule.h"
#include "tests/support/TestSupport.h"
#include "uikit/CopyDataRecord.h"
#include "uikit/WkeApi.h"

namespace promotest {

namespace {

LRESULT CALLBACK TaskWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Main-thread tasks arrive here as window messages, so they run only when the thread that owns
    // this window processes messages.
    if (m == UM_MAIN_THREAD_TASK) {
        CMainThreadDispatcher::Instance().OnMessage(h, m, w, l);
        return 0;
    }
    return ::DefWindowProcW(h, m, w, l);
}

LRESULT CALLBACK StatusHostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // The AdView constructor stores this pointer after the window exists, so messages sent during
    // creation find it null and fall through to the default procedure.
    auto* self = reinterpret_cast<AdView*>(::GetWindowLongPtrW(h, GWLP_USERDATA));
    if (m == WM_COPYDATA && self) {
        CopyDataRecord record;
        std::wstring script;
        if (ReadCopyDataRecord(reinterpret_cast<const COPYDATASTRUCT*>(l), record, script) &&
            record.command == kCopyDataAdScript) {
            // Counted before the view is checked, so the count covers records whose script could
            // not be run.
            ++self->copyDataRecords;
            if (self->view && self->view->GetWebView() && wkeRunJSW)
                wkeRunJSW(self->view->GetWebView(), script.c_str());
            return 1;
        }
        return 0;
    }
    return ::DefWindowProcW(h, m, w, l);
}

// Registration fails when the class name is already taken, as with a second AdView, and the window
// is then created from the class registered earlier. A class name must therefore stay paired with
// one window procedure.
HWND MakeWindow(const wchar_t* cls, WNDPROC proc) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = cls;
    ::RegisterClassW(&wc);
    return ::CreateWindowExW(0, cls, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

// An index into the server's whole log of open requests: entries before it belong to earlier
// tests.
size_t g_openWatermark = 0;

}  // namespace

accounttest::FakeAccountModule& Account() {
    return accounttest::FakeAccountModule::Install();
}

void SetUpUi() {
    Account();
    // The static initialiser runs this block once per process. The calls after it are repeated
    // each time, which restores the engine and the trusted hosts if a test changed them.
    static bool once = [] {
        CMainThreadDispatcher::Instance();  // this thread is the UI thread
        SOUI::SAutoRefPtr<SOUI::IRenderFactory> rf;
        rf.Attach(new SOUI::SRenderFactory_Gdip());
        auto* app = new SOUI::SApplication(rf, ::GetModuleHandleW(nullptr), L"PromoTestHost");
        // Must come before an AdView is built, whose layout text creates a wkeWebkit element by
        // name.
        app->RegisterWindowClass<SOUI::SWkeWebkit>();
        CMainThreadDispatcher::Instance().SetWindow(MakeWindow(L"PromoTestTasks", TaskWindowProc));
        service_config::SetConfigPath((testsupport::ExeDir() / L"service.ini").wstring());
        // promodeck records each Open at the API stand-in.
        ::SetEnvironmentVariableW(L"VELMORA_PROMODECK_URL", webtest::HttpBase().c_str());
        return true;
    }();
    (void)once;
    webtest::UseNodeEngine();
    // The advertisements come from the stand-in's HTTPS host, one of the
    // makers' hosts here.
    webtest::TrustStandIn();
    SOUI::SWkeWebkit::SetDpiPercent(100);
}

AdView::AdView() {
    SetUpUi();
    host_.Create(nullptr, WS_POPUP, 0, 0, 0, 720, 180);
    view = static_cast<SOUI::SWkeWebkit*>(
        host_.GetRoot()->CreateChildren(L"<wkeWebkit name=\"ad\" pos=\"0,0,-0,-0\"/>"));
    if (view)
        view->Move(0, 0, 720, 180);
    statusHost = MakeWindow(L"PromoTestStatusHost", StatusHostProc);
    ::SetWindowLongPtrW(statusHost, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

AdView::~AdView() {
    ::DestroyWindow(statusHost);
    host_.DestroyWindow();
}

bool AdView::Load(const std::wstring& url) {
    bool done = false;
    // Subscribed before the address is set, so a load that ends quickly cannot be missed.
    int cookie = view->GetEventSet()->subscribeEvent(SOUI::EventWkeNotify::EventID, [&](SOUI::EventArgs* e) {
        auto code = static_cast<SOUI::EventWkeNotify*>(e)->code;
        if (code == SOUI::EventWkeNotify::NotifyLoadSucceeded ||
            code == SOUI::EventWkeNotify::NotifyLoadFailed)
            done = true;
        return false;
    });
    view->SetAttribute(L"url", url.c_str());
    // Success and failure both end the wait, so true means that the load finished, not that the
    // page arrived.
    bool ok = PumpUntil([&] { return done; });
    // The handler refers to the local flag and must be gone before this method returns, also when
    // the wait gave up.
    view->GetEventSet()->unsubscribeEvent(cookie);
    return ok;
}

std::vector<std::wstring> AdView::Scripts() const {
    std::vector<std::wstring> out;
    wkeWebView wv = view->GetWebView();
    int n = webtest::Node().scriptCount(wv);
    for (int i = 0; i < n; ++i) {
        wchar_t buf[2048] = {};
        webtest::Node().getScript(wv, i, buf, 2048);
        out.push_back(buf);
    }
    return out;
}

std::wstring AdView::Call(const char* line) {
    wchar_t result[1024] = {};
    // A failed call marks the test as failed and names the line, but the test goes on with
    // whatever is in the buffer.
    EXPECT_EQ(webtest::Node().call(view->GetWebView(), line, result, 1024), 1) << line;
    return result;
}

std::wstring VideoAdUrl(const std::map<std::string, std::string>& extra) {
    SignParams params{{"dev", "soui"}, {"theme", "default"}};
    // Extras go in after the defaults and replace them on equal names; signing comes last so that
    // it sees the final values.
    for (auto& [k, v] : extra)
        params[k] = v;
    SignParams signedParams = BuildSignedParams(params);
    EXPECT_FALSE(signedParams.empty());
    return webtest::HttpsBase() + L"Index/Ad/videoAd?" + Utf8ToWide(JoinQueryParams(signedParams));
}

namespace {
std::string Unpercent(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // An escape needs two characters after the percent sign, otherwise the sign is copied as
        // it stands. For "a%2Fb" the digits at 2 and 3 give a slash, i becomes 3 and the loop goes
        // on at 4. The two characters must be hex digits, because stoi throws when it can convert
        // nothing.
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::map<std::string, std::string> QueryOf(const std::string& raw) {
    std::map<std::string, std::string> out;
    size_t q = raw.find('?');
    // The query ends at the space before the protocol version: "GET /promodeck/open?a=a1&b=
    // HTTP/1.1" gives "a=a1&b=", hence a as "a1" and b as an empty text.
    size_t end = raw.find(' ', q == std::string::npos ? 0 : q);
    if (q == std::string::npos || end == std::string::npos)
        return out;
    std::string query = raw.substr(q + 1, end - q - 1);
    size_t start = 0;
    // The comparison includes the end, so an empty query or one ending in an ampersand makes one
    // last pass with an empty pair, which has no equals sign and is ignored. A repeated name keeps
    // its last value.
    while (start <= query.size()) {
        size_t amp = query.find('&', start);
        std::string pair = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        size_t eq = pair.find('=');
        if (eq != std::string::npos)
            out[pair.substr(0, eq)] = Unpercent(pair.substr(eq + 1));
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
    return out;
}
}  // namespace

std::vector<std::map<std::string, std::string>> RecordedOpens() {
    std::vector<std::string> all = nettest::AllRequests("/promodeck/open");
    std::vector<std::map<std::string, std::string>> out;
    for (size_t i = g_openWatermark; i < all.size(); ++i)
        out.push_back(QueryOf(all[i]));
    return out;
}

void ForgetRecordedOpens() {
    g_openWatermark = nettest::AllRequests("/promodeck/open").size();
}

}  // namespace promotest
