#pragma once
// The window tree: drawn child windows built from XML, laid out inside one
// native host window.
#include <vector>

#include "shipped/soui/SEvents.h"
#include "shipped/soui/SLayout.h"
#include "shipped/soui/SObject.h"
#include "shipped/soui/SRender.h"
#include "shipped/soui/SSkin.h"

struct IDropTarget;

namespace SOUI {

class SWindow;
class SMessageLoop;
class IAcceleratorMgr;
class ITimelineHandler;
using SWND = ULONG_PTR;

// What a window tree needs from the native window that hosts it.
class ISwndContainer {
public:
    virtual ~ISwndContainer() = default;
    virtual HWND GetHostHwnd() = 0;
    virtual void OnInvalidate(const CRect& rc) = 0;
    virtual BOOL OnFireEvent(EventArgs& e) = 0;  // the host's event map
    virtual SMessageLoop* GetMsgLoop() = 0;
    virtual const SStringW& GetTranslatorContext() = 0;
    virtual SWND GetFocus() = 0;
    virtual void SetFocus(SWND swnd) = 0;
    virtual SWND GetCapture() = 0;
    virtual SWND SetCapture(SWND swnd) = 0;
    virtual BOOL ReleaseCapture(SWND swnd) = 0;
    virtual SWND GetHover() = 0;
    virtual void OnWindowDestroyed(SWindow* w) = 0;
    virtual void RequestRelayout() = 0;
    // Services of the host (a container without them answers null or false).
    virtual IAcceleratorMgr* GetAcceleratorMgr() { return nullptr; }
    // Frame ticks: the handler is called every 10 ms while registered.
    virtual BOOL RegisterTimelineHandler(ITimelineHandler*) { return FALSE; }
    virtual BOOL UnregisterTimelineHandler(ITimelineHandler*) { return FALSE; }
    // OLE drop targets of windows in the tree.
    virtual BOOL RegisterDragDrop(SWND, IDropTarget*) { return FALSE; }
    virtual BOOL RevokeDragDrop(SWND) { return FALSE; }
};

// What a focused window answers to the dialog-code query: the keys it wants
// before the host's accelerators (and, for system keys, before the system).
enum : UINT {
    SC_WANTARROWS = 0x0001,
    SC_WANTTAB = 0x0002,
    SC_WANTRETURN = 0x0004,
    SC_WANTCHARS = 0x0008,
    SC_WANTALLKEYS = 0xFFFF,
    SC_WANTSYSKEY = 0x80000000,
};

SWindow* SWindowFromSwnd(SWND swnd);

// Window message that gives a window (and its subtree) a new scale: wParam = percent.
constexpr UINT UM_SETSCALE = 2024;
// Window message that tells a window (and its subtree) the language changed.
constexpr UINT UM_SETLANGUAGE = 2025;

enum { GSW_FIRSTCHILD = 0, GSW_LASTCHILD, GSW_PREVSIBLING, GSW_NEXTSIBLING, GSW_PARENT, GSW_OWNER };
#define ICWND_FIRST ((::SOUI::SWindow*)0)
#define ICWND_LAST ((::SOUI::SWindow*)-1)

class SWindow : public SObject {
    SOUI_CLASS_NAME(SWindow, L"window")
public:
    SWindow();
    ~SWindow() override;
    SWindow(const SWindow&) = delete;
    SWindow& operator=(const SWindow&) = delete;

    SWND GetSwnd() const { return swnd_; }

    // ---- tree ----
    SWindow* GetParent() const { return parent_; }
    SWindow* GetRoot();
    SWindow* GetWindow(int code) const;
    int GetChildrenCount() const { return static_cast<int>(children_.size()); }
    // The children in drawing order (the last is drawn over the others).
    const std::vector<SWindow*>& GetChildren() const { return children_; }
    SWindow* GetChild(int index) const;
    // Inserts after the given sibling (ICWND_FIRST, ICWND_LAST or a child).
    void InsertChild(SWindow* child, SWindow* after = ICWND_LAST);
    // Takes the child out of the tree without destroying it.
    BOOL RemoveChild(SWindow* child);
    BOOL DestroyChild(SWindow* child);
    void DestroyAllChildren();
    BOOL IsDescendant(const SWindow* ancestor) const;
    SWindow* GetOwner() const { return owner_; }
    void SetOwner(SWindow* o) { owner_ = o; }
    ISwndContainer* GetContainer() const { return container_; }
    void SetContainer(ISwndContainer* c);  // for the whole subtree

