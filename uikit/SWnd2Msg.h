#pragma once
// A hidden, message-only host window that a non-visual object derives from to
// receive window messages. Message 31027 goes to the main-thread dispatcher
// (which runs a task only when this window is its target); derived classes
// put their own entries in front.
#include "shipped/soui/SHostWnd.h"

class SWnd2Msg : public SOUI::SHostWnd {
public:
    SWnd2Msg() : SHostWnd(nullptr) {}
    // A message-only window (WS_POPUP, parent HWND_MESSAGE) with that name.
    HWND Create(const wchar_t* windowName);
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;
};
