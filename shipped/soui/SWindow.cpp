/*
 * Implements a tree of windows drawn inside a host, which they reach through container_. From XML,
 * CreateChildren makes a child and inserts it, then InitFromXml applies its attributes and builds
 * its own children. Changes of text, state or attributes lead to Invalidate or RequestRelayout
 * calls on the container; layout sets rectangles through OnRelayout, and RedrawRegion paints
 * parents before children. Parents own their children and delete them. Events go from FireEvent to
 * the window's subscribers, then up through the owner or the ancestors to the container.
 */
#include "shipped/soui/SWindow.h"

#include <algorithm>
#include <map>

#include "shipped/soui/SApplication.h"
#include "shipped/soui/SStylePool.h"

namespace SOUI {

namespace {
// Maps the handle of each live window to the window; the constructor adds the entry and the
// destructor erases it. As a function static, the map exists before the first window registers,
// even one created during static initialisation.
std::map<SWND, SWindow*>& Registry() {
    static std::map<SWND, SWindow*> reg;
    return reg;
}
SWND g_nextSwnd = 1;

// A small target used to measure texts outside painting.
SRenderTarget& MeasureTarget() {
    static SRenderTarget rt(1, 1);
    return rt;
}

constexpr UINT_PTR kSwndTimerFlag = 0x80000000u;
}  // namespace

SWindow* SWindowFromSwnd(SWND swnd) {
    auto it = Registry().find(swnd);
    return it == Registry().end() ? nullptr : it->second;
}

SWindow::SWindow() : layout_(CreateLayout(L"soui")) {
    swnd_ = g_nextSwnd++;
    // Handles stay below 0x7FFFFF, so that a handle shifted left by 8 in SetTimer stays below
    // kSwndTimerFlag. Zero is never given out, as KillFocus uses it for no window.
    if (g_nextSwnd >= 0x7FFFFF)
        g_nextSwnd = 1;
    Registry()[swnd_] = this;
    if (App())
        font_ = App()->GetDefFont();
}

// The window must already be out of its parent's list: the destructor does not unlink it, which is
// why DestroyChild removes before it deletes.
SWindow::~SWindow() {
    if (container_)
        container_->OnWindowDestroyed(this);
    for (SWindow* c : children_) {
        // The link is cut first, so the child's destructor cannot climb into a parent that is
        // being destroyed.
        c->parent_ = nullptr;
        delete c;
    }
    children_.clear();
    Registry().erase(swnd_);
}

// ---- tree ----

SWindow* SWindow::GetRoot() {
    SWindow* w = this;
    while (w->parent_)
        w = w->parent_;
    return w;
}

SWindow* SWindow::GetChild(int index) const {
    return (index >= 0 && index < GetChildrenCount()) ? children_[index] : nullptr;
}

SWindow* SWindow::GetWindow(int code) const {
    switch (code) {
        case GSW_FIRSTCHILD:
            return children_.empty() ? nullptr : children_.front();
        case GSW_LASTCHILD:
            return children_.empty() ? nullptr : children_.back();
        case GSW_PARENT:
            return parent_;
        case GSW_OWNER:
            return owner_;
        case GSW_PREVSIBLING:
        case GSW_NEXTSIBLING: {
            if (!parent_)
                return nullptr;
            auto& sib = parent_->children_;
            auto it = std::find(sib.begin(), sib.end(), this);
            if (code == GSW_PREVSIBLING)
                return it == sib.begin() ? nullptr : *(it - 1);
            return (it + 1) == sib.end() ? nullptr : *(it + 1);
        }
    }
    return nullptr;
}

// Takes ownership of child, moving it from its old parent if it has one. after is ICWND_FIRST,
// ICWND_LAST or the child to follow; a window that is not a child here puts the new one at the
// end. Container and scale are handed down to it. No layout is requested here.
void SWindow::InsertChild(SWindow* child, SWindow* after) {
    if (!child || child == this)
        return;
    if (child->parent_)
        child->parent_->RemoveChild(child);
    child->parent_ = this;
    if (after == ICWND_LAST) {
        children_.push_back(child);
    } else if (after == ICWND_FIRST) {
        children_.insert(children_.begin(), child);
    } else {
        auto it = std::find(children_.begin(), children_.end(), after);
        children_.insert(it == children_.end() ? children_.end() : it + 1, child);
    }
    child->SetContainer(container_);
    if (child->scale_ != scale_)
        child->SetScale(scale_);
}

// Unlinks the child without deleting it, so the caller owns it afterwards, and requests no layout.
// False when it is not a direct child.
BOOL SWindow::RemoveChild(SWindow* child) {
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end())
        return FALSE;
    children_.erase(it);
    if (container_)
        container_->OnWindowDestroyed(child);  // drops hover/capture/focus inside it
    child->parent_ = nullptr;
    return TRUE;
}

