/*
 * Builds the toolkit application that the UI tests share and names the PNG files they write. The
 * first call of TheApp runs the lambda, and later calls return the same pointer. Inside it, unit,
 * themes and UI thread come first, then the font and the render factory the application is
 * constructed with, then control classes, tooltip factory and resources, and last the definitions
 * read from them.
 */
#include "tests/uikit/UiKitTestApp.h"

#include "frame/MainThreadDispatcher.h"
#include "frame/UiTheme.h"
#include "tests/shipped/soui/RenderToPng.h"
#include "tests/support/TestSupport.h"
#include "uikit/SCtrlPart.h"
#include "uikit/SMgrTooltip.h"
#include "uikit/ThemeStyle.h"

namespace uikittest {

SOUI::SApplication* TheApp() {
    static SOUI::SApplication* app = [] {
        SOUI::SetDefaultUnit(SOUI::unit_dp);
        SetUiThemes(L"default", L"velmora");
        CMainThreadDispatcher::Instance();  // this thread is the UI thread
        souitest::LoadHostFont("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
        SOUI::SAutoRefPtr<SOUI::IRenderFactory> rf;
        rf.Attach(new SOUI::SRenderFactory_Gdip());
        auto* a = new SOUI::SApplication(rf, ::GetModuleHandleW(nullptr), L"UiKitTestHost");
        a->RegisterWindowClass<SOUI::SCaptionEx>();
        a->RegisterWindowClass<SOUI::SCtrlPart>();
        SOUI::SAutoRefPtr<SOUI::IToolTipFactory> tips;
        tips.Attach(new SOUI::ToolTipFactory());
        a->SetToolTipFactory(tips);
        SOUI::SAutoRefPtr<SOUI::IResProvider> res;
        res.Attach(SOUI::CreateResProvider(SOUI::RES_PE));
        res->Init(0, 0);
        // The provider has to be in place before the LoadUiDef calls, which look up their names in
        // the added resources.
        a->AddResProvider(res, nullptr);
        a->LoadUiDef(L"uidef:xml_init");
        a->LoadUiDef(L"uidef:test_init");
        pugi::xml_document global;
        if (uikit::LoadXmlResource(L"UIDEFGLOBAL:global_theme_style", global))
            uikit::LoadThemeStyle(global.child("themeStyle"), GetUiTheme(), nullptr);
        return a;
    }();
    return app;
}

std::wstring PngPath(const std::wstring& name) {
    return (testsupport::ExeDir() / (L"uikit_" + name + L".png")).wstring();
}

}  // namespace uikittest
