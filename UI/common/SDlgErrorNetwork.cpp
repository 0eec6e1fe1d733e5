#include "UI/common/SDlgErrorNetwork.h"

SDlgErrorNetwork::SDlgErrorNetwork() : SDlgBase(L"LAYOUT:XML_DLG_ERROR_NETWORK") {}

SDlgErrorNetwork::~SDlgErrorNetwork() = default;

BOOL SDlgErrorNetwork::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                            LRESULT& lResult, DWORD dwMsgMapID) {
    if (uMsg == WM_INITDIALOG) {
        lResult = 0;
        return TRUE;
    }
    return SDlgBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

BOOL SDlgErrorNetwork::_HandleEvent(SOUI::EventArgs* e) {
    if (e->GetID() == SOUI::EventCmd::EventID && e->nameFrom == L"btn_close") {
        EndDialog(8);
        return TRUE;
    }
    return SDlgBase::_HandleEvent(e);
}
