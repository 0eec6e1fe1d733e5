/*
 * Runs a tree of windowless SWindow objects under root_ inside one native window. OnCreate loads
 * the layout and builds the tree; after that, mouse, key and timer messages are routed to the
 * window named by hover_, capture_, focus_ or the timer id. Changes to the tree set needLayout_ or
 * invalidate rectangles, and the next paint lays out, redraws the touched parts into rt_ and
 * copies them to the screen. drawn_ remembers where each window stood in that picture. SHostDialog
 * adds a nested message loop on top for modal use.
 */
#include "shipped/soui/SHostWnd.h"

#include "shipped/soui/SDropTargetDispatcher.h"

#include <algorithm>
#include <utility>

namespace SOUI {

namespace {
// Marks timer ids that belong to a window of the tree: the bits from 8 up hold its SWND and the
// low 8 bits its own timer id. OnTimerMsg takes them apart.
constexpr UINT_PTR kSwndTimerFlag = 0x80000000u;
}

SHostWnd::SHostWnd(const wchar_t* layoutName)
    : layoutName_(layoutName ? layoutName : L""),
      dropTargets_(std::make_unique<SDropTargetDispatcher>(&root_, &m_hWnd)) {
    root_.SetContainer(this);
}

SHostWnd::~SHostWnd() {
    // The derived parts of this object are gone: the window's last messages
    // must not reach their handlers.
    if (m_hWnd && ::IsWindow(m_hWnd)) {
        // OnDestroy does not run for a detached window, so the tooltip has to be released here.
        HWND h = Detach();
        ReleaseToolTip();
        ::DestroyWindow(h);
    }
    // The children go while the container is still set: a window such as SGifPlayer unregisters
    // from the timeline in its destructor and needs the host for that.
    root_.DestroyAllChildren();
    root_.SetContainer(nullptr);
    // Undoes the push made in InitFromXml.
    if (localStyles_)
        SStylePoolMgr::Instance().PopStylePool(localStyles_);
}

void SHostWnd::ReleaseToolTip() {
    if (!tip_)
        return;
    // The loop holds a bare pointer, so the filter has to leave it before the factory destroys the
    // tooltip. With tip_ cleared at the end, a second call does nothing.
    GetMsgLoop()->RemoveMessageFilter(tip_);
    if (App() && App()->GetToolTipFactory())
        App()->GetToolTipFactory()->DestroyToolTip(tip_);
    tip_ = nullptr;
}

HWND SHostWnd::Create(HWND parent, DWORD style, DWORD exStyle, int x, int y, int cx, int cy) {
    if (parent == HWND_MESSAGE)
        style &= ~WS_VISIBLE;
    // WM_CREATE is handled inside this call, so OnCreate has already read the layout and its size
    // is known below.
    HWND h = CreateNative(L"", style, exStyle, x, y, cx, cy, parent);
    if (!h)
        return nullptr;
    // A zero width or height asks for the layout's own size. A layout without a size leaves the
    // window as created.
    if (parent != HWND_MESSAGE && (cx == 0 || cy == 0)) {
        CSize sz = GetLayoutSize();
        if (sz.cx > 0 && sz.cy > 0)
            ::SetWindowPos(h, nullptr, 0, 0, sz.cx, sz.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    UpdateLayout();
    return h;
}

int SHostWnd::OnCreate(LPCREATESTRUCT) {
    // A host object may be created again after its window was destroyed.
    shownOnce_ = false;
    fadeStep_ = 0;
    hover_ = capture_ = focus_ = 0;
    trackingLeave_ = false;
    needLayout_ = true;
    pugi::xml_node node;
    if (!layoutName_.empty()) {
        if (!App() || !App()->LoadXmlDocument(layoutDoc_, layoutName_)) {
            SLog(4, L"host layout %s not loaded", layoutName_.c_str());
            // A result of -1 makes Windows destroy the new window, and Create then answers null.
            return -1;
        }
        node = layoutDoc_.child("SOUI");
        if (!node)
            node = layoutDoc_.first_child();
        // The title is there before the tooltip factory looks at the window.
        SStringW title = Utf8ToW(node.attribute("title").value());
        if (App())
            title = App()->ResolveRef(title);
        ::SetWindowTextW(m_hWnd, title.c_str());
    }
    if (App() && App()->GetToolTipFactory()) {
        tip_ = App()->GetToolTipFactory()->CreateToolTip(m_hWnd);
        if (tip_)
            GetMsgLoop()->AddMessageFilter(tip_);
    }
    if (node && !InitFromXml(node))
        return -1;
    // Handlers registered while there was no window could not start the timer. If a window of the
    // new tree has started it already, setting the same id again only restarts it.
    if (!timeline_.IsEmpty())
        SetTimer(kFrameTimer, 10);
    return 0;
}

BOOL SHostWnd::InitFromXml(pugi::xml_node node) {
    if (!node)
        return FALSE;
    // Set before the attributes are read, so a trctx attribute overrides the layout name.
    if (trCtx_.empty())
        trCtx_ = layoutName_;
    // Names are lowered because SetHostAttribute compares with lower-case literals. Its result is
    // not looked at, so an unknown or malformed attribute does not stop the load.
    for (auto a : node.attributes()) {
        SStringW v = Utf8ToW(a.value());
        SetHostAttribute(ToLower(Utf8ToW(a.name())), App() ? App()->ResolveRef(v) : v);
    }
    if (m_hWnd) {
        ::SetWindowTextW(m_hWnd, (App() ? App()->TrText(title_, trCtx_) : title_).c_str());
        DWORD ex = GetExStyle();
        // Both kinds of window need the layered style, but only the plain one gets
        // SetLayeredWindowAttributes: after that call Windows refuses UpdateLayeredWindow, which
        // PresentParts uses for translucent hosts.
        if (translucent_ || alpha_ != 0xFF)
            ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, ex | WS_EX_LAYERED);
        if (!translucent_ && alpha_ != 0xFF)
            ::SetLayeredWindowAttributes(m_hWnd, 0, alpha_, LWA_ALPHA);
        // The style is read afresh here, since ex was taken before the layered bit was added.
        if (toolWindow_)
            ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, GetExStyle() | WS_EX_TOOLWINDOW);
        if (appWnd_)
            ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, GetExStyle() | WS_EX_APPWINDOW);
    }
    // Styles and skins are loaded before the tree, because windows look them up by name while they
    // are being built. The local pool is pushed once and reused when another layout is loaded.
    if (pugi::xml_node styles = node.child("style")) {
        if (!localStyles_) {
            localStyles_.Attach(new SStylePool());
            SStylePoolMgr::Instance().PushStylePool(localStyles_);
        }
        localStyles_->Init(styles);
    }
    if (pugi::xml_node skins = node.child("skin"))
        SSkinPoolMgr::Instance().GetUserSkinPool()->LoadSkins(skins);
    root_.DestroyAllChildren();
    // The scale is set before the children exist, so that they are built at the host's scale and
    // not converted afterwards.
    root_.SetScale(scale_);
    pugi::xml_node rootNode = node.child("root");
    if (rootNode)
        root_.InitFromXml(rootNode);
    needLayout_ = true;
    return TRUE;
}

