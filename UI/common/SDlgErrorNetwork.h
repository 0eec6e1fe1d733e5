#pragma once
// The notice that the new system's network-card driver failed to install,
// with a QR code that leads to help.
#include "uikit/SDlgBase.h"

class SDlgErrorNetwork : public SOUI::SDlgBase {
public:
    SDlgErrorNetwork();
    ~SDlgErrorNetwork() override;

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;
    BOOL _HandleEvent(SOUI::EventArgs* e) override;
};
