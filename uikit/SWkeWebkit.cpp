/*
 * Shows web pages inside a toolkit window through the wke engine, whose functions are pointers
 * tested before use. Attributes store what to load; CreateView makes the view and registers static
 * callbacks that carry the control's address, and these turn engine news into posted messages and
 * notify events. The kind of a load travels from ExpectProgramLoad through OnLoadBegin to
 * OnUrlChanged, and the result decides whether the page's native script calls are answered. Mouse
 * positions and sizes are converted by Ratio between toolkit and engine pixels.
 */
#include "uikit/SWkeWebkit.h"

#include <imm.h>
#include <shlobj.h>

#include "Share/CodePage.h"
#include "log/ExeDirectory.h"
#include "log/QMLog.h"
#include "net/ServiceHostNames.h"
#include "shipped/soui/SApplication.h"
#include "uikit/SUiUtil.h"
#include "uikit/WkeApi.h"

namespace SOUI {

namespace {
constexpr uint64_t kWatchdogLimitMs = 31000;  // 3100 frame ticks of 10 ms

// Screen resolution in percent of 96 dpi, shared by the controls of the process; Ratio sets it
// against a control's own scale.
int g_dpiPercent = 100;
struct EngineStart {
    std::function<void()> start;
    bool ran = false;
};
// The static lives inside the function, so it exists at first use whatever the order in which
// static objects are initialised.
EngineStart& TheEngineStart() {
    static EngineStart start;
    return start;
}
// Leads from an engine view back to its control. CreateView adds the entry and DestroyView removes
// it, so a view found here belongs to a living control.
std::map<wkeWebView, SWkeWebkit*>& ViewMap() {
    static std::map<wkeWebView, SWkeWebkit*> map;
    return map;
}
// By default the host starts the system's move loop, and SendMessageW returns once the drag is
// over. SetCaptionDragHandler replaces this for the whole process.
std::function<void(HWND)>& CaptionDrag() {
    static std::function<void(HWND)> drag = [](HWND host) {
        ::SendMessageW(host, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
    };
    return drag;
}

// "%d" of a decimal text, 0 when it is none.
int Decimal(const SStringW& v) {
    return _wtoi(v.c_str());
}

std::wstring CookiePath() {
    wchar_t folder[MAX_PATH] = {};
    // CSIDL_COMMON_APPDATA is one folder for the machine, not one per user. When it cannot be
    // found, the path is empty.
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return L"";
    std::wstring path = std::wstring(folder) + L"\\QMVelmoraReNew\\cookie.dat";
    for (auto& c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}

unsigned MouseFlags(WPARAM w) {
    // Keeps the modifier and the three main button bits; others, such as those of the extra
    // buttons, are dropped.
    return static_cast<unsigned>(w) & (MK_CONTROL | MK_SHIFT | MK_LBUTTON | MK_MBUTTON | MK_RBUTTON);
}
}  // namespace

// A height of 40 applies until the caption_height attribute or SetCaptionHeight changes it.
SWkeWebkit::SWkeWebkit() : captionHeight_(40, GetDefaultUnit()) {
    events_.addEvent(EventWkeNotify::EventID, EventWkeNotify::EventName());
}

SWkeWebkit::~SWkeWebkit() {
    // The engine holds this object's address as callback parameter, so the view has to go before
    // the object does.
    DestroyView();
}

void SWkeWebkit::InitEngine() {
    // Loading the library comes first, because it is what fills the function pointers tested
    // below.
    LoadWkeLibraryDefault();
    if (wkeEnableHighDPISupport)
        wkeEnableHighDPISupport();
    HDC screen = ::GetDC(nullptr);
    int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen)
        ::ReleaseDC(nullptr, screen);
    // Whole percent: 120 dpi gives 125 and 144 dpi gives 150. The fallback of 96 yields 100.
    g_dpiPercent = dpi * 100 / 96;
}

void SWkeWebkit::SetEngineStart(std::function<void()> start) {
    // Replacing the start also clears the mark, so the new one runs at the next view creation even
    // if an earlier one has run.
    TheEngineStart() = EngineStart{std::move(start), false};
}

// Puts the engine's start off until a view is wanted; a program that shows no page does not pay
// for it.
void SWkeWebkit::EnsureEngine() {
    EngineStart& engine = TheEngineStart();
    if (engine.ran || !engine.start)
        return;
    // Marked first: a start that makes a view itself does not start again.
    engine.ran = true;
    engine.start();
}

void SWkeWebkit::ShutdownEngine() {
    // An exception from the engine is logged and goes no further, so that the rest of the
    // program's shutdown can run.
    try {
        if (wkeShutdown)
            wkeShutdown();
    } catch (...) {
        QMLOG_ERROR(L"web engine shutdown threw");
    }
}

int SWkeWebkit::GetDpiPercent() {
    return g_dpiPercent;
}

void SWkeWebkit::SetDpiPercent(int percent) {
    // Only stores the value. Painting and mouse positions use it from then on, but an existing
    // view keeps its size until the next OnSize.
    g_dpiPercent = percent;
}

SWkeWebkit* SWkeWebkit::FromWebView(wkeWebView view) {
    auto it = ViewMap().find(view);
    return it == ViewMap().end() ? nullptr : it->second;
}

bool SWkeWebkit::ShowsTrustedPage() const {
    // Judges the page now shown, as OnUrlChanged recorded it, and not the address last asked for:
    // a page can have moved on since.
    return pageIsProgramFile_ || service_hosts::IsServiceAddress(pageAddress_);
}

// The gate for script functions that reach into the program. The script state leads to its view
// and the view to its control; a null state, an unknown view or a page failing ShowsTrustedPage
// ends in a log entry and false, and the caller must then do nothing.
bool SWkeWebkit::MayAnswerNativeCall(jsExecState es, const char* name) {
    wkeWebView view = (es && jsGetWebView) ? jsGetWebView(es) : nullptr;
    SWkeWebkit* control = view ? FromWebView(view) : nullptr;
    if (control && control->ShowsTrustedPage())
        return true;
    std::wstring function, page;
    Utf82Unicode(name ? name : "", function);
    if (control)
        Utf82Unicode(control->pageAddress_, page);
    QMLOG_WARN(L"web view: {} not answered: the page is not one of the makers' HTTPS pages: {}", function,
               control ? page : std::wstring(L"(no view)"));
    return false;
}

void SWkeWebkit::SetCaptionDragHandler(std::function<void(HWND)> handler) {
    CaptionDrag() = std::move(handler);
}

float SWkeWebkit::Ratio() const {
    // Engine pixels per toolkit pixel: 150 percent against scale 100 gives 1.5, against scale 150
    // it gives 1. A scale of zero or less counts as 100, which also avoids a division by zero.
    int scale = GetScale() > 0 ? GetScale() : 100;
    return static_cast<float>(g_dpiPercent) / static_cast<float>(scale);
}

// ---- creation and destruction ----

void SWkeWebkit::OnInitFinished(pugi::xml_node node) {
    SWindow::OnInitFinished(node);
    if (!CreateView())
        return;
    // A url attribute read before the view exists is merely stored, since LoadUrl does nothing
    // without a view. This call makes up for it.
    LoadUrl();
    SetAttribute(L"focusable", L"1", FALSE);
}

bool SWkeWebkit::CreateView() {
    // Repeated calls keep the existing view and its callbacks.
    if (view_)
        return true;
    // Must precede the test of wkeCreateWebView, because the registered start may be what loads
    // the library and fills that pointer.
    EnsureEngine();
    view_ = wkeCreateWebView ? wkeCreateWebView() : nullptr;
    if (!view_) {
        QMLOG_ERROR(L"web view could not be created");
        return false;
    }
    if (wkeSetTransparent)
        wkeSetTransparent(view_, true);
    ViewMap()[view_] = this;
    // The container then calls OnNextFrame, which the load watchdog counts by. Success is
    // remembered so that DestroyView undoes only what was done.
    if (GetContainer())
        timelineRegistered_ = GetContainer()->RegisterTimelineHandler(this) != FALSE;
    // With this off, a link that asks for a new window is followed in this view.
    if (wkeSetNavigationToNewWindowEnable)
        wkeSetNavigationToNewWindowEnable(view_, false);
    if (wkeOnLoadUrlFail)
        wkeOnLoadUrlFail(view_, &SWkeWebkit::OnLoadFailed, this);
    if (wkeOnLoadingFinish)
        wkeOnLoadingFinish(view_, &SWkeWebkit::OnLoadingFinish, this);
    if (wkeOnCreateView)
        wkeOnCreateView(view_, &SWkeWebkit::OnCreateViewCb, this);
    if (wkeOnPaintUpdated)
        wkeOnPaintUpdated(view_, &SWkeWebkit::OnPaintUpdated, this);
    if (wkeOnLoadUrlBegin)
        wkeOnLoadUrlBegin(view_, &SWkeWebkit::OnLoadBegin, this);
    if (wkeOnLoadUrlEnd)
        wkeOnLoadUrlEnd(view_, &SWkeWebkit::OnLoadEnd, this);
    if (wkeOnURLChanged)
        wkeOnURLChanged(view_, &SWkeWebkit::OnUrlChanged, this);
    std::wstring cookies = CookiePath();
    if (wkeSetCookieJarFullPath)
        wkeSetCookieJarFullPath(view_, cookies.c_str());
    if (wkeSetLocalStorageFullPath)
        wkeSetLocalStorageFullPath(view_, cookies.c_str());
    // The toolkit keeps red in the low byte and alpha in the high byte.
    COLORREF c = GetBkgndColor();
    // Swaps red and blue: 0xFF112233, with red 33 in the low byte, becomes 0xFF332211. Alpha and
    // green stay where they are.
    wkeViewSettings settings{0, (c & 0xFF000000) | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF)};
    if (wkeSetViewSettings)
        wkeSetViewSettings(view_, &settings);
    return true;
}

void SWkeWebkit::DestroyView() {
    if (timelineRegistered_ && GetContainer())
        GetContainer()->UnregisterTimelineHandler(this);
    timelineRegistered_ = false;
    if (!view_)
        return;
    // Taken out of the map before the engine tears the view down, so a script call arriving
    // meanwhile finds no control and is refused.
    ViewMap().erase(view_);
    if (wkeSetHandle)
        wkeSetHandle(view_, nullptr);
    if (wkeDestroyWebView)
        wkeDestroyWebView(view_);
    // Cleared last; the methods test view_ and do nothing from here on, which also makes a second
    // DestroyView harmless.
    view_ = nullptr;
}

// ---- attributes and loads ----

HRESULT SWkeWebkit::OnSetAttribute(const SStringW& n, const SStringW& v, BOOL loading) {
    if (n == L"url") {
        // Setting the same address again normally reloads the page. url_changeload suppresses
        // that, and has to be set before the url it is meant for.
        if (reloadOnlyOnChange_ && v == url_)
            return S_OK;
        url_ = v;
        LoadUrl();
        return S_OK;
    }
    if (n == L"html") {
        html_ = v;
        LoadHtml();
        return S_OK;
    }
    if (n == L"file") {
        file_ = v;
        LoadFile();
        return S_OK;
    }
    if (n == L"url_changeload") {
        reloadOnlyOnChange_ = Decimal(v) != 0;
        return S_OK;
    }
    if (n == L"corner") {
        corner_ = Decimal(v);
        wchar_t round[32];
        swprintf(round, 32, L"%d,%d", corner_, corner_);
        // The radius is needed twice: corner_ clips the page in OnPaint, and the base's round
        // attribute gets the same value as a pair, so 8 becomes "8,8".
        SWindow::OnSetAttribute(L"round", round, loading);
        return S_OK;
    }
    if (n == L"caption_height") {
        // Parsed into a local, so an unreadable value leaves the old height. The height matters to
        // the hit test in OnMouseEvent and not to drawing.
        SLayoutSize size;
        if (SLayoutSize::Parse(v, size))
            captionHeight_ = size;
        return S_FALSE;
    }
    return SWindow::OnSetAttribute(n, v, loading);
}

void SWkeWebkit::LoadUrl() {
    if (!view_)
        return;
    // The page's address comes from the service: never a file or a share.
    if (SUiUtil::IsFileOrShareAddress(url_.c_str())) {
        QMLOG_WARN(L"page address refused, a file or a share: {}", url_.c_str());
        return;
    }
    // Armed before the engine is asked to load, since its callbacks may already end the watch
    // during that call.
    if (watchdogEnabled_)
        ArmLoadWatchdog();
    // Has to stand before the load call: OnLoadBegin uses this mark to let the program's own
    // address through. Without it, an address outside the services would be refused like a link.
    ExpectProgramLoad(LoadKind::Url);
    if (wkeLoadURLW)
        wkeLoadURLW(view_, url_.c_str());
}

void SWkeWebkit::LoadHtml() {
    if (!view_)
        return;
    if (watchdogEnabled_)
        ArmLoadWatchdog();
    // Marked as Html and not File, so OnUrlChanged does not count the page as a program file. The
    // watch armed above depends on url_, not on html_: with an empty url_ this load is not timed.
    ExpectProgramLoad(LoadKind::Html);
    if (wkeLoadHTMLW)
        wkeLoadHTMLW(view_, html_.c_str());
}

void SWkeWebkit::LoadFile() {
    if (!view_)
        return;
    if (watchdogEnabled_)
        ArmLoadWatchdog();
    // The File mark is what makes OnUrlChanged set pageIsProgramFile_, after which native script
    // calls from the page are answered. The file attribute must therefore name only the program's
    // own pages.
    ExpectProgramLoad(LoadKind::File);
    if (wkeLoadFileW)
        wkeLoadFileW(view_, file_.c_str());
}

CSize SWkeWebkit::GetContentSize() {
    if (!view_ || !wkeContentsWidth || !wkeContentsHeight)
        return CSize(0, 0);
    float r = Ratio();
    // The engine reports its own pixels; dividing by the ratio gives toolkit pixels, so a page 900
    // wide at ratio 1.5 counts as 600.
    return CSize(static_cast<int>(wkeContentsWidth(view_) / r),
                 static_cast<int>(wkeContentsHeight(view_) / r));
}

CSize SWkeWebkit::GetDesiredSize(int, int) {
    // The offered limits are ignored: the control asks for the size of its page, 0 x 0 while there
    // is no view.
    return GetContentSize();
}

void SWkeWebkit::AttachHostWindow() {
    if (view_ && wkeSetHandle && GetContainer())
        wkeSetHandle(view_, GetContainer()->GetHostHwnd());
}

void SWkeWebkit::DetachHostWindow() {
    if (view_ && wkeSetHandle)
        wkeSetHandle(view_, nullptr);
}

void SWkeWebkit::ShowDevTools() {
    // The inspector page runs with the program's native script functions, so
    // it comes only from the program's own folder.
    std::wstring path = (GetExeDirectory() / L"devtools" / L"front_end" / L"inspector.html").wstring();
    if (!view_ || !wkeSetDebugConfig || ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return;
    // The engine takes a narrow string, so the path is passed as UTF-8.
    wkeSetDebugConfig(view_, "showDevTools", Unicode2Utf8(path).c_str());
}

void SWkeWebkit::SetCaptionHeight(int height) {
    captionHeight_ = SLayoutSize(height, GetDefaultUnit());
}

// ---- watchdog ----

void SWkeWebkit::ArmLoadWatchdog() {
    // Local pages and an empty address are not timed.
    if (url_.empty() || _wcsnicmp(url_.c_str(), L"file:///", 8) == 0)
        return;
    // A fresh load starts with the full time and forgets that an earlier one was stopped;
    // otherwise its first callback would be swallowed.
    stoppedByWatchdog_ = false;
    watchdogTicks_ = 0;
    watching_ = true;
}

void SWkeWebkit::EndWatch() {
    watchdogTicks_ = 0;
    watching_ = false;
}

void SWkeWebkit::OnNextFrame() {
    if (!view_ || !watchdogEnabled_ || !watching_ || url_.empty())
        return;
    ++watchdogTicks_;
    // Time is counted in frames taken as 10 ms each: tick 3099 makes 30990 and waits on, tick 3100
    // makes 31000 and stops the load.
    if (watchdogTicks_ * 10 < kWatchdogLimitMs)
        return;
    // Set before the stop, because stopping can make the engine report a failure or a finish.
    // OnLoadFailed and OnLoadingFinish swallow that one report, so the host does not get two
    // results for one load.
    stoppedByWatchdog_ = true;
    if (wkeStopLoading)
        wkeStopLoading(view_);
    PostLoadResult(kWkeLoadStopped);
    FireNotify(EventWkeNotify::NotifyLoadTimeout);
    EndWatch();
}

// ---- engine callbacks ----

void SWkeWebkit::FireNotify(EventWkeNotify::NotifyNum code, const char* url, wkeNetJob job) {
    // The event lives on the stack, so handlers can use it only during this call.
    EventWkeNotify e(this);
    e.code = code;
    e.url = url;
    e.job = job;
    FireEvent(e);
}

void SWkeWebkit::PostLoadResult(int result) {
    // Posted and not sent, so the host handles the result after the engine's callback has
    // returned. lParam tells it which control the result belongs to.
    if (GetContainer())
        ::PostMessageW(GetContainer()->GetHostHwnd(), UM_WKE_LOAD_RESULT, static_cast<WPARAM>(result),
                       reinterpret_cast<LPARAM>(this));
}

void SWkeWebkit::OnLoadFailed(wkeWebView, void* param, const char*, wkeNetJob) {
    auto* self = static_cast<SWkeWebkit*>(param);
    if (self->stoppedByWatchdog_) {
        self->stoppedByWatchdog_ = false;
        return;
    }
    self->EndWatch();
    self->PostLoadResult(kWkeLoadFailed);
    self->FireNotify(EventWkeNotify::NotifyLoadFailed);
}

void SWkeWebkit::OnLoadingFinish(wkeWebView view, void* param, const wkeString, wkeLoadingResult,
                                 const wkeString) {
    auto* self = static_cast<SWkeWebkit*>(param);
    if (self->stoppedByWatchdog_) {
        self->stoppedByWatchdog_ = false;
        return;
    }
    self->EndWatch();
    // A finish without success ends the watch but reports nothing; failures are reported by
    // OnLoadFailed.
    if (wkeIsLoadingSucceeded && wkeIsLoadingSucceeded(view)) {
        self->PostLoadResult(0);
        self->FireNotify(EventWkeNotify::NotifyLoadSucceeded);
    }
}

wkeWebView SWkeWebkit::OnCreateViewCb(wkeWebView view, void* param, wkeNavigationType, const wkeString,
                                      const wkeWindowFeatures*) {
    static_cast<SWkeWebkit*>(param)->FireNotify(EventWkeNotify::NotifyCreateView);
    // Answering with the calling view means that a page asking for a new window gets this one and
    // no second view is made.
    return view;
}

void SWkeWebkit::OnPaintUpdated(wkeWebView, void* param, const HDC, int, int, int, int) {
    auto* self = static_cast<SWkeWebkit*>(param);
    // The engine's changed area is ignored and the whole control is repainted.
    self->Invalidate();
    self->FireNotify(EventWkeNotify::NotifyPaintUpdated);
}

// Valid for one request: the next OnLoadBegin takes the mark and resets it.
void SWkeWebkit::ExpectProgramLoad(LoadKind kind) {
    expectedLoad_ = kind;
}

bool SWkeWebkit::OnLoadBegin(wkeWebView, void* param, const char* url, wkeNetJob job) {
    auto* self = static_cast<SWkeWebkit*>(param);
    if (self->expectedLoad_ != LoadKind::None) {
        // The program's own load: its address is the program's choice.
        self->currentLoad_ = self->expectedLoad_;
        // Used up by the first request. What the page asks for afterwards is judged by its
        // address.
        self->expectedLoad_ = LoadKind::None;
    } else if (url && service_hosts::IsServiceAddress(url)) {
        // Replaces a former File mark, so a program page that leads on to a service address stops
        // counting as a program file at the next address change.
        self->currentLoad_ = LoadKind::Followed;
    } else {
        // A link or redirect the page made: answering true takes the request
        // from the engine, which ends the load without fetching anything.
        std::wstring address;
        Utf82Unicode(url ? url : "", address);
        QMLOG_WARN(L"web view: not followed, not an HTTPS page of the makers' services: {}", address);
        return true;
    }
    self->FireNotify(EventWkeNotify::NotifyLoadUrlBegin, url, job);
    return false;
}

void SWkeWebkit::OnLoadEnd(wkeWebView, void* param, const char*, wkeNetJob, void*, int) {
    static_cast<SWkeWebkit*>(param)->FireNotify(EventWkeNotify::NotifyLoadUrlEnd);
}

void SWkeWebkit::OnUrlChanged(wkeWebView, void* param, const wkeString url) {
    auto* self = static_cast<SWkeWebkit*>(param);
    const wchar_t* text = (url && wkeToStringW) ? wkeToStringW(url) : nullptr;
    // Cleared before the conversion: if the engine gives no text, the previous page's address must
    // not stay behind, since ShowsTrustedPage would judge by it.
    self->pageAddress_.clear();
    if (text)
        Unicode2Utf8(text, self->pageAddress_);
    // Relies on OnLoadBegin having set currentLoad_ for the load that led to this address.
    self->pageIsProgramFile_ = self->currentLoad_ == LoadKind::File;
    self->FireNotify(EventWkeNotify::NotifyUrlChanged);
}

// ---- input ----

CPoint SWkeWebkit::ToView(CPoint pt) const {
    float r = Ratio();
    // With the control's left edge at 100 and ratio 1.5, a mouse at x 300 lands at 300 in the
    // view: 200 toolkit pixels times 1.5. Fractions are cut off.
    return CPoint(static_cast<int>((pt.x - rcWnd_.left) * r), static_cast<int>((pt.y - rcWnd_.top) * r));
}

int SWkeWebkit::CaptionPixels() const {
    return captionHeight_.ToPixel(GetScale());
}

LRESULT SWkeWebkit::OnMouseEvent(UINT msg, WPARAM wParam, CPoint pt) {
    if (!view_ || !wkeFireMouseEvent)
        return 0;
    CPoint p = ToView(pt);
    unsigned flags = MouseFlags(wParam);
    bool down = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN;
    bool up = msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP;
    if (msg == WM_LBUTTONDOWN && p.y <= CaptionPixels()) {
        // The drag handler may run a message loop until the button is released. The flag makes a
        // button-up arriving meanwhile end at the test further down, because this press took no
        // capture and there is none to release.
        dragging_ = true;
        wkeFireMouseEvent(view_, msg, p.x, p.y, flags);
        if (GetContainer() && CaptionDrag())
            CaptionDrag()(GetContainer()->GetHostHwnd());
        SetFocus();
        dragging_ = false;
        return 0;
    }
    if (down) {
        SetFocus();
        // With the mouse captured, moves and the release still arrive after the pointer leaves the
        // control, so selecting text in the page does not break off at its edge.
        SetCapture();
    } else if (up) {
        if (dragging_)
            return 0;
        ReleaseCapture();
    }
    wkeFireMouseEvent(view_, msg, p.x, p.y, flags);
    return 0;
}

bool SWkeWebkit::OnMouseWheel(WPARAM wParam, CPoint pt) {
    if (!view_ || !wkeFireMouseWheelEvent)
        return false;
    CPoint p = ToView(pt);
    // The amount is a signed value in the high word; without the cast to short, turning the wheel
    // back would look like a large forward step.
    return wkeFireMouseWheelEvent(view_, p.x, p.y, static_cast<short>(HIWORD(wParam)),
                                  MouseFlags(LOWORD(wParam)));
}

BOOL SWkeWebkit::OnMouseWheel(UINT keys, short delta, CPoint pt) {
    // Packs the values the way WM_MOUSEWHEEL carries them: -120 becomes 0xFF88 in the high word,
    // and the other overload turns it back.
    return OnMouseWheel(MAKEWPARAM(keys, static_cast<WORD>(delta)), pt) ? TRUE : FALSE;
}

void SWkeWebkit::OnMouseMove(UINT flags, CPoint pt) {
    // This handler and the button ones below go through OnMouseEvent, so the caption and capture
    // rules hold whichever way the toolkit delivers the mouse.
    OnMouseEvent(WM_MOUSEMOVE, flags, pt);
}
void SWkeWebkit::OnLButtonDown(UINT flags, CPoint pt) {
    OnMouseEvent(WM_LBUTTONDOWN, flags, pt);
}
void SWkeWebkit::OnLButtonUp(UINT flags, CPoint pt) {
    OnMouseEvent(WM_LBUTTONUP, flags, pt);
}
void SWkeWebkit::OnLButtonDbClick(UINT flags, CPoint pt) {
    OnMouseEvent(WM_LBUTTONDBLCLK, flags, pt);
}

void SWkeWebkit::OnMouseLeave() {
    SWindow::OnMouseLeave();
    if (view_ && wkeMouseEvent)
        wkeMouseEvent(view_, WM_MOUSELEAVE, 0, 0, 0);
}

LRESULT SWkeWebkit::OnKeyEvent(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
    handled = FALSE;
    if (!view_)
        return 0;
    unsigned high = HIWORD(lParam);
    // Keeps two standard bits of a key message's lParam: 0x4000 for a key already down and 0x100
    // for an extended key. A held arrow key gives 0x4100.
    unsigned flags = ((high & 0x4000) ? 0x4000 : 0) | ((high & 0x100) ? 0x100 : 0);
    unsigned code = static_cast<unsigned>(wParam);
    bool taken = false;
    if (msg == WM_KEYDOWN && wkeFireKeyDownEvent)
        taken = wkeFireKeyDownEvent(view_, code, flags, false);
    else if (msg == WM_KEYUP && wkeFireKeyUpEvent)
        taken = wkeFireKeyUpEvent(view_, code, flags, false);
    else if (msg == WM_CHAR && wkeFireKeyPressEvent)
        taken = wkeFireKeyPressEvent(view_, code, flags, false);
    // Stays FALSE when the page did not want the key or the message is of another kind, so the
    // caller can still use it.
    handled = taken ? TRUE : FALSE;
    return 0;
}

BOOL SWkeWebkit::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (msg >= WM_MOUSEFIRST && msg <= WM_MBUTTONDBLCLK && msg != WM_MOUSEWHEEL) {
        // The coordinates are signed: with the mouse captured, a point left of or above the window
        // is negative and would otherwise read as some 65000.
        result = OnMouseEvent(msg, wParam,
                              CPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))));
        return TRUE;
    }
    if (msg == WM_MOUSEWHEEL) {
        result = 0;
        return OnMouseWheel(wParam,
                            CPoint(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))))
                   ? TRUE
                   : FALSE;
    }
    if (msg == WM_IME_STARTCOMPOSITION) {
        OnImeStartComposition();
        result = 0;
        // FALSE although the work is done: the input method's normal handling still has to follow,
        // now with its windows placed.
        return FALSE;
    }
    return FALSE;
}

