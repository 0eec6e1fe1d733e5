#include "UI/main/CleanCacheEntries.h"

#include "UI/online/ArmedEntryRecord.h"
#include "UI/online/OnlineBootEntry.h"
#include "uikit/CustomTextDlg.h"

namespace clean_cache_entries {

bool TakeOut() {
    if (online_boot_entry::TakeOutEarlierEntries() != online_boot_entry::TakeOutResult::kDone)
        return false;
    armed_entry::Clear();
    return true;
}

bool AskRetry(HWND window) {
    CustomTextDlg box(L"提示", L"重试", L"退出", 320, 232);
    box.SetMark(CustomTextDlg::Mark::Error);
    box.AddLine(L"清理缓存时未能删除重装启动项，")
        .AddLine(L"下次重启电脑时仍可能开始重装。")
        .AddLine(L"请点击“重试”再次删除。");
    return box.DoModal(window) == 1;
}

}  // namespace clean_cache_entries
