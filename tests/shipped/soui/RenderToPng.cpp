/*
 * Paints a host window into a render target and writes that as a PNG; a layout goes through a
 * temporary host that is destroyed before the result is returned.
 */
#include "tests/shipped/soui/RenderToPng.h"

#include "tests/support/TestSupport.h"

namespace souitest {

bool RenderHostToPng(SOUI::SHostWnd& host, const std::wstring& pngPath) {
    SOUI::SRenderTarget* rt = host.Render();
    return rt && SOUI::SaveRenderTargetPng(*rt, pngPath);
}

bool RenderLayoutToPng(const wchar_t* layout, const std::wstring& pngPath, int scale) {
    SOUI::SHostWnd host(layout);
    host.SetScale(scale);
    if (!host.Create(nullptr))
        return false;
    bool ok = RenderHostToPng(host, pngPath);
    host.DestroyWindow();
    return ok;
}

bool LoadHostFont(const char* linuxPath) {
    std::wstring p = testsupport::FromHostPath(linuxPath).wstring();
    // The call returns the number of fonts added, so zero means failure.
    return ::AddFontResourceExW(p.c_str(), FR_PRIVATE, nullptr) > 0;
}

}  // namespace souitest
