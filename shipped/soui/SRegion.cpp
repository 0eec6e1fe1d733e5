/*
 * Owns one GDI region handle, made empty in the constructor and deleted in the destructor. The
 * combining methods all end in Combine, which changes that region in place, so the handle
 * GetRegion gives stays the same and belongs to the object.
 */
#include "shipped/soui/SRegion.h"

namespace SOUI {

SRegion* SRegion::Create() {
    auto* r = new SRegion();
    if (!r->rgn_) {
        SLog(4, L"CreateRectRgn failed, error %lu", ::GetLastError());
        r->Release();
        return nullptr;
    }
    return r;
}

SRegion::SRegion() : rgn_(::CreateRectRgn(0, 0, 0, 0)) {}

SRegion::~SRegion() {
    if (rgn_)
        ::DeleteObject(rgn_);
}

void SRegion::Combine(HRGN other, int mode) {
    // RGN_COPY takes a single source, so other is passed first and the old content is dropped.
    if (mode == RGN_COPY)
        ::CombineRgn(rgn_, other, nullptr, RGN_COPY);
    else
        ::CombineRgn(rgn_, rgn_, other, mode);
}

void SRegion::CombineRect(const RECT& rc, int mode) {
    // CombineRgn copies the shape, so the temporary region can be deleted right after.
    HRGN r = ::CreateRectRgnIndirect(&rc);
    Combine(r, mode);
    ::DeleteObject(r);
}

void SRegion::CombineRoundRect(const RECT& rc, POINT corner, int mode) {
    // CreateRoundRectRgn takes the ellipse's diameters; corner gives radii.
    HRGN r = ::CreateRoundRectRgn(rc.left, rc.top, rc.right + 1, rc.bottom + 1, corner.x * 2, corner.y * 2);
    Combine(r, mode);
    ::DeleteObject(r);
}

void SRegion::CombineRgn(const SRegion* other, int mode) {
    if (other)
        Combine(other->rgn_, mode);
}

void SRegion::Offset(POINT pt) {
    ::OffsetRgn(rgn_, pt.x, pt.y);
}

BOOL SRegion::PtInRegion(POINT pt) const {
    return ::PtInRegion(rgn_, pt.x, pt.y);
}

BOOL SRegion::RectInRegion(const RECT& rc) const {
    return ::RectInRegion(rgn_, &rc);
}

CRect SRegion::GetRgnBox() const {
    RECT rc{};
    ::GetRgnBox(rgn_, &rc);
    return CRect(rc);
}

BOOL SRegion::IsEmpty() const {
    RECT rc{};
    return ::GetRgnBox(rgn_, &rc) == NULLREGION;
}

void SRegion::Clear() {
    ::SetRectRgn(rgn_, 0, 0, 0, 0);
}

}  // namespace SOUI