BOOL SWindow::DestroyChild(SWindow* child) {
    if (!RemoveChild(child))
        return FALSE;
    delete child;
    RequestRelayout();
    return TRUE;
}

void SWindow::DestroyAllChildren() {
    while (!children_.empty()) {
        SWindow* c = children_.back();
        RemoveChild(c);
        delete c;
    }
}

BOOL SWindow::IsDescendant(const SWindow* ancestor) const {
    for (const SWindow* p = this; p; p = p->parent_)
        if (p == ancestor)
            return TRUE;
    return FALSE;
}

void SWindow::SetContainer(ISwndContainer* c) {
    container_ = c;
    for (SWindow* ch : children_)
        ch->SetContainer(c);
}

// Depth 1 searches the direct children, 0 nothing, and a negative depth the whole subtree. Direct
// children are tried before any grandchild, then each child's subtree in order, so a deep match
// under the first child beats a shallower one under the second.
SWindow* SWindow::FindChildByID(int id, int depth) const {
    if (depth == 0)
        return nullptr;
    for (SWindow* c : children_)
        if (c->GetID() == id)
            return c;
    for (SWindow* c : children_)
        if (SWindow* f = c->FindChildByID(id, depth < 0 ? -1 : depth - 1))
            return f;
    return nullptr;
}

SWindow* SWindow::FindChildByName(const wchar_t* name, int depth) const {
    // An empty name finds nothing; otherwise it would match the first unnamed window.
    if (!name || !*name || depth == 0)
        return nullptr;
    for (SWindow* c : children_)
        if (c->GetName() == name)
            return c;
    for (SWindow* c : children_)
        if (SWindow* f = c->FindChildByName(name, depth < 0 ? -1 : depth - 1))
            return f;
    return nullptr;
}

BOOL SWindow::CreateChildren(pugi::xml_node node) {
    for (auto c : node.children()) {
        if (c.type() != pugi::node_element)
            continue;
        SStringW tag = Utf8ToW(c.name());
        if (_wcsicmp(tag.c_str(), L"include") == 0) {
            // <include src="TYPE:NAME"/>: the children of that resource's
            // <include> element take this element's place.
            pugi::xml_document doc;
            SStringW src = Utf8ToW(c.attribute("src").value());
            if (App() && App()->LoadXmlDocument(doc, src))
                CreateChildren(doc.child("include"));
            else
                SLog(3, L"include: cannot load %s", src.c_str());
            continue;
        }
        SWindow* child = App() ? App()->CreateWindowByName(tag) : nullptr;
        if (!child) {
            // Non-window elements (layout blocks handled by the host) are skipped quietly.
            if (_wcsicmp(tag.c_str(), L"skin") && _wcsicmp(tag.c_str(), L"style") &&
                _wcsicmp(tag.c_str(), L"themeStyle"))
                SLog(3, L"unknown window class %s", tag.c_str());
            continue;
        }
        // Insertion comes first, because InitFromXml reads the scale from parent_ and fetches
        // skins at that scale.
        InsertChild(child);
        child->InitFromXml(c);
    }
    return TRUE;
}

SWindow* SWindow::CreateChildren(const wchar_t* xml) {
    pugi::xml_document doc;
    // The wrapper gives the text a single root, so xml may hold several sibling elements.
    std::string text = "<children>" + WToUtf8(xml) + "</children>";
    if (!doc.load_string(text.c_str())) {
        SLog(4, L"CreateChildren: the XML text does not parse");
        return nullptr;
    }
    size_t before = children_.size();
    CreateChildren(doc.first_child());
    RequestRelayout();
    return children_.size() > before ? children_.back() : nullptr;
}

// Class defaults go first, then the style named by class; InitFromXml sets the element's own
// attributes afterwards, so the more specific value wins.
void SWindow::ApplyStyleAndDefaults(pugi::xml_node node) {
    if (App()) {
        pugi::xml_node def = App()->GetObjDefAttr(GetObjectClass());
        for (auto a : def.attributes())
            SetAttribute(Utf8ToW(a.name()), Utf8ToW(a.value()), TRUE);
    }
    SStringW cls = Utf8ToW(node.attribute("class").value());
    if (!cls.empty()) {
        pugi::xml_node style = SStylePoolMgr::Instance().GetStyle(cls);
        for (auto a : style.attributes()) {
            if (_stricmp(a.name(), "name") == 0)
                continue;
            SetAttribute(Utf8ToW(a.name()), Utf8ToW(a.value()), TRUE);
        }
    }
}

