#include "UI/online/EntryTakeOutBox.h"

#include "uikit/CustomTextDlg.h"

namespace entry_take_out_box {

bool AskRetry(HWND owner, const wchar_t* firstLine, const wchar_t* cancelText) {
    CustomTextDlg box(L"提示", L"重试", cancelText, 320, 232);
    box.SetMark(CustomTextDlg::Mark::Error);
    box.AddLine(firstLine).AddLine(L"下次重启电脑时仍可能开始重装。").AddLine(L"请点击“重试”再次删除。");
    return box.DoModal(owner) == 1;
}

}  // namespace entry_take_out_box
