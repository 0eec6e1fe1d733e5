#pragma once
// The skinned popup menu: a translucent, top-most host window whose content
// is a root window ("menuRoot") of items ("menuItem") and separators ("sep");
// an item may own a sub-menu. TrackPopupMenu runs the menu's own message loop
// and answers the chosen item's id or sends it to the owner as WM_COMMAND.
#include <memory>
#include <vector>

#include "shipped/soui/SHostWnd.h"

namespace SOUI {

class SMenuEx;
class SMenuExItem;

// The resource type of menu names given without one ("SMENUEX:name" = "name").
constexpr const wchar_t* kMenuExResType = L"SMENUEX";
// Built-in skins of the system skin resource that roots use by default.
constexpr const wchar_t* kMenuItemSkin = L"_skin.sys.menu.skin";
constexpr const wchar_t* kMenuCheckSkin = L"_skin.sys.menu.check";
constexpr const wchar_t* kMenuSepSkin = L"_skin.sys.menu.sep";
constexpr const wchar_t* kMenuArrowSkin = L"_skin.sys.menu.arrow";
// Hover timer of an item with a sub-menu (on the menu window).
constexpr UINT_PTR kMenuSubTimer = 100;
constexpr UINT kMenuSubDelayMs = 500;

class SMenuExRoot : public SWindow {
    SOUI_CLASS_NAME(SMenuExRoot, L"menuRoot")
public:
    explicit SMenuExRoot(SMenuEx* owner = nullptr);
    SMenuEx* GetOwnerMenu() const { return owner_; }
    // Attributes, then the children by tag: menuItem and sep (other tags are
    // not menu content and are left out). The root has no text.
    BOOL InitFromXml(pugi::xml_node node) override;
    // Widest child narrower than 2000 by the sum of the child heights, plus
    // the padding; maxWidth caps it (unless -1), minWidth raises it.
    CSize GetDesiredSize(int wid, int hei) override;
    void OnDrawBackground(SRenderTarget* rt, const CRect& rc) override;
    void OnScaleChanged(int scale) override;

    ISkinObj* GetItemSkin() const { return itemSkin_; }
    ISkinObj* GetCheckSkin() const { return checkSkin_; }
    ISkinObj* GetSepSkin() const { return sepSkin_; }
    ISkinObj* GetArrowSkin() const { return arrowSkin_; }
    ISkinObj* GetIconSkin() const { return iconSkin_; }
    const SStringW& GetItemSkinName() const { return skinNames_[0]; }
    const SStringW& GetSepSkinName() const { return skinNames_[2]; }
    const SStringW& GetItemAlign() const { return itemAlign_; }
    int GetItemHeight() const { return itemHeight_.ToPixel(scale_); }
    int GetIconBarWidth() const { return iconBarWidth_.ToPixel(scale_); }
    int GetTextOffset() const { return textOffset_.ToPixel(scale_); }
    int GetMinWidth() const { return minWidth_.ToPixel(scale_); }
    // Icon position inside the icon column; y -1000 centres vertically.
    CPoint GetIconPos() const;
    // Horizontal offset of a sub-menu from its item.
    int GetSubMenuOffset() const { return subMenuOffset_.ToPixel(scale_); }
    DWORD GetContextHelpId() const { return contextHelpId_; }
    void SetContextHelpId(DWORD id) { contextHelpId_ = id; }
    // Copies skins, alignment and metrics (for a sub-menu made by code).
    void CopyFrom(const SMenuExRoot& o);

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    void FetchSkins();