BOOL SWindow::InitFromXml(pugi::xml_node node) {
    if (!node)
        return FALSE;
    if (parent_)
        scale_ = parent_->scale_;
    ApplyStyleAndDefaults(node);
    // The layout kind first: its own attributes may come before it in the element.
    if (auto l = node.attribute("layout"))
        SetAttribute(SStringW(L"layout"), Utf8ToW(l.value()), TRUE);
    for (auto a : node.attributes()) {
        if (_stricmp(a.name(), "layout") == 0)
            continue;
        // class arrives here as well, but with loading set it only records the name, so the style
        // does not overwrite the element's own values.
        SetAttribute(Utf8ToW(a.name()), Utf8ToW(a.value()), TRUE);
    }
    // An id from the attributes wins; only a named window without one gets an id from its name.
    if (id_ == 0 && !name_.empty() && App())
        id_ = App()->Name2ID(name_);
    SStringW inner = Utf8ToW(node.text().get());
    inner.Trim();
    // Text between the tags serves only when no attribute gave a text.
    if (!inner.empty() && text_.empty())
        text_ = App() ? App()->ResolveRef(inner) : inner;
    CreateChildren(node);
    inited_ = true;
    OnInitFinished(node);
    return TRUE;
}

// ---- attributes ----

bool SWindow::IsLayoutAttribute(const SStringW& n) const {
    static const wchar_t* names[] = {L"pos",     L"offset",         L"width",   L"height", L"size",
                                     L"weight",  L"layout_gravity", L"margin",  L"extend", L"padding",
                                     L"visible", L"show",           L"display", L"layout", L"text",
                                     L"font",    L"columnspan",     L"rowspan", L"float"};
    for (auto* s : names)
        if (n == s)
            return true;
    // rfind at position 0 tests for a prefix: margin_left matches, my_margin_left does not.
    return n.rfind(L"padding_", 0) == 0 || n.rfind(L"margin_", 0) == 0 || n.rfind(L"extend_", 0) == 0;
}

