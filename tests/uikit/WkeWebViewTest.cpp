// The web-view control over our node.dll: events and host messages of a load,
// the load watchdog, attributes, DPI scaling, caption drag and cursors.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "net/ServiceConfig.h"
#include "shipped/soui/SHostWnd.h"
#include "tests/support/TestSupport.h"
#include "tests/uikit/UiKitTestApp.h"
#include "tests/uikit/WebTestEngine.h"
#include "uikit/SWkeWebkit.h"
#include "uikit/WkeApi.h"

using namespace webtest;
using SOUI::CPoint;
using SOUI::CSize;
using SOUI::EventWkeNotify;
using SOUI::SWkeWebkit;

namespace {

// A bare host with one web view; records the codes and the load results.
class ViewHost {
public:
    explicit ViewHost(const wchar_t* attrs = L"", int w = 400, int h = 300) {
        uikittest::TheApp();
        // The static's initialiser registers the class once per process, however many hosts are
        // made; the comma expression only supplies a value to store.
        static bool registered = (uikittest::TheApp()->RegisterWindowClass<SWkeWebkit>(), true);
        (void)registered;
        host.Create(nullptr, WS_POPUP, 0, 0, 0, w, h);
        std::wstring xml = std::wstring(L"<wkeWebkit name=\"wv\" pos=\"0,0,-0,-0\" ") + attrs + L"/>";
        // Building the control from XML applies attrs during creation, the way a layout would. The
        // attributes therefore act before the subscription below exists, and codes fired that
        // early are not in the list.
        view = static_cast<SWkeWebkit*>(host.GetRoot()->CreateChildren(xml.c_str()));
        if (view) {
            view->Move(0, 0, w, h);
            // The handler keeps this, so a ViewHost has to stay where it was built and must not be
            // copied or moved.
            view->GetEventSet()->subscribeEvent(EventWkeNotify::EventID, [this](SOUI::EventArgs* e) {
                codes.push_back(static_cast<EventWkeNotify*>(e)->code);
                return true;
            });
        }
    }
    ~ViewHost() { host.DestroyWindow(); }
    // Pumps the thread's messages, keeping UM_WKE_LOAD_RESULT posted to the host.
    template <class Pred>
    bool Pump(Pred pred, int ms = 15000) {
        // With a predicate that always answers false this is a plain wait of ms milliseconds that
        // keeps messages flowing; the tests use it to show that nothing more arrives.
        DWORD end = ::GetTickCount() + ms;
        for (;;) {
            MSG m;
            while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                // Results are picked out of the queue before dispatch, so they reach the list only
                // while Pump runs. lParam has to name the control that sent the result.
                if (m.hwnd == host.m_hWnd && m.message == UM_WKE_LOAD_RESULT) {
                    results.push_back(static_cast<int>(m.wParam));
                    EXPECT_EQ(m.lParam, reinterpret_cast<LPARAM>(view));
                }
                ::TranslateMessage(&m);
                ::DispatchMessageW(&m);
            }
            // The predicate is asked only once the queue is drained, and at least once even when
            // the time is already up.
            if (pred())
                return true;
            // The signed difference stays right when GetTickCount wraps past zero between start
            // and end, which a direct comparison of the two values would not.
            if (static_cast<int>(end - ::GetTickCount()) <= 0)
                return false;
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
    SOUI::SHostWnd host;
    SWkeWebkit* view = nullptr;
    std::vector<int> codes;
    std::vector<int> results;
};

class WebView : public ::testing::Test {
protected:
    void SetUp() override {
        UseNodeEngine();
        // The percentage is static and shared by all views, so it is set before and after each
        // test to keep one test's scaling out of the next.
        SWkeWebkit::SetDpiPercent(100);
    }
    void TearDown() override { SWkeWebkit::SetDpiPercent(100); }
};

TEST_F(WebView, InitEngineLoadsTheProgramFolderLibraryAndReadsTheDpi) {
    ResetWkeTable();
    // Zero is a value InitEngine has to replace, so the check below cannot pass on the 100 that
    // SetUp left.
    SWkeWebkit::SetDpiPercent(0);
    SWkeWebkit::InitEngine();
    EXPECT_EQ(CountWkeFunctions(), kWkeFunctionCount);
    HDC screen = ::GetDC(nullptr);
    int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    // 96 dots per inch is 100 percent, so a screen at 120 gives 125 and one at 144 gives 150.
    EXPECT_EQ(SWkeWebkit::GetDpiPercent(), dpi * 100 / 96);
}

TEST_F(WebView, PageFromTheStandInFiresItsCodesAndPostsLoaded) {
    ViewHost h;
    ASSERT_NE(h.view, nullptr);
    h.view->SetAttribute(L"url", (HttpBase() + L"Index/UserLogin/About?view=1").c_str());
    ASSERT_TRUE(h.Pump([&] { return !h.results.empty(); }));
    // The whole sequence is compared, so an extra, missing or swapped code fails. Code 1 closes a
    // successful load, where a failed one fires 2 instead, and the posted result is 0.
    EXPECT_EQ(h.codes, (std::vector<int>{3, 6, 4, 5, 1}));
    EXPECT_EQ(h.results, (std::vector<int>{0}));
    EXPECT_FALSE(h.view->IsWatching());
    // This is the page's size at 100 percent; the 150 percent test below expects the same page
    // divided by 1.5.
    EXPECT_EQ(h.view->GetContentSize(), CSize(750, 470));
    EXPECT_EQ(SWkeWebkit::FromWebView(h.view->GetWebView()), h.view);
    NodeViewInfo info = ViewInfo(h.view->GetWebView());
    EXPECT_EQ(info.newWindows, 0);
    EXPECT_EQ(info.transparent, 1);
    EXPECT_NE(std::wstring(info.cookiePath).find(L"\\QMVelmoraReNew\\cookie.dat"), std::wstring::npos);
    EXPECT_STREQ(info.cookiePath, info.storagePath);
}

// A page's address comes from the service: a file or a share is refused
// (logged), the engine is never asked to load it.
TEST_F(WebView, FileAndShareAddressesAreNotLoaded) {
    // What a view shows and fires with no address of its own.
    ViewHost fresh;
    // The untouched view is the yardstick: whatever it shows, fires and posts in 300 ms is what a
    // view with a refused address must match, whether or not that is nothing.
    fresh.Pump([] { return false; }, 300);
    const std::string blank = ViewInfo(fresh.view->GetWebView()).url;
    // The list covers the scheme in lower and upper case, and a share written with backslashes and
    // with forward slashes.
    for (const wchar_t* url : {L"file:///C:/windows/win.ini", L"FILE://host/share/page.html",
                               L"\\\\127.0.0.1\\c$\\page.html", L"//host/share/page.html"}) {
        ViewHost h;
        h.view->SetAttribute(L"url", url);
        h.Pump([] { return false; }, 300);
        EXPECT_EQ(std::string(ViewInfo(h.view->GetWebView()).url), blank)
            << testing::PrintToString(std::wstring(url));
        EXPECT_EQ(h.codes, fresh.codes);
        EXPECT_EQ(h.results, fresh.results);
    }
    // A web address in the same view still loads.
    ViewHost web;
    web.view->SetAttribute(L"url", (HttpBase() + L"Index/UserLogin/About?view=1").c_str());
    ASSERT_TRUE(web.Pump([&] { return std::count(web.results.begin(), web.results.end(), 0) > 0; }));
}

TEST_F(WebView, FailedLoadsPostFailedAndFireCodeTwoOnce) {
    for (const std::wstring& url :
         {HttpBase() + L"status/404/x", L"http://127.0.0.1:" + std::to_wstring(ClosedPort()) + L"/"}) {
        ViewHost h;
        h.view->SetAttribute(L"url", url.c_str());
        ASSERT_TRUE(h.Pump([&] { return !h.results.empty(); }));
        // The extra 200 ms would let a second notice show up. One failure has to give exactly one
        // result and one code 2.
        h.Pump([] { return false; }, 200);
        EXPECT_EQ(h.results, (std::vector<int>{-9999}));
        EXPECT_EQ(std::count(h.codes.begin(), h.codes.end(), 2), 1);
        EXPECT_EQ(std::count(h.codes.begin(), h.codes.end(), 1), 0);
    }
}

TEST_F(WebView, WatchdogStopsALoadAfter3100TicksAndSwallowsTheLaterCallback) {
    SilentListener listener;
    ViewHost h;
    h.view->SetAttribute(L"url", listener.Url().c_str());
    ASSERT_TRUE(h.view->IsWatching());
    // The ticks are made by hand and no messages are pumped in between, so the count is exact and
    // needs no real waiting. After 3099 the watch still runs, and the 3100th ends it.
    for (int i = 0; i < 3099; ++i)
        h.view->OnNextFrame();
    EXPECT_TRUE(h.view->IsWatching());
    h.view->OnNextFrame();
    EXPECT_FALSE(h.view->IsWatching());
    // Stopping a load makes the engine report an unsuccessful finish of its own. Pumping lets it
    // arrive, and it may add neither a second result nor a code 2: only -9998 and a single code 7
    // remain.
    h.Pump([] { return false; }, 500);
    EXPECT_EQ(h.results, (std::vector<int>{-9998}));
    EXPECT_EQ(std::count(h.codes.begin(), h.codes.end(), 7), 1);
    EXPECT_EQ(std::count(h.codes.begin(), h.codes.end(), 2), 0);
}

TEST_F(WebView, LocalAndEmptyAddressesAreNeverWatched) {
    ViewHost h;
    for (const wchar_t* url : {L"", L"file:///C:/x.html", L"FILE:///c:/y.html"}) {
        h.view->SetAttribute(L"url", url);
        EXPECT_FALSE(h.view->IsWatching()) << url;
    }
    // The counterpart to the loop: a web address is watched as soon as the attribute is set,
    // before any message is pumped, so nothing needs to answer on that port.
    h.view->SetAttribute(L"url", L"http://127.0.0.1:1/");
    EXPECT_TRUE(h.view->IsWatching());
    h.view->SetLoadWatchdog(false);
    h.view->SetAttribute(L"url", L"http://127.0.0.1:2/");
    h.view->OnNextFrame();
}

TEST_F(WebView, ReloadOnlyOnChangeTable) {
    struct Case {
        // With "1" an address equal to the current one is not loaded again, and the comparison
        // minds case, so /A after /a does load. With "0" the same address loads again too.
        const wchar_t* changeLoad;
        const wchar_t* second;
        bool reloads;
    } cases[] = {
        {L"1", L"http://127.0.0.1:1/a", false},
        {L"1", L"http://127.0.0.1:1/A", true},
        {L"0", L"http://127.0.0.1:1/a", true},
    };
    for (auto& c : cases) {
        ViewHost h;
        h.view->SetAttribute(L"url_changeLoad", c.changeLoad);
        h.view->SetAttribute(L"url", L"http://127.0.0.1:1/a");
        // These 5 ticks tell the cases apart. Without a reload they add to the later 3095 and
        // reach 3100, so the watch ends; with a reload the count restarts and stands at 3095, so
        // it is still running.
        for (int i = 0; i < 5; ++i)
            h.view->OnNextFrame();
        h.view->SetAttribute(L"url", c.second);
        // A new load re-arms the watch from zero: 3096 more ticks stop only an unchanged one.
        for (int i = 0; i < 3095; ++i)
            h.view->OnNextFrame();
        EXPECT_EQ(h.view->IsWatching(), c.reloads) << c.changeLoad << " " << c.second;
    }
}

TEST_F(WebView, AtRatioOneAndAHalfTheViewIsLargerAndContentSmaller) {
    // Set before the host is built, so the view is created at the scaled size: 400 * 1.5 = 600 and
    // 300 * 1.5 = 450.
    SWkeWebkit::SetDpiPercent(150);
    ViewHost h;
    NodeViewInfo info = ViewInfo(h.view->GetWebView());
    EXPECT_EQ(info.width, 600);
    EXPECT_EQ(info.height, 450);
    h.view->SetAttribute(L"url", (HttpBase() + L"Index/UserLogin/About?dpi=150").c_str());
    // Waits for this page's success (a late notice of an earlier view's closed-port
    // load can reach a new host that got the old one's handle).
    ASSERT_TRUE(h.Pump([&] { return std::count(h.results.begin(), h.results.end(), 0) > 0; }));
    // 750 / 1.5 is 500, and 470 / 1.5 is 313.3, which comes out as 313.
    EXPECT_EQ(h.view->GetContentSize(), CSize(500, 313));
    // The scaled paint path draws the page's ink.
    SOUI::SRenderTarget rt(400, 300);
    rt.Clear(0);
    h.view->OnPaint(&rt);
    // The target was cleared to zero, so a nonzero alpha byte marks a pixel that the paint
    // touched. Stepping by 2 both ways samples a quarter of them.
    int ink = 0;
    for (int y = 0; y < 300; y += 2)
        for (int x = 0; x < 400; x += 2)
            ink += (rt.PixelAt(x, y) >> 24) != 0;
    EXPECT_GT(ink, 50);  // the transparent page shows only its text
}

TEST_F(WebView, CaptionPressMovesTheHostAndBelowItReachesThePage) {
    int drags = 0;
    // The handler is static and captures a local by reference, so it has to be removed before the
    // test returns.
    SWkeWebkit::SetCaptionDragHandler([&](HWND) { ++drags; });
    ViewHost h;
    wkeWebView v = h.view->GetWebView();
    // Drops whatever was recorded while the view was being set up, so the records read below come
    // from this test's own input.
    Node().clearInput(v);
    // Row 40 is the last that starts a drag and row 41 the first that does not. The drag does not
    // swallow the press: both presses are expected in the engine's record.
    h.view->OnMouseEvent(WM_LBUTTONDOWN, MK_LBUTTON | 0x80, CPoint(10, 40));
    EXPECT_EQ(drags, 1);
    h.view->OnMouseEvent(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, CPoint(10, 41));
    EXPECT_EQ(drags, 1);
    std::vector<NodeInputRecord> mouse;
    for (int i = 0; i < Node().inputCount(v); ++i) {
        NodeInputRecord r{};
        Node().getInput(v, i, &r);
        if (r.kind == NodeInputMouse)
            mouse.push_back(r);
    }
    ASSERT_EQ(mouse.size(), 2u);
    EXPECT_EQ(mouse[0].y, 40);
    EXPECT_EQ(mouse[0].flags, static_cast<unsigned>(MK_LBUTTON));  // unknown bits dropped
    EXPECT_EQ(mouse[1].y, 41);
    EXPECT_EQ(mouse[1].flags, static_cast<unsigned>(MK_LBUTTON | MK_SHIFT));
    SWkeWebkit::SetCaptionDragHandler(nullptr);
}

TEST_F(WebView, KeysWheelAndFocusReachTheEngine) {
    ViewHost h;
    wkeWebView v = h.view->GetWebView();
    Node().clearInput(v);
    BOOL handled = FALSE;
    // The high word holds scan code 0x1E, the extended bit 0x100 and the previous-state bit
    // 0x4000. Only the two bits reach the engine, as 0x4100; the scan code and repeat count are
    // dropped.
    h.view->OnKeyEvent(WM_KEYDOWN, 'A', MAKELPARAM(1, 0x4000 | 0x100 | 0x1E), handled);
    EXPECT_TRUE(handled);
    // The delta travels as an unsigned high word, so -120 is packed as 0xFF88 and has to be read
    // back as signed.
    EXPECT_TRUE(h.view->OnMouseWheel(MAKEWPARAM(MK_CONTROL, static_cast<WORD>(-120)), CPoint(5, 6)));
    NodeInputRecord r{};
    ASSERT_TRUE(Node().getInput(v, 0, &r));
    EXPECT_EQ(r.kind, NodeInputKeyDown);
    EXPECT_EQ(r.code, static_cast<unsigned>('A'));
    EXPECT_EQ(r.flags, 0x4100u);
    ASSERT_TRUE(Node().getInput(v, 1, &r));
    EXPECT_EQ(r.kind, NodeInputWheel);
    EXPECT_EQ(r.delta, -120);
    EXPECT_EQ(r.flags, static_cast<unsigned>(MK_CONTROL));
    EXPECT_EQ(h.view->OnGetDlgCode(), 0xFFFFu);
}

// Buttons other than the left one and the wheel come through the host window's
// own mouse handling, as a user's clicks do.
TEST_F(WebView, RightMiddleButtonsAndWheelReachTheEngineThroughTheHost) {
    ViewHost h;
    wkeWebView v = h.view->GetWebView();
    Node().clearInput(v);
    ::SendMessageW(h.host.m_hWnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 60));
    ::SendMessageW(h.host.m_hWnd, WM_RBUTTONUP, 0, MAKELPARAM(20, 60));
    ::SendMessageW(h.host.m_hWnd, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(30, 70));
    // Button messages carry client coordinates but WM_MOUSEWHEEL carries screen ones. The host has
    // to convert them back for the record to show 40, 80 again.
    POINT screen{40, 80};
    ::ClientToScreen(h.host.m_hWnd, &screen);
    ::SendMessageW(h.host.m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(120)),
                   MAKELPARAM(screen.x, screen.y));
    std::vector<NodeInputRecord> got;
    for (int i = 0; i < Node().inputCount(v); ++i) {
        NodeInputRecord r{};
        Node().getInput(v, i, &r);
        // Other kinds of record may lie in between, so only mouse and wheel entries are kept
        // before their order is checked.
        if (r.kind == NodeInputMouse || r.kind == NodeInputWheel)
            got.push_back(r);
    }
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].kind, NodeInputMouse);
    EXPECT_EQ(got[0].msg, static_cast<unsigned>(WM_RBUTTONDOWN));
    EXPECT_EQ(got[0].x, 20);
    EXPECT_EQ(got[0].y, 60);
    EXPECT_EQ(got[1].msg, static_cast<unsigned>(WM_RBUTTONUP));
    EXPECT_EQ(got[2].msg, static_cast<unsigned>(WM_MBUTTONDOWN));
    EXPECT_EQ(got[2].flags, static_cast<unsigned>(MK_MBUTTON));
    EXPECT_EQ(got[3].kind, NodeInputWheel);
    EXPECT_EQ(got[3].delta, 120);
    EXPECT_EQ(got[3].x, 40);
    EXPECT_EQ(got[3].y, 80);
}

