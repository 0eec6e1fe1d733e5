#pragma once
// The web-view control (layout tag "wkeWebkit"): one view of the web engine in
// a toolkit window, with input forwarding, scaled painting with rounded
// corners, a caption strip that moves the host window, a load watchdog on the
// host's frame ticks, and the view's doings as EventWkeNotify and, for load
// outcomes, UM_WKE_LOAD_RESULT to the host window.
#include <functional>
#include <map>
#include <string>

#include "shipped/soui/STimeline.h"
#include "shipped/soui/SWindow.h"
#include "shipped/node/WkeTypes.h"

// Web view to its host window: wParam 0 loaded, kWkeLoadFailed or
// kWkeLoadStopped (by the load watchdog); lParam the control.
constexpr UINT UM_WKE_LOAD_RESULT = WM_USER + 134;  // 0x486
constexpr int kWkeLoadFailed = -9999;
constexpr int kWkeLoadStopped = -9998;

namespace SOUI {

class EventWkeNotify : public TplEventArgs<EventWkeNotify> {
public:
    enum { EventID = 32071414 };
    static const wchar_t* EventName() { return L"on_wkenotify"; }
    using TplEventArgs::TplEventArgs;
    enum NotifyNum {
        NotifyCreateView = 0,
        NotifyLoadSucceeded = 1,
        NotifyLoadFailed = 2,
        NotifyLoadUrlBegin = 3,
        NotifyLoadUrlEnd = 4,
        NotifyPaintUpdated = 5,
        NotifyUrlChanged = 6,
        NotifyLoadTimeout = 7,
    };
    NotifyNum code = NotifyCreateView;
    const char* url = nullptr;
    wkeNetJob job = nullptr;
};

class SWkeWebkit : public SWindow, public ITimelineHandler {
    SOUI_CLASS_NAME(SWkeWebkit, L"wkeWebkit")
public:
    SWkeWebkit();
    ~SWkeWebkit() override;

    // Engine start and stop for the whole program (see WkeApi.h for the table).
    static void InitEngine();
    static void ShutdownEngine();
    // The engine starts when the first view is made, not before: `start`
    // (InitEngine in the program) runs then, once, on the UI thread. Setting
    // it again arms the new one.
    static void SetEngineStart(std::function<void()> start);
    // Runs the armed start unless it ran; the views call it before their first
    // engine call.
    static void EnsureEngine();
    // The screen's DPI as a percentage (96 DPI gives 100); set by InitEngine.
    static int GetDpiPercent();
    static void SetDpiPercent(int percent);  // tests stand in for a 144-DPI screen
    // The control that owns a view, or null.
    static SWkeWebkit* FromWebView(wkeWebView view);
    // The one check of every native script function: the calling view's page
    // is one its control trusts (ShowsTrustedPage). Otherwise the call is
    // logged with the function's name and must not be answered.
    static bool MayAnswerNativeCall(jsExecState es, const char* name);
    // How a caption press moves the host window (WM_SYSCOMMAND SC_MOVE|HTCAPTION
    // by default); tests replace it, as that move loop waits for the mouse.
    static void SetCaptionDragHandler(std::function<void(HWND)> handler);

    wkeWebView GetWebView() const { return view_; }
    void LoadUrl();
    void LoadHtml();
    void LoadFile();
    CSize GetContentSize();
    void SetLoadWatchdog(bool on) { watchdogEnabled_ = on; }
    bool IsLoadWatchdogEnabled() const { return watchdogEnabled_; }
    bool IsWatching() const { return watching_; }
    void AttachHostWindow();
    void DetachHostWindow();
    void ShowDevTools();
    SStringW GetUrl() const { return url_; }
    // The address of the page the view shows, as the engine reported it.
    const std::string& GetPageAddress() const { return pageAddress_; }
    // The program runs elevated: the page's native functions are answered
    // only while it is an HTTPS page of a host that service.ini names, or a
    // local file the program itself loaded. Every fetch the engine begins by
    // itself (a link, each hop of a redirect) goes only to such an HTTPS
    // address; any other is not followed, and is logged. The program's own
    // loads are its choice.
    bool ShowsTrustedPage() const;
    // No caller in the program: kept as a named interface.
    void SetCaptionHeight(int height);
    // Control pixels to view pixels: the DPI percentage over the control's scale.
    float Ratio() const;
    // The system cursor id (IDC_...) for an engine cursor kind.
    static LPCWSTR CursorForKind(int kind);

    // Toolkit hooks.
    void OnInitFinished(pugi::xml_node node) override;
    void OnNextFrame() override;
    void OnPaint(SRenderTarget* rt) override;
    CSize GetDesiredSize(int wid, int hei) override;
    UINT OnGetDlgCode() const override { return SC_WANTALLKEYS; }
    BOOL OnSetCursor(const CPoint& pt) override;
    void OnSize(UINT type, CSize size) override;
    void OnSetFocus() override;
    void OnKillFocus() override;
    void OnMouseLeave() override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnLButtonDbClick(UINT flags, CPoint pt) override;
    LRESULT OnKeyEvent(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

    // Mouse messages 0x200 to 0x209 at a point in host coordinates; the wheel
    // answers whether the engine took it.
    LRESULT OnMouseEvent(UINT msg, WPARAM flags, CPoint pt);
    bool OnMouseWheel(WPARAM wParam, CPoint pt);
    // The host's wheel routing.
    BOOL OnMouseWheel(UINT keys, short delta, CPoint pt) override;
    void OnImeStartComposition();

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;

private:
    bool CreateView();
    void DestroyView();
    void ArmLoadWatchdog();
    void EndWatch();
    void FireNotify(EventWkeNotify::NotifyNum code, const char* url = nullptr, wkeNetJob job = nullptr);
    void PostLoadResult(int result);
    CPoint ToView(CPoint pt) const;
    int CaptionPixels() const;

    static void OnLoadFailed(wkeWebView, void* param, const char* url, wkeNetJob job);
    static void OnLoadingFinish(wkeWebView, void* param, const wkeString url, wkeLoadingResult result,
                                const wkeString reason);
    static wkeWebView OnCreateViewCb(wkeWebView, void* param, wkeNavigationType type, const wkeString url,
                                     const wkeWindowFeatures* features);
    static void OnPaintUpdated(wkeWebView, void* param, const HDC dc, int x, int y, int cx, int cy);
    static bool OnLoadBegin(wkeWebView, void* param, const char* url, wkeNetJob job);
    static void OnLoadEnd(wkeWebView, void* param, const char* url, wkeNetJob job, void* buf, int len);
    static void OnUrlChanged(wkeWebView, void* param, const wkeString url);

    enum class LoadKind { None, Url, Html, File, Followed };
    // Marks the next fetch the engine begins as the program's own load.
    void ExpectProgramLoad(LoadKind kind);

    wkeWebView view_ = nullptr;
    SStringW url_, html_, file_;
    LoadKind expectedLoad_ = LoadKind::None;  // the program's load not begun yet
    LoadKind currentLoad_ = LoadKind::None;   // the load whose page comes next
    std::string pageAddress_;
    bool pageIsProgramFile_ = false;
    bool reloadOnlyOnChange_ = false;
    int corner_ = 0;
    bool dragging_ = false;
    SLayoutSize captionHeight_;
    bool watchdogEnabled_ = true;
    uint64_t watchdogTicks_ = 0;
    bool watching_ = false;
    bool stoppedByWatchdog_ = false;
    bool timelineRegistered_ = false;
};

}  // namespace SOUI