// Offers the attribute to the layout parameters, then to the layout, then to the window's own list
// and last to SObject. E_FAIL from either of the first two means that it is not known there and
// passes it on; any other result ends the search. S_OK makes AfterAttribute repaint a loaded
// window, while S_FALSE marks a value with nothing to redraw.
HRESULT SWindow::OnSetAttribute(const SStringW& n, const SStringW& v0, BOOL loading) {
    SStringW v = App() ? App()->ResolveRef(v0) : v0;
    HRESULT hr = layoutParam_.SetAttribute(n, v);
    if (hr != E_FAIL)
        return hr;
    if (n == L"layout") {
        auto l = CreateLayout(v);
        if (!l)
            return E_INVALIDARG;
        layout_ = std::move(l);
        return S_OK;
    }
    if (layout_) {
        hr = layout_->SetAttribute(n, v);
        if (hr != E_FAIL)
            return hr;
    }
    if (n == L"padding") {
        return ParseFourSides(v, padding_) ? S_OK : E_INVALIDARG;
    }
    static const wchar_t* sides[4] = {L"padding_left", L"padding_top", L"padding_right", L"padding_bottom"};
    for (int i = 0; i < 4; ++i)
        if (n == sides[i])
            return SLayoutSize::Parse(v, padding_[i]) ? S_OK : E_INVALIDARG;
    if (n == L"text") {
        text_ = v;
        return S_OK;
    }
    if (n == L"tip") {
        tip_ = v;
        return S_FALSE;
    }
    if (n == L"class") {
        class_ = v;
        // While loading, ApplyStyleAndDefaults has already applied the style; on a later change it
        // is applied here, over the present values.
        if (!loading) {
            pugi::xml_node style = SStylePoolMgr::Instance().GetStyle(v);
            for (auto a : style.attributes())
                if (_stricmp(a.name(), "name") != 0)
                    SetAttribute(Utf8ToW(a.name()), Utf8ToW(a.value()), FALSE);
        }
        return S_OK;
    }
    if (n == L"skin") {
        // The name is kept even when the skin is not found, since SetScale fetches the skin again
        // by name.
        skinName_ = v;
        bkgndSkin_ = v.empty() ? nullptr : GETSKIN(v, scale_);
        if (!v.empty() && !bkgndSkin_)
            SLog(3, L"skin %s not found", v.c_str());
        return S_OK;
    }
    COLORREF c;
    if (n == L"colorbkgnd")
        return ParseColor(v, c) ? (colorBkgnd_ = c, S_OK) : E_INVALIDARG;
    static const wchar_t* textColors[4] = {L"colortext", L"colortexthover", L"colortextpush",
                                           L"colortextdisable"};
    // The index stands for the state: 0 normal, 1 hover, 2 pushed, 3 disabled, the order that
    // GetTextColor reads.
    for (int i = 0; i < 4; ++i)
        if (n == textColors[i])
            return ParseColor(v, c) ? (colorText_[i] = c, S_OK) : E_INVALIDARG;
    if (n == L"font") {
        font_ = SFontDesc::Parse(v, App() ? App()->GetDefFont() : SFontDesc());
        // From here on GetFontDesc stops at this window, for itself and for descendants without a
        // font of their own.
        hasFont_ = true;
        return S_OK;
    }
    if (n == L"align") {
        SStringW a = ToLower(v);
        textAlign_ &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
        if (a == L"center")
            textAlign_ |= DT_CENTER;
        else if (a == L"right")
            textAlign_ |= DT_RIGHT;
        else if (a != L"left")
            return E_INVALIDARG;
        return S_OK;
    }
    if (n == L"valign") {
        SStringW a = ToLower(v);
        textAlign_ &= ~(DT_TOP | DT_VCENTER | DT_BOTTOM);
        // DrawText honours DT_VCENTER and DT_BOTTOM only with DT_SINGLELINE, so the flags are set
        // together.
        if (a == L"middle" || a == L"center")
            textAlign_ |= DT_VCENTER | DT_SINGLELINE;
        else if (a == L"bottom")
            textAlign_ |= DT_BOTTOM | DT_SINGLELINE;
        else if (a != L"top")
            return E_INVALIDARG;
        return S_OK;
    }
    if (n == L"dotted") {
        if (ParseBool(v))
            textAlign_ |= DT_END_ELLIPSIS;
        else
            textAlign_ &= ~DT_END_ELLIPSIS;
        return S_OK;
    }
    if (n == L"multilines") {
        if (ParseBool(v))
            textAlign_ = (textAlign_ | DT_WORDBREAK) & ~DT_SINGLELINE;
        else
            textAlign_ = (textAlign_ & ~DT_WORDBREAK) | DT_SINGLELINE;
        return S_OK;
    }
    if (n == L"visible" || n == L"show") {
        bool vis = ParseBool(v);
        // While loading, the field and the state bit are set directly, with no event, relayout or
        // repaint. The two must agree, as SetVisible also keeps them.
        if (loading) {
            visible_ = vis;
            if (vis)
                state_ &= ~WndState_Invisible;
            else
                state_ |= WndState_Invisible;
        } else {
            SetVisible(vis, TRUE);
        }
        return S_OK;
    }
    if (n == L"display") {
        display_ = ParseBool(v);
        return S_OK;
    }
    if (n == L"enable") {
        bool en = ParseBool(v);
        if (loading) {
            if (en)
                state_ &= ~WndState_Disable;
            else
                state_ |= WndState_Disable;
        } else {
            EnableWindow(en, TRUE);
        }
        return S_OK;
    }
    if (n == L"checked" || n == L"check") {
        if (loading) {
            if (ParseBool(v))
                state_ |= WndState_Check;
            else
                state_ &= ~WndState_Check;
        } else {
            SetCheck(ParseBool(v));
        }
        return S_OK;
    }
    int num = 0;
    if (n == L"data")
        return ParseInt(v, num) ? (userData_ = static_cast<ULONG_PTR>(num), S_FALSE) : E_INVALIDARG;
    if (n == L"msgtransparent")
        return msgTransparent_ = ParseBool(v), S_FALSE;
    if (n == L"focusable")
        return focusable_ = ParseBool(v), S_FALSE;
    if (n == L"float")
        return float_ = ParseBool(v), S_OK;
    if (n == L"alpha") {
        if (!ParseInt(v, num) || num < 0 || num > 255)
            return E_INVALIDARG;
        alpha_ = static_cast<BYTE>(num);
        return S_OK;
    }
    if (n == L"round") {
        auto parts = SplitList(v);
        int x = 0, y = 0;
        if (parts.empty() || parts.size() > 2 || !ParseInt(parts[0], x))
            return E_INVALIDARG;
        // One number serves both radii: 8 gives (8, 8). They are stored unscaled and scaled when
        // painting.
        y = x;
        if (parts.size() == 2 && !ParseInt(parts[1], y))
            return E_INVALIDARG;
        round_ = CPoint(x, y);
        return S_OK;
    }
    if (n == L"cursor") {
        SStringW cur = ToLower(v);
        cursor_ = cur == L"hand"      ? IDC_HAND
                  : cur == L"ibeam"   ? IDC_IBEAM
                  : cur == L"wait"    ? IDC_WAIT
                  : cur == L"sizewe"  ? IDC_SIZEWE
                  : cur == L"sizens"  ? IDC_SIZENS
                  : cur == L"sizeall" ? IDC_SIZEALL
                                      : IDC_ARROW;
        return S_FALSE;
    }
    if (n == L"trackmouseevent" || n == L"sep" || n == L"tiptext")
        return S_FALSE;
    return SObject::OnSetAttribute(n, v, loading);
}

