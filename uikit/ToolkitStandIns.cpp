/*
 * Supplies simple controls and host helpers for layouts. The edit keeps its drawing flags in step
 * with its attributes and measures its text with the same flags, so size and painting agree. The
 * caption turns mouse presses into system commands posted to the host. CLocalAccel first collects
 * key and name pairs from a layout, then looks the control up by name at each key press, so it
 * holds no window pointers.
 */
#include "uikit/ToolkitStandIns.h"

#include <algorithm>
#include <cwctype>

#include <richedit.h>

namespace uikit {

// ---- edit ----

SStandInEdit::SStandInEdit() {
    focusable_ = TRUE;
    UpdateFormat();
}

void SStandInEdit::UpdateFormat() {
    // Only the horizontal alignment survives; vertical and wrapping flags are rebuilt from the
    // fields, so repeated calls give the same result. Word wrap counts only when multiLine_ is
    // set.
    UINT align = textAlign_ & (DT_LEFT | DT_CENTER | DT_RIGHT);
    textAlign_ = align | DT_TOP | DT_NOPREFIX;
    if (!multiLine_)
        textAlign_ |= DT_SINGLELINE;
    else if (wordWrap_)
        textAlign_ |= DT_WORDBREAK;
}

HRESULT SStandInEdit::OnSetAttribute(const SOUI::SStringW& n, const SOUI::SStringW& v, BOOL loading) {
    if (n == L"multilines") {
        multiLine_ = SOUI::ParseBool(v);
        UpdateFormat();
        return S_OK;
    }
    if (n == L"wordwrap") {
        wordWrap_ = SOUI::ParseBool(v);
        UpdateFormat();
        return S_OK;
    }
    if (n == L"readonly")
        return readOnly_ = SOUI::ParseBool(v), S_FALSE;
    if (n == L"autofitsize")
        return autoFit_ = SOUI::ParseBool(v), S_OK;
    if (n == L"maxwidth") {
        if (!SOUI::SLayoutSize::Parse(v, maxWidth_))
            return E_INVALIDARG;
        // A zero or negative width removes the limit, and GetDesiredSize falls back to the width
        // it is offered.
        hasMaxWidth_ = maxWidth_.value > 0;
        return S_OK;
    }
    HRESULT hr = SWindow::OnSetAttribute(n, v, loading);
    // The base class has handled the alignment by now, so the edit's own flags must be put back on
    // top of it.
    if (n == L"align")
        UpdateFormat();
    return hr;
}

// Measures the text inside the padding, then adds the padding back. With maxwidth 300 and 10
// pixels of padding on each side at scale 100, limit is 280; autofit text 350 wide is cut to 280
// and the answer is 300.
SOUI::CSize SStandInEdit::GetDesiredSize(int wid, int) {
    SOUI::CRect pad = GetPadding();
    int limit = -1;
    if (hasMaxWidth_)
        limit = maxWidth_.ToPixel(scale_) - pad.left - pad.right;
    else if (wid > 0)
        limit = wid - pad.left - pad.right;
    SOUI::SRenderTarget rt(1, 1);
    BeforePaint(&rt);
    SOUI::SStringW text = GetWindowText();
    // Centre, right and bottom alignment are dropped so that the rectangle is measured from its
    // origin and rc.right and rc.bottom can be read as width and height.
    UINT fmt = (textAlign_ & ~(DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT;
    bool wrap = wordWrap_ && multiLine_ && limit > 0;
    if (!wrap)
        fmt &= ~DT_WORDBREAK;
    RECT rc{0, 0, wrap ? limit : 10000, 0};
    // Empty text is measured as "A" to keep the height of one line, while its width counts as 0.
    rt.DrawText(text.empty() ? L"A" : text.c_str(), text.empty() ? 1 : text.GetLength(), &rc, fmt);
    int w = text.empty() ? 0 : rc.right;
    if (autoFit_ && limit > 0)
        w = std::min(w, limit);
    return SOUI::CSize(w + pad.left + pad.right, rc.bottom + pad.top + pad.bottom);
}

BOOL SStandInEdit::ProcessSwndMessage(UINT msg, WPARAM, LPARAM lParam, LRESULT& result) {
    if (msg == EM_EXGETSEL && lParam) {
        *reinterpret_cast<CHARRANGE*>(lParam) = sel_;
        result = 0;
        return TRUE;
    }
    if (msg == EM_EXSETSEL && lParam) {
        const CHARRANGE& r = *reinterpret_cast<const CHARRANGE*>(lParam);
        LONG len = static_cast<LONG>(text_.size());
        sel_.cpMin = std::clamp<LONG>(r.cpMin, 0, len);
        // A negative end means the end of the text: with 5 characters, {2, -1} is stored as {2,
        // 5}. Both ends are clamped to the text.
        sel_.cpMax = r.cpMax < 0 ? len : std::clamp<LONG>(r.cpMax, 0, len);
        result = sel_.cpMax;
        return TRUE;
    }
    return FALSE;
}

// ---- scroll view ----

HRESULT SStandInScrollView::OnSetAttribute(const SOUI::SStringW& n, const SOUI::SStringW& v, BOOL loading) {
    if (n == L"viewsize") {
        viewSize_ = v;
        return S_OK;
    }
    return SWindow::OnSetAttribute(n, v, loading);
}

// ---- caption ----

void SStandInCaption::OnLButtonDown(UINT, SOUI::CPoint) {
    HWND host = container_ ? container_->GetHostHwnd() : nullptr;
    // A maximised host stays put. Otherwise the capture is released first, since the system's move
    // loop needs the mouse for itself.
    if (!host || ::IsZoomed(host))
        return;
    ::ReleaseCapture();
    ::PostMessageW(host, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
}

void SStandInCaption::OnLButtonDbClick(UINT, SOUI::CPoint) {
    auto* host = dynamic_cast<SOUI::SHostWnd*>(container_);
    if (!host || !host->IsResizable())
        return;
    ::PostMessageW(host->m_hWnd, WM_SYSCOMMAND, ::IsZoomed(host->m_hWnd) ? SC_RESTORE : SC_MAXIMIZE, 0);
}

// ---- accelerators ----

UINT ParseAccelKey(const SOUI::SStringW& text0) {
    SOUI::SStringW t = SOUI::ToLower(text0);
    t.Trim();
    if (t == L"esc" || t == L"escape")
        return VK_ESCAPE;
    if (t == L"enter" || t == L"return")
        return VK_RETURN;
    if (t == L"space")
        return VK_SPACE;
    if (t.size() == 1 && std::iswalnum(t[0]))
        return static_cast<UINT>(std::towupper(t[0]));
    // A lone "f" was already taken as the letter key above. "f12" gives VK_F1 + 11, and "f13"
    // falls through to 0.
    if (t.size() >= 2 && t[0] == L'f') {
        int n = _wtoi(t.c_str() + 1);
        if (n >= 1 && n <= 12)
            return VK_F1 + n - 1;
    }
    return 0;
}

void CLocalAccel::Load(pugi::xml_node layoutRoot) {
    keys_.clear();
    struct Walker : pugi::xml_tree_walker {
        std::vector<std::pair<UINT, SOUI::SStringW>>* out;
        bool for_each(pugi::xml_node& n) override {
            if (pugi::xml_attribute a = n.attribute("accel")) {
                SOUI::SStringW name = SOUI::Utf8ToW(n.attribute("name").value());
                UINT vk = ParseAccelKey(SOUI::Utf8ToW(a.value()));
                // Elements with an unknown key or no name are left out, as OnKeyDown finds its
                // control by name.
                if (vk && !name.empty())
                    out->emplace_back(vk, name);
            }
            return true;
        }
    } walker;
    walker.out = &keys_;
    layoutRoot.traverse(walker);
}

bool CLocalAccel::OnKeyDown(SOUI::SHostWnd& host, UINT vk) const {
    // Entries are tried in document order. A missing, hidden or disabled control does not use up
    // the key, so a later entry with the same key can still fire; false means that none did.
    for (const auto& [key, name] : keys_) {
        if (key != vk)
            continue;
        SOUI::SWindow* w = host.FindChildByName(name.c_str());
        if (w && w->IsVisible(TRUE) && !w->IsDisabled(TRUE)) {
            w->FireCommand();
            return true;
        }
    }
    return false;
}

// ---- wrap-content hosts ----

void FitHostToContent(SOUI::SHostWnd& host, bool wrapWidth, bool wrapHeight) {
    if (!host.m_hWnd || (!wrapWidth && !wrapHeight))
        return;
    SOUI::CRect rc;
    host.GetWindowRect(&rc);
    // A wrapped side is passed as -1, the other at its current window size. For a 400x300 host
    // that wraps only its height, a wanted height of 180 gives 400x180.
    SOUI::CSize want =
        host.GetRoot()->GetDesiredSize(wrapWidth ? -1 : rc.Width(), wrapHeight ? -1 : rc.Height());
    int w = wrapWidth ? want.cx : rc.Width();
    int h = wrapHeight ? want.cy : rc.Height();
    if (w != rc.Width() || h != rc.Height())
        ::SetWindowPos(host.m_hWnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    host.UpdateLayout();
}

void RegisterToolkitStandIns(SOUI::SApplication* app) {
    if (!app)
        return;
    app->RegisterWindowClass<SStandInEdit>();
    app->RegisterWindowClass<SStandInScrollView>();
    app->RegisterWindowClass<SStandInCaption>();
}

}  // namespace uikit
