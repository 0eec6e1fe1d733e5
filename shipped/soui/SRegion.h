#pragma once
// A region of a render target (clips, hit areas) over a GDI region.
#include "shipped/soui/SoUiTypes.h"

namespace SOUI {

class SRegion : public TObjRefImpl<IObjRef> {
public:
    // An empty region; answers a fresh object the caller owns.
    static SRegion* Create();
    // Combines with a rectangle, a rounded rectangle or another region; mode
    // is RGN_AND, RGN_OR, RGN_DIFF, RGN_XOR or RGN_COPY.
    void CombineRect(const RECT& rc, int mode);
    void CombineRoundRect(const RECT& rc, POINT corner, int mode);
    void CombineRgn(const SRegion* other, int mode);
    void Offset(POINT pt);
    BOOL PtInRegion(POINT pt) const;
    BOOL RectInRegion(const RECT& rc) const;
    CRect GetRgnBox() const;
    BOOL IsEmpty() const;
    void Clear();
    HRGN GetRegion() const { return rgn_; }

private:
    SRegion();
    ~SRegion() override;
    void Combine(HRGN other, int mode);
    HRGN rgn_ = nullptr;
};
using IRegion = SRegion;

}  // namespace SOUI