HRESULT SWindow::AfterAttribute(const SStringW& n, const SStringW&, BOOL loading, HRESULT hr) {
    // During loading nothing is laid out or repainted attribute by attribute; afterwards only S_OK
    // counts as a visible change.
    if (loading || hr != S_OK)
        return hr;
    // A new size or margin can move the siblings too, so the request goes through the parent when
    // there is one.
    if (IsLayoutAttribute(n)) {
        if (parent_)
            parent_->RequestRelayout();
        else
            RequestRelayout();
    }
    Invalidate();
    return hr;
}

// ---- text ----

SStringW SWindow::GetWindowText(BOOL raw) const {
    if (raw || !App())
        return text_;
    // The text is translated at each call, so a language change needs only a repaint and no stored
    // text to renew.
    SStringW ctx = container_ ? container_->GetTranslatorContext() : SStringW();
    return App()->TrText(text_, ctx);
}

void SWindow::SetWindowText(const wchar_t* text) {
    text_ = text ? text : L"";
    // Only a window sized by its content can need another size for a new text; the others just
    // repaint.
    if (layoutParam_.width.IsWrap() || layoutParam_.height.IsWrap()) {
        if (parent_)
            parent_->RequestRelayout();
    }
    Invalidate();
}

SStringW SWindow::GetToolTipText() const {
    if (!App())
        return tip_;
    return App()->TrText(tip_, container_ ? container_->GetTranslatorContext() : SStringW());
}

// ---- states ----

DWORD SWindow::ModifyState(DWORD add, DWORD remove, BOOL update) {
    DWORD old = state_;
    // Removal comes first, so a bit in both masks ends up set: state 1 with add 2 and remove 3
    // becomes 2.
    state_ = (state_ & ~remove) | add;
    if (old != state_) {
        EventSwndStateChanged e(this);
        e.dwOldState = old;
        e.dwNewState = state_;
        FireEvent(e);
        if (update)
            Invalidate();
    }
    return old;
}

BOOL SWindow::IsVisible(BOOL checkParent) const {
    if (!visible_)
        return FALSE;
    if (checkParent)
        for (SWindow* p = parent_; p; p = p->parent_)
            if (!p->visible_)
                return FALSE;
    return TRUE;
}

void SWindow::SetVisible(BOOL visible, BOOL update) {
    if ((visible_ != FALSE) == (visible != FALSE))
        return;
    // InvalidateRect ignores a hidden window, so one being hidden must report its area before
    // visible_ changes, and one being shown after.
    if (update)
        Invalidate();  // the old area
    visible_ = visible;
    if (visible)
        ModifyState(0, WndState_Invisible);
    else
        ModifyState(WndState_Invisible, 0);
    if (!visible && container_)
        container_->OnWindowDestroyed(this);  // hover, capture and focus leave it
    if (parent_)
        parent_->RequestRelayout();
    if (update)
        Invalidate();
}

BOOL SWindow::IsDisabled(BOOL checkParent) const {
    if (state_ & WndState_Disable)
        return TRUE;
    if (checkParent)
        for (SWindow* p = parent_; p; p = p->parent_)
            if (p->state_ & WndState_Disable)
                return TRUE;
    return FALSE;
}

// Disabling also ends hover and push, so a press under way gives no click on release. WM_ENABLE
// follows only when the window's own flag changes, not when an ancestor's does.
void SWindow::EnableWindow(BOOL enable, BOOL update) {
    bool was = !(state_ & WndState_Disable);
    if (enable)
        ModifyState(0, WndState_Disable, update);
    else
        ModifyState(WndState_Disable, WndState_Hover | WndState_PushDown, update);
    // Controls that change their look with the state hear of it through their message handling.
    if (was != (enable != FALSE))
        SSendMessage(WM_ENABLE, enable ? TRUE : FALSE);
}

void SWindow::SetCheck(BOOL check) {
    if (check)
        ModifyState(WndState_Check, 0, TRUE);
    else
        ModifyState(0, WndState_Check, TRUE);
}

// ---- focus and capture ----

