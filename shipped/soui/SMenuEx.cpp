/*
 * Builds popup menus from XML or from code and runs them in a message loop of their own. A menu is
 * a popup host window whose root child stacks the items, and an item may own a further menu as its
 * sub-menu. TrackPopupMenu creates or shares the global run data, shows the menu and stays in
 * RunMenu until a command, a dismissal or a change of foreground window ends it. Item events, the
 * hover timer and keys open and close sub-menus through PopupSubMenu and HideMenu, which also
 * maintain the stack of open menus.
 */
#include "shipped/soui/SMenuEx.h"

#include <algorithm>

namespace SOUI {

namespace {
// Run data of the tracking in progress, null when none runs. Nested TrackPopupMenu calls share it
// by reference count, and the call that drops the count to zero clears the pointer.
SMenuExRunData* g_runData = nullptr;

// A copy of an element without its child elements of the given tags.
void CopyWithout(pugi::xml_node node, pugi::xml_document& doc, std::initializer_list<const char*> tags) {
    pugi::xml_node copy = doc.append_copy(node);
    for (pugi::xml_node c = copy.first_child(); c;) {
        // Taken before the removal, because a removed node can no longer lead on to its sibling.
        pugi::xml_node next = c.next_sibling();
        for (const char* t : tags)
            if (c.type() == pugi::node_element && _stricmp(c.name(), t) == 0) {
                copy.remove_child(c);
                break;
            }
        c = next;
    }
}

// Lays items out from the top, each as high as it asks, across the whole width.
class MenuRootLayout : public ILayout {
public:
    const wchar_t* Name() const override { return L"menuroot"; }
    void LayoutChildren(SWindow* parent) override {
        CRect rc = parent->GetClientRect();
        int y = rc.top;
        for (int i = 0; i < parent->GetChildrenCount(); ++i) {
            SWindow* c = parent->GetChild(i);
            if (c->IsFloat())
                continue;
            // A separator's height holds its margins; it paints inside them.
            int h = c->IsVisible() ? c->GetDesiredSize(rc.Width(), -1).cy : 0;
            // A hidden item is still laid out, with zero height, so it takes up no room. From top
            // 0, items of 30, hidden and 7 pixels get 0 to 30, 30 to 30 and 30 to 37.
            c->OnRelayout(CRect(rc.left, y, rc.right, y + h));
            y += h;
        }
    }
    // Reports no size, since SMenuExRoot::GetDesiredSize does the measuring itself.
    CSize MeasureChildren(SWindow*, int, int) override { return CSize(); }
};

// Menus are placed against the whole monitor of the menu window.
CRect MonitorRect(HWND h) {
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    HMONITOR mon = ::MonitorFromWindow(h, MONITOR_DEFAULTTOPRIMARY);
    if (!mon || !::GetMonitorInfoW(mon, &mi))
        return CRect(0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
    return CRect(mi.rcMonitor);
}
}  // namespace

// ---- root ----

SMenuExRoot::SMenuExRoot(SMenuEx* owner) : owner_(owner) {
    layout_ = std::make_unique<MenuRootLayout>();
    FetchSkins();
}

// Looks the five skins up by name at the current scale; an empty name gives a null skin, for which
// the painting code has its own fallbacks. It has to run again after each change of a name or of
// the scale, because the pointers were fetched for one scale.
void SMenuExRoot::FetchSkins() {
    SAutoRefPtr<ISkinObj>* skins[5] = {&itemSkin_, &checkSkin_, &sepSkin_, &arrowSkin_, &iconSkin_};
    for (int i = 0; i < 5; ++i)
        *skins[i] = skinNames_[i].empty() ? nullptr : GETSKIN(skinNames_[i], scale_);
}

void SMenuExRoot::OnScaleChanged(int) {
    FetchSkins();
}

// Gives a sub-menu made in code the look of its parent menu. The five item skins are copied as
// names, and FetchSkins at the end resolves them at this root's own scale.
void SMenuExRoot::CopyFrom(const SMenuExRoot& o) {
    for (int i = 0; i < 5; ++i)
        skinNames_[i] = o.skinNames_[i];
    itemAlign_ = o.itemAlign_;
    itemHeight_ = o.itemHeight_;
    iconBarWidth_ = o.iconBarWidth_;
    textOffset_ = o.textOffset_;
    minWidth_ = o.minWidth_;
    maxWidth_ = o.maxWidth_;
    subMenuOffset_ = o.subMenuOffset_;
    iconX_ = o.iconX_;
    iconY_ = o.iconY_;
    colorBkgnd_ = o.colorBkgnd_;
    bkgndSkin_ = o.bkgndSkin_;
    skinName_ = o.skinName_;
    padding_[0] = o.padding_[0], padding_[1] = o.padding_[1], padding_[2] = o.padding_[2];
    padding_[3] = o.padding_[3];
    // A source without a font leaves a font already set here alone.
    if (o.hasFont_) {
        hasFont_ = true;
        font_ = o.font_;
    }
    for (int i = 0; i < 4; ++i)
        colorText_[i] = o.colorText_[i];
    FetchSkins();
}

HRESULT SMenuExRoot::OnSetAttribute(const SStringW& n, const SStringW& v, BOOL loading) {
    static const wchar_t* skinAttrs[5] = {L"itemskin", L"checkskin", L"sepskin", L"arrowskin", L"iconskin"};
    for (int i = 0; i < 5; ++i) {
        if (n != skinAttrs[i])
            continue;
        // An unknown skin name is refused before anything is stored, so the former skin stays in
        // use; an empty value removes the skin.
        if (!v.empty() && !GETSKIN(v, scale_))
            return E_INVALIDARG;
        skinNames_[i] = v;
        FetchSkins();
        return S_OK;
    }
    // Parses into a temporary, so a malformed size leaves the old value in place.
    auto size = [&](SLayoutSize& out) {
        SLayoutSize s;
        return SLayoutSize::Parse(v, s) ? (out = s, S_OK) : E_INVALIDARG;
    };
    if (n == L"itemalign")
        return itemAlign_ = v, S_FALSE;
    if (n == L"itemheight")
        return size(itemHeight_);
    if (n == L"iconbarwidth")
        return size(iconBarWidth_);
    if (n == L"textoffset")
        return size(textOffset_);
    if (n == L"minwidth")
        return size(minWidth_);
    if (n == L"maxwidth")
        return size(maxWidth_);
    if (n == L"submenuoffset")
        return size(subMenuOffset_);
    if (n == L"iconpos") {
        auto parts = SplitList(v);
        // The y value starts as the -1000 pixel marker, which the item painting reads as "centre
        // in the row". Giving only one value therefore sets x and centres the mark vertically.
        SLayoutSize x, y(-1000, unit_px);
        if (parts.empty() || parts.size() > 2 || !SLayoutSize::Parse(parts[0], x) ||
            (parts.size() == 2 && !SLayoutSize::Parse(parts[1], y)))
            return E_INVALIDARG;
        iconX_ = x;
        iconY_ = y;
        return S_OK;
    }
    if (n == L"contexthelpid") {
        int id = 0;
        return ParseInt(v, id) ? (contextHelpId_ = static_cast<DWORD>(id), S_FALSE) : E_INVALIDARG;
    }
    return SWindow::OnSetAttribute(n, v, loading);
}

CPoint SMenuExRoot::GetIconPos() const {
    // The marker is passed on unscaled, because SMenuExItem::OnPaint compares with exactly -1000.
    bool centre = iconY_.unit == unit_px && iconY_.value == -1000;
    return CPoint(iconX_.ToPixel(scale_), centre ? -1000 : iconY_.ToPixel(scale_));
}

// Applies the attributes from a copy stripped of its content, so the base class makes no child
// windows of it, and then turns the menuItem and sep elements of the original node into items. Tag
// names match in either case; other elements are logged and skipped.
BOOL SMenuExRoot::InitFromXml(pugi::xml_node node) {
    pugi::xml_document attrs;
    CopyWithout(node, attrs, {"menuItem", "sep"});
    // Only the root's own attributes: its content is menu items.
    for (pugi::xml_node c = attrs.first_child().first_child(); c;) {
        pugi::xml_node next = c.next_sibling();
        attrs.first_child().remove_child(c);
        c = next;
    }
    SWindow::InitFromXml(attrs.first_child());
    text_.clear();
    for (auto c : node.children()) {
        if (c.type() != pugi::node_element)
            continue;
        SMenuExItem* item = nullptr;
        if (_stricmp(c.name(), "menuItem") == 0)
            item = new SMenuExItem(owner_, itemSkin_);
        else if (_stricmp(c.name(), "sep") == 0)
            item = new SMenuExSep(owner_, sepSkin_);
        else
            SLog(3, L"menu: <%s> is not menu content", Utf8ToW(c.name()).c_str());
        if (!item)
            continue;
        InsertChild(item);
        // The item loads its nested menu elements here, so a whole tree of sub-menus is built
        // recursively.
        item->InitFromXml(c);
    }
    return TRUE;
}

// Adds up the heights and takes the widest item, then applies padding, maximum and minimum in that
// order. The minimum therefore wins a conflict: a maximum of 200 and a minimum of 250 give 250.
CSize SMenuExRoot::GetDesiredSize(int, int) {
    CSize sz;
    for (SWindow* c : children_) {
        if (c->IsFloat())
            continue;
        CSize s = c->GetDesiredSize(-1, -1);
        // Separators ask for a width of 10000; leaving out widths of 2000 and more keeps them from
        // stretching the menu.
        if (s.cx < 2000)
            sz.cx = std::max<int>(sz.cx, s.cx);
        sz.cy += s.cy;
    }
    CRect pad = GetPadding();
    sz.cx += pad.left + pad.right;
    sz.cy += pad.top + pad.bottom;
    int maxW = maxWidth_.ToPixel(scale_);
    // A maximum of -1 pixel means no limit.
    if (!(maxWidth_.unit == unit_px && maxWidth_.value == -1) && sz.cx > maxW)
        sz.cx = maxW;
    sz.cx = std::max<int>(sz.cx, GetMinWidth());
    return sz;
}

void SMenuExRoot::OnDrawBackground(SRenderTarget* rt, const CRect& rc) {
    // The white panel with its grey frame is only the default for a menu with neither a background
    // skin nor a background colour.
    if (bkgndSkin_ || colorBkgnd_ != CR_INVALID) {
        SWindow::OnDrawBackground(rt, rc);
        return;
    }
    rt->FillSolidRect(rc, RGBA(0xFF, 0xFF, 0xFF, 0xFF));
    rt->DrawRectangle(CRect(rc.left, rc.top, rc.right - 1, rc.bottom - 1), RGBA(0xC8, 0xCC, 0xD2, 0xFF));
}

// ---- item ----

SMenuExItem::SMenuExItem(SMenuEx* owner, ISkinObj* bkgnd) : owner_(owner) {
    bkgndSkin_ = bkgnd;
    if (bkgnd)
        skinName_ = bkgnd->GetName();
    textAlign_ = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
}

SMenuExItem::~SMenuExItem() {
    // The sub-menu refers back to this item as its parent, so it goes while the item is still
    // whole.
    subMenu_.reset();
    if (ownsIcon_ && itemIcon_)
        ::DestroyIcon(itemIcon_);
}

// Takes the root from the owner menu; an item without an owner looks to its direct parent. The
// result can be null, which the callers in this class test for.
SMenuExRoot* SMenuExItem::Root() const {
    return owner_ ? owner_->GetMenuRoot() : dynamic_cast<SMenuExRoot*>(parent_);
}

HRESULT SMenuExItem::OnSetAttribute(const SStringW& n, const SStringW& v, BOOL loading) {
    int num = 0;
    if (n == L"icon")
        return ParseInt(v, num) ? (icon_ = num, S_OK) : E_INVALIDARG;
    if (n == L"check")
        return ParseInt(v, num) ? (check_ = num != 0, S_OK) : E_INVALIDARG;
    if (n == L"radio")
        return ParseInt(v, num) ? (radio_ = num != 0, S_OK) : E_INVALIDARG;
    if (n == L"autoicon") {
        if (!ParseInt(v, num))
            return E_INVALIDARG;
        autoIcon_ = num != 0;
        // Turning the automatic icon off destroys the private copy at once. A handle that was only
        // borrowed is kept, but OnPaint does not draw it while the flag is off.
        if (!autoIcon_ && ownsIcon_ && itemIcon_) {
            ::DestroyIcon(itemIcon_);
            itemIcon_ = nullptr;
            ownsIcon_ = false;
        }
        return S_OK;
    }
    if (n == L"hotkey") {
        // Only the first character counts; OnMenuKeyDown compares it without regard to case.
        hotKey_ = v.empty() ? 0 : v[0];
        return S_FALSE;
    }
    return SWindow::OnSetAttribute(n, v, loading);
}

// With automatic icons on, the item keeps a copy of its own and destroys it later. Otherwise it
// stores just the handle, which still belongs to the caller and must outlive its use here.
void SMenuExItem::SetItemIcon(HICON icon, CSize size) {
    if (ownsIcon_ && itemIcon_)
        ::DestroyIcon(itemIcon_);
    ownsIcon_ = autoIcon_ && icon;
    itemIcon_ = ownsIcon_ ? ::CopyIcon(icon) : icon;
    itemIconSize_ = size;
    Invalidate();
}

BOOL SMenuExItem::InitFromXml(pugi::xml_node node) {
    // Menu elements under an item make its sub-menu, not child windows.
    pugi::xml_document own;
    CopyWithout(node, own, {"menuItem", "sep"});
    SWindow::InitFromXml(own.first_child());
    // LoadMenu accepts a menuItem element as the top of a menu, so this same node is read a second
    // time and its attributes also reach the root of the sub-menu. An item without a menuItem
    // child gets no sub-menu.
    if (node.child("menuItem")) {
        subMenu_ = std::make_unique<SMenuEx>(this);
        subMenu_->LoadMenu(node, owner_ ? owner_->GetParentHwnd() : nullptr);
    }
    return TRUE;
}

// Returns the existing sub-menu, or makes an empty one with the look of this item's menu. If its
// window cannot be created, the half-made menu is dropped and the item stays without one.
SMenuEx* SMenuExItem::CreateSubMenu() {
    if (!subMenu_) {
        subMenu_ = std::make_unique<SMenuEx>(this);
        SMenuExRoot* root = Root();
        if (!subMenu_->CreateMenuWindow(owner_ ? owner_->GetParentHwnd() : nullptr, SStringW())) {
            subMenu_.reset();
            return nullptr;
        }
        if (root)
            subMenu_->GetMenuRoot()->CopyFrom(*root);
    }
    return subMenu_.get();
}

// Zero without a sub-menu, so plain items reserve no room at their right end.
CSize SMenuExItem::ArrowSize() const {
    SMenuExRoot* root = Root();
    if (!subMenu_ || !root)
        return CSize();
    if (root->GetArrowSkin())
        return root->GetArrowSkin()->GetSkinSize();
    return CSize(ScaleInt(12, scale_), ScaleInt(12, scale_));
}

// Adds the icon bar, the text offset and the arrow to the width of the text: 60 + 28 + 4 + 12 asks
// for 104. A width set on the item replaces the whole sum. For the height, the item's own setting
// comes first, then the root's item height; the measured text height counts only without a root.
CSize SMenuExItem::GetDesiredSize(int, int) {
    if (!IsVisible())
        return CSize();
    SMenuExRoot* root = Root();
    CSize sz = SWindow::GetDesiredSize(-1, -1);
    if (root)
        sz.cx += root->GetTextOffset() + root->GetIconBarWidth();
    sz.cx += ArrowSize().cx;
    if (layoutParam_.widthSet && !layoutParam_.width.IsSpecial())
        sz.cx = layoutParam_.width.ToPixel(scale_);
    if (layoutParam_.heightSet && !layoutParam_.height.IsSpecial())
        sz.cy = layoutParam_.height.ToPixel(scale_);
    else if (root)
        sz.cy = root->GetItemHeight();
    return sz;
}

// Takes off the same icon bar, text offset and arrow that GetDesiredSize adds, so the text gets
// the width it was measured for. The two must change together.
void SMenuExItem::GetTextRect(LPRECT prc) const {
    CRect rc = GetClientRect();
    if (SMenuExRoot* root = Root())
        rc.left += root->GetIconBarWidth() + root->GetTextOffset();
    rc.right -= ArrowSize().cx;
    *prc = rc;
}

void SMenuExItem::OnPaint(SRenderTarget* rt) {
    SMenuExRoot* root = Root();
    // Item skin states: normal 0; hovered, pushed or checked 1; disabled 2.
    int st = IsDisabled(TRUE) ? 2 : (state_ & (WndState_Hover | WndState_PushDown | WndState_Check)) ? 1 : 0;
    if (bkgndSkin_) {
        // A skin with too few images falls back to the normal one: with two images, a disabled
        // item (state 2) is drawn with image 0.
        bkgndSkin_->DrawByIndex(rt, rcWnd_, st < bkgndSkin_->GetStates() ? st : 0, alpha_);
    } else if (st == 1) {
        rt->FillSolidRect(rcWnd_, RGBA(0xE5, 0xF0, 0xFD, 0xFF));
    }
    SStringW text = GetWindowText();
    if (!text.empty()) {
        BeforePaint(rt);
        // The grey applies only while no text colour is set in entry 3, the one checked for
        // disabled items.
        if (IsDisabled(TRUE) && colorText_[3] == CR_INVALID)
            rt->SetTextColor(RGBA(0xA0, 0xA0, 0xA0, 0xFF));
        CRect trc;
        GetTextRect(&trc);
        OnDrawText(rt, text, trc, textAlign_);
    }
    if (!root)
        return;
    CRect rc = GetClientRect();
    CPoint ip = root->GetIconPos();
    // Places a mark of the given size at the root's icon position. With the -1000 marker it is
    // centred vertically, so a 16-pixel mark in a 30-pixel row starts 7 pixels down.
    auto markRect = [&](CSize sz) {
        int top = ip.y == -1000 ? rc.top + (rc.Height() - sz.cy) / 2 : rc.top + ip.y;
        return CRect(CPoint(rc.left + ip.x, top), sz);
    };
    // A row shows one kind of mark at most. A check or radio state comes first, then the item's
    // own icon, then an image of the shared icon skin, so checking an item hides its icon.
    if (check_ || radio_) {
        if (ISkinObj* ck = root->GetCheckSkin()) {
            // Image 0 is the plain check, 1 the selected radio item and 2 the unselected one; a
            // skin lacking the wanted image uses image 0.
            int cst = radio_ ? (check_ ? 1 : 2) : 0;
            if (check_ || radio_)
                ck->DrawByIndex(rt, markRect(ck->GetSkinSize()), cst < ck->GetStates() ? cst : 0, alpha_);
        } else if (check_) {
            // Without a check skin only checked items get here, so an unselected radio item shows
            // no mark at all.
            CSize sz(root->GetIconBarWidth(), rc.Height());
            CRect m = markRect(CSize(ScaleInt(8, scale_), ScaleInt(8, scale_)));
            // An x of 0 centres the mark in the icon bar: a bar of 28 and a mark of 8 move it
            // right by 10. Another x is kept as set.
            if (ip.x == 0)
                m.OffsetRect((sz.cx - m.Width()) / 2, 0);
            if (radio_) {
                rt->FillRoundRect(m, CPoint(m.Width() / 2, m.Height() / 2), GetTextColor());
            } else {
                // A tick: down to the lower third, then up to the top right.
                int pen = std::max(1, ScaleInt(2, scale_));
                CPoint low(m.left + m.Width() / 3, m.bottom);
                rt->DrawLine(CPoint(m.left, m.top + m.Height() / 2), low, GetTextColor(), pen);
                rt->DrawLine(low, CPoint(m.right + m.Width() / 4, m.top - m.Height() / 4), GetTextColor(),
                             pen);
            }
        }
    } else if (autoIcon_ && itemIcon_) {
        CRect r = markRect(itemIconSize_);
        rt->DrawIconEx(r.left, r.top, itemIcon_, itemIconSize_.cx, itemIconSize_.cy);
    } else if (icon_ >= 0 && root->GetIconSkin()) {
        ISkinObj* is = root->GetIconSkin();
        is->DrawByIndex(rt, markRect(is->GetSkinSize()), icon_, alpha_);
    }
    if (subMenu_) {
        CSize a = ArrowSize();
        CRect ar(CPoint(rc.right - a.cx, rc.top + (rc.Height() - a.cy) / 2), a);
        if (ISkinObj* as = root->GetArrowSkin()) {
            int ast = (state_ & WndState_Hover) ? 1 : 0;
            as->DrawByIndex(rt, ar, ast < as->GetStates() ? ast : 0, alpha_);
        } else {
            // A small right-pointing triangle.
            COLORREF c = GetTextColor();
            // Draws the triangle as vertical lines that lose one pixel at each end per step. For a
            // 12 by 12 arrow h is 3, and the four lines are 7, 5, 3 and 1 pixels long.
            int cx = ar.left + a.cx / 3, cy = ar.top + a.cy / 2, h = a.cy / 4;
            for (int i = 0; i <= h; ++i)
                rt->DrawLine(CPoint(cx + i, cy - h + i), CPoint(cx + i, cy + h - i + 1), c);
        }
    }
}

// ---- separator ----

SMenuExSep::SMenuExSep(SMenuEx* owner, ISkinObj* sepSkin) : SMenuExItem(owner, sepSkin) {
    state_ |= WndState_Disable;  // keyboard navigation skips it
}

// An explicit height wins over the skin's height, and that over the default. The margins are added
// because OnPaint takes them off again: a height of 7 with margins of 2 above and below asks for
// 11. The huge width is one that SMenuExRoot::GetDesiredSize ignores.
CSize SMenuExSep::GetDesiredSize(int, int) {
    if (!IsVisible())
        return CSize();
    int h = 0;
    if (layoutParam_.heightSet && !layoutParam_.height.IsSpecial())
        h = layoutParam_.height.ToPixel(scale_);
    else if (bkgndSkin_)
        h = bkgndSkin_->GetSkinSize().cy;
    else
        h = ScaleInt(7, scale_);
    CRect m = GetMargin();
    return CSize(10000, std::max(h, 1) + m.top + m.bottom);
}

void SMenuExSep::OnPaint(SRenderTarget* rt) {
    CRect rc = GetClientRect();
    rc.DeflateRect(GetMargin());
    if (bkgndSkin_) {
        bkgndSkin_->DrawByIndex(rt, rc, 0, alpha_);
        return;
    }
    int y = rc.top + rc.Height() / 2;
    rt->FillSolidRect(CRect(rc.left + ScaleInt(4, scale_), y, rc.right - ScaleInt(4, scale_), y + 1),
                      RGBA(0xDD, 0xE0, 0xE4, 0xFF));
}

// ---- run data ----

BOOL SMenuExRunData::IsMenuWindow(HWND h) const {
    return FindMenu(h) != nullptr;
}

// Searches the open menus, which ShowMenu pushes and HideMenu pops. RunMenu relies on null meaning
// that the window is not one of them.
SMenuEx* SMenuExRunData::FindMenu(HWND h) const {
    for (SMenuEx* m : stack_)
        if (m->m_hWnd == h)
            return m;
    return nullptr;
}

void SMenuExRunData::RemoveMenu(SMenuEx* m) {
    std::erase(stack_, m);
}

void SMenuExRunData::PopMenu() {
    if (!stack_.empty())
        stack_.pop_back();
}

// ---- menu ----

SMenuEx::SMenuEx(SMenuExItem* parentItem) : SHostWnd(nullptr), parentItem_(parentItem) {}

SMenuEx::~SMenuEx() {
    // A menu destroyed during tracking has to leave the stack, or the message loop would go on
    // using a dead pointer.
    if (g_runData)
        g_runData->RemoveMenu(this);
}

SMenuExRunData* SMenuEx::GetRunData() {
    return g_runData;
}

// Accepts "type:name", or a bare name that gets the default menu resource type. A malformed id or
// a resource that cannot be loaded returns FALSE before a window is made.
BOOL SMenuEx::LoadMenu(const wchar_t* resName, HWND parent) {
    if (!resName || !App())
        return FALSE;
    SStringW id = resName;
    SStringW type = DefaultMenuResType(), name = id;
    int colon = id.Find(L':');
    if (colon >= 0 && !SplitResId(id, type, name))
        return FALSE;
    pugi::xml_document doc;
    if (!App()->LoadXmlDocument(doc, type, name))
        return FALSE;
    return LoadMenu(doc.first_child(), parent);
}

// Creates the host window, hidden and without size, and puts an empty root into it; ShowMenu
// measures and places it later. A menu that already has a window is refused.
BOOL SMenuEx::CreateMenuWindow(HWND parent, const SStringW& trCtx) {
    if (m_hWnd)
        return FALSE;
    // WS_EX_NOACTIVATE leaves activation with the owner's window. RunMenu depends on this, as it
    // stops once the watched window is no longer in the foreground.
    if (!Create(parent, WS_POPUP, WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, 0, 0))
        return FALSE;
    pugi::xml_document host;
    host.load_string("<SOUI translucent=\"1\"/>");
    if (!trCtx.empty())
        host.first_child().append_attribute("trCtx") = WToUtf8(trCtx.c_str()).c_str();
    SHostWnd::InitFromXml(host.first_child());
    // A sub-menu takes over the translator context of the menu it hangs from, which is why
    // LoadMenu passes an empty one for it.
    if (parentItem_ && parentItem_->GetOwnerMenu())
        trCtx_ = parentItem_->GetOwnerMenu()->GetTranslatorContext();
    parentWnd_ = parent;
    root_menu_ = NewMenuRoot();
    GetRoot()->InsertChild(root_menu_);
    // Ties the root to all four edges, so it fills the window at whatever size ShowMenu chooses.
    root_menu_->SetAttribute(SStringW(L"pos"), SStringW(L"0,0,-0,-0"), TRUE);
    return TRUE;
}

BOOL SMenuEx::LoadMenu(pugi::xml_node node, HWND parent) {
    if (m_hWnd || !node)
        return FALSE;
    if (!IsMenuNodeTag(node.name()))
        return FALSE;
    SStringW trCtx = parentItem_ ? SStringW() : Utf8ToW(node.attribute("trCtx").value());
    if (!CreateMenuWindow(parent, trCtx))
        return FALSE;
    root_menu_->InitFromXml(node);
    // Set once more, since the attributes just read from the node may have included a position.
    root_menu_->SetAttribute(SStringW(L"pos"), SStringW(L"0,0,-0,-0"), TRUE);
    return TRUE;
}

bool SMenuEx::IsMenuNodeTag(const char* tag) const {
    return _stricmp(tag, "menuRoot") == 0 || _stricmp(tag, "menuItem") == 0;
}

CPoint SMenuEx::SubMenuOffset() const {
    return CPoint(root_menu_ ? root_menu_->GetSubMenuOffset() : 0, 0);
}

// Announces the menu to the owner before it opens, with the SMenuEx pointer in wParam instead of a
// menu handle. The flag lets only the first call through: PopupSubMenu sends the item's index, and
// the call with 0 in ShowMenu then does nothing.
void SMenuEx::SendInitPopup(LPARAM lParam) {
    if (initPopupSent_)
        return;
    initPopupSent_ = true;
    if (g_runData && g_runData->GetOwner())
        ::SendMessageW(g_runData->GetOwner(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(this), lParam);
}

// Shows the menu and returns only after its loop has ended. The caller gets the id with
// TPM_RETURNCMD; otherwise the owner receives WM_COMMAND and the result is 1. A menu without a
// window returns -1 at once.
int SMenuEx::TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale) {
    if (!m_hWnd)
        return -1;
    // A menu opened while another runs shares its data.
    SMenuExRunData* run = g_runData;
    if (run)
        run->AddRef();
    else
        run = g_runData = new SMenuExRunData(owner, scale);
    // Brings forward the top-level window of the owner, or of the active window if the owner is
    // missing or disabled. RunMenu then watches this window and gives up when it loses the
    // foreground.
    HWND active = (owner && ::IsWindowEnabled(owner)) ? owner : ::GetActiveWindow();
    HWND top = active ? ::GetAncestor(active, GA_ROOT) : nullptr;
    if (top)
        ::SetForegroundWindow(top);
    ShowMenu(flags, x, y);
    ::SendMessageW(m_hWnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(m_hWnd),
                   MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    // The toolkit's menu holds the mouse while it runs, so presses anywhere reach the loop.
    bool captured = !parentItem_ && CapturesMouse();
    if (captured)
        ::SetCapture(m_hWnd);
    RunMenu(top);
    // Released only if still held, since another window may have taken the capture meanwhile.
    if (captured && ::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    HideMenu(false);
    // Posts a mouse move at the present cursor position, so the active window can refresh its
    // hover state without waiting for a real movement.
    if (active) {
        POINT pt;
        ::GetCursorPos(&pt);
        ::ScreenToClient(active, &pt);
        ::PostMessageW(active, WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
    }
    // Read before Release, which may free the run data.
    int cmd = run->GetCmdID();
    if (run->Release() == 0 && g_runData == run)
        g_runData = nullptr;
    if (flags & TPM_RETURNCMD)
        return cmd;
    ::SendMessageW(owner, WM_COMMAND, MAKEWPARAM(LOWORD(cmd), 0), 0);
    return 1;
}

void SMenuEx::ExitPopupMenu(int cmdId) {
    if (!g_runData)
        return;
    // The loop in RunMenu notices the exit at its next check. The empty message posted next ends
    // its wait at once, which could otherwise last up to 100 milliseconds.
    g_runData->Exit(cmdId);
    ::PostMessageW(g_runData->GetOwner(), WM_NULL, 0, 0);
}

void SMenuEx::ShowMenu(UINT flags, int x, int y) {
    // The owner is told first because it may change items in response. The scale follows, and the
    // size is measured last, so it reflects both.
    SendInitPopup(0);
    int scale = g_runData ? g_runData->GetScale() : 100;
    if (scale != GetScale())
        SetScale(scale);
    root_menu_->SSendMessage(UM_SETSCALE, scale);
    CSize sz = root_menu_->GetDesiredSize(10000, 10000);
    sz.cx = std::min<int>(sz.cx, 10000);
    sz.cy = std::min<int>(sz.cy, 10000);
    // The alignment flags move the menu relative to the given point: right-aligned at x 500, a
    // menu 200 wide starts at 300.
    if (flags & TPM_CENTERALIGN)
        x -= sz.cx / 2;
    else if (flags & TPM_RIGHTALIGN)
        x -= sz.cx;
    if (flags & TPM_VCENTERALIGN)
        y -= sz.cy / 2;
    else if (flags & TPM_BOTTOMALIGN)
        y -= sz.cy;
    CRect mon = MonitorRect(m_hWnd);
    CPoint off = parentItem_ ? SubMenuOffset() : CPoint();
    int offset = off.x;
    CRect rc(CPoint(x, y), sz);
    CRect in;
    in.IntersectRect(rc, mon);
    if (in == rc) {
        rc.MoveToXY(x + offset, y + off.y);
    } else if (parentItem_) {
        int px = x + offset;
        // Too far right, the sub-menu moves to the left side of its parent. With a parent from
        // 1700 to 1900, a width of 150, an offset of 5 and a monitor ending at 1920, 1905 + 150 is
        // too much, so px becomes 1900 - 150 - 200 - 5 = 1545 and the sub-menu ends 5 pixels
        // before the parent.
        if (px + sz.cx > mon.right) {
            CRect parentRc;
            ::GetWindowRect(parentItem_->GetOwnerMenu()->m_hWnd, &parentRc);
            px = x - sz.cx - parentRc.Width() - offset;
        }
        rc.MoveToXY(px, y);
        // Whatever still crosses an edge of the monitor is pushed back from that edge.
        if (rc.left < mon.left)
            rc.OffsetRect(mon.left - rc.left, 0);
        else if (rc.right > mon.right)
            rc.OffsetRect(mon.right - rc.right, 0);
        if (rc.top < mon.top)
            rc.OffsetRect(0, mon.top - rc.top);
        else if (rc.bottom > mon.bottom)
            rc.OffsetRect(0, mon.bottom - rc.bottom);
    } else {
        // A top-level menu flips over its anchor instead of sliding: 200 wide at x 1800 on a
        // monitor ending at 1920, it covers 1600 to 1800.
        int px = x + sz.cx > mon.right ? x - sz.cx : x;
        int py = y;
        // For a bottom-aligned menu y was already reduced by the height, so adding the height
        // gives the anchor back and the menu opens below it.
        if (py < mon.top)
            py = y + sz.cy;
        if (py + sz.cy > mon.bottom)
            py = y - sz.cy;
        rc.MoveToXY(px, py);
    }
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, rc.left, rc.top, rc.Width(), rc.Height(),
                   SWP_SHOWWINDOW | SWP_NOACTIVATE);
    UpdateLayout();
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    // A menu shown again while open must not be pushed twice, because HideMenu pops a single
    // entry.
    if (g_runData && !g_runData->FindMenu(m_hWnd))
        g_runData->PushMenu(this);
}

// Finds the open sub-menu through current_, so an item must be current before its sub-menu is
// shown; PopupSubMenu sees to that.
void SMenuEx::HideSubMenu() {
    if (current_ && current_->GetSubMenu())
        current_->GetSubMenu()->HideMenu(true);
}

// Moves the highlight, so that one item at most carries it. WndState_Check serves as the highlight
// here and is separate from check_, which draws the check mark.
void SMenuEx::SetCurrent(SMenuExItem* item) {
    if (current_ == item)
        return;
    if (current_)
        current_->ModifyState(0, WndState_Check, TRUE);
    current_ = item;
    if (current_)
        current_->ModifyState(WndState_Check, 0, TRUE);
}

// Closes the chain from the deepest sub-menu up, so each menu is on top of the stack when it pops
// itself. With keepParentItem the item in the parent menu stays highlighted, ready for further
// keys. A menu that is not visible is left as it is.
void SMenuEx::HideMenu(bool keepParentItem) {
    if (!m_hWnd || !::IsWindowVisible(m_hWnd))
        return;
    // Must come before the highlight is cleared, as HideSubMenu needs current_.
    HideSubMenu();
    ::ShowWindow(m_hWnd, SW_HIDE);
    KillTimer(kMenuSubTimer);
    pending_ = nullptr;
    SetCurrent(nullptr);
    if (g_runData && g_runData->GetTopMenu() == this)
        g_runData->PopMenu();
    if (parentItem_ && !keepParentItem)
        if (SMenuEx* parent = parentItem_->GetOwnerMenu())
            parent->SetCurrent(nullptr);
}

// Steps through the items with wrap-around, passing over hidden and disabled ones. Without a
// starting item the search begins just outside the list: of 4 children, forward tries (-1 + 1 + 4)
// % 4 = 0 first and backward (4 - 1 + 4) % 4 = 3.
SMenuExItem* SMenuEx::NextEnabled(SMenuExItem* from, bool forward) const {
    int n = root_menu_->GetChildrenCount();
    if (n == 0)
        return nullptr;
    int i = -1;
    for (int k = 0; k < n; ++k)
        if (root_menu_->GetChild(k) == from)
            i = k;
    if (i < 0)
        i = forward ? -1 : n;
    // After n steps the starting item itself has been tried, so it is returned if it is the only
    // usable one, and null if there is none.
    for (int step = 0; step < n; ++step) {
        i = (i + (forward ? 1 : -1) + n) % n;
        auto* item = dynamic_cast<SMenuExItem*>(root_menu_->GetChild(i));
        if (item && item->IsVisible() && !item->IsDisabled())
            return item;
    }
    return nullptr;
}

// Opens the item's sub-menu beside it and cancels a pending timed opening. An item without a
// sub-menu window changes nothing further.
void SMenuEx::PopupSubMenu(SMenuExItem* item, bool checkFirst) {
    KillTimer(kMenuSubTimer);
    pending_ = nullptr;
    SMenuEx* sub = item ? item->GetSubMenu() : nullptr;
    if (!sub || !sub->m_hWnd)
        return;
    int index = 0;
    // Counts the siblings in front of the item, separators included, so the fourth child sends
    // index 3.
    for (SWindow* w = item->GetWindow(GSW_PREVSIBLING); w; w = w->GetWindow(GSW_PREVSIBLING))
        ++index;
    sub->SendInitPopup(index);
    // Set before the sub-menu appears, so that HideSubMenu can find it. The call after it makes
    // this window the owner of the sub-menu's window, which keeps the sub-menu above it.
    SetCurrent(item);
    ::SetWindowLongPtrW(sub->m_hWnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(m_hWnd));
    CRect rcMenu, rcItem = item->GetWindowRect();
    ::GetWindowRect(m_hWnd, &rcMenu);
    // The anchor is the right edge of this menu at the height of the item. Item rectangles are
    // relative to the window, hence the added window top.
    sub->ShowMenu(0, rcMenu.right, rcMenu.top + rcItem.top);
    // Opened by key, the sub-menu starts with its first usable item highlighted; opened by mouse,
    // it starts with none.
    if (checkFirst)
        sub->SetCurrent(sub->NextEnabled(nullptr, true));
}

BOOL SMenuEx::_HandleEvent(EventArgs* e) {
    auto* item = dynamic_cast<SMenuExItem*>(e->sender);
    if (!item || item->GetOwnerMenu() != this)
        return FALSE;
    switch (e->GetID()) {
        case EVT_MOUSE_HOVER:
            // Another item's open sub-menu closes at once, while a new one waits for the timer, so
            // merely passing over an item opens nothing.
            if (current_ && current_ != item)
                HideSubMenu();
            if (item->GetSubMenu()) {
                pending_ = item;
                SetTimer(kMenuSubTimer, kMenuSubDelayMs);
            }
            return TRUE;
        case EVT_MOUSE_LEAVE:
            if (item->GetSubMenu()) {
                KillTimer(kMenuSubTimer);
                pending_ = nullptr;
            }
            return TRUE;
        case EVT_CMD:
            // Clicking an item with a sub-menu opens it without the delay. Other items end the
            // tracking with their id, except that an id of 0 does nothing.
            if (item->GetSubMenu())
                PopupSubMenu(item, false);
            else if (item->GetID() != 0)
                ExitPopupMenu(item->GetID());
            return TRUE;
        default:
            return FALSE;
    }
}

LRESULT SMenuEx::OnMenuTimer(UINT, WPARAM wParam, LPARAM) {
    if (wParam != kMenuSubTimer) {
        // Timers of other ids are passed on as unhandled.
        SetMsgHandled(FALSE);
        return 0;
    }
    KillTimer(kMenuSubTimer);
    if (pending_)
        PopupSubMenu(pending_, false);
    return 0;
}

LRESULT SMenuEx::OnMenuKeyDown(UINT, WPARAM key, LPARAM) {
    switch (key) {
        case VK_RETURN:
            if (current_)
                current_->OnClick();
            return 0;
        case VK_ESCAPE:
        case VK_LEFT:
            // A sub-menu closes alone and leaves its item highlighted, after which the keys go to
            // the menu below it on the stack. The top-level menu ends the tracking with id 0.
            if (parentItem_)
                HideMenu(true);
            else
                ExitPopupMenu(0);
            return 0;
        case VK_UP:
        case VK_DOWN: {
            SMenuExItem* next = NextEnabled(current_, key == VK_DOWN);
            if (next)
                SetCurrent(next);
            return 0;
        }
        case VK_RIGHT:
            if (current_ && current_->GetSubMenu())
                PopupSubMenu(current_, true);
            return 0;
        default:
            break;
    }
    // The key codes of digits and letters equal their upper-case characters, so a hot key of o,
    // raised to O, matches the O key. The first item with a match is clicked.
    bool printable = (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z');
    if (printable) {
        for (int i = 0; i < root_menu_->GetChildrenCount(); ++i) {
            auto* item = dynamic_cast<SMenuExItem*>(root_menu_->GetChild(i));
            if (item && item->GetHotKey() && towupper(item->GetHotKey()) == static_cast<wint_t>(key)) {
                item->OnClick();
                return 0;
            }
        }
    }
    SetMsgHandled(FALSE);
    return 0;
}

// Looks at each message before taking it from the queue, because a press meant for another window
// has to stay there. The loop ends through the run data's exit state, a lost foreground window or
// WM_QUIT.
void SMenuEx::RunMenu(HWND rootOwner) {
    bool quit = false;
    int quitCode = 0;
    HWND lastMove = nullptr;
    auto dismiss = [] { g_runData->Exit(0); };
    while (g_runData && !g_runData->IsExited()) {
        if (rootOwner && ::GetForegroundWindow() != rootOwner)
            break;  // another application came forward: the id stays -1
        MSG msg;
        if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            // Wake up now and then to notice a change of foreground window.
            ::MsgWaitForMultipleObjectsEx(0, nullptr, 100, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            continue;
        }
        bool wheel = msg.message == WM_MOUSEWHEEL || msg.message == WM_MOUSEHWHEEL;
        // Gives message hooks the chance to handle menu input; what they handle is removed and
        // goes no further. Wheel messages bypass this and are sent straight to their window below.
        if (!wheel && ::CallMsgFilterW(&msg, MSGF_MENU)) {
            ::PeekMessageW(&msg, msg.hwnd, msg.message, msg.message, PM_REMOVE);
            continue;
        }
        bool keyMsg = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN || msg.message == WM_KEYUP ||
                      msg.message == WM_SYSKEYUP;
        // The Alt key closes the menu and is swallowed, so it does not reach the owner as well.
        if (keyMsg && msg.wParam == VK_MENU) {
            ::PeekMessageW(&msg, msg.hwnd, msg.message, msg.message, PM_REMOVE);
            dismiss();
            break;
        }
        // The captured mouse: a point over another open menu goes to that menu.
        bool clientMouse = msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST && !wheel;
        HWND target = msg.hwnd;
        POINT screen{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
        // Only client mouse messages for a menu window are converted here, so that the point can
        // be compared with the window rectangles of the open menus.
        if (clientMouse && g_runData->IsMenuWindow(msg.hwnd)) {
            ::ClientToScreen(msg.hwnd, &screen);
            CRect rc;
            ::GetWindowRect(msg.hwnd, &rc);
            if (!rc.PtInRect(screen)) {
                const auto& menus = g_runData->Menus();
                // Searches from the last menu shown backwards, so where menus overlap the newest
                // one gets the point.
                for (auto it = menus.rbegin(); it != menus.rend(); ++it) {
                    ::GetWindowRect((*it)->m_hWnd, &rc);
                    if (rc.PtInRect(screen)) {
                        target = (*it)->m_hWnd;
                        break;
                    }
                }
            }
        }
        bool press = msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN ||
                     msg.message == WM_NCLBUTTONDOWN || msg.message == WM_NCRBUTTONDOWN ||
                     msg.message == WM_LBUTTONDBLCLK;
        if (press) {
            if (msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN) {
                POINT pt = screen;
                if (target == msg.hwnd && !g_runData->IsMenuWindow(msg.hwnd))
                    ::ClientToScreen(msg.hwnd, &pt);
                CRect rc;
                ::GetClientRect(target, &rc);
                ::ScreenToClient(target, &pt);
                // A press outside the target's client area ends the menu and is removed, so it is
                // not also delivered as a click.
                if (!rc.PtInRect(pt)) {
                    ::PeekMessageW(&msg, msg.hwnd, msg.message, msg.message, PM_REMOVE);
                    dismiss();
                    break;
                }
            }
            if (!g_runData->IsMenuWindow(target)) {
                dismiss();  // the press stays queued for the window it was meant for
                break;
            }
            // A press in a menu first closes the sub-menu opened from it; if the press is on the
            // item that owns it, the click event opens it again.
            if (SMenuEx* m = g_runData->FindMenu(target))
                m->HideSubMenu();
        }
        if (msg.message == WM_QUIT) {
            ::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
            // Remembered and posted again after the loop, since the message loop outside has to
            // see the quit too.
            quit = true;
            quitCode = static_cast<int>(msg.wParam);
            break;
        }
        if (wheel) {
            ::PeekMessageW(&msg, msg.hwnd, msg.message, msg.message, PM_REMOVE);
            ::SendMessageW(msg.hwnd, msg.message, msg.wParam, msg.lParam);
            continue;
        }
        // The message may have gone since it was looked at; the loop then starts afresh.
        if (!::PeekMessageW(&msg, msg.hwnd, msg.message, msg.message, PM_REMOVE))
            continue;
        if (target != msg.hwnd) {
            POINT pt = screen;
            ::ScreenToClient(target, &pt);
            // Addresses the message to the menu under the pointer, in that window's own client
            // coordinates. Otherwise the menu holding the capture would receive moves and clicks
            // meant for its sub-menu.
            msg.hwnd = target;
            msg.lParam = MAKELPARAM(pt.x, pt.y);
        }
        if (msg.message == WM_MOUSEMOVE) {
            // The menu the pointer has left is told so directly, which lets it drop its hover
            // state.
            if (lastMove && lastMove != msg.hwnd)
                ::SendMessageW(lastMove, WM_MOUSELEAVE, 0, 0);
            lastMove = g_runData->IsMenuWindow(msg.hwnd) ? msg.hwnd : nullptr;
        }
        if (SMenuEx* m = g_runData->FindMenu(msg.hwnd))
            if (IToolTip* tip = m->GetToolTip())
                tip->RelayEvent(&msg);
        // Keys go to the most recently shown menu, not to the owner's focus.
        if (keyMsg || msg.message == WM_CHAR || msg.message == WM_SYSCHAR)
            if (SMenuEx* top = g_runData->GetTopMenu())
                msg.hwnd = top->m_hWnd;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    if (quit)
        ::PostQuitMessage(quitCode);
}

// ---- code interface ----

SMenuExItem* SMenuEx::FindItem(UINT position, UINT flags) const {
    if (!root_menu_)
        return nullptr;
    if (flags & MF_BYPOSITION)
        return dynamic_cast<SMenuExItem*>(root_menu_->GetChild(static_cast<int>(position)));
    return GetMenuItem(static_cast<int>(position));
}

// Tests an item, then everything in its sub-menu, then the next item. If an id occurs twice, the
// first one in this order is returned.
SMenuExItem* SMenuEx::GetMenuItem(int id) const {
    if (!root_menu_)
        return nullptr;
    for (int i = 0; i < root_menu_->GetChildrenCount(); ++i) {
        auto* item = dynamic_cast<SMenuExItem*>(root_menu_->GetChild(i));
        if (!item)
            continue;
        if (item->GetID() == id)
            return item;
        if (item->GetSubMenu())
            if (SMenuExItem* found = item->GetSubMenu()->GetMenuItem(id))
                return found;
    }
    return nullptr;
}

SMenuEx* SMenuEx::GetSubMenu(int id) const {
    SMenuExItem* item = GetMenuItem(id);
    return item ? item->GetSubMenu() : nullptr;
}

// Inserts in front of the item that position names, or at the end if none is found. Separators
// ignore text and id.
BOOL SMenuEx::InsertMenu(UINT position, UINT flags, int id, const wchar_t* text) {
    if (!root_menu_)
        return FALSE;
    SMenuExItem* before = FindItem(position, flags);
    SMenuExItem* item = (flags & MF_SEPARATOR) ? new SMenuExSep(this, root_menu_->GetSepSkin())
                                               : new SMenuExItem(this, root_menu_->GetItemSkin());
    SWindow* parent = before ? before->GetParent() : root_menu_;
    SWindow* after = ICWND_LAST;
    // InsertChild wants the sibling to insert after, so the one before the found item is passed,
    // or the marker for first place if there is none.
    if (before)
        after = before->GetWindow(GSW_PREVSIBLING) ? before->GetWindow(GSW_PREVSIBLING) : ICWND_FIRST;
    parent->InsertChild(item, after);
    if (!(flags & MF_SEPARATOR)) {
        item->SetWindowText(text);
        item->SetAttribute(SStringW(L"align"), root_menu_->GetItemAlign(), TRUE);
        // The new sub-menu is empty; its content is added through the item's GetSubMenu.
        if (flags & MF_POPUP)
            item->CreateSubMenu();
        item->SetID(id);
        if (flags & MF_CHECKED)
            item->SetAttribute(SStringW(L"check"), SStringW(L"1"), TRUE);
    }
    root_menu_->RequestRelayout();
    return TRUE;
}

BOOL SMenuEx::DeleteMenu(UINT position, UINT flags) {
    SMenuExItem* item = FindItem(position, flags);
    if (!item)
        return FALSE;
    // The highlight lets go of the item before it is destroyed, or the next SetCurrent would still
    // work on it.
    if (item->GetOwnerMenu() && item->GetOwnerMenu()->current_ == item)
        item->GetOwnerMenu()->current_ = nullptr;
    if (pending_ == item)
        pending_ = nullptr;
    return item->GetParent()->DestroyChild(item);
}

BOOL SMenuEx::CheckMenuItem(UINT position, UINT flags) {
    SMenuExItem* item = FindItem(position, flags);
    if (!item)
        return FALSE;
    // Without MF_CHECKED in the flags the check is removed.
    item->SetAttribute(SStringW(L"check"), SStringW((flags & MF_CHECKED) ? L"1" : L"0"), FALSE);
    return TRUE;
}

// Makes the items from first to last a radio group with one of them selected. For positions 2 to 5
// with 3 checked, all four become radio items and only 3 gets the check. The two ends may come in
// either order.
BOOL SMenuEx::CheckMenuRadioItem(UINT first, UINT last, UINT checked, UINT flags) {
    SMenuExItem* a = FindItem(first, flags);
    SMenuExItem* b = FindItem(last, flags);
    SMenuExItem* c = FindItem(checked, flags);
    // An id may have been found in a sub-menu, where its index would mean nothing for this menu,
    // so all three must be direct children.
    if (!a || !b || !c || a->GetParent() != root_menu_ || b->GetParent() != root_menu_ ||
        c->GetParent() != root_menu_)
        return FALSE;
    auto indexOf = [this](SWindow* w) {
        for (int i = 0; i < root_menu_->GetChildrenCount(); ++i)
            if (root_menu_->GetChild(i) == w)
                return i;
        return -1;
    };
    int ia = indexOf(a), ib = indexOf(b), ic = indexOf(c);
    if (ia > ib)
        std::swap(ia, ib);
    // A selection outside the range is refused before any item has changed.
    if (ic < ia || ic > ib)
        return FALSE;
    for (int i = ia; i <= ib; ++i) {
        auto* item = dynamic_cast<SMenuExItem*>(root_menu_->GetChild(i));
        if (!item)
            continue;
        item->SetAttribute(SStringW(L"radio"), SStringW(L"1"), FALSE);
        item->SetAttribute(SStringW(L"check"), SStringW(i == ic ? L"1" : L"0"), FALSE);
    }
    return TRUE;
}

DWORD SMenuEx::GetContextHelpId() const {
    return root_menu_ ? root_menu_->GetContextHelpId() : 0;
}

void SMenuEx::SetContextHelpId(DWORD id) {
    if (root_menu_)
        root_menu_->SetContextHelpId(id);
}

}  // namespace SOUI
