#include "UI/main/CleanCacheEntries.h"

#include "UI/online/ArmedEntryRecord.h"
#include "UI/online/EntryTakeOutBox.h"
#include "UI/online/OnlineBootEntry.h"

namespace clean_cache_entries {

bool TakeOut() {
    if (online_boot_entry::TakeOutEarlierEntries() != online_boot_entry::TakeOutResult::kDone) {
        // The user chose to clean, which cancels a reinstall left for the
        // next restart: the next start takes the entry out (or tells).
        if (armed_entry::Read().armed)
            armed_entry::MarkUnannounced();
        return false;
    }
    armed_entry::Clear();
    return true;
}

bool AskRetry(HWND window) {
    return entry_take_out_box::AskRetry(window, L"清理缓存时未能删除重装启动项，", L"退出");
}

bool ConfirmScheduledCancel(HWND window) {
    return !armed_entry::Read().Scheduled() || entry_take_out_box::ConfirmCancelScheduled(window);
}

}  // namespace clean_cache_entries