void SWindow::SetFocus() {
    if (container_)
        container_->SetFocus(swnd_);
}
void SWindow::KillFocus() {
    if (container_ && container_->GetFocus() == swnd_)
        container_->SetFocus(0);
}
BOOL SWindow::IsFocused() const {
    return container_ && container_->GetFocus() == swnd_;
}
SWND SWindow::SetCapture() {
    return container_ ? container_->SetCapture(swnd_) : 0;
}
BOOL SWindow::ReleaseCapture() {
    return container_ ? container_->ReleaseCapture(swnd_) : FALSE;
}

// ---- painting ----

void SWindow::Invalidate() {
    InvalidateRect(rcWnd_);
}

void SWindow::InvalidateRect(const CRect& rc) {
    if (container_ && IsVisible(TRUE) && !rc.IsRectEmpty())
        container_->OnInvalidate(rc);
}

COLORREF SWindow::GetTextColor() const {
    // Disabled beats pushed, and pushed beats hover. Without a colour for the state, the window's
    // normal colour serves, then the nearest ancestor's normal colour, then opaque black.
    int i = 0;
    if (IsDisabled(TRUE))
        i = 3;
    else if (state_ & WndState_PushDown)
        i = 2;
    else if (state_ & WndState_Hover)
        i = 1;
    if (colorText_[i] != CR_INVALID)
        return colorText_[i];
    if (colorText_[0] != CR_INVALID)
        return colorText_[0];
    for (SWindow* p = parent_; p; p = p->parent_)
        if (p->colorText_[0] != CR_INVALID)
            return p->colorText_[0];
    return RGBA(0, 0, 0, 255);
}

// Walks up to the nearest window with a font attribute; if there is none, the default taken in the
// constructor applies.
const SFontDesc& SWindow::GetFontDesc() const {
    for (const SWindow* w = this; w; w = w->parent_)
        if (w->hasFont_)
            return w->font_;
    return font_;
}

// Must run before text is measured or drawn, as both use the font selected in the target.
void SWindow::BeforePaint(SRenderTarget* rt) {
    rt->SelectFont(GetFontDesc().ToLogFont(scale_));
    rt->SetTextColor(GetTextColor());
}

void SWindow::OnDrawBackground(SRenderTarget* rt, const CRect& rc) {
    if (bkgndSkin_) {
        // Works on a copy, so that a window under a disabled parent draws as disabled while its
        // own state stays as it is.
        DWORD st = state_;
        if (IsDisabled(TRUE))
            st |= WndState_Disable;
        bkgndSkin_->DrawByState(rt, rc, st, alpha_);
    } else if (colorBkgnd_ != CR_INVALID) {
        if (round_.x > 0 || round_.y > 0)
            rt->FillRoundRect(rc, CPoint(ScaleInt(round_.x, scale_), ScaleInt(round_.y, scale_)),
                              colorBkgnd_);
        else
            rt->FillSolidRect(rc, colorBkgnd_);
    }
}

void SWindow::OnDrawText(SRenderTarget* rt, const SStringW& text, CRect& rc, UINT format) {
    rt->DrawText(text.c_str(), text.GetLength(), &rc, format, alpha_);
}

void SWindow::OnPaint(SRenderTarget* rt) {
    OnDrawBackground(rt, rcWnd_);
    SStringW text = GetWindowText();
    if (!text.empty()) {
        BeforePaint(rt);
        CRect rc;
        GetTextRect(&rc);
        OnDrawText(rt, text, rc, textAlign_);
    }
}

void SWindow::RedrawRegion(SRenderTarget* rt) {
    if (!visible_ || rcWnd_.IsRectEmpty())
        return;
    // Outside the clip (a repaint of another part of the host) nothing of the
    // window or its children could show.
    CRect shown;
    if (!shown.IntersectRect(rcWnd_, rt->GetClipBox()))
        return;
    if (round_.x > 0 || round_.y > 0)
        rt->PushClipRoundRect(rcWnd_, CPoint(ScaleInt(round_.x, scale_), ScaleInt(round_.y, scale_)));
    else
        rt->PushClipRect(rcWnd_);
    // Children paint after their parent and in list order, so later ones lie on top; SwndFromPoint
    // searches backwards to match. The clip pushed above keeps them inside this window and must be
    // popped once they are done.
    OnPaint(rt);
    for (SWindow* c : children_)
        c->RedrawRegion(rt);
    rt->PopClip();
}

// ---- timers ----

BOOL SWindow::SetTimer(char id, UINT elapse) {
    HWND host = container_ ? container_->GetHostHwnd() : nullptr;
    if (!host)
        return FALSE;
    // Handle and one-byte id share the timer id: handle 5 with id 2 gives 0x80000502. The cast to
    // BYTE keeps a negative char from spreading its sign over the handle. KillTimer must build the
    // same value.
    UINT_PTR tid = kSwndTimerFlag | (static_cast<UINT_PTR>(swnd_) << 8) | static_cast<BYTE>(id);
    return ::SetTimer(host, tid, elapse, nullptr) != 0;
}

