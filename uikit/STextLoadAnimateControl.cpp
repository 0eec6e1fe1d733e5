/*
 * Shows a busy sign by stepping a one-character text through a range of code points on a timer.
 * InitFromXml sets the range and starts the timer once the attributes are read. The text itself
 * holds the animation's position: each tick reads it and writes the next glyph. Start, Stop and
 * the setters keep running_ and the timer in step.
 */
#include "uikit/STextLoadAnimateControl.h"
#include "uikit/SUiUtil.h"

#include <shlwapi.h>

namespace SOUI {

STextLoadAnimateControl::~STextLoadAnimateControl() {
    // The timer belongs to the host window, which may already be gone when the control is
    // destroyed.
    if (running_ && container_ && ::IsWindow(container_->GetHostHwnd()))
        KillTimer(kFrameTimer);
}

HRESULT STextLoadAnimateControl::OnSetAttribute(const SStringW& n, const SStringW& v, BOOL loading) {
    if (n == L"styletype")
        return SUiUtil::ReadInt(v, styleType_) ? S_OK : E_INVALIDARG;
    if (n == L"changetime")
        return SUiUtil::ReadInt(v, changeTime_) ? S_OK : E_INVALIDARG;
    if (n == L"start") {
        // Any value but 0 or false starts the animation. Only the flag is set here; the timer
        // waits for InitFromXml, so "changetime" may follow "start".
        running_ = !(v.CompareNoCase(L"0") == 0 || v.CompareNoCase(L"false") == 0);
        return S_FALSE;
    }
    return SWindow::OnSetAttribute(n, v, loading);
}

void STextLoadAnimateControl::SetGlyphRange() {
    if (styleType_ == 1) {
        firstGlyph_ = 0xE052;
        lastGlyph_ = 0xE0CB;
    } else {
        firstGlyph_ = 0xE100;
        lastGlyph_ = 0xE176;
    }
}

void STextLoadAnimateControl::ShowGlyph(wchar_t c) {
    wchar_t text[2] = {c, 0};
    SetWindowText(text);
}

BOOL STextLoadAnimateControl::InitFromXml(pugi::xml_node node) {
    BOOL ok = SWindow::InitFromXml(node);
    SetGlyphRange();
    ShowGlyph(firstGlyph_);
    if (running_)
        SetTimer(kFrameTimer, static_cast<UINT>(changeTime_));
    return ok;
}

void STextLoadAnimateControl::OnTimer(char id) {
    SWindow::OnTimer(id);
    // A hidden control keeps its timer but not its progress: it goes on from the same glyph when
    // shown again.
    if (id != kFrameTimer || !IsVisible())
        return;
    SStringW text = GetWindowText(TRUE);
    wchar_t c = text.empty() ? 0 : text.c_str()[0];
    // The last glyph is shown too: 0xE175 steps to 0xE176, and the next tick wraps to 0xE100. An
    // empty text gives 0, which also starts at the first glyph.
    if (c < firstGlyph_ || c >= lastGlyph_)
        c = firstGlyph_;
    else
        ++c;
    ShowGlyph(c);
}

void STextLoadAnimateControl::Start() {
    if (running_)
        return;
    ShowGlyph(firstGlyph_);
    SetTimer(kFrameTimer, static_cast<UINT>(changeTime_));
    running_ = true;
}

void STextLoadAnimateControl::Stop() {
    if (!running_)
        return;
    KillTimer(kFrameTimer);
    running_ = false;
}

void STextLoadAnimateControl::SetChangeTime(int ms) {
    if (running_)
        KillTimer(kFrameTimer);
    // The timer was stopped above and is set again below, so that the new interval takes effect at
    // once.
    changeTime_ = ms > 0 ? ms : 20;
    if (running_)
        SetTimer(kFrameTimer, static_cast<UINT>(changeTime_));
}

void STextLoadAnimateControl::SetStyleType(int n) {
    if (running_)
        KillTimer(kFrameTimer);
    styleType_ = (n == 1 || n == 2) ? n : 2;
    SetGlyphRange();
    if (running_) {
        // The two ranges do not overlap, so after a change of style the old glyph would be out of
        // range until the next tick.
        ShowGlyph(firstGlyph_);
        SetTimer(kFrameTimer, static_cast<UINT>(changeTime_));
    }
}

}  // namespace SOUI
