#pragma once
// Host windows: one native window per host, holding a tree of drawn windows
// built from a layout resource, and the modal host dialog.
#include <memory>
#include <unordered_map>
#include <vector>

#include "shipped/soui/SAccelerator.h"
#include "shipped/soui/SApplication.h"
#include "shipped/soui/SControls.h"
#include "shipped/soui/SEventMap.h"
#include "shipped/soui/SNativeWnd.h"
#include "shipped/soui/STimeline.h"
#include "shipped/soui/SWindow.h"

namespace SOUI {

class SDropTargetDispatcher;

class SHostWnd : public SNativeWnd, public ISwndContainer {
public:
    // layoutName: "TYPE:NAME" of the layout (none for a bare host such as a
    // message-only window).
    explicit SHostWnd(const wchar_t* layoutName = nullptr);
    ~SHostWnd() override;

    // Creates the native window; the layout is built while it is created.
    // Zero sizes take the layout's size. Parent HWND_MESSAGE makes a
    // message-only window.
    HWND Create(HWND parent, DWORD style = WS_POPUP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, DWORD exStyle = 0,
                int x = 0, int y = 0, int cx = 0, int cy = 0);
    HWND CreateEx(HWND parent, DWORD style, DWORD exStyle, int x, int y, int cx, int cy) {
        return Create(parent, style, exStyle, x, y, cx, cy);
    }
    // Builds the host from the layout's <SOUI> element: host attributes,
    // local styles, then the <root> tree.
    virtual BOOL InitFromXml(pugi::xml_node node);
    const SStringW& GetLayoutName() const { return layoutName_; }

    SWindow* GetRoot() { return &root_; }
    SWindow* FindChildByName(const wchar_t* name, int depth = -1) {
        return root_.FindChildByName(name, depth);
    }
    SWindow* FindChildByID(int id, int depth = -1) { return root_.FindChildByID(id, depth); }
    template <class T>
    T* FindChildByName2(const wchar_t* name, int depth = -1) {
        return root_.FindChildByName2<T>(name, depth);
    }
    template <class T>
    T* FindChildByID2(int id, int depth = -1) {
        return root_.FindChildByID2<T>(id, depth);
    }

    // Host attributes (title, width, height, size, minsize, resizable,
    // translucent, alpha, trctx, appwnd, toolwindow); S_OK/S_FALSE/E_FAIL/E_INVALIDARG.
    virtual HRESULT SetHostAttribute(const SStringW& name, const SStringW& value);
    CSize GetLayoutSize() const;  // width/height of the layout at the current scale
    CSize GetMinSize() const;     // minsize at the current scale (0,0 when none)
    BOOL IsTranslucent() const { return translucent_; }
    BOOL IsResizable() const { return resizable_; }
    BYTE GetAlpha() const { return alpha_; }
    // Whether the first-show fade-in (or another blend) is still running.
    bool IsFadingIn() const { return fadeStep_ != 0; }
    // Blends the window in (shown without activation) or, with AW_HIDE, out
    // and then hides it, over ms milliseconds; at any time, not only at the
    // first show. Without AW_BLEND the window is shown or hidden at once.
    BOOL AnimateHostWindow(DWORD ms, DWORD flags);

    // Calls the frame-tick handlers once (the host's 10 ms timer does it).
    void OnNextFrame() { timeline_.OnNextFrame(); }
    // The dispatcher to register with OLE for this window (RegisterDragDrop).
    IDropTarget* GetDropTarget();

    int GetScale() const { return scale_; }
    // Rescales the tree and resizes the window: to rcNew when given (a window
    // that had its layout's size keeps that size at the new scale, at rcNew's
    // top-left corner), else to the layout size at the new scale about the
    // old centre.
    virtual void SetScale(int scale, const RECT* rcNew = nullptr);

    // Lays the tree out for the current client size now.
    void UpdateLayout();
    // Sizes a host whose layout width and/or height is wrap-content ("-1") to
    // what its tree needs, keeping the top-left corner, and lays it out. A
    // fixed side keeps the window's current extent (the tree is measured
    // within it). No-op without a window or when neither side wraps.
    void FitToContent();
    // The size the layout gives the window at the current scale: its fixed
    // sides, and what the tree needs on a side that wraps its content. Empty
    // without a size.
    CSize GetLayoutExtent();
    // Paints the tree into the host's memory target and answers it: the whole
    // tree, or with dirty only what lies in that rectangle, and where windows
    // moved, appeared or went since the last picture, when the target already
    // holds that picture at its size (a window whose look changes invalidates
    // its own rectangle; the rest of the picture stands).
    SRenderTarget* Render(const RECT* dirty = nullptr);
    SRenderTarget* GetRenderTarget() { return rt_.get(); }