// Answers S_OK or S_FALSE for names it knows, E_INVALIDARG for a bad value and E_FAIL for an
// unknown name.
HRESULT SHostWnd::SetHostAttribute(const SStringW& n, const SStringW& v) {
    if (n == L"title")
        return title_ = v, S_OK;
    if (n == L"trctx")
        return trCtx_ = v, S_FALSE;
    // The window's width and height may wrap their content ("-1").
    if (n == L"width")
        return ParseLayoutWidth(v, width_) ? (hasSize_ = true, S_OK) : E_INVALIDARG;
    if (n == L"height")
        return ParseLayoutWidth(v, height_) ? (hasSize_ = true, S_OK) : E_INVALIDARG;
    // Exactly two parts are needed and both must parse before the caller sets its hasSize_ or
    // hasMinSize_ flag.
    auto pair = [&](SLayoutSize& a, SLayoutSize& b, auto parse) {
        auto parts = SplitList(v);
        return parts.size() == 2 && parse(parts[0], a) && parse(parts[1], b);
    };
    if (n == L"size")
        return pair(width_, height_, ParseLayoutWidth) ? (hasSize_ = true, S_OK) : E_INVALIDARG;
    if (n == L"minsize")
        return pair(minWidth_, minHeight_, SLayoutSize::Parse) ? (hasMinSize_ = true, S_OK) : E_INVALIDARG;
    if (n == L"resizable")
        return resizable_ = ParseBool(v), S_OK;
    if (n == L"translucent")
        return translucent_ = ParseBool(v), S_OK;
    if (n == L"appwnd")
        return appWnd_ = ParseBool(v), S_OK;
    if (n == L"toolwindow")
        return toolWindow_ = ParseBool(v), S_OK;
    if (n == L"alpha") {
        int a = 0;
        // The range check comes before the cast to BYTE, which would turn 256 into 0.
        if (!ParseInt(v, a) || a < 0 || a > 255)
            return E_INVALIDARG;
        alpha_ = static_cast<BYTE>(a);
        return S_OK;
    }
    if (n == L"name" || n == L"margin" || n == L"wndtype" || n == L"sendwheel2hover" || n == L"wndtype")
        return S_FALSE;
    return E_FAIL;
}

CSize SHostWnd::GetLayoutSize() const {
    if (!hasSize_)
        return CSize();
    return CSize(width_.ToPixel(scale_), height_.ToPixel(scale_));
}

CSize SHostWnd::GetMinSize() const {
    if (!hasMinSize_)
        return CSize();
    return CSize(minWidth_.ToPixel(scale_), minHeight_.ToPixel(scale_));
}

// Tries the most exact source first: the window's DPI, then its monitor's, then the screen's, and
// 96 if none answers.
UINT GetWindowDpi(HWND hWnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    // Looked up at run time, since older versions of Windows lack the function and a direct import
    // would keep the program from starting there.
    static const auto forWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    // Loaded from the system directory only, and just when the per-window function is missing. The
    // library is not freed, so the pointer stays valid.
    static const auto forMonitor = [] {
        HMODULE shcore =
            forWindow ? nullptr : ::LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return shcore ? reinterpret_cast<GetDpiForMonitorFn>(
                            reinterpret_cast<void*>(::GetProcAddress(shcore, "GetDpiForMonitor")))
                      : nullptr;
    }();
    if (forWindow) {
        if (UINT dpi = forWindow(hWnd))
            return dpi;
    } else if (forMonitor) {
        UINT x = 0, y = 0;
        constexpr int kEffectiveDpi = 0;
        if (SUCCEEDED(
                forMonitor(::MonitorFromWindow(hWnd, MONITOR_DEFAULTTONEAREST), kEffectiveDpi, &x, &y)) &&
            x)
            return x;
    }
    HDC screen = ::GetDC(nullptr);
    int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen)
        ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

CSize SHostWnd::GetLayoutExtent() {
    if (!hasSize_)
        return CSize();
    CSize sz = GetLayoutSize();
    // A wrapping side is passed as -1 and a fixed one as its pixels. With a fixed width of 300 and
    // a wrapping height the tree is asked for (300, -1), and only the height of its answer is
    // used.
    if (width_.IsWrap() || height_.IsWrap()) {
        // A side that wraps its content takes what the tree needs at this scale.
        CSize want = root_.GetDesiredSize(width_.IsWrap() ? -1 : sz.cx, height_.IsWrap() ? -1 : sz.cy);
        if (width_.IsWrap())
            sz.cx = want.cx;
        if (height_.IsWrap())
            sz.cy = want.cy;
    }
    return sz;
}