    // Lookup at any depth (depth -1) or within that many levels.
    SWindow* FindChildByID(int id, int depth = -1) const;
    SWindow* FindChildByName(const wchar_t* name, int depth = -1) const;
    // Typed lookup: null (with a log line) when the name is missing or the
    // window is of another class.
    template <class T>
    T* FindChildByName2(const wchar_t* name, int depth = -1) const {
        SWindow* w = FindChildByName(name, depth);
        if (!w || !w->IsClass(T::GetClassName())) {
            SLog(4,
                 L"FindChildByName2 Failed, no window of class [%s] with name of [%s] was found within [%d] "
                 L"levels",
                 T::GetClassName(), name ? name : L"", depth);
            return nullptr;
        }
        return static_cast<T*>(w);
    }
    template <class T>
    T* FindChildByID2(int id, int depth = -1) const {
        SWindow* w = FindChildByID(id, depth);
        return (w && w->IsClass(T::GetClassName())) ? static_cast<T*>(w) : nullptr;
    }

    // Builds children from the element's child elements (tags are window classes).
    // Controls that read their own child elements (items, styles) override it.
    virtual BOOL CreateChildren(pugi::xml_node node);
    // Builds children from XML text, "<window .../><text .../>"; answers the last one made.
    SWindow* CreateChildren(const wchar_t* xml);

    BOOL InitFromXml(pugi::xml_node node) override;

    // ---- text ----
    // The text as shown (translated in the host's context).
    virtual SStringW GetWindowText(BOOL raw = FALSE) const;
    virtual void SetWindowText(const wchar_t* text);
    SStringW GetToolTipText() const;
    void SetToolTipText(const wchar_t* tip) { tip_ = tip; }

    // ---- states ----
    DWORD GetState() const { return state_; }
    // Adds and removes state bits; fires EventSwndStateChanged when they change.
    DWORD ModifyState(DWORD add, DWORD remove, BOOL update = FALSE);
    BOOL IsVisible(BOOL checkParent = FALSE) const;
    virtual void SetVisible(BOOL visible, BOOL update = FALSE);
    void ShowWindow(int cmd) { SetVisible(cmd != SW_HIDE, TRUE); }
    BOOL IsDisplay() const { return display_; }
    BOOL IsDisabled(BOOL checkParent = FALSE) const;
    void EnableWindow(BOOL enable, BOOL update = FALSE);
    BOOL IsChecked() const { return (state_ & WndState_Check) != 0; }
    void SetCheck(BOOL check);
    ULONG_PTR GetUserData() const { return userData_; }
    ULONG_PTR SetUserData(ULONG_PTR d) {
        ULONG_PTR old = userData_;
        userData_ = d;
        return old;
    }
    BOOL IsMsgTransparent() const { return msgTransparent_; }
    BOOL IsFocusable() const { return focusable_; }

    // ---- focus, capture, hover ----
    void SetFocus();
    void KillFocus();
    BOOL IsFocused() const;
    SWND SetCapture();
    BOOL ReleaseCapture();

    // ---- painting ----
    void Invalidate();
    void InvalidateRect(const CRect& rc);
    // Paints this window and its visible children (clipped to this window).
    virtual void RedrawRegion(SRenderTarget* rt);
    virtual void OnPaint(SRenderTarget* rt);
    virtual void OnDrawBackground(SRenderTarget* rt, const CRect& rc);
    virtual void OnDrawText(SRenderTarget* rt, const SStringW& text, CRect& rc, UINT format);
    void BeforePaint(SRenderTarget* rt);  // selects the font and text colour of this window
    ISkinObj* GetBkgndSkin() const { return bkgndSkin_; }
    void SetBkgndSkin(ISkinObj* skin) { bkgndSkin_ = skin; }
    COLORREF GetBkgndColor() const { return colorBkgnd_; }
    COLORREF GetTextColor() const;
    const SFontDesc& GetFontDesc() const;
    UINT GetTextAlign() const { return textAlign_; }
    BYTE GetAlpha() const { return alpha_; }

    // ---- timers (ids 0..255 per window) ----
    BOOL SetTimer(char id, UINT elapse);
    void KillTimer(char id);
    virtual void OnTimer(char id);

    // ---- events ----
    SEventSet* GetEventSet() { return &events_; }
    int SubscribeEvent(int id, Subscriber s) { return events_.subscribeEvent(id, std::move(s)); }
    // Subscribers of the window, then its ancestors (HandleChildEvent) and the
    // host's event map, until a handler claims it.
    virtual BOOL FireEvent(EventArgs& e);
    BOOL FireCommand();
    virtual BOOL HandleChildEvent(EventArgs*) { return FALSE; }