    IToolTip* GetToolTip() const { return tip_; }
    void SetToolTip(IToolTip* tip) { tip_ = tip; }

    // The event map of the host (derived hosts declare EVENT_MAP_BEGIN()).
    virtual BOOL _HandleEvent(EventArgs*) { return FALSE; }

    // ---- ISwndContainer ----
    HWND GetHostHwnd() override { return m_hWnd; }
    void OnInvalidate(const CRect& rc) override;
    BOOL OnFireEvent(EventArgs& e) override { return _HandleEvent(&e) || OnUnhandledEvent(e); }
    // Events the host's event map left unhandled.
    virtual BOOL OnUnhandledEvent(EventArgs&) { return FALSE; }
    SMessageLoop* GetMsgLoop() override;
    const SStringW& GetTranslatorContext() override { return trCtx_; }
    SWND GetFocus() override { return focus_; }
    void SetFocus(SWND swnd) override;
    SWND GetCapture() override { return capture_; }
    SWND SetCapture(SWND swnd) override;
    BOOL ReleaseCapture(SWND swnd) override;
    SWND GetHover() override { return hover_; }
    void OnWindowDestroyed(SWindow* w) override;
    void RequestRelayout() override;
    IAcceleratorMgr* GetAcceleratorMgr() override { return &accels_; }
    BOOL RegisterTimelineHandler(ITimelineHandler* h) override;
    BOOL UnregisterTimelineHandler(ITimelineHandler* h) override;
    BOOL RegisterDragDrop(SWND swnd, IDropTarget* target) override;
    BOOL RevokeDragDrop(SWND swnd) override;

    BEGIN_MSG_MAP_EX(SHostWnd)
    MSG_WM_CREATE(OnCreate)
    MSG_WM_DESTROY(OnDestroy)
    MESSAGE_HANDLER_EX(WM_SIZE, OnSizeMsg)
    MESSAGE_HANDLER_EX(WM_PAINT, OnPaintMsg)
    MESSAGE_HANDLER_EX(WM_ERASEBKGND, OnEraseBkgnd)
    MESSAGE_HANDLER_EX(WM_TIMER, OnTimerMsg)
    MESSAGE_HANDLER_EX(WM_SHOWWINDOW, OnShowWindowMsg)
    MESSAGE_HANDLER_EX(WM_GETMINMAXINFO, OnGetMinMaxInfo)
    MESSAGE_HANDLER_EX(WM_NCHITTEST, OnNcHitTest)
    MESSAGE_HANDLER_EX(WM_SETCURSOR, OnSetCursorMsg)
    MESSAGE_RANGE_HANDLER_EX(WM_MOUSEFIRST, WM_MOUSELAST, OnMouseMsg)
    MESSAGE_HANDLER_EX(WM_MOUSELEAVE, OnMouseLeaveMsg)
    MESSAGE_HANDLER_EX(WM_KEYDOWN, OnKeyMsg)
    MESSAGE_HANDLER_EX(WM_KEYUP, OnKeyMsg)
    MESSAGE_HANDLER_EX(WM_CHAR, OnKeyMsg)
    MESSAGE_HANDLER_EX(WM_IME_STARTCOMPOSITION, OnFocusWindowMsg)
    MESSAGE_HANDLER_EX(WM_SYSKEYDOWN, OnKeyMsg)
    MESSAGE_HANDLER_EX(WM_SYSCHAR, OnKeyMsg)
    END_MSG_MAP()

protected:
    int OnCreate(LPCREATESTRUCT cs);
    void OnDestroy();
    LRESULT OnSizeMsg(UINT, WPARAM, LPARAM);
    LRESULT OnPaintMsg(UINT, WPARAM, LPARAM);
    LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM) { return 1; }
    LRESULT OnTimerMsg(UINT, WPARAM, LPARAM);
    LRESULT OnShowWindowMsg(UINT, WPARAM, LPARAM);
    LRESULT OnGetMinMaxInfo(UINT, WPARAM, LPARAM);
    LRESULT OnNcHitTest(UINT, WPARAM, LPARAM);
    LRESULT OnSetCursorMsg(UINT, WPARAM, LPARAM);
    LRESULT OnMouseMsg(UINT, WPARAM, LPARAM);
    LRESULT OnMouseLeaveMsg(UINT, WPARAM, LPARAM);
    LRESULT OnKeyMsg(UINT, WPARAM, LPARAM);
    // Passes the message to the focused window's own message handling.
    LRESULT OnFocusWindowMsg(UINT, WPARAM, LPARAM);
    void UpdateHover(SWindow* hit, WPARAM flags, CPoint pt);
    // Shows the picture: the dirty rectangle of it, or all with nullptr.
    void Present(HDC dc, const RECT* dirty = nullptr);
    // Render and Present for the parts of an update region.
    SRenderTarget* RenderParts(const std::vector<CRect>* dirty);
    void PresentParts(HDC dc, const std::vector<CRect>* dirty);
    // The rectangles of the window's update region, those that touch joined.
    std::vector<CRect> UpdateParts();

