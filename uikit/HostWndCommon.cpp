/*
 * Gives host windows and modal dialogs their shared handling of theme styles, tooltips, minimum
 * size and message forwarding. The functions keep no state: what they need lies in the pool or
 * host passed in. Apply pairs with Release for the style pool, as Replace does with Release for
 * the tooltip.
 */
#include "uikit/HostWndCommon.h"

#include <algorithm>

#include "uikit/SMgrTooltip.h"
#include "uikit/ThemeStyle.h"

namespace uikit {

void ApplyThemeStyle(SOUI::SStylePool* pool, pugi::xml_node layoutRoot, const SOUI::SStringW& theme) {
    if (!pool)
        return;
    // A non-empty pool counts as pushed; no separate flag exists. Filling or emptying it elsewhere
    // would unbalance the push and pop.
    if (!pool->IsEmpty()) {
        pool->RemoveAll();
        SOUI::SStylePoolMgr::Instance().PopStylePool(pool);
    }
    LoadThemeStyle(layoutRoot.child("themeStyle"), theme, pool);
    if (!pool->IsEmpty())
        SOUI::SStylePoolMgr::Instance().PushStylePool(pool);
}

void ReleaseThemeStyle(SOUI::SStylePool* pool) {
    if (pool && !pool->IsEmpty())
        SOUI::SStylePoolMgr::Instance().PopStylePool(pool);
}

void ReplaceToolTip(SOUI::SHostWnd& host) {
    SOUI::IToolTip* old = host.GetToolTip();
    if (!old)
        return;
    // The filter is removed before the tooltip is destroyed, so the message loop never holds a
    // dead pointer.
    host.GetMsgLoop()->RemoveMessageFilter(old);
    if (SOUI::App() && SOUI::App()->GetToolTipFactory())
        SOUI::App()->GetToolTipFactory()->DestroyToolTip(old);
    auto* mgr = new SOUI::SMgrTooltip();
    host.SetToolTip(mgr);
    host.GetMsgLoop()->AddMessageFilter(mgr);
}

void ReleaseMgrTooltip(SOUI::SHostWnd& host) {
    SOUI::SMgrTooltip* mgr = GetMgrTooltip(host);
    if (!mgr)
        return;
    host.GetMsgLoop()->RemoveMessageFilter(mgr);
    host.SetToolTip(nullptr);
    delete mgr;
}

SOUI::SMgrTooltip* GetMgrTooltip(const SOUI::SHostWnd& host) {
    return dynamic_cast<SOUI::SMgrTooltip*>(host.GetToolTip());
}

void FitToMinSize(SOUI::SHostWnd& host, LPARAM screenSize) {
    int screenW = LOWORD(screenSize), screenH = HIWORD(screenSize);
    SOUI::CSize minSize = host.GetMinSize();
    if (minSize.cx == 0 || minSize.cy == 0 || !host.m_hWnd)
        return;
    SOUI::CRect rc;
    host.GetWindowRect(&rc);
    if (rc.Height() >= minSize.cy)
        return;  // a window that is only too narrow is left alone
    // With a minimum of 800x600 on a 1024x560 screen, a 700x500 window becomes 800x560.
    int w = rc.Width() < minSize.cx ? std::min<int>(minSize.cx, screenW) : rc.Width();
    int h = rc.Height() < minSize.cy ? std::min<int>(minSize.cy, screenH) : rc.Height();
    host.MoveWindow(rc.left, rc.top, w, h, TRUE);
}

bool ForwardToReceivers(const std::vector<SOUI::SWindow*>& receivers, UINT msg, WPARAM wParam, LPARAM lParam,
                        LRESULT& result) {
    // A receiver may change the list while it runs: walk a copy.
    std::vector<SOUI::SWindow*> copy = receivers;
    // The first receiver to set `handled` stops the walk; if none does, `result` keeps the
    // caller's value.
    for (SOUI::SWindow* r : copy) {
        BOOL handled = FALSE;
        r->SSendMessage(msg, wParam, lParam, &handled);
        if (handled) {
            result = 0;
            return true;
        }
    }
    return false;
}

}  // namespace uikit