void SHostWnd::SetScale(int scale, const RECT* rcNew) {
    if (scale <= 0)
        return;
    // Windows scales the old rectangle in proportion, while the layout rounds
    // each of its parts at the new scale: a window that had its layout's size
    // takes the layout's size at the new scale, or the last pixels of its
    // drawing (a shadow, a text that just fits) would be cut.
    bool layoutSized = false;
    if (m_hWnd && rcNew && hasSize_) {
        CRect rc;
        GetWindowRect(&rc);
        // Has to be compared before scale_ changes, because GetLayoutExtent works at the current
        // scale and the window still has its old size.
        layoutSized = rc.Size() == GetLayoutExtent();
    }
    scale_ = scale;
    root_.SetScale(scale);
    if (m_hWnd) {
        if (rcNew) {
            CSize sz(rcNew->right - rcNew->left, rcNew->bottom - rcNew->top);
            // By now scale_ and the tree are at the new scale, so this gives the new extent.
            if (layoutSized)
                sz = GetLayoutExtent();
            ::SetWindowPos(m_hWnd, nullptr, rcNew->left, rcNew->top, sz.cx, sz.cy,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        } else if (hasSize_) {
            // Without a given rectangle the window grows around its centre: one centred on (500,
            // 400) that becomes 600 by 450 goes to (200, 175).
            CRect rc;
            GetWindowRect(&rc);
            CSize sz = GetLayoutExtent();
            CPoint c = rc.CenterPoint();
            ::SetWindowPos(m_hWnd, nullptr, c.x - sz.cx / 2, c.y - sz.cy / 2, sz.cx, sz.cy,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // Called directly, since a SetWindowPos that leaves the size alone sends no WM_SIZE, and
    // without a window there is no message at all.
    UpdateLayout();
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void SHostWnd::UpdateLayout() {
    CRect rc;
    if (m_hWnd)
        GetClientRect(&rc);
    // With no window yet, or an empty client area, the tree is laid out in the layout's own size.
    if (rc.IsRectEmpty()) {
        CSize sz = GetLayoutSize();
        rc.SetRect(0, 0, sz.cx, sz.cy);
    }
    root_.OnRelayout(rc);
    // Cleared after the pass, so requests made by the relayout itself do not leave the flag set.
    needLayout_ = false;
}

void SHostWnd::FitToContent() {
    bool wrapW = hasSize_ && width_.IsWrap(), wrapH = hasSize_ && height_.IsWrap();
    if (!m_hWnd || (!wrapW && !wrapH))
        return;
    CRect rc;
    GetWindowRect(&rc);
    // A side that does not wrap keeps the window's present size and limits the other.
    CSize want = root_.GetDesiredSize(wrapW ? -1 : rc.Width(), wrapH ? -1 : rc.Height());
    int w = wrapW ? want.cx : rc.Width();
    int h = wrapH ? want.cy : rc.Height();
    if (w != rc.Width() || h != rc.Height())
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Needed even when the size did not change, as the content inside may have.
    UpdateLayout();
}

void SHostWnd::RequestRelayout() {
    needLayout_ = true;
    // A paint without an update region: its handler lays the tree out and
    // invalidates where windows moved, not the whole window.
    if (m_hWnd)
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INTERNALPAINT);
}

SHostWnd::DrawnPlaces SHostWnd::CurrentPlaces() {
    // Parent and child index are recorded with the rectangle, so a window that only changed its
    // place among its siblings counts as moved too.
    DrawnPlaces places;
    // As RedrawRegion draws: visible windows with an area, and their children.
    auto walk = [&places](auto& self, const SWindow* w, SWND parent, size_t index) -> void {
        // Leaving here skips the whole subtree: children of a hidden or empty window are not on
        // screen.
        if (!w->IsVisible(FALSE) || w->GetWindowRect().IsRectEmpty())
            return;
        places[w->GetSwnd()] = DrawnPlace{w->GetWindowRect(), parent, index};
        const std::vector<SWindow*>& children = w->GetChildren();
        for (size_t i = 0; i < children.size(); ++i)
            self(self, children[i], w->GetSwnd(), i);
    };
    walk(walk, &root_, 0, 0);
    return places;
}

// A window that moved gives two rectangles: the old one, to uncover what lies behind it, and the
// new one, to draw it. One that vanished gives only the old, and one that appeared only the new.
std::vector<CRect> SHostWnd::MovedBetween(const DrawnPlaces& before, const DrawnPlaces& after) {
    std::vector<CRect> moved;
    for (const auto& [swnd, was] : before) {
        auto now = after.find(swnd);
        if (now == after.end()) {
            moved.push_back(was.rc);
        } else if (!(now->second == was)) {
            moved.push_back(was.rc);
            moved.push_back(now->second.rc);
        }
    }
    for (const auto& [swnd, is] : after)
        if (before.find(swnd) == before.end())
            moved.push_back(is.rc);
    return moved;
}

void SHostWnd::OnInvalidate(const CRect& rc) {
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, &rc, FALSE);
}

SMessageLoop* SHostWnd::GetMsgLoop() {
    // Serves hosts that run without an application object; all of them share this one loop.
    static SMessageLoop fallback;
    return App() ? App()->GetMsgLoop() : &fallback;
}

SRenderTarget* SHostWnd::Render(const RECT* dirty) {
    // Null means the whole window, while an empty rectangle means nothing new to draw.
    if (!dirty)
        return RenderParts(nullptr);
    const std::vector<CRect> parts{CRect(*dirty)};
    return RenderParts(&parts);
}

namespace {

// Joins rectangles that overlap or touch, until none does: each part is
// drawn once, and two far apart stay two.
std::vector<CRect> JoinTouching(std::vector<CRect> rects) {
    rects.erase(std::remove_if(rects.begin(), rects.end(), [](const CRect& r) { return r.IsRectEmpty(); }),
                rects.end());
    // The search starts over after each join, since the larger rectangle may now touch one that
    // was passed before. On one row, 0..10, 20..30 and 10..20 first become 0..20 and 20..30, then
    // 0..30. Each join removes an entry, so the loop ends.
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t i = 0; i < rects.size() && !joined; ++i)
            for (size_t j = i + 1; j < rects.size() && !joined; ++j) {
                const CRect& a = rects[i];
                const CRect& b = rects[j];
                if (a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom) {
                    rects[i].UnionRect(a, b);
                    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
                    // Ends both inner loops at once; a and b no longer refer to the same
                    // rectangles after the erase.
                    joined = true;
                }
            }
    }
    return rects;
}

}  // namespace

SRenderTarget* SHostWnd::RenderParts(const std::vector<CRect>* dirty) {
    bool whole = !dirty || !rendered_;
    // Comes first, because the target's size and the places compared below both depend on the
    // layout.
    if (needLayout_)
        UpdateLayout();
    CRect rc = root_.GetWindowRect();
    // The right and bottom edges are used, not the width and height, because the target starts at
    // the client origin. At least one pixel is kept for an empty tree.
    int w = std::max<int>(rc.right, 1), h = std::max<int>(rc.bottom, 1);
    if (!rt_)
        rt_ = std::make_unique<SRenderTarget>(w, h);
    // Compared before Resize: the parts of a picture of another size cannot be reused, so all of
    // it is drawn again.
    if (rt_->Width() != w || rt_->Height() != h)
        whole = true;
    rt_->Resize(w, h);
    DrawnPlaces places = CurrentPlaces();
    const CRect area(0, 0, w, h);
    std::vector<CRect> parts{area};
    // The caller's parts are joined by the places of windows that moved since the last picture.
    // Parts outside the target become empty in the intersection, and JoinTouching drops them.
    if (!whole) {
        parts = *dirty;
        for (const CRect& moved : MovedBetween(drawn_, places))
            parts.push_back(moved);
        for (CRect& part : parts)
            part.IntersectRect(part, area);
        parts = JoinTouching(std::move(parts));
    }
    for (const CRect& part : parts) {
        // The clip holds both the clearing and the drawing to this part, so the rest of the last
        // picture stays as it is.
        if (!whole)
            rt_->PushClipRect(part);
        // A translucent host starts from fully transparent pixels, other hosts from white.
        rt_->Clear(translucent_ ? 0 : RGBA(0xFF, 0xFF, 0xFF, 0xFF));
        root_.RedrawRegion(rt_.get());
        if (!whole)
            rt_->PopClip();
    }
    rt_->PixelAt(0, 0);  // flush
    // drawn_ has to describe what rt_ holds, so it is replaced only when something was drawn.
    if (whole || !parts.empty()) {
        rendered_ = true;
        drawn_ = std::move(places);
    }
    return rt_.get();
}

void SHostWnd::Present(HDC dc, const RECT* dirty) {
    if (!dirty) {
        PresentParts(dc, nullptr);
        return;
    }
    const std::vector<CRect> parts{CRect(*dirty)};
    PresentParts(dc, &parts);
}

void SHostWnd::PresentParts(HDC dc, const std::vector<CRect>* dirty) {
    SRenderTarget* rt = RenderParts(dirty);
    HDC mem = rt->GetDC();
    // A translucent host hands its whole surface to the system, so dc is not used and may be null,
    // as in ApplyAlpha. The dirty parts only limit what is drawn again.
    if (translucent_) {
        CRect rcWnd;
        GetWindowRect(&rcWnd);
        POINT src{0, 0}, dst{rcWnd.left, rcWnd.top};
        SIZE sz{rt->Width(), rt->Height()};
        // The fade works through the constant alpha, which Windows multiplies with the alpha of
        // each pixel.
        BLENDFUNCTION bf{AC_SRC_OVER, 0, CurrentAlpha(), AC_SRC_ALPHA};
        ::UpdateLayeredWindow(m_hWnd, nullptr, &dst, &sz, mem, &src, 0, &bf, ULW_ALPHA);
    } else if (dc) {
        const CRect area(0, 0, rt->Width(), rt->Height());
        // Only the dirty parts are copied; the intersection drops what lies outside the target.
        for (const CRect& part : dirty ? *dirty : std::vector<CRect>{area}) {
            CRect shown;
            if (shown.IntersectRect(area, part))
                ::BitBlt(dc, shown.left, shown.top, shown.Width(), shown.Height(), mem, shown.left, shown.top,
                         SRCCOPY);
        }
    }
    rt->ReleaseDC(mem);
}

LRESULT SHostWnd::OnPaintMsg(UINT, WPARAM, LPARAM) {
    // A new layout moves windows that invalidated nothing themselves: where
    // they were and where they are now joins the update region first.
    if (needLayout_)
        UpdateLayout();
    if (rendered_)
        for (const CRect& moved : MovedBetween(drawn_, CurrentPlaces()))
            ::InvalidateRect(m_hWnd, &moved, FALSE);
    // Only what was invalidated is drawn again, part by part: a progress bar
    // or an animation that changes every few milliseconds does not repaint
    // the whole window, nor two labels far apart all that lies between them.
    std::vector<CRect> parts = UpdateParts();
    // BeginPaint empties the update region, which is why UpdateParts had to read it before.
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    // The region may be empty after the internal paint of RequestRelayout, or unreadable. rcPaint
    // then stands in for it; an empty one draws nothing.
    if (parts.empty())
        parts.emplace_back(ps.rcPaint);
    PresentParts(dc, &parts);
    ::EndPaint(m_hWnd, &ps);
    return 0;
}

std::vector<CRect> SHostWnd::UpdateParts() {
    std::vector<CRect> parts;
    HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    if (!region)
        return parts;
    // Values above NULLREGION mean a region with an area; an error or an empty region leaves the
    // list empty.
    if (::GetUpdateRgn(m_hWnd, region, FALSE) > NULLREGION) {
        // The first call only asks for the size, the second fills the buffer. If either fails the
        // list stays empty and OnPaintMsg falls back on rcPaint.
        const DWORD size = ::GetRegionData(region, 0, nullptr);
        std::vector<BYTE> bytes(size);
        auto* data = reinterpret_cast<RGNDATA*>(bytes.data());
        if (size >= sizeof(RGNDATAHEADER) && ::GetRegionData(region, size, data) == size) {
            const RECT* rects = reinterpret_cast<const RECT*>(data->Buffer);
            for (DWORD i = 0; i < data->rdh.nCount; ++i)
                parts.emplace_back(rects[i]);
        }
    }
    ::DeleteObject(region);
    return JoinTouching(std::move(parts));
}

LRESULT SHostWnd::OnSizeMsg(UINT, WPARAM wParam, LPARAM) {
    // A minimized window has no client area worth laying out, so the tree keeps its last layout.
    if (wParam != SIZE_MINIMIZED)
        UpdateLayout();
    SetMsgHandled(FALSE);
    return 0;
}

void SHostWnd::OnDestroy() {
    ReleaseToolTip();
    if (fadeStep_)
        KillTimer(kFadeTimer);
    fadeStep_ = 0;
    KillTimer(kFrameTimer);
    // The object may get another window later, and it must not start with stale targets.
    hover_ = capture_ = focus_ = 0;
    SetMsgHandled(FALSE);
}

LRESULT SHostWnd::OnTimerMsg(UINT, WPARAM wParam, LPARAM) {
    UINT_PTR id = wParam;
    if (id == kFadeTimer) {
        bool hide = false;
        // Steps run from 1 to fadeSteps_; 0 means that no fade is running.
        if (++fadeStep_ > fadeSteps_) {
            fadeStep_ = 0;
            KillTimer(kFadeTimer);
            hide = std::exchange(fadeOut_, false);
        }
        // Hidden before ApplyAlpha: with fadeStep_ back at 0 the alpha is the full one again, and
        // a window still on screen would flash up at the end of its fade-out.
        if (hide)
            ::ShowWindow(m_hWnd, SW_HIDE);
        ApplyAlpha();
        return 0;
    }
    if (id == kFrameTimer) {
        timeline_.OnNextFrame();
        return 0;
    }
    if (id & kSwndTimerFlag) {
        // The id 0x80001203 loses its flag and splits into window 0x12 and timer 3.
        SWND swnd = (id & ~kSwndTimerFlag) >> 8;
        // A timer whose window is gone is killed at its next tick, so windows may vanish without
        // stopping their timers.
        if (SWindow* w = SWindowFromSwnd(swnd))
            w->OnTimer(static_cast<char>(id & 0xFF));
        else
            KillTimer(id);
        return 0;
    }
    SetMsgHandled(FALSE);
    return 0;
}

BYTE SHostWnd::CurrentAlpha() const {
    if (!fadeStep_)
        return alpha_;
    // With alpha_ 255 and 4 steps a fade-in shows 51, 102, 153, 204 and then, with fadeStep_ at 0,
    // the full 255. A fade-out counts down from 204 to 51 and is then hidden.
    int step = fadeOut_ ? fadeSteps_ + 1 - fadeStep_ : fadeStep_;
    return static_cast<BYTE>(alpha_ * step / (fadeSteps_ + 1));
}

void SHostWnd::ApplyAlpha() {
    if (!m_hWnd)
        return;
    if (translucent_) {
        // Only the alpha changes: the picture is drawn again where a change
        // waits for its paint (nothing, most of the time).
        RECT pending{};
        ::GetUpdateRect(m_hWnd, &pending, FALSE);
        // pending is passed even when it is empty: nothing is drawn then, but the surface is
        // presented with the new alpha. A null pointer would redraw the whole window.
        Present(nullptr, &pending);
        return;
    }
    BYTE a = CurrentAlpha();
    DWORD ex = GetExStyle();
    if (a == 0xFF) {
        // Opaque again: plain windows leave the layered mode.
        if (ex & WS_EX_LAYERED)
            ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, ex & ~WS_EX_LAYERED);
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
        return;
    }
    // The layered style has to be on before SetLayeredWindowAttributes, which fails without it.
    if (!(ex & WS_EX_LAYERED))
        ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, ex | WS_EX_LAYERED);
    ::SetLayeredWindowAttributes(m_hWnd, 0, a, LWA_ALPHA);
}