void SWkeWebkit::OnImeStartComposition() {
    if (!view_ || !wkeGetCaret || !GetContainer())
        return;
    wkeRect caret = wkeGetCaret(view_);
    CRect rc = GetClientRect();
    // The point is the caret's lower left corner and the rectangle is the caret itself. For a
    // client area at 100,50 and a caret at 20,10 sized 2 x 16, the point is 120,76 and the
    // rectangle 120,60 to 122,76.
    POINT pt{rc.left + caret.x, rc.top + caret.y + caret.h};
    RECT area{rc.left + caret.x, rc.top + caret.y, rc.left + caret.x + caret.w, rc.top + caret.y + caret.h};
    HWND host = GetContainer()->GetHostHwnd();
    HIMC imc = ::ImmGetContext(host);
    if (!imc)
        return;
    // CFS_EXCLUDE keeps the candidate list off the caret rectangle, so it does not cover the text
    // being typed.
    CANDIDATEFORM cand{0, CFS_EXCLUDE, pt, area};
    ::ImmSetCandidateWindow(imc, &cand);
    COMPOSITIONFORM comp{CFS_POINT, pt, area};
    ::ImmSetCompositionWindow(imc, &comp);
    ::ImmReleaseContext(host, imc);
}

void SWkeWebkit::OnSetFocus() {
    SWindow::OnSetFocus();
    if (view_ && wkeSetFocus)
        wkeSetFocus(view_);
}

