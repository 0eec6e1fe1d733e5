/*
 * Builds popup menus from XML or from calls made at run time. The root turns each child element
 * into an item, a separator or a registered widget, and an item that holds further items loads a
 * nested menu from its own node. InsertMenu adds to the same tree from code, and CreateSubMenu2
 * gives a popup item an empty menu that takes over the settings of the root above it. Events from
 * widgets that are not items leave the menu through _HandleEvent as a message to the owner window.
 */
#include "uikit/SMenuEx2.h"

#include "shipped/soui/SApplication.h"

namespace SOUI {

namespace {

// The element with its attributes and text, without child elements.
void CopyAttributes(pugi::xml_node node, pugi::xml_document& doc) {
    // The caller owns the document and reads the copy back as its first child, so the document has
    // to outlive that use.
    pugi::xml_node copy = doc.append_child(node.name());
    for (pugi::xml_attribute a : node.attributes())
        copy.append_attribute(a.name()) = a.value();
    // Child elements are left out so that SWindow::InitFromXml finds none to build; both callers
    // deal with the children themselves.
    for (pugi::xml_node c : node.children())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            copy.append_copy(c);
}

// "a" or "a,b" as two layout sizes (one value sets both); false otherwise.
bool ParseOffsetPair(const SStringW& value, SLayoutSize& x, SLayoutSize& y) {
    // Splits at each comma: "4" gives one part, "4,6" two, and "4,6,8" three, which is rejected
    // below.
    std::vector<std::wstring> parts;
    std::wstring v = value.c_str();
    size_t start = 0;
    for (;;) {
        size_t comma = v.find(L',', start);
        parts.push_back(v.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
        if (comma == std::wstring::npos)
            break;
        start = comma + 1;
    }
    if (parts.size() != 1 && parts.size() != 2)
        return false;
    // Parsing goes into locals first, so a bad second part leaves x and y as they were.
    SLayoutSize a, b;
    if (!SLayoutSize::Parse(SStringW(parts[0].c_str()), a))
        return false;
    if (parts.size() == 2 && !SLayoutSize::Parse(SStringW(parts[1].c_str()), b))
        return false;
    x = a;
    y = parts.size() == 2 ? b : a;
    return true;
}

}  // namespace

// ---- root ----

SMenuExRoot2::SMenuExRoot2(SMenuEx2* owner) : SMenuExRoot(owner) {}

HRESULT SMenuExRoot2::OnSetAttribute(const SStringW& n, const SStringW& v, BOOL loading) {
    if (n == L"submenuoffset")
        return ParseOffsetPair(v, subMenuX_, subMenuY_) ? S_OK : E_INVALIDARG;
    return SMenuExRoot::OnSetAttribute(n, v, loading);
}

void SMenuExRoot2::CopyFrom2(const SMenuExRoot2& o) {
    CopyFrom(o);
    subMenuX_ = o.subMenuX_;
    subMenuY_ = o.subMenuY_;
    class_ = o.class_;
}

BOOL SMenuExRoot2::InitFromXml(pugi::xml_node node) {
    // The root's own attributes go in before the loop, which hands itemSkin_ and sepSkin_ to the
    // items as they are constructed.
    pugi::xml_document attrs;
    CopyAttributes(node, attrs);
    SWindow::InitFromXml(attrs.first_child());
    // CopyAttributes also carried over the text between the child elements; the root must not keep
    // it as its own caption.
    text_.clear();
    for (auto c : node.children()) {
        if (c.type() != pugi::node_element)
            continue;
        SWindow* child = nullptr;
        if (_stricmp(c.name(), "menuItem2") == 0)
            child = new SMenuExItem2(owner_, itemSkin_);
        else if (_stricmp(c.name(), "sep2") == 0)
            child = new SMenuExSep2(owner_, sepSkin_);
        else if (App())
            child = App()->CreateWindowByName(Utf8ToW(c.name()));
        // An unknown tag, or a missing application object, costs only this element; its siblings
        // are still loaded.
        if (!child) {
            SLog(3, L"menu: no window class <%s>", Utf8ToW(c.name()).c_str());
            continue;
        }
        // The child joins the tree before its XML is read, so it already has its parent while its
        // attributes are handled.
        InsertChild(child);
        child->InitFromXml(c);
    }
    return TRUE;
}

// ---- item ----

SMenuExItem2::SMenuExItem2(SMenuEx* owner, ISkinObj* bkgnd) : SMenuExItem(owner, bkgnd) {}

HRESULT SMenuExItem2::OnSetAttribute(const SStringW& n, const SStringW& v, BOOL loading) {
    if (n == L"text-x")
        return SLayoutSize::Parse(v, textX_) ? S_OK : E_INVALIDARG;
    return SMenuExItem::OnSetAttribute(n, v, loading);
}

BOOL SMenuExItem2::InitFromXml(pugi::xml_node node) {
    // Only direct menuItem2 children count; an item holding nothing but widgets takes the ordinary
    // window path.
    if (!node.child("menuItem2"))
        return SWindow::InitFromXml(node);
    pugi::xml_document own;
    CopyAttributes(node, own);
    SWindow::InitFromXml(own.first_child());
    // The sub-menu is loaded from the full node, not the stripped copy. If loading fails, the
    // unique_ptr discards the menu and the item stays without one.
    auto sub = std::make_unique<SMenuEx2>(this);
    if (sub->LoadMenu(node, owner_ ? owner_->GetParentHwnd() : nullptr))
        subMenu_ = std::move(sub);
    return TRUE;
}

void SMenuExItem2::GetTextRect(LPRECT prc) const {
    SMenuExItem::GetTextRect(prc);
    // Only the left edge moves, so the text area narrows: 30..200 with an offset of 10 becomes
    // 40..200.
    prc->left += GetTextX();
}

SMenuEx2* SMenuExItem2::CreateSubMenu2() {
    // A second call returns the existing sub-menu with whatever was inserted into it, instead of
    // replacing it.
    if (subMenu_)
        return static_cast<SMenuEx2*>(subMenu_.get());
    auto sub = std::make_unique<SMenuEx2>(this);
    if (!sub->CreateMenuWindow(owner_ ? owner_->GetParentHwnd() : nullptr, SStringW()))
        return nullptr;
    // Under a root of another type the new menu simply keeps its default settings.
    if (auto* root = dynamic_cast<SMenuExRoot2*>(Root()))
        sub->GetMenuRoot2()->CopyFrom2(*root);
    subMenu_ = std::move(sub);
    return static_cast<SMenuEx2*>(subMenu_.get());
}

// ---- menu ----

bool SMenuEx2::IsMenuNodeTag(const char* tag) const {
    // menuItem2 has to pass as well, because an item hands its own node to LoadMenu as the top of
    // its sub-menu.
    return _stricmp(tag, "menuRoot2") == 0 || _stricmp(tag, "menuItem2") == 0;
}

BOOL SMenuEx2::_HandleEvent(EventArgs* e) {
    if (e && e->sender && !dynamic_cast<SMenuExItem*>(e->sender)) {
        // Widgets in the menu raise their events to the owner window.
        SMenuExRunData* run = GetRunData();
        HWND owner = run ? run->GetOwner() : nullptr;
        // Sent rather than posted, so the event object still exists while the owner reads it
        // through lParam. The owner's answer is ignored.
        if (owner && ::IsWindow(owner))
            ::SendMessageW(owner, UM_MENU_CHILD_EVENT, 0, reinterpret_cast<LPARAM>(e));
        return FALSE;
    }
    return SMenuEx::_HandleEvent(e);
}

BOOL SMenuEx2::InsertMenu(UINT position, UINT flags, int id, int icon, const wchar_t* text) {
    SMenuExRoot2* root = GetMenuRoot2();
    if (!root)
        return FALSE;
    // When no item matches the position, before is null and the new item goes to the end of the
    // root.
    SMenuExItem* before = FindItem(position, flags);
    SMenuExItem* item = (flags & MF_SEPARATOR)
                            ? static_cast<SMenuExItem*>(new SMenuExSep2(this, root->GetSepSkin()))
                            : new SMenuExItem2(this, root->GetItemSkin());
    SWindow* parent = before ? before->GetParent() : root;
    // InsertChild places a window after a sibling, so "before B" in A, B, C becomes "after A", and
    // "before A" becomes ICWND_FIRST.
    SWindow* after = ICWND_LAST;
    if (before)
        after = before->GetWindow(GSW_PREVSIBLING) ? before->GetWindow(GSW_PREVSIBLING) : ICWND_FIRST;
    parent->InsertChild(item, after);
    // A separator gets no text, icon, id or check mark.
    if (!(flags & MF_SEPARATOR)) {
        item->SetWindowText(text);
        item->SetAttribute(SStringW(L"align"), root->GetItemAlign(), TRUE);
        item->SetAttribute(SStringW(L"icon"), SStringW(std::to_wstring(icon).c_str()), TRUE);
        if (flags & MF_POPUP) {
            // The class goes on the root of this menu, not on the item, and is set first so that
            // CreateSubMenu2 copies a root that already carries it.
            root->SetAttribute(SStringW(L"class"), SStringW(kMenuPopupRootClass), TRUE);
            static_cast<SMenuExItem2*>(item)->CreateSubMenu2();
        }
        item->SetID(id);
        if (flags & MF_CHECKED)
            item->SetAttribute(SStringW(L"check"), SStringW(L"1"), TRUE);
    }
    root->RequestRelayout();
    return TRUE;
}

}  // namespace SOUI