// Key releases reach the focused view through the host window, as presses do.
TEST_F(WebView, KeyPressAndReleaseReachTheFocusedViewThroughTheHost) {
    ViewHost h;
    wkeWebView v = h.view->GetWebView();
    // The host passes keys to its focused child. Focus is given before the record is cleared, so
    // an entry made by the focus change is not left in it.
    h.host.SetFocus(h.view->GetSwnd());
    Node().clearInput(v);
    ::SendMessageW(h.host.m_hWnd, WM_KEYDOWN, 'B', MAKELPARAM(1, 0x30));
    ::SendMessageW(h.host.m_hWnd, WM_KEYUP, 'B', MAKELPARAM(1, 0xC030));
    std::vector<int> kinds;
    for (int i = 0; i < Node().inputCount(v); ++i) {
        NodeInputRecord r{};
        Node().getInput(v, i, &r);
        if (r.kind == NodeInputKeyDown || r.kind == NodeInputKeyUp)
            kinds.push_back(r.kind);
    }
    EXPECT_EQ(kinds, (std::vector<int>{NodeInputKeyDown, NodeInputKeyUp}));
}

TEST_F(WebView, CursorKindsMapToSystemCursors) {
    struct Case {
        int kind;
        LPCWSTR cursor;
    } cases[] = {{1, IDC_CROSS},     {2, IDC_HAND},      {3, IDC_IBEAM},    {4, IDC_WAIT},
                 {5, IDC_HELP},      {19, IDC_SIZEWE},   {13, IDC_SIZEWE},  {18, IDC_SIZENS},
                 {16, IDC_SIZENESW}, {11, IDC_SIZENWSE}, {29, IDC_SIZEALL}, {28, IDC_ARROW},
                 {0, IDC_ARROW}};
    // Different kinds may share a cursor, as 19 and 13 both give the west-east one, while 28 and 0
    // give the arrow.
    for (auto& c : cases)
        EXPECT_EQ(SWkeWebkit::CursorForKind(c.kind), c.cursor) << c.kind;
    ViewHost h;
    Node().setCursor(h.view->GetWebView(), 19);
    EXPECT_TRUE(h.view->OnSetCursor(CPoint(1, 1)));
    // System cursors are shared, so loading the same one again returns the same handle and the two
    // can be compared directly.
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_SIZEWE));
}