    SMenuEx* owner_;
    // item, check, sep, arrow, icon
    SStringW skinNames_[5] = {kMenuItemSkin, kMenuCheckSkin, kMenuSepSkin, kMenuArrowSkin, L""};
    SAutoRefPtr<ISkinObj> itemSkin_, checkSkin_, sepSkin_, arrowSkin_, iconSkin_;
    SStringW itemAlign_ = L"left";
    SLayoutSize itemHeight_{26, unit_dp}, iconBarWidth_{24, unit_dp}, textOffset_{0, unit_px};
    SLayoutSize minWidth_{100, unit_dp}, maxWidth_{-1, unit_px}, subMenuOffset_{0, unit_px};
    SLayoutSize iconX_{0, unit_px}, iconY_{0, unit_px};
    DWORD contextHelpId_ = 0;
};

class SMenuExItem : public SWindow {
    SOUI_CLASS_NAME(SMenuExItem, L"menuItem")
public:
    SMenuExItem(SMenuEx* owner = nullptr, ISkinObj* bkgnd = nullptr);
    ~SMenuExItem() override;
    SMenuEx* GetOwnerMenu() const { return owner_; }
    SMenuEx* GetSubMenu() const { return subMenu_.get(); }
    wchar_t GetHotKey() const { return hotKey_; }
    int GetIconIndex() const { return icon_; }
    bool IsMenuChecked() const { return check_; }
    bool IsRadio() const { return radio_; }
    // The item's own icon (drawn with autoIcon); a copy is kept only while
    // autoIcon is on and destroyed with the item.
    void SetItemIcon(HICON icon, CSize size);
    // Attributes and child windows; a menuItem child makes the sub-menu.
    BOOL InitFromXml(pugi::xml_node node) override;
    // Creates an empty sub-menu (for items inserted by code).
    SMenuEx* CreateSubMenu();

    CSize GetDesiredSize(int wid, int hei) override;
    void GetTextRect(LPRECT rc) const override;
    void OnPaint(SRenderTarget* rt) override;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    SMenuExRoot* Root() const;
    CSize ArrowSize() const;

    SMenuEx* owner_;
    std::unique_ptr<SMenuEx> subMenu_;
    int icon_ = -1;
    bool check_ = false, radio_ = false, autoIcon_ = false;
    wchar_t hotKey_ = 0;
    HICON itemIcon_ = nullptr;
    CSize itemIconSize_;
    bool ownsIcon_ = false;
};

class SMenuExSep : public SMenuExItem {
    SOUI_CLASS_NAME(SMenuExSep, L"sep")
public:
    SMenuExSep(SMenuEx* owner = nullptr, ISkinObj* sepSkin = nullptr);
    CSize GetDesiredSize(int wid, int hei) override;
    void OnPaint(SRenderTarget* rt) override;
};

// What the open menus share: one instance while any menu runs.
class SMenuExRunData : public TObjRefImpl<IObjRef> {
public:
    SMenuExRunData(HWND owner, int scale) : owner_(owner), scale_(scale) {}
    BOOL IsMenuWindow(HWND h) const;
    SMenuEx* FindMenu(HWND h) const;
    void PushMenu(SMenuEx* m) { stack_.push_back(m); }
    void PopMenu();
    void RemoveMenu(SMenuEx* m);
    SMenuEx* GetTopMenu() const { return stack_.empty() ? nullptr : stack_.back(); }
    const std::vector<SMenuEx*>& Menus() const { return stack_; }
    bool IsExited() const { return exited_; }
    void Exit(int cmd) {
        exited_ = true;
        cmd_ = cmd;
    }
    int GetCmdID() const { return cmd_; }
    HWND GetOwner() const { return owner_; }
    int GetScale() const { return scale_; }

private:
    std::vector<SMenuEx*> stack_;
    bool exited_ = false;
    int cmd_ = -1;
    HWND owner_;
    int scale_;
};

class SMenuEx : public SHostWnd {
public:
    explicit SMenuEx(SMenuExItem* parentItem = nullptr);
    ~SMenuEx() override;