LRESULT SHostWnd::OnShowWindowMsg(UINT, WPARAM wParam, LPARAM) {
    // Every host fades in over 80 ms the first time it is shown.
    if (wParam && !shownOnce_ && m_hWnd && ::GetParent(m_hWnd) != HWND_MESSAGE) {
        fadeSteps_ = kFadeSteps;
        fadeOut_ = false;
        // WM_SHOWWINDOW arrives before the window appears, so starting at step 1 and applying it
        // now makes the first visible picture a faint one.
        fadeStep_ = 1;
        ApplyAlpha();
        SetTimer(kFadeTimer, kFadeMs / kFadeSteps);
    }
    // Set for every kind of show, so hiding and showing the window later does not fade again.
    if (wParam)
        shownOnce_ = true;
    SetMsgHandled(FALSE);
    return 0;
}

BOOL SHostWnd::AnimateHostWindow(DWORD ms, DWORD flags) {
    if (!m_hWnd)
        return FALSE;
    bool hide = (flags & AW_HIDE) != 0;
    // Without a blend or a duration the change is immediate. A running fade is dropped first, or
    // its next tick would go on changing the alpha or hide the window.
    if (!(flags & AW_BLEND) || ms == 0) {
        if (fadeStep_)
            KillTimer(kFadeTimer);
        fadeStep_ = 0;
        fadeOut_ = false;
        shownOnce_ = true;
        ::ShowWindow(m_hWnd, hide ? SW_HIDE : SW_SHOWNA);
        ApplyAlpha();
        return TRUE;
    }
    // The window is hidden already, so there is nothing to fade and the call counts as done.
    if (hide && !::IsWindowVisible(m_hWnd))
        return TRUE;
    // About one step each 20 ms, at least one.
    fadeSteps_ = std::max<int>(1, static_cast<int>(ms / 20));
    fadeOut_ = hide;
    fadeStep_ = 1;
    // Applied before the window is shown, so that it comes up at the first step and not at full
    // strength.
    ApplyAlpha();
    if (!hide && !::IsWindowVisible(m_hWnd)) {
        shownOnce_ = true;  // this blend replaces the first-show fade
        ::ShowWindow(m_hWnd, SW_SHOWNA);
    }
    // The duration is shared out over the steps: 200 ms gives 10 steps of 20 ms, and 30 ms a
    // single step of 30 ms.
    SetTimer(kFadeTimer, std::max<UINT>(1, ms / fadeSteps_));
    return TRUE;
}

