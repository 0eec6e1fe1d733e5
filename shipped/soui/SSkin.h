#pragma once
// Skins: named pictures that windows draw in their states, shared through
// skin pools and kept per scale.
#include <map>
#include <vector>

#include "shipped/soui/SObject.h"
#include "shipped/soui/SRender.h"

struct IStream;

namespace SOUI {

namespace picture_decode {
struct Animation;
}

// Window states (bits) and the image index a state picks in a state list.
enum WndState : DWORD {
    WndState_Normal = 0,
    WndState_Hover = 1,
    WndState_PushDown = 2,
    WndState_Check = 4,
    WndState_Invisible = 8,
    WndState_Disable = 16,
};
// normal 0, hover 1, pushed 2, disabled 3; checked states use 4..7 when the
// list has 8 images.
int StateToIndex(DWORD state, int stateCount);

class ISkinObj : public TObjRefImpl<IObjRef>, public SObject {
    SOUI_CLASS_NAME(ISkinObj, L"skinobj")
public:
    // Draws image (state) index iState into rc.
    virtual void DrawByIndex(SRenderTarget* rt, const RECT& rc, int iState, BYTE alpha = 0xFF) = 0;
    void DrawByState(SRenderTarget* rt, const RECT& rc, DWORD state, BYTE alpha = 0xFF) {
        DrawByIndex(rt, rc, StateToIndex(state, GetStates()), alpha);
    }
    virtual CSize GetSkinSize() const = 0;  // size of one state image
    virtual int GetStates() const { return 1; }
    int GetScale() const { return scale_; }
    // A copy of this skin at another scale (fresh object).
    virtual ISkinObj* Scale(int scale) = 0;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    int scale_ = 100;
};

// A row (or column) of equally sized state images cut from one picture. The
// picture named by "src" is decoded when the skin is first drawn or measured,
// so a skin (or a scale of it) that is never shown costs no decoding.
class SSkinImgList : public ISkinObj {
    SOUI_CLASS_NAME(SSkinImgList, L"imglist")
public:
    void DrawByIndex(SRenderTarget* rt, const RECT& rc, int iState, BYTE alpha = 0xFF) override;
    CSize GetSkinSize() const override;
    int GetStates() const override { return states_; }
    ISkinObj* Scale(int scale) override;
    void SetImage(SBitmap* bmp) {
        img_ = bmp;
        src_.clear();
    }
    SBitmap* GetImage() const { return Image(); }
    // Whether the picture named by "src" still waits to be decoded.
    bool IsImagePending() const { return !src_.empty(); }

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    virtual void DrawPart(SRenderTarget* rt, const RECT& dst, const RECT& src, BYTE alpha);
    void CopyTo(SSkinImgList* o, int scale) const;
    // The picture, decoded on the first call when "src" named one.
    SBitmap* Image() const;
    mutable SAutoRefPtr<SBitmap> img_;
    mutable SStringW src_;
    int states_ = 1;
    bool vertical_ = false;
    bool tile_ = false;
    bool autoFit_ = true;  // stretch to the target; false draws at own size
};

// An image list whose pictures stretch as nine-grids.
class SSkinImgFrame : public SSkinImgList {
    SOUI_CLASS_NAME(SSkinImgFrame, L"imgframe")
public:
    ISkinObj* Scale(int scale) override;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    void DrawPart(SRenderTarget* rt, const RECT& dst, const RECT& src, BYTE alpha) override;
    CRect margin_;
};

// Plain colour rectangles per state, optionally with rounded corners and a border.
class SSkinColorRect : public ISkinObj {
    SOUI_CLASS_NAME(SSkinColorRect, L"colorrect")
public:
    void DrawByIndex(SRenderTarget* rt, const RECT& rc, int iState, BYTE alpha = 0xFF) override;
    CSize GetSkinSize() const override { return CSize(); }
    int GetStates() const override { return 4; }
    ISkinObj* Scale(int scale) override;
    COLORREF GetColor(int i) const { return colors_[i & 3]; }
    // The frame colour of a state: its own ("borderHover", "borderPushdown",
    // "borderDisable") or else the common "border".
    COLORREF GetBorderColor(int i) const;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    COLORREF colors_[4] = {CR_INVALID, CR_INVALID, CR_INVALID, CR_INVALID};
    COLORREF border_ = CR_INVALID;
    COLORREF stateBorders_[4] = {CR_INVALID, CR_INVALID, CR_INVALID, CR_INVALID};
    double borderWidth_ = 1.0;  // "borderWidth", pixels at the skin's scale
    CPoint corner_;
};

// The soft shadow of a box: the box is the drawn rectangle less "width"
// pixels on every side, its corners rounded by "round". Under the box lies
// "color"; round it the colour's alpha falls, smoothly, to none at the
// rectangle's edge, so that a window's rim reads as a shadow rather than as
// a frame.
class SSkinShadow : public ISkinObj {
    SOUI_CLASS_NAME(SSkinShadow, L"shadow")
public:
    void DrawByIndex(SRenderTarget* rt, const RECT& rc, int iState, BYTE alpha = 0xFF) override;
    CSize GetSkinSize() const override { return CSize(); }
    ISkinObj* Scale(int scale) override;
    int GetWidth() const { return width_; }
    // The shadow's alpha (0..255, before the draw's own alpha) at the pixel
    // (x, y) of a w by h rectangle.
    int AlphaAt(int x, int y, int w, int h) const;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    // The rim's pixels of a w by h rectangle: the bands along its four sides,
    // as deep as the rim and the box's corner together.
    struct Rim {
        int w = 0, h = 0;
        std::vector<std::pair<CRect, SAutoRefPtr<SBitmap>>> bands;
    };
    const Rim& RimFor(int w, int h);
    COLORREF color_ = RGBA(0, 0, 0, 0x30);
    int width_ = 7;
    int round_ = 0;
    std::vector<Rim> rims_;  // the last few sizes drawn
};

// The frames of an animated GIF with their delays (in 10 ms units). The
// frames named by "src" are decoded when they are first asked for (drawn,
// counted or measured), so an animation is decoded when its page first shows.
class SSkinGif : public ISkinObj {
    SOUI_CLASS_NAME(SSkinGif, L"gif")
public:
    void DrawByIndex(SRenderTarget* rt, const RECT& rc, int iFrame, BYTE alpha = 0xFF) override;
    CSize GetSkinSize() const override;
    int GetStates() const override { return static_cast<int>(Frames().size()); }
    int GetFrameDelay(int iFrame) const;
    ISkinObj* Scale(int scale) override;
    // The frames of a GIF (giflib first, see SPictureDecode.h, else GDI+); false
    // when none can be read or the animation is past the limits (logged).
    BOOL LoadFromMemory(const void* data, size_t size);
    // The same through GDI+ alone (with the same limits), the header measured
    // before GDI+ sees the bytes, every frame counted.
    BOOL LoadThroughGdiplus(const void* data, size_t size);
    // Whether the frames named by "src" still wait to be decoded.
    bool IsFramesPending() const { return !src_.empty(); }

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    const std::vector<SAutoRefPtr<SBitmap>>& Frames() const;
    void ShowDecodedFrames(const picture_decode::Animation& animation);
    void ReadFramesThroughGdiplus(IStream* stream);
    mutable std::vector<SAutoRefPtr<SBitmap>> frames_;
    mutable std::vector<int> delays_;
    mutable SStringW src_;
};

// Skins by name and scale. A skin asked for at a scale it was not defined for
// is scaled once and kept.
class SSkinPool : public TObjRefImpl<IObjRef> {
public:
    ~SSkinPool() override;
    // Creates a skin from each child element of a <skin> node (tag = skin class).
    int LoadSkins(pugi::xml_node node);
    void AddSkin(const SStringW& name, ISkinObj* skin);  // takes a reference
    ISkinObj* GetSkin(const SStringW& name, int scale);
    void RemoveAll();

private:
    struct Key {
        SStringW name;
        int scale;
        bool operator<(const Key& o) const {
            int c = _wcsicmp(name.c_str(), o.name.c_str());
            return c < 0 || (c == 0 && scale < o.scale);
        }
    };
    std::map<Key, ISkinObj*> skins_;
};

// The stack of skin pools: the system pool at the bottom, the UI definition's
// above it, windows may push their own.
class SSkinPoolMgr {
public:
    static SSkinPoolMgr& Instance();
    void PushSkinPool(SSkinPool* pool);
    SSkinPool* PopSkinPool(SSkinPool* pool);
    ISkinObj* GetSkin(const SStringW& name, int scale);
    SSkinPool* GetUserSkinPool();  // the pool of the UI definition (created on demand)
    SSkinPool* GetBuiltinSkinPool();
    void Reset();

private:
    std::vector<SAutoRefPtr<SSkinPool>> pools_;
    SAutoRefPtr<SSkinPool> user_, builtin_;
};
#define GETSKIN(name, scale) ::SOUI::SSkinPoolMgr::Instance().GetSkin(name, scale)

}  // namespace SOUI