    // "TYPE:NAME", or a bare name of type SMENUEX. False for a missing
    // resource, a second load or a root of another tag.
    BOOL LoadMenu(const wchar_t* resName, HWND parent = nullptr);
    BOOL LoadMenu(pugi::xml_node node, HWND parent = nullptr);
    // Shows the menu at (x, y) (TPM_ alignment flags) and runs it until it
    // ends. With TPM_RETURNCMD answers the chosen id (0 dismissed, -1 when the
    // foreground window changed or a quit message came); otherwise sends
    // WM_COMMAND with the id's low word to owner and answers 1. -1 for a menu
    // never loaded.
    int TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale = 100);
    // Ends the running menu with that id.
    static void ExitPopupMenu(int cmdId = 0);
    // The running menus' shared data (null when none runs).
    static SMenuExRunData* GetRunData();

    // Items by command id (any depth) or, with MF_BYPOSITION, by position in the root.
    BOOL InsertMenu(UINT position, UINT flags, int id, const wchar_t* text);
    BOOL DeleteMenu(UINT position, UINT flags);
    BOOL CheckMenuItem(UINT position, UINT flags);
    BOOL CheckMenuRadioItem(UINT first, UINT last, UINT checked, UINT flags);
    SMenuExItem* GetMenuItem(int id) const;
    SMenuEx* GetSubMenu(int id) const;
    DWORD GetContextHelpId() const;
    void SetContextHelpId(DWORD id);

    SMenuExRoot* GetMenuRoot() const { return root_menu_; }
    SMenuExItem* GetParentItem() const { return parentItem_; }
    SMenuExItem* GetCurrentItem() const { return current_; }
    HWND GetParentHwnd() const { return parentWnd_; }

    BOOL _HandleEvent(EventArgs* e) override;

    BEGIN_MSG_MAP_EX(SMenuEx)
    MESSAGE_HANDLER_EX(WM_MOUSEACTIVATE, OnMouseActivate)
    MESSAGE_HANDLER_EX(WM_TIMER, OnMenuTimer)
    MESSAGE_HANDLER_EX(WM_KEYDOWN, OnMenuKeyDown)
    CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()

protected:
    friend class SMenuExItem;
    // Hooks for menus built on this one under other tags and classes.
    // The root window a new menu window holds.
    virtual SMenuExRoot* NewMenuRoot() { return new SMenuExRoot(this); }
    // Whether a layout node of that tag can be loaded as a menu.
    virtual bool IsMenuNodeTag(const char* tag) const;
    // The resource type of menu names given without one.
    virtual const wchar_t* DefaultMenuResType() const { return kMenuExResType; }
    // Whether a top menu holds the mouse while it runs.
    virtual bool CapturesMouse() const { return true; }
    // The offset of a sub-menu from its item (scaled); the vertical part is
    // used only when the menu fits on the monitor.
    virtual CPoint SubMenuOffset() const;
    LRESULT OnMouseActivate(UINT, WPARAM, LPARAM) { return MA_NOACTIVATE; }
    LRESULT OnMenuTimer(UINT, WPARAM wParam, LPARAM);
    LRESULT OnMenuKeyDown(UINT, WPARAM wParam, LPARAM);

    SMenuExItem* FindItem(UINT position, UINT flags) const;
    // Creates the empty, hidden menu window.
    BOOL CreateMenuWindow(HWND parent, const SStringW& trCtx);
    void ShowMenu(UINT flags, int x, int y);
    void HideMenu(bool keepParentItem);
    void HideSubMenu();
    void PopupSubMenu(SMenuExItem* item, bool checkFirst);
    void SetCurrent(SMenuExItem* item);
    SMenuExItem* NextEnabled(SMenuExItem* from, bool forward) const;
    void SendInitPopup(LPARAM lParam);
    static void RunMenu(HWND rootOwner);

    SMenuExItem* parentItem_;
    SMenuExItem* pending_ = nullptr;
    SMenuExItem* current_ = nullptr;
    SMenuExRoot* root_menu_ = nullptr;
    bool initPopupSent_ = false;
    HWND parentWnd_ = nullptr;
};

}  // namespace SOUI