IDropTarget* SHostWnd::GetDropTarget() {
    return dropTargets_.get();
}

BOOL SHostWnd::RegisterDragDrop(SWND swnd, IDropTarget* target) {
    return dropTargets_->RegisterDragDrop(swnd, target);
}

BOOL SHostWnd::RevokeDragDrop(SWND swnd) {
    return dropTargets_->RevokeDragDrop(swnd);
}

BOOL SHostWnd::RegisterTimelineHandler(ITimelineHandler* h) {
    if (!timeline_.RegisterTimelineHandler(h))
        return FALSE;
    // The first handler starts the ticks. Without a window this is left to OnCreate.
    if (timeline_.Count() == 1 && m_hWnd)
        SetTimer(kFrameTimer, 10);
    return TRUE;
}

BOOL SHostWnd::UnregisterTimelineHandler(ITimelineHandler* h) {
    if (!timeline_.UnregisterTimelineHandler(h))
        return FALSE;
    // The last handler to go stops the timer, so an idle host gets no ticks. This can happen
    // within a tick, as when SGifPlayer ends its single run in OnNextFrame.
    if (timeline_.IsEmpty() && m_hWnd)
        KillTimer(kFrameTimer);
    return TRUE;
}

LRESULT SHostWnd::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam) {
    CSize sz = GetMinSize();
    auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
    // A side without a minimum keeps the value Windows put there.
    if (sz.cx > 0)
        mmi->ptMinTrackSize.x = sz.cx;
    if (sz.cy > 0)
        mmi->ptMinTrackSize.y = sz.cy;
    return 0;
}