void SWindow::KillTimer(char id) {
    HWND host = container_ ? container_->GetHostHwnd() : nullptr;
    if (!host)
        return;
    ::KillTimer(host, kSwndTimerFlag | (static_cast<UINT_PTR>(swnd_) << 8) | static_cast<BYTE>(id));
}

void SWindow::OnTimer(char) {}

// ---- events ----

BOOL SWindow::FireEvent(EventArgs& e) {
    // The order is the window's own subscribers, then the owner if there is one, else each
    // ancestor from the nearest, and last the container. The way up ends once the event is handled
    // or does not bubble; a muted window stops it at the start.
    if (events_.isMuted())
        return FALSE;
    events_.FireEvent(e);
    if (e.handled || !e.bubbleUp)
        return e.handled > 0;
    if (owner_)
        return owner_->FireEvent(e);
    for (SWindow* p = parent_; p; p = p->parent_) {
        if (p->HandleChildEvent(&e)) {
            if (!e.handled)
                ++e.handled;
            return TRUE;
        }
        if (e.handled || !e.bubbleUp)
            return e.handled > 0;
    }
    if (container_)
        return container_->OnFireEvent(e);
    return FALSE;
}

BOOL SWindow::FireCommand() {
    EventCmd e(this);
    return FireEvent(e);
}

// ---- geometry and layout ----

CRect SWindow::GetPadding() const {
    return CRect(padding_[0].ToPixel(scale_), padding_[1].ToPixel(scale_), padding_[2].ToPixel(scale_),
                 padding_[3].ToPixel(scale_));
}

CRect SWindow::GetMargin() const {
    auto& m = layoutParam_.margin;
    return CRect(m[0].ToPixel(scale_), m[1].ToPixel(scale_), m[2].ToPixel(scale_), m[3].ToPixel(scale_));
}

CRect SWindow::GetClientRect() const {
    CRect rc = rcWnd_;
    rc.DeflateRect(GetPadding());
    return rc;
}

void SWindow::Move(const RECT& rc) {
    // Marks the window as floating, so that the next layout does not put it back in its old place.
    float_ = true;
    Invalidate();
    OnRelayout(CRect(rc));
    Invalidate();
}

void SWindow::Move(int x, int y, int cx, int cy) {
    // A negative size keeps the present one: (10, 20, -1, -1) moves a 50 by 30 window to the
    // rectangle (10, 20, 60, 50).
    if (cx < 0)
        cx = rcWnd_.Width();
    if (cy < 0)
        cy = rcWnd_.Height();
    Move(CRect(x, y, x + cx, y + cy));
}

void SWindow::OnRelayout(const CRect& rc) {
    // Must be compared before rcWnd_ changes. OnSize comes last, when the children already have
    // their places, and is left out for a plain move.
    bool resized = rc.Size() != rcWnd_.Size();
    rcWnd_ = rc;
    UpdateChildrenPosition();
    if (resized)
        OnSize(0, rc.Size());
}

void SWindow::UpdateChildrenPosition() {
    if (layout_)
        layout_->LayoutChildren(this);
    // Floating children keep their rectangles but lay out their own children.
    for (SWindow* c : children_)
        if (c->float_)
            c->UpdateChildrenPosition();
}

void SWindow::RequestRelayout() {
    if (container_)
        container_->RequestRelayout();
}

void SWindow::SetLayout(std::unique_ptr<ILayout> l) {
    if (l)
        layout_ = std::move(l);
    RequestRelayout();
}

// A wid or hei that is not positive means no limit. The content size comes from the layout when a
// child takes part in it, else from the text, and the skin's size is the least the whole window
// asks for. Padding of 4 on each side, text of 50 by 16 and a skin of 40 by 30 give a content of
// 50 by 22 and a result of 58 by 30.
CSize SWindow::GetDesiredSize(int wid, int hei) {
    CRect pad = GetPadding();
    CSize content;
    bool hasKids = false;
    for (SWindow* c : children_)
        if (!c->float_ && TakesPartInLayout(c))
            hasKids = true;
    if (hasKids && layout_) {
        content = layout_->MeasureChildren(this, wid > 0 ? wid - pad.left - pad.right : -1,
                                           hei > 0 ? hei - pad.top - pad.bottom : -1);
    } else {
        SStringW text = GetWindowText();
        if (!text.empty()) {
            SRenderTarget& rt = MeasureTarget();
            BeforePaint(&rt);
            CRect rc(0, 0, wid > 0 ? wid - pad.left - pad.right : 10000, 0);
            UINT fmt = (textAlign_ & DT_WORDBREAK) && wid > 0 ? DT_WORDBREAK : DT_SINGLELINE;
            rt.DrawText(text.c_str(), text.GetLength(), &rc, fmt | DT_CALCRECT);
            content = CSize(rc.Width(), rc.Height());
        }
    }
    if (bkgndSkin_) {
        CSize s = bkgndSkin_->GetSkinSize();
        content.cx = std::max<int>(content.cx, s.cx - pad.left - pad.right);
        content.cy = std::max<int>(content.cy, s.cy - pad.top - pad.bottom);
    }
    return CSize(content.cx + pad.left + pad.right, content.cy + pad.top + pad.bottom);
}

