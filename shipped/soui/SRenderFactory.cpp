// The render factory's objects (the GDI+ renderer is the only one).
#include "shipped/soui/SApplication.h"
#include "shipped/soui/SRegion.h"

namespace SOUI {

std::unique_ptr<SRenderTarget> IRenderFactory::CreateRenderTarget(int w, int h) {
    if (w < 0 || h < 0 || !EnsureGdiplus())
        return nullptr;
    auto rt = std::make_unique<SRenderTarget>(w, h);
    if (!rt->Graphics())
        return nullptr;
    return rt;
}

SBitmap* IRenderFactory::CreateBitmap(int w, int h, const void* bits) {
    if (w <= 0 || h <= 0)
        return nullptr;
    return SBitmap::Create(w, h, bits);
}

SRegion* IRenderFactory::CreateRegion() {
    return SRegion::Create();
}

}  // namespace SOUI