LRESULT SHostWnd::OnNcHitTest(UINT, WPARAM, LPARAM lParam) {
    // A host that cannot be resized, or is maximized, is client area all over and offers no
    // borders to drag.
    if (!resizable_ || ::IsZoomed(m_hWnd))
        return HTCLIENT;
    // The signed macros matter here: screen points on a monitor left of or above the main one are
    // negative.
    CPoint pt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    ::ScreenToClient(m_hWnd, &pt);
    CRect rc;
    GetClientRect(&rc);
    int b = ScaleInt(4, scale_);
    bool l = pt.x < b, r = pt.x >= rc.right - b, t = pt.y < b, bo = pt.y >= rc.bottom - b;
    // Corners are tested before sides, since a point in a corner also lies on two sides.
    if (t && l)
        return HTTOPLEFT;
    if (t && r)
        return HTTOPRIGHT;
    if (bo && l)
        return HTBOTTOMLEFT;
    if (bo && r)
        return HTBOTTOMRIGHT;
    if (l)
        return HTLEFT;
    if (r)
        return HTRIGHT;
    if (t)
        return HTTOP;
    if (bo)
        return HTBOTTOM;
    return HTCLIENT;
}

LRESULT SHostWnd::OnSetCursorMsg(UINT, WPARAM wParam, LPARAM lParam) {
    // Borders and child windows are left to the default handling.
    if (LOWORD(lParam) != HTCLIENT || reinterpret_cast<HWND>(wParam) != m_hWnd) {
        SetMsgHandled(FALSE);
        return 0;
    }
    CPoint pt;
    ::GetCursorPos(&pt);
    ::ScreenToClient(m_hWnd, &pt);
    // The capturing window decides first, so its cursor holds while a drag goes beyond its bounds.
    SWindow* w = SWindowFromSwnd(capture_ ? capture_ : hover_);
    if (w && w->OnSetCursor(pt))
        return TRUE;
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    return TRUE;
}

void SHostWnd::UpdateHover(SWindow* hit, WPARAM flags, CPoint pt) {
    SWND now = hit ? hit->GetSwnd() : 0;
    if (now == hover_)
        return;
    SWindow* old = SWindowFromSwnd(hover_);
    // Updated before the handlers run, so a handler that asks or changes the hover sees the new
    // state. The old window was looked up by its handle and may be gone.
    hover_ = now;
    if (old)
        old->OnMouseLeave();
    // A disabled window still becomes the hover window and shows its tooltip, but is not told of
    // the mouse.
    if (hit && !hit->IsDisabled(TRUE))
        hit->OnMouseHover(flags, pt);
    if (tip_) {
        SStringW text = hit ? hit->GetToolTipText() : SStringW();
        if (!text.empty()) {
            TIPID id;
            id.dwHi = static_cast<DWORD>(hit->GetSwnd());
            tip_->UpdateTip(id, hit->GetWindowRect(), text.c_str(), scale_);
        } else {
            tip_->ClearTip();
        }
    }
}

