/*
 * Builds two modal question boxes and reduces their answer to yes or no: a DoModal result of 1 is
 * yes, and whatever else it returns counts as no, so callers need no third case.
 */
#include "UI/online/EntryTakeOutBox.h"

#include "uikit/CustomTextDlg.h"

namespace entry_take_out_box {

bool AskRetry(HWND owner, const wchar_t* firstLine, const wchar_t* cancelText) {
    CustomTextDlg box(L"提示", L"重试", cancelText, 320, 232);
    box.SetMark(CustomTextDlg::Mark::Error);
    box.AddLine(firstLine).AddLine(L"下次重启电脑时仍可能开始重装。").AddLine(L"请点击“重试”再次删除。");
    return box.DoModal(owner) == 1;
}

bool ConfirmCancelScheduled(HWND owner) {
    CustomTextDlg box(L"提示", L"确定", L"取消", 320, 232);
    box.AddLine(L"之前设置的系统重装将被取消，")
        .AddLine(L"下次重启电脑时不会再开始重装。")
        .AddLine(L"确定继续吗？");
    return box.DoModal(owner) == 1;
}

}  // namespace entry_take_out_box
