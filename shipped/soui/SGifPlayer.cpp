/*
 * Steps through a GIF skin's frames on the host's timeline and draws the current one. Start and
 * PlayOnce set the play flags and register the player with its container; each tick then enters
 * OnNextFrame, which adds up time, moves frame_ and invalidates, and OnPaint draws whatever frame_
 * says. Stop clears playing_ and unregisters, so the ticks end. registered_ follows the
 * container's answers, so asking for the state already held does nothing.
 */
#include "shipped/soui/SGifPlayer.h"

#include "shipped/soui/SSkin.h"

namespace SOUI {

SGifPlayer::~SGifPlayer() {
    Register(false);
}

bool SGifPlayer::Register(bool on) {
    if (on == registered_)
        return true;
    if (!container_)
        return false;
    // Unregistering answers nonzero on success, which the ! turns into registered_ = false; a
    // refusal leaves it true and Register answers false.
    if (on)
        registered_ = container_->RegisterTimelineHandler(this) != FALSE;
    else
        registered_ = !container_->UnregisterTimelineHandler(this);
    return registered_ == on;
}

SSkinGif* SGifPlayer::GetGifSkin() const {
    return dynamic_cast<SSkinGif*>(gif_.get());
}

int SGifPlayer::GetFrameCount() const {
    return gif_ ? gif_->GetStates() : 0;
}

BOOL SGifPlayer::SetGifSkin(SSkinGif* skin) {
    Stop();
    gif_ = skin;
    // The name is kept because OnScaleChanged looks the skin up again by it.
    gifName_ = skin ? skin->GetName() : SStringW();
    frame_ = 0;
    elapsedMs_ = 0;
    if (layoutParam_.width.IsWrap() || layoutParam_.height.IsWrap())
        RequestRelayout();
    Invalidate();
    // While the window is still loading, the start is left to OnInitFinished.
    if (skin && autoStart_ && inited_)
        Start();
    return TRUE;
}

HRESULT SGifPlayer::OnSetAttribute(const SStringW& n, const SStringW& v, BOOL loading) {
    if (n == L"skin") {
        ISkinObj* s = v.empty() ? nullptr : GETSKIN(v, scale_);
        // The cast gives null for an unknown name as well as for a skin of another kind, so the
        // static_cast below only meets a GIF skin or null.
        if (!v.empty() && !dynamic_cast<SSkinGif*>(s))
            return E_INVALIDARG;
        SetGifSkin(static_cast<SSkinGif*>(s));
        return S_OK;
    }
    if (n == L"autostart")
        return autoStart_ = ParseBool(v), S_FALSE;
    return SWindow::OnSetAttribute(n, v, loading);
}

void SGifPlayer::OnInitFinished(pugi::xml_node node) {
    SWindow::OnInitFinished(node);
    if (gif_ && autoStart_)
        Start();
}

// An animation whose frames are not decoded yet counts as playable: they are
// decoded at its first frame shown (OnNextFrame, OnPaint), not at the start.
BOOL SGifPlayer::Start() {
    SSkinGif* gif = GetGifSkin();
    if (!gif || (!gif->IsFramesPending() && GetFrameCount() == 0))
        return FALSE;
    once_ = false;
    playing_ = true;
    Register(true);
    return TRUE;
}

BOOL SGifPlayer::PlayOnce() {
    if (GetFrameCount() == 0)
        return FALSE;
    frame_ = 0;
    elapsedMs_ = 0;
    once_ = true;
    playing_ = true;
    Register(true);
    Invalidate();
    return TRUE;
}

void SGifPlayer::Stop() {
    playing_ = false;
    Register(false);
}

BOOL SGifPlayer::SetCurFrame(int frame) {
    if (frame < 0 || frame >= GetFrameCount())
        return FALSE;
    frame_ = frame;
    elapsedMs_ = 0;
    Invalidate();
    return TRUE;
}

void SGifPlayer::OnNextFrame() {
    SSkinGif* gif = GetGifSkin();
    if (!playing_ || !gif)
        return;
    // A player that does not show (its page is not the current one) keeps its
    // frame, and its frames stay undecoded until it first shows.
    if (gif->IsFramesPending() && !IsVisible(TRUE))
        return;
    elapsedMs_ += 10;
    int delay = gif->GetFrameDelay(frame_) * 10;  // the skin keeps 10 ms units
    // A skin delay of 7 means 70 ms: six ticks return here and the seventh moves on.
    if (elapsedMs_ < delay)
        return;
    elapsedMs_ = 0;
    int count = GetFrameCount();
    // Stopping here also keeps the modulo below from dividing by zero.
    if (count == 0) {
        Stop();
        return;
    }
    if (frame_ + 1 >= count && once_) {
        Stop();  // played once: the last frame stays
        return;
    }
    frame_ = (frame_ + 1) % count;
    Invalidate();
}

void SGifPlayer::OnPaint(SRenderTarget* rt) {
    OnDrawBackground(rt, rcWnd_);
    if (gif_)
        gif_->DrawByIndex(rt, GetClientRect(), frame_, alpha_);
}

CSize SGifPlayer::GetDesiredSize(int wid, int hei) {
    if (!gif_)
        return SWindow::GetDesiredSize(wid, hei);
    CRect pad = GetPadding();
    CSize s = gif_->GetSkinSize();
    return CSize(s.cx + pad.left + pad.right, s.cy + pad.top + pad.bottom);
}

void SGifPlayer::OnScaleChanged(int scale) {
    if (!gifName_.empty())
        gif_ = GETSKIN(gifName_, scale);
}

}  // namespace SOUI