    // ---- geometry and layout ----
    CRect GetWindowRect() const { return rcWnd_; }
    void GetWindowRect(LPRECT rc) const { *rc = rcWnd_; }
    virtual CRect GetClientRect() const;  // the window rectangle inside the padding
    // Where the window's text goes (the client rectangle unless a control says otherwise).
    virtual void GetTextRect(LPRECT rc) const { *rc = GetClientRect(); }
    void GetClientRect(LPRECT rc) const { *rc = GetClientRect(); }
    // The rectangle the layout places the children in (a scrolled view moves it).
    virtual CRect GetChildrenLayoutRect() const { return GetClientRect(); }
    // Places the window at an absolute rectangle (it stops following its pos).
    void Move(const RECT& rc);
    void Move(int x, int y, int cx = -1, int cy = -1);
    // Sets the rectangle computed by the parent's layout and lays out children.
    void OnRelayout(const CRect& rc);
    virtual void UpdateChildrenPosition();
    void RequestRelayout();
    SLayoutParam* GetLayoutParam() { return &layoutParam_; }
    ILayout* GetLayout() const { return layout_.get(); }
    void SetLayout(std::unique_ptr<ILayout> l);
    BOOL IsFloat() const { return float_; }
    // Size the content needs (padding included) for wrap_content.
    virtual CSize GetDesiredSize(int wid, int hei);
    int GetScale() const { return scale_; }
    virtual void SetScale(int scale);  // for the subtree; relays out
    CRect GetPadding() const;
    CRect GetMargin() const;

    // ---- input (called by the host) ----
    virtual SWindow* SwndFromPoint(CPoint pt, BOOL includeMsgTransparent = FALSE);
    // The wheel over the window or one of its children; TRUE when it scrolled something.
    virtual BOOL OnMouseWheel(UINT, short, CPoint) { return FALSE; }
    virtual void OnMouseHover(WPARAM flags, CPoint pt);
    virtual void OnMouseLeave();
    virtual void OnMouseMove(UINT flags, CPoint pt);
    virtual void OnLButtonDown(UINT flags, CPoint pt);
    virtual void OnLButtonUp(UINT flags, CPoint pt);
    virtual void OnLButtonDbClick(UINT flags, CPoint pt) { OnLButtonDown(flags, pt); }
    virtual void OnClick() { FireCommand(); }
    virtual void OnSetFocus() { Invalidate(); }
    virtual void OnKillFocus() { Invalidate(); }
    virtual LRESULT OnKeyEvent(UINT, WPARAM, LPARAM, BOOL& handled) { return handled = FALSE, 0; }
    // The dialog-code query (SC_WANT... bits); 0 wants no key before the accelerators.
    virtual UINT OnGetDlgCode() const { return 0; }
    // Sends a message to this window synchronously; *handled tells whether
    // the window's ProcessSwndMessage took it (UM_SETSCALE and UM_SETLANGUAGE
    // are handled by every window when its own handling leaves them).
    LRESULT SSendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0, BOOL* handled = nullptr);
    // The window's own message handling (controls and part windows override it).
    virtual BOOL ProcessSwndMessage(UINT, WPARAM, LPARAM, LRESULT&) { return FALSE; }
    // The cursor over the window; false to let the host use the arrow.
    virtual BOOL OnSetCursor(const CPoint& pt);
    virtual void OnScaleChanged(int) {}
    // The translators changed: the subtree shows its texts again (called for
    // UM_SETLANGUAGE that the window's own handling leaves).
    virtual void OnLanguageChanged();
    // The window's size changed through layout or Move.
    virtual void OnSize(UINT, CSize) {}

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    HRESULT AfterAttribute(const SStringW& lname, const SStringW& value, BOOL loading, HRESULT hr) override;
    // Attributes that change the window's place among its siblings.
    bool IsLayoutAttribute(const SStringW& lname) const;
    void ApplyStyleAndDefaults(pugi::xml_node node);

    SWND swnd_ = 0;
    SWindow* parent_ = nullptr;
    SWindow* owner_ = nullptr;
    std::vector<SWindow*> children_;
    ISwndContainer* container_ = nullptr;
    SEventSet events_;
    CRect rcWnd_;
    SLayoutParam layoutParam_;
    std::unique_ptr<ILayout> layout_;
    bool float_ = false;
    int scale_ = 100;
    SLayoutSize padding_[4];

    SStringW text_, tip_, class_;
    DWORD state_ = 0;
    BOOL visible_ = TRUE;
    BOOL display_ = TRUE;
    BOOL msgTransparent_ = FALSE;
    BOOL focusable_ = FALSE;
    ULONG_PTR userData_ = 0;
    SAutoRefPtr<ISkinObj> bkgndSkin_;
    SStringW skinName_;
    COLORREF colorBkgnd_ = CR_INVALID;
    COLORREF colorText_[4] = {CR_INVALID, CR_INVALID, CR_INVALID,
                              CR_INVALID};  // normal, hover, pushed, disabled
    bool hasFont_ = false;
    SFontDesc font_;
    UINT textAlign_ = DT_LEFT | DT_TOP | DT_WORDBREAK;
    BYTE alpha_ = 0xFF;
    CPoint round_;  // rounded corners of the background and of the clip
    LPCWSTR cursor_ = nullptr;
    bool inited_ = false;
};

}  // namespace SOUI