void SWindow::SetScale(int scale) {
    if (scale <= 0)
        return;
    scale_ = scale;
    if (!skinName_.empty())
        bkgndSkin_ = GETSKIN(skinName_, scale);
    // Children are scaled before OnScaleChanged, so an override sees a subtree already at the new
    // scale. No layout is requested here; UM_SETSCALE in SSendMessage adds that.
    for (SWindow* c : children_)
        c->SetScale(scale);
    OnScaleChanged(scale);
}

// ---- input ----

SWindow* SWindow::SwndFromPoint(CPoint pt, BOOL includeMsgTransparent) {
    // A point outside this window cannot hit a child that reaches beyond it, just as painting
    // clips that child.
    if (!visible_ || !rcWnd_.PtInRect(pt))
        return nullptr;
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        SWindow* hit = (*it)->SwndFromPoint(pt, includeMsgTransparent);
        if (hit)
            return hit;
    }
    // Tested after the children: a transparent window lets the point through itself, but its
    // children can still be hit.
    if (msgTransparent_ && !includeMsgTransparent)
        return nullptr;
    return this;
}

void SWindow::OnMouseHover(WPARAM, CPoint) {
    ModifyState(WndState_Hover, 0, TRUE);
    EventSwndMouseHover e(this);
    FireEvent(e);
}

void SWindow::OnMouseLeave() {
    ModifyState(0, WndState_Hover, TRUE);
    EventSwndMouseLeave e(this);
    FireEvent(e);
}

void SWindow::OnMouseMove(UINT, CPoint) {}

void SWindow::OnLButtonDown(UINT, CPoint pt) {
    // With the capture, the release comes here even when the mouse has left the window, so
    // OnLButtonUp can clear the push state.
    SetCapture();
    if (focusable_)
        SetFocus();
    ModifyState(WndState_PushDown, 0, TRUE);
    EventSwndLButtonDown e(this);
    e.pt = pt;
    FireEvent(e);
}

void SWindow::OnLButtonUp(UINT, CPoint pt) {
    // Read before the flag is cleared below. A click needs a press that is still in force, a
    // release inside the window and an enabled window; the last is tested after the event, whose
    // handler may have disabled it.
    bool pushed = (state_ & WndState_PushDown) != 0;
    ReleaseCapture();
    ModifyState(0, WndState_PushDown, TRUE);
    EventSwndLButtonUp e(this);
    e.pt = pt;
    FireEvent(e);
    if (pushed && rcWnd_.PtInRect(pt) && !IsDisabled(TRUE))
        OnClick();
}

// The window's own message handling goes first; only what it leaves unhandled gets the defaults
// for scale and language. The result is 0 unless a handler sets it.
LRESULT SWindow::SSendMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL* handled) {
    LRESULT r = 0;
    BOOL h = ProcessSwndMessage(msg, wParam, lParam, r);
    if (!h && msg == UM_SETSCALE) {
        SetScale(static_cast<int>(wParam));
        RequestRelayout();
        h = TRUE;
    }
    if (!h && msg == UM_SETLANGUAGE) {
        OnLanguageChanged();
        h = TRUE;
    }
    if (handled)
        *handled = h;
    return r;
}

void SWindow::OnLanguageChanged() {
    // Sent as a message rather than called directly, so a child whose message handling takes
    // UM_SETLANGUAGE can act on it in its own way.
    for (SWindow* c : children_)
        c->SSendMessage(UM_SETLANGUAGE);
    // Translated texts may need other sizes.
    if (layoutParam_.width.IsWrap() || layoutParam_.height.IsWrap())
        RequestRelayout();
    Invalidate();
}

BOOL SWindow::OnSetCursor(const CPoint&) {
    // Without a cursor of its own, the window reports FALSE and leaves the choice to the caller.
    if (!cursor_)
        return FALSE;
    ::SetCursor(::LoadCursorW(nullptr, cursor_));
    return TRUE;
}

}  // namespace SOUI