LRESULT SHostWnd::OnMouseMsg(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Hit tests need current places, and a pending layout would otherwise wait for the next paint.
    if (needLayout_)
        UpdateLayout();
    CPoint pt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    if (msg == WM_MOUSEWHEEL) {
        // The wheel carries a screen point; it goes to the window under it and up its parents.
        ::ScreenToClient(m_hWnd, &pt);
        for (SWindow* w = root_.SwndFromPoint(pt); w; w = w->GetParent())
            if (!w->IsDisabled(TRUE) &&
                w->OnMouseWheel(GET_KEYSTATE_WPARAM(wParam), GET_WHEEL_DELTA_WPARAM(wParam), pt)) {
                // A scroll moves other windows under the mouse, which itself
                // stays put: the hover goes to the window now under it.
                if (!capture_ && needLayout_)
                    UpdateLayout();
                if (!capture_)
                    UpdateHover(root_.SwndFromPoint(pt), 0, pt);
                return 0;
            }
        SetMsgHandled(FALSE);
        return 0;
    }
    if (msg == WM_MOUSEHWHEEL) {
        SetMsgHandled(FALSE);
        return 0;
    }
    SWindow* hit = root_.SwndFromPoint(pt);
    // The captured window gets the message wherever the point is. If its handle no longer
    // resolves, target is null and the button messages below end there.
    SWindow* target = capture_ ? SWindowFromSwnd(capture_) : hit;
    if (msg == WM_MOUSEMOVE) {
        // Windows reports a leave once per request, so tracking is asked for again after each
        // WM_MOUSELEAVE.
        if (!trackingLeave_) {
            TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, m_hWnd, 0};
            trackingLeave_ = ::TrackMouseEvent(&tme) != FALSE;
        }
        // While a window holds the capture, hover stays on it only when the point is inside.
        SWindow* hoverTarget =
            capture_ ? (target && target->GetWindowRect().PtInRect(pt) ? target : nullptr) : hit;
        UpdateHover(hoverTarget, wParam, pt);
        if (target && !target->IsDisabled(TRUE))
            target->OnMouseMove(static_cast<UINT>(wParam), pt);
        return 0;
    }
    // Button messages over no window or a disabled one are swallowed, not passed to the default
    // handling.
    if (!target || target->IsDisabled(TRUE))
        return 0;
    switch (msg) {
        case WM_LBUTTONDOWN:
            target->OnLButtonDown(static_cast<UINT>(wParam), pt);
            break;
        case WM_LBUTTONUP:
            target->OnLButtonUp(static_cast<UINT>(wParam), pt);
            break;
        case WM_LBUTTONDBLCLK:
            target->OnLButtonDbClick(static_cast<UINT>(wParam), pt);
            break;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MBUTTONDBLCLK: {
            // The other buttons reach the window's own message handling, with the
            // point in host client coordinates, for windows that want them.
            BOOL handled = FALSE;
            target->SSendMessage(msg, wParam, MAKELPARAM(pt.x, pt.y), &handled);
            if (!handled)
                SetMsgHandled(FALSE);
            break;
        }
        default:
            SetMsgHandled(FALSE);
            break;
    }
    return 0;
}

LRESULT SHostWnd::OnMouseLeaveMsg(UINT, WPARAM, LPARAM) {
    trackingLeave_ = false;
    // During a capture the hover is kept; the mouse moves that follow settle it.
    if (!capture_)
        UpdateHover(nullptr, 0, CPoint());
    return 0;
}

namespace {
// Whether a window with that dialog code takes the key before the accelerators.
bool WantsKey(UINT code, UINT msg, WPARAM key) {
    bool sys = msg == WM_SYSKEYDOWN || msg == WM_SYSCHAR;
    // System keys depend on SC_WANTSYSKEY alone; not even SC_WANTALLKEYS covers them.
    if (sys)
        return (code & SC_WANTSYSKEY) != 0;
    // Compared with the whole mask, so that sharing just some of its bits is not enough.
    if ((code & SC_WANTALLKEYS) == SC_WANTALLKEYS)
        return true;
    if (msg == WM_CHAR)
        return true;  // characters follow their key down, which was let through
    switch (key) {
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
            return (code & SC_WANTARROWS) != 0;
        case VK_TAB:
            return (code & SC_WANTTAB) != 0;
        case VK_RETURN:
            return (code & SC_WANTRETURN) != 0;
        case VK_ESCAPE:
            // Escape goes to the accelerators first unless the window asked for all keys.
            return false;
        default:
            return (code & SC_WANTCHARS) != 0;
    }
}
}  // namespace

LRESULT SHostWnd::OnKeyMsg(UINT msg, WPARAM wParam, LPARAM lParam) {
    SWindow* w = SWindowFromSwnd(focus_);
    if (w && w->IsDisabled(TRUE))
        w = nullptr;
    bool keyDown = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
    bool wants = w && WantsKey(w->OnGetDlgCode(), msg, wParam);
    // Keys the focused window does not ask for go to the accelerators first.
    if (keyDown && !wants && accels_.ProcessKeyDown(static_cast<UINT>(wParam)))
        return 0;
    BOOL handled = FALSE;
    LRESULT r = 0;
    bool sys = msg == WM_SYSKEYDOWN || msg == WM_SYSCHAR;
    // System keys that the window did not ask for skip it, so the default handling still gets them
    // for menus and the like.
    if (w && (!sys || wants))
        r = w->OnKeyEvent(msg, wParam, lParam, handled);
    // A key the window wanted but did not handle gets its turn with the accelerators now. An
    // unwanted key had that turn above, so none is tried twice.
    if (!handled && keyDown && wants && accels_.ProcessKeyDown(static_cast<UINT>(wParam)))
        return 0;
    // What nobody handled goes on to the default handling.
    SetMsgHandled(handled);
    return r;
}

