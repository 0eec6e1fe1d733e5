#pragma once
// The boot-menu dialog "启动菜单管理": a drop-down list of the boot manager's
// entries and the button "删除菜单". What it does lives in BcdMenuLogic; this
// class is its window on the UI kit's dialog base.
#include "BLL/BcdMenuLogic.h"
#include "uikit/EasyDlgBase.h"

namespace SOUI {
class SComboBase;
}

class BcdMenuDlg : public EasyDlgBase, private IBcdMenuView {
public:
    explicit BcdMenuDlg(BcdMenuOperations operations = BcdMenuOperations::Bcdedit());
    // The modal run has destroyed the window by now, so a load still running
    // cannot reach it: the pool is shut down without waiting on the UI thread.
    ~BcdMenuDlg() override;

    int OnInitDialog(SOUI::SDlgBase* dlg, HWND focus, int64_t lParam) override;
    int OnClose() override;
    int OnConfirm() override;
    int OnCancel() override { return 1; }

    void UpdateItems();
    BcdMenuLogic& Logic() { return logic_; }

    static constexpr const wchar_t* kLayout = L"LAYOUT:XML_DLG_BCD_MENU";
    static constexpr const wchar_t* kListName = L"cbx_bcdmenu_select_system";

private:
    // ---- IBcdMenuView ----
    void ClearList() override;
    void AppendLine(const std::wstring& text) override;
    void SelectLine(int index) override;
    int GetSelectedIndex() override;
    void EnableDeleteButton(bool enable) override;
    int AskDelete(const std::wstring& line) override;
    void SendToUi(const std::string& message, const std::function<void()>& step) override;

    SOUI::SDlgBase* host_ = nullptr;
    SOUI::SComboBase* list_ = nullptr;
    // Last, so that it goes first: its destructor joins the pool while the
    // dialog base it reaches through SendToUi still exists.
    BcdMenuLogic logic_;
};
