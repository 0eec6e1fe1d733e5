#pragma once

#include "Share/WinApi.h"

namespace entry_take_out_box {

// The box that tells that the program's one-time boot entry could not be
// taken out and that the next restart may still reinstall: `firstLine`
// says when it failed, `cancelText` names the button beside 重试. True when
// the user asks to try again.
bool AskRetry(HWND owner, const wchar_t* firstLine, const wchar_t* cancelText);

// The box before something takes out an entry that the user left for the
// next restart: it says that the reinstall is cancelled then. True on 确定.
bool ConfirmCancelScheduled(HWND owner);

}  // namespace entry_take_out_box