void SWkeWebkit::OnKillFocus() {
    // The reverse of OnSetFocus: the engine gives up the focus first, then the base.
    if (view_ && wkeKillFocus)
        wkeKillFocus(view_);
    SWindow::OnKillFocus();
}

void SWkeWebkit::OnSize(UINT type, CSize size) {
    SWindow::OnSize(type, size);
    if (!view_ || !wkeResize)
        return;
    float r = Ratio();
    // The view is kept in engine pixels: a control of 400 x 300 at ratio 1.5 gets a view of 600 x
    // 450. OnPaint relies on the same ratio.
    wkeResize(view_, static_cast<int>(size.cx * r), static_cast<int>(size.cy * r));
}

LPCWSTR SWkeWebkit::CursorForKind(int kind) {
    switch (kind) {
        case 1:
            return IDC_CROSS;
        case 2:
            return IDC_HAND;
        case 3:
            return IDC_IBEAM;
        case 4:
            return IDC_WAIT;
        case 5:
            return IDC_HELP;
        case 6:
        case 13:
        case 15:
        case 19:
            return IDC_SIZEWE;
        case 7:
        case 10:
        case 14:
        case 18:
            return IDC_SIZENS;
        case 8:
        case 12:
        case 16:
            return IDC_SIZENESW;
        case 9:
        case 11:
        case 17:
            return IDC_SIZENWSE;
        case 29:
            return IDC_SIZEALL;
        // Kinds without a case get the arrow, among them the 0 that OnSetCursor passes when there
        // is no view.
        default:
            return IDC_ARROW;
    }
}

