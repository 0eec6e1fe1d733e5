/*
 * Passes the dialog's events to the logic object and carries out the list, button and question
 * calls that come back through IBcdMenuView. OnInitDialog stores the window and list pointers
 * before it starts the logic, so that view calls made from there find them set. Where a pointer is
 * null, the view methods do nothing or report no selection.
 */
#include "UI/udisk/BcdMenuDlg.h"

#include "shipped/soui/SComboBase.h"
#include "shipped/soui/SEvents.h"
#include "uikit/CModalWndStack.h"
#include "uikit/CustomTextDlg.h"
#include "uikit/SDlgBase.h"
#include "res/UiTables.h"

BcdMenuDlg::BcdMenuDlg(BcdMenuOperations operations)
    : EasyDlgBase(kLayout), logic_(static_cast<IBcdMenuView&>(*this), std::move(operations)) {}

BcdMenuDlg::~BcdMenuDlg() {
    logic_.Shutdown();
}

int BcdMenuDlg::OnInitDialog(SOUI::SDlgBase* dlg, HWND, int64_t) {
    host_ = dlg;
    list_ = dlg->FindChildByName2<SOUI::SComboBase>(kListName);
    if (list_) {
        list_->SubscribeEvent(SOUI::EVT_CB_SELCHANGE, [this](SOUI::EventArgs*) {
            logic_.OnSelectionChanged();
            return true;
        });
    }
    return logic_.OnInitDialog();
}

int BcdMenuDlg::OnClose() {
    return logic_.OnClose();
}

int BcdMenuDlg::OnConfirm() {
    return logic_.OnConfirm();
}

void BcdMenuDlg::UpdateItems() {
    logic_.UpdateItems();
}

void BcdMenuDlg::ClearList() {
    if (!list_)
        return;
    // Folded first, so that an open drop-down does not stay on screen while its lines go.
    list_->CloseUp();
    list_->ResetContent();
}

void BcdMenuDlg::AppendLine(const std::wstring& text) {
    if (list_)
        list_->InsertItem(-1, text.c_str());
}

void BcdMenuDlg::SelectLine(int index) {
    if (list_)
        list_->SetCurSel(index);
}

int BcdMenuDlg::GetSelectedIndex() {
    // A combo box also answers -1 when no line is selected, so a missing list reads as an empty
    // selection.
    return list_ ? list_->GetCurSel() : -1;
}

void BcdMenuDlg::EnableDeleteButton(bool enable) {
    if (!host_)
        return;
    // The dialog's confirm button serves as the delete button.
    if (SOUI::SWindow* button = host_->FindChildByName(ControlNameTable.btn_confirm))
        button->EnableWindow(enable ? TRUE : FALSE, TRUE);
}

int BcdMenuDlg::AskDelete(const std::wstring& line) {
    CustomTextDlg box(L"提示", L"取消", L"确定", 320, 204);
    box.AddLine(line);
    return static_cast<int>(box.DoModal(CModalWndStack::Instance()->GetTopOwner()));
}

void BcdMenuDlg::SendToUi(const std::string& message, const std::function<void()>& step) {
    // Answers at once when the window is gone: the step is then dropped.
    SendUiText(message, [step](const std::string&) { step(); });
}
