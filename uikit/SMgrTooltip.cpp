/*
 * Spreads the tooltip work of one host window over a map of tooltips. UpdateTip picks one entry by
 * control id, while clearing and relayed events go to every non-null entry. Only the common
 * tooltip window is created and destroyed here; tooltips given to SetTip are held as plain
 * pointers and not deleted.
 */
#include "uikit/SMgrTooltip.h"

#include "uikit/STooltipCmn.h"

namespace SOUI {

SMgrTooltip::SMgrTooltip() {
    common_ = new STooltipCmn();
    // On failure key 0 stays unset, so UpdateTip does nothing for controls without an entry of
    // their own.
    if (!common_->CreateEx(nullptr, 0x82000003, 0x08000088, 0, 0, 0, 0)) {
        delete common_;
        common_ = nullptr;
        return;
    }
    ::SendMessageW(common_->m_hWnd, WM_INITDIALOG, 0, 0);
    common_->ShowWindow(SW_HIDE);
    tips_[0] = common_;
}

SMgrTooltip::~SMgrTooltip() {
    if (common_ && common_->m_hWnd)
        ::DestroyWindow(common_->m_hWnd);  // the window deletes its object at its final message
}

BOOL SMgrTooltip::PreTranslateMessage(MSG* msg) {
    for (auto& [id, tip] : tips_)
        if (tip && tip->PreTranslateMessage(msg))
            return TRUE;
    return FALSE;
}

void SMgrTooltip::UpdateTip(const TIPID& id, CRect rc, const wchar_t* text, int scale) {
    auto it = tips_.find(id.dwHi);
    if (it == tips_.end())
        it = tips_.find(0);
    if (it != tips_.end() && it->second)
        it->second->UpdateTip(id, rc, text, scale);
}

void SMgrTooltip::ClearTip() {
    for (auto& [id, tip] : tips_)
        if (tip)
            tip->ClearTip();
}

void SMgrTooltip::RelayEvent(const MSG* msg) {
    for (auto& [id, tip] : tips_)
        if (tip)
            tip->RelayEvent(msg);
}

void SMgrTooltip::RemoveTip(DWORD ctrlId) {
    tips_.erase(ctrlId);
}

IToolTip* SMgrTooltip::SetTip(DWORD ctrlId, IToolTip* tip) {
    // A first registration returns null. Storing a null tip silences the control, because
    // UpdateTip finds the entry and does not fall back to key 0; RemoveTip restores the fallback.
    IToolTip*& slot = tips_[ctrlId];
    IToolTip* old = slot;
    slot = tip;
    return old;
}

void SMgrTooltip::SetTipForWindow(SWindow* wnd, IToolTip* tip, bool descendants) {
    if (!wnd)
        return;
    if (descendants) {
        for (int i = 0; i < wnd->GetChildrenCount(); ++i) {
            SWindow* c = wnd->GetChild(i);
            // A child with children is registered by the last line of its own recursive call.
            if (c->GetChildrenCount() > 0)
                SetTipForWindow(c, tip, true);
            else
                SetTip(static_cast<DWORD>(c->GetSwnd()), tip);
        }
    }
    SetTip(static_cast<DWORD>(wnd->GetSwnd()), tip);
}

IToolTip* ToolTipFactory::CreateToolTip(HWND host) {
    wchar_t title[260] = {};
    ::GetWindowTextW(host, title, 260);
    // The common tooltip is a host window too; giving it a manager would create another common
    // tooltip, and so on without end.
    if (wcscmp(title, kCommonTipTitle) == 0)
        return nullptr;
    return new SMgrTooltip();
}

void ToolTipFactory::DestroyToolTip(IToolTip* tip) {
    if (auto* mgr = dynamic_cast<SMgrTooltip*>(tip))
        delete mgr;
}

}  // namespace SOUI
