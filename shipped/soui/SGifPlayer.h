#pragma once
// Plays a GIF skin on the host's frame ticks (10 ms each), looping or once.
#include "shipped/soui/STimeline.h"
#include "shipped/soui/SWindow.h"

namespace SOUI {

class SSkinGif;

class SGifPlayer : public SWindow, public ITimelineHandler {
    SOUI_CLASS_NAME(SGifPlayer, L"gifplayer")
public:
    SGifPlayer() { msgTransparent_ = TRUE; }
    ~SGifPlayer() override;

    // A GIF skin (a reference is kept); other skins are refused. Playing
    // starts from the first frame unless autoStart is off.
    BOOL SetGifSkin(SSkinGif* skin);
    SSkinGif* GetGifSkin() const;
    // Plays in a loop from the current frame.
    BOOL Start();
    // Plays from the first frame to the last and stays there.
    BOOL PlayOnce();
    void Stop();
    BOOL IsPlaying() const { return playing_; }
    int GetCurFrame() const { return frame_; }
    int GetFrameCount() const;
    BOOL SetCurFrame(int frame);

    void OnNextFrame() override;
    void OnPaint(SRenderTarget* rt) override;
    CSize GetDesiredSize(int wid, int hei) override;
    void OnScaleChanged(int scale) override;
    void OnInitFinished(pugi::xml_node node) override;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    bool Register(bool on);

    SAutoRefPtr<ISkinObj> gif_;
    SStringW gifName_;
    int frame_ = 0;
    int elapsedMs_ = 0;  // time shown of the current frame
    bool playing_ = false;
    bool once_ = false;
    bool autoStart_ = true;
    bool registered_ = false;
};

}  // namespace SOUI
