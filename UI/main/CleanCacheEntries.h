#pragma once
// The cleaning's part in the program's one-time boot entries: they go before
// the WinPE folder they boot, and a take-out that fails is told.
#include "Share/WinApi.h"

namespace clean_cache_entries {

// Takes every one-time entry of the program out of the store the lines use
// (off the UI thread); true when none is left. The run record is forgotten
// then; otherwise an entry recorded stays for the next start to take out.
bool TakeOut();
// The box after a failed take-out (重试/退出); true when the user tries again.
bool AskRetry(HWND window);
// Before the cleaning's question: an entry left for the next restart is
// cancelled by the cleaning, which a box says first. True when the cleaning
// may go on (nothing scheduled, or 确定).
bool ConfirmScheduledCancel(HWND window);

}  // namespace clean_cache_entries
