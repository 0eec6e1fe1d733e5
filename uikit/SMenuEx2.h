#pragma once
// The program's skinned popup menu ("menuRoot2", "menuItem2", "sep2"): the
// toolkit's extended menu under its own tags, with a per-item text offset
// ("text-x"), a sub-menu offset with a horizontal and a vertical part, any
// registered widget allowed in the root (its events reach the owner window as
// UM_MENU_CHILD_EVENT), no mouse capture while it runs, bare menu names of
// the resource type "SMenuEx2", and an icon index for items inserted by code.
#include "shipped/soui/SMenuEx.h"

namespace SOUI {

// Sent to the owner window for events of root children that are not items:
// wParam 0, lParam the toolkit event.
inline constexpr UINT UM_MENU_CHILD_EVENT = 11226;
inline constexpr const wchar_t* kMenuEx2ResType = L"SMenuEx2";
// Style class set on a root when a popup item is inserted by code.
inline constexpr const wchar_t* kMenuPopupRootClass = L"menu_lv_playmode";

class SMenuEx2;

class SMenuExRoot2 : public SMenuExRoot {
    SOUI_CLASS_NAME(SMenuExRoot2, L"menuRoot2")
public:
    explicit SMenuExRoot2(SMenuEx2* owner = nullptr);
    // Attributes, then the children by tag: menuItem2 and sep2 make items,
    // any other tag the toolkit window of that class.
    BOOL InitFromXml(pugi::xml_node node) override;
    // Scaled sub-menu offset (x, y).
    CPoint GetSubMenuOffset2() const { return CPoint(subMenuX_.ToPixel(scale_), subMenuY_.ToPixel(scale_)); }
    void CopyFrom2(const SMenuExRoot2& o);
    // The style class given by `class`.
    const SStringW& GetStyleClass() const { return class_; }

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    SLayoutSize subMenuX_{0, unit_px}, subMenuY_{0, unit_px};
};

class SMenuExItem2 : public SMenuExItem {
    SOUI_CLASS_NAME(SMenuExItem2, L"menuItem2")
public:
    SMenuExItem2(SMenuEx* owner = nullptr, ISkinObj* bkgnd = nullptr);
    // An item with menuItem2 children makes only its sub-menu; any other
    // item builds its child windows as usual.
    BOOL InitFromXml(pugi::xml_node node) override;
    void GetTextRect(LPRECT rc) const override;
    // Creates an empty sub-menu whose root copies this item's root.
    SMenuEx2* CreateSubMenu2();
    int GetTextX() const { return textX_.ToPixel(scale_); }

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    SLayoutSize textX_{0, unit_px};
};

class SMenuExSep2 : public SMenuExSep {
    SOUI_CLASS_NAME(SMenuExSep2, L"sep2")
public:
    SMenuExSep2(SMenuEx* owner = nullptr, ISkinObj* sepSkin = nullptr) : SMenuExSep(owner, sepSkin) {}
};

class SMenuEx2 : public SMenuEx {
public:
    explicit SMenuEx2(SMenuExItem* parentItem = nullptr) : SMenuEx(parentItem) {}

    // Also with the icon frame of the root's icon skin; a popup item sets the
    // root's class to "menu_lv_playmode" and gets an empty sub-menu.
    BOOL InsertMenu(UINT position, UINT flags, int id, int icon, const wchar_t* text);
    SMenuExRoot2* GetMenuRoot2() const { return static_cast<SMenuExRoot2*>(root_menu_); }

    BOOL _HandleEvent(EventArgs* e) override;

protected:
    friend class SMenuExItem2;
    SMenuExRoot* NewMenuRoot() override { return new SMenuExRoot2(this); }
    bool IsMenuNodeTag(const char* tag) const override;
    const wchar_t* DefaultMenuResType() const override { return kMenuEx2ResType; }
    bool CapturesMouse() const override { return false; }
    CPoint SubMenuOffset() const override { return GetMenuRoot2()->GetSubMenuOffset2(); }
};

}  // namespace SOUI