    BYTE CurrentAlpha() const;
    void ApplyAlpha();
    void ReleaseToolTip();

    static constexpr UINT_PTR kFadeTimer = 0x7FFFFF01;
    static constexpr UINT_PTR kFrameTimer = 0x7FFFFF02;
    static constexpr int kFadeSteps = 4;
    static constexpr UINT kFadeMs = 80;

    SStringW layoutName_;
    pugi::xml_document layoutDoc_;
    SWindow root_;
    std::unique_ptr<SRenderTarget> rt_;
    SAutoRefPtr<SStylePool> localStyles_;
    SStringW title_, trCtx_;
    SLayoutSize width_, height_, minWidth_, minHeight_;
    bool hasSize_ = false, hasMinSize_ = false;
    BOOL translucent_ = FALSE, resizable_ = FALSE, appWnd_ = FALSE, toolWindow_ = FALSE;
    BYTE alpha_ = 0xFF;
    int scale_ = 100;
    SWND hover_ = 0, capture_ = 0, focus_ = 0;
    bool trackingLeave_ = false;
    bool needLayout_ = true;
    // The memory target holds a whole picture of the tree.
    bool rendered_ = false;
    // Where each window drawn in the picture the memory target holds was
    // drawn: a window that moves, appears, goes or changes its place among
    // its siblings is drawn again, where it was and where it is.
    struct DrawnPlace {
        CRect rc;
        SWND parent = 0;
        size_t index = 0;
        bool operator==(const DrawnPlace& o) const {
            return rc == o.rc && parent == o.parent && index == o.index;
        }
    };
    using DrawnPlaces = std::unordered_map<SWND, DrawnPlace>;
    DrawnPlaces drawn_;
    DrawnPlaces CurrentPlaces();
    static std::vector<CRect> MovedBetween(const DrawnPlaces& before, const DrawnPlaces& after);
    bool shownOnce_ = false;
    int fadeStep_ = 0;
    int fadeSteps_ = kFadeSteps;
    bool fadeOut_ = false;
    IToolTip* tip_ = nullptr;
    SAcceleratorMgr accels_;
    STimelineHandlersMgr timeline_;
    std::unique_ptr<SDropTargetDispatcher> dropTargets_;
};

// The DPI of the monitor a window is on: the window's own DPI where Windows
// has it per window (10, version 1607 on), the monitor's where it has it per
// monitor (8.1), else the system's. Looked up at run time, so that the
// program still starts on the Windows its manifest names before those.
UINT GetWindowDpi(HWND hWnd);

// Follows the monitor's DPI: scales the host about its centre on
// WM_INITDIALOG and takes the suggested rectangle on WM_DPICHANGED.
template <class T>
class SDpiHandler {
public:
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD = 0) {
        T* host = static_cast<T*>(this);
        if (uMsg == WM_INITDIALOG) {
            UINT dpi = GetWindowDpi(hWnd);
            int scale = dpi ? static_cast<int>(dpi * 100 / 96) : 100;
            if (scale != host->GetScale())
                host->SetScale(scale);
            return FALSE;  // goes on
        }
        if (uMsg == 0x02E0 /* WM_DPICHANGED */) {
            host->SetScale(static_cast<int>(LOWORD(wParam) * 100 / 96), reinterpret_cast<RECT*>(lParam));
            lResult = 0;
            return TRUE;
        }
        return FALSE;
    }
};

class SHostDialog : public SHostWnd {
public:
    explicit SHostDialog(const wchar_t* layoutName = nullptr) : SHostWnd(layoutName) {}
    // Creates the dialog, sends WM_INITDIALOG, disables the owner and runs a
    // nested loop until EndDialog; answers the code given to EndDialog.
    virtual INT_PTR DoModal(HWND owner = nullptr);
    // Ends the modal loop with that code.
    virtual void EndDialog(INT_PTR code);
    SMessageLoop* GetMsgLoop() override { return &modalLoop_; }
    bool IsModalRunning() const { return modal_; }

    // Commands of controls with the ids IDOK, IDCANCEL and IDCLOSE that the
    // event map leaves unhandled end the dialog through EndDialog.
    BOOL OnUnhandledEvent(EventArgs& e) override;

    BEGIN_MSG_MAP_EX(SHostDialog)
    MSG_WM_CLOSE(OnClose)
    CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()

protected:
    void OnClose() { EndDialog(IDCANCEL); }
    SMessageLoop modalLoop_;
    INT_PTR code_ = 0;
    bool modal_ = false;
    bool ended_ = false;
};

}  // namespace SOUI