BOOL SWkeWebkit::OnSetCursor(const CPoint&) {
    int kind = (view_ && wkeGetCursorInfoType) ? wkeGetCursorInfoType(view_) : 0;
    LPCWSTR id = CursorForKind(kind);
    HCURSOR c = App() ? App()->LoadCursor(id) : ::LoadCursorW(nullptr, id);
    ::SetCursor(c);
    return TRUE;
}

// ---- painting ----

void SWkeWebkit::OnPaint(SRenderTarget* rt) {
    CRect rcWnd = GetWindowRect();
    CRect client = GetClientRect();
    // Clips the page to the rounded corners. The PopClip at the end must be reached on every path,
    // so do not return early in between.
    rt->PushClipRoundRect(rcWnd, CPoint(corner_, corner_));
    CRect paint;
    // Only the part of the page inside the current clip box is copied; an empty intersection skips
    // the drawing.
    paint.IntersectRect(rt->GetClipBox(), client);
    HDC view = (view_ && wkeGetViewDC) ? wkeGetViewDC(view_) : nullptr;
    if (view && !paint.IsRectEmpty()) {
        float r = Ratio();
        // The same part in engine pixels: with the client area at 10, a paint span of 110..210 and
        // ratio 1.5, the source starts at 150 and is 150 wide.
        int sw = static_cast<int>(paint.Width() * r);
        int sh = static_cast<int>(paint.Height() * r);
        int sx = static_cast<int>((paint.left - client.left) * r);
        int sy = static_cast<int>((paint.top - client.top) * r);
        BYTE alpha = GetAlpha();
        // A translucent control, or one at ratio 1, is blended straight from the view's DC, where
        // the control's alpha applies on top of the alpha of the pixels. An opaque one at another
        // ratio is stretched through a toolkit bitmap.
        if (alpha != 255 || static_cast<int>(r * 100) == 100) {
            HDC dc = rt->GetDC();
            BLENDFUNCTION bf{AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
            ::GdiAlphaBlend(dc, paint.left, paint.top, paint.Width(), paint.Height(), view,
                            paint.left - client.left, paint.top - client.top, sw, sh, bf);
            rt->ReleaseDC(dc);
        } else if (sw > 0 && sh > 0) {
            HBITMAP bmp = static_cast<HBITMAP>(::GetCurrentObject(view, OBJ_BITMAP));
            BITMAP bm{};
            // bmBits is set only for a DIB section, and the copy assumes four bytes per pixel. A
            // bitmap of another kind leaves the page undrawn in this pass.
            if (bmp && ::GetObjectW(bmp, sizeof(bm), &bm) && bm.bmBits && bm.bmBitsPixel == 32) {
                SAutoRefPtr<SBitmap> image;
                // Attach takes over the reference that Create returns, so the bitmap is released
                // with the smart pointer. The height is used without its sign.
                image.Attach(SBitmap::Create(bm.bmWidth, std::abs(bm.bmHeight), bm.bmBits));
                CRect src(sx, sy, sx + sw, sy + sh);
                rt->DrawBitmapEx(paint, image, src, static_cast<ExpandMode>(EM_STRETCH | (3 << 16)));
            }
        }
    }
    rt->PopClip();
}

}  // namespace SOUI