TEST_F(WebView, AControlWithoutAViewDoesNotCallTheEngine) {
    // The table is emptied before the host exists, so the control cannot create its view. From
    // then on a call through the table would go through a null pointer, which is why loading,
    // ticking, sizing and painting are all tried.
    ResetWkeTable();
    ViewHost h(L"url=\"http://127.0.0.1:1/\"");
    ASSERT_NE(h.view, nullptr);
    EXPECT_EQ(h.view->GetWebView(), nullptr);
    h.view->LoadUrl();
    h.view->OnNextFrame();
    EXPECT_EQ(h.view->GetContentSize(), CSize(0, 0));
    SOUI::SRenderTarget rt(50, 50);
    h.view->OnPaint(&rt);
    UseNodeEngine();
}

// ---- what the page may call and where it may lead ----

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a byte of 0x80 or more in a signed char would give a negative
    // index. Each byte becomes two digits, high half first, so 'p' (0x70) turns into "70".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Narrow(const std::wstring& w) {
    // Cuts each character down to one byte, which suits the plain ASCII addresses used here but
    // not other text.
    return std::string(w.begin(), w.end());
}

// A page of the stand-in made of the given HTML.
std::wstring PageOf(const std::wstring& base, const std::string& html) {
    // The page's HTML travels inside the address itself. Hex keeps its quotes, slashes and spaces
    // from being read as parts of the URL.
    const std::string hex = Hex(html);
    return base + L"drv/" + std::wstring(hex.begin(), hex.end()) + L"/page.html";
}