LRESULT SHostWnd::OnFocusWindowMsg(UINT msg, WPARAM wParam, LPARAM lParam) {
    SWindow* w = SWindowFromSwnd(focus_);
    BOOL handled = FALSE;
    LRESULT r = 0;
    if (w && !w->IsDisabled(TRUE))
        r = w->SSendMessage(msg, wParam, lParam, &handled);
    SetMsgHandled(handled);
    return r;
}

void SHostWnd::SetFocus(SWND swnd) {
    if (swnd == focus_)
        return;
    SWindow* old = SWindowFromSwnd(focus_);
    // Changed before OnKillFocus, so the window losing the focus already sees the new owner. A
    // swnd of 0 just clears the focus.
    focus_ = swnd;
    if (old)
        old->OnKillFocus();
    if (SWindow* w = SWindowFromSwnd(swnd)) {
        // The native focus is taken only for a visible host, so setting up a hidden window does
        // not pull the focus from another one.
        if (m_hWnd && ::GetFocus() != m_hWnd && ::IsWindowVisible(m_hWnd))
            ::SetFocus(m_hWnd);
        w->OnSetFocus();
    }
}

SWND SHostWnd::SetCapture(SWND swnd) {
    SWND old = capture_;
    // One native capture serves the whole tree; the previous holder's handle is answered to the
    // caller.
    capture_ = swnd;
    if (m_hWnd && ::GetCapture() != m_hWnd)
        ::SetCapture(m_hWnd);
    return old;
}

BOOL SHostWnd::ReleaseCapture(SWND swnd) {
    // Only the present holder can let go, so a late release from another window does not break a
    // running drag.
    if (capture_ != swnd)
        return FALSE;
    // Cleared first, because the native call sends WM_CAPTURECHANGED before it returns.
    capture_ = 0;
    if (m_hWnd && ::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    return TRUE;
}

void SHostWnd::OnWindowDestroyed(SWindow* w) {
    // Looks for handles of windows inside w's subtree. They must still resolve at this point, so
    // the call has to come before the handles are given up.
    auto inside = [w](SWND s) {
        SWindow* x = SWindowFromSwnd(s);
        return x && x->IsDescendant(w);
    };
    if (inside(hover_))
        hover_ = 0;
    if (inside(capture_)) {
        capture_ = 0;
        if (m_hWnd && ::GetCapture() == m_hWnd)
            ::ReleaseCapture();
    }
    if (inside(focus_))
        focus_ = 0;
}

// ---- dialog ----

INT_PTR SHostDialog::DoModal(HWND owner) {
    // A child window cannot stand for its whole top-level window: disabling it would leave the
    // rest open to input.
    if (owner && (::GetWindowLongPtrW(owner, GWL_STYLE) & WS_CHILD))
        owner = ::GetAncestor(owner, GA_ROOT);
    // Set before Create, since handlers that run during creation or WM_INITDIALOG may call
    // EndDialog, which ends the loop only while modal_ is true. IDCANCEL remains the answer if
    // nobody gives a code.
    ended_ = false;
    code_ = IDCANCEL;
    modal_ = true;
    if (!Create(owner, WS_POPUP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 0, 0, 0)) {
        modal_ = false;
        return -1;
    }
    ::SendMessageW(m_hWnd, WM_INITDIALOG, 0, 0);
    bool ownerDisabled = false;
    if (owner && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        // Remembered so that an owner which was disabled before, as by another modal dialog, is
        // not enabled at the end.
        ownerDisabled = true;
    }
    // A dialog ended during its initialization is never shown, and the loop below is skipped.
    if (!ended_) {
        CenterWindow(owner);
        ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
    }
    int quitCode = 0;
    bool gotQuit = false;
    while (!ended_) {
        if (!modalLoop_.RunOne(&quitCode)) {
            gotQuit = true;
            break;
        }
    }
    // Give the owner back before the dialog goes, so activation returns to it.
    if (ownerDisabled)
        ::EnableWindow(owner, TRUE);
    if (owner && ::GetActiveWindow() == m_hWnd)
        ::SetActiveWindow(owner);
    // The window may have been destroyed while the loop ran, which leaves m_hWnd null.
    if (m_hWnd)
        ::DestroyWindow(m_hWnd);
    modal_ = false;
    // The nested loop has consumed the quit message, so it is posted again for the loop outside.
    if (gotQuit)
        ::PostQuitMessage(quitCode);
    return code_;
}

void SHostDialog::EndDialog(INT_PTR code) {
    // Stored even when the dialog is not modal; the rest applies only to a running DoModal.
    code_ = code;
    if (!modal_)
        return;
    ended_ = true;
    if (m_hWnd)
        ::PostMessageW(m_hWnd, WM_NULL, 0, 0);  // wakes the nested loop
}

BOOL SHostDialog::OnUnhandledEvent(EventArgs& e) {
    if (e.GetID() != EventCmd::EventID)
        return FALSE;
    // The button's id becomes the result of DoModal. Other commands answer FALSE and stay
    // unhandled.
    if (e.idFrom == IDOK || e.idFrom == IDCANCEL || e.idFrom == IDCLOSE) {
        EndDialog(e.idFrom);
        return TRUE;
    }
    return FALSE;
}

}  // namespace SOUI
