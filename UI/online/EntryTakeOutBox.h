#pragma once

#include "Share/WinApi.h"

namespace entry_take_out_box {

// The box that tells that the program's one-time boot entry could not be
// taken out and that the next restart may still reinstall: `firstLine`
// says when it failed, `cancelText` names the button beside 重试. True when
// the user asks to try again.
bool AskRetry(HWND owner, const wchar_t* firstLine, const wchar_t* cancelText);

}  // namespace entry_take_out_box