// An answer of the stand-in that sends the load on to `location`.
std::wstring RedirectTo(const std::wstring& base, const std::string& location) {
    // This is a complete HTTP answer, ending with the blank line that closes the headers and
    // announcing an empty body, so the client has nothing more to wait for.
    const std::string answer =
        "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const std::string hex = Hex(answer);
    return base + L"raw/" + testsupport::UniqueName(L"redir") + L"?r=" + std::wstring(hex.begin(), hex.end());
}

// The makers' services in service.ini: only the given host, and the stand-in's
// certificates trusted by the engine.
class TrustedPages : public WebView {
protected:
    void SetUp() override {
        WebView::SetUp();
        _putenv_s("VELMORA_NODE_CAINFO", CaFile().c_str());
        NameService("localhost");
    }
    void TearDown() override {
        // The config path and the environment variable hold for the whole process, so both are put
        // back before the next test.
        service_config::SetConfigPath(L"");
        _putenv_s("VELMORA_NODE_CAINFO", "");
        WebView::TearDown();
    }
    // A file of its own for each setting: a profile read never sees an older copy.
    void NameService(const std::string& host) {
        const std::filesystem::path ini = dir_ / std::wstring(host.begin(), host.end()).append(L".ini");
        std::ofstream out(ini);
        out << "[service]\napi_host=https://" << host << ":" << HttpsPort() << "/\n";
        // Closing writes the text out before the path is handed over and the file can be read.
        out.close();
        service_config::SetConfigPath(ini.wstring());
    }
    // Loads the address as the program does and waits for the result.
    static int Load(ViewHost& h, const std::wstring& url) {
        // A new host may already have posted results, so the list is emptied and the first entry
        // after that is taken as the answer to this load.
        h.results.clear();
        h.view->SetAttribute(L"url", url.c_str());
        EXPECT_TRUE(h.Pump([&] { return !h.results.empty(); })) << Narrow(url);
        // 1 matches none of the results these tests expect, so a load that timed out cannot pass
        // for a success or a failure.
        return h.results.empty() ? 1 : h.results.front();
    }
    testsupport::TempDir dir_{L"trust"};
};

bool g_probeAnswered = false;
// The question needs the exec state of a running call, so it can be asked only from inside a bound
// function; the answer leaves through the global.
jsValue TrustProbe(jsExecState es) {
    g_probeAnswered = SWkeWebkit::MayAnswerNativeCall(es, "trustProbe");
    return jsUndefined();
}

TEST_F(TrustedPages, NativeFunctionsAnswerOnlyAnHttpsPageOfANamedHost) {
    jsBindFunction("trustProbe", TrustProbe, 0);
    const std::string html = "<html><head><title>p</title></head><body>p</body></html>";
    // namedHost goes into service.ini and url is where the page really comes from. The rows vary
    // scheme and host separately, because either one alone must be enough to deny an answer.
    struct Row {
        const char* name;
        const char* namedHost;
        std::wstring url;
        bool answered;
    } rows[] = {
        {"https, named host", "localhost", PageOf(HttpsBase(), html), true},
        {"plain http", "localhost", PageOf(HttpBase(), html), false},
        {"plain http, same host name", "localhost",
         PageOf(L"http://localhost:" + std::to_wstring(HttpPort()) + L"/", html), false},
        {"https, another host", "api.maker.test", PageOf(HttpsBase(), html), false},
    };
    for (const Row& row : rows) {
        NameService(row.namedHost);
        ViewHost h;
        // The load succeeds in every row: being untrusted keeps a page from native answers, not
        // from being shown.
        ASSERT_EQ(Load(h, row.url), 0) << row.name;
        // Preset to the opposite of the expected answer, so a probe that never ran fails the check
        // instead of passing on a leftover value.
        g_probeAnswered = !row.answered;
        wchar_t result[64] = {};
        EXPECT_EQ(Node().call(h.view->GetWebView(), "trustProbe()", result, 64), 1) << row.name;
        EXPECT_EQ(g_probeAnswered, row.answered) << row.name;
        EXPECT_EQ(h.view->ShowsTrustedPage(), row.answered) << row.name;
    }

    // A local file the program itself loads (its own pages) is answered; an
    // HTML text is not.
    testsupport::TempDir files(L"trustfile");
    { std::ofstream(files / L"own.html") << html; }
    ViewHost h;
    // The file attribute is the program's own way in; the same file given as a url would be
    // refused, as an earlier test shows.
    h.view->SetAttribute(L"file", (files / L"own.html").c_str());
    ASSERT_TRUE(h.Pump([&] { return !h.results.empty() && h.results.back() == 0; }));
    EXPECT_TRUE(h.view->ShowsTrustedPage());
    h.results.clear();
    h.view->SetAttribute(L"html", L"<html><body>x</body></html>");
    // The file page was trusted a moment ago, so waiting for trust to go while an address is
    // present shows that the HTML text has replaced it.
    ASSERT_TRUE(h.Pump([&] { return !h.view->GetPageAddress().empty() && !h.view->ShowsTrustedPage(); }));
}

TEST_F(TrustedPages, ARedirectLeavesTheNamedHttpsHostsOnlyNotFollowed) {
    const std::wstring tag = testsupport::UniqueName(L"hop");
    const std::string narrowTag = Narrow(tag);
    const std::string https = Narrow(HttpsBase());
    struct Row {
        const char* name;
        std::string location;
        bool followed;
    } rows[] = {
        {"to the named host", https + "echo/" + narrowTag + "-named", true},
        {"to plain http", Narrow(HttpBase()) + "echo/" + narrowTag + "-http", false},
        {"to another host",
         "https://127.0.0.1:" + std::to_string(HttpsPort()) + "/echo/" + narrowTag + "-other", false},
    };
    for (const Row& row : rows) {
        ViewHost h;
        const int result = Load(h, RedirectTo(HttpsBase(), row.location));
        // The search text is cut to start at "/echo/", without scheme, host and port, because the
        // server records paths.
        const std::string path = row.location.substr(row.location.find("/echo/"));
        // The server's own record shows whether the hop was requested at all. A refused one must
        // leave no trace there, which a failed result alone would not prove.
        EXPECT_EQ(RecordedPaths().find(path) != std::string::npos, row.followed) << row.name;
        EXPECT_EQ(result, row.followed ? 0 : kWkeLoadFailed) << row.name;
        EXPECT_EQ(h.view->ShowsTrustedPage(), row.followed) << row.name;
    }
}

}  // namespace
