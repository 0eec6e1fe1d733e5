/*
 * Builds the toolkit application on the first call and returns the same pointer on later ones;
 * nothing here deletes it.
 */
#include "tests/shipped/soui/SouiTestApp.h"

#include <filesystem>

#include "tests/shipped/soui/RenderToPng.h"

namespace souitest {

SOUI::SApplication* TheApp() {
    static SOUI::SApplication* app = [] {
        SOUI::SetDefaultUnit(SOUI::unit_dp);
        // The CJK face the sample dialogs use comes from the host's font package.
        LoadHostFont("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
        SOUI::SAutoRefPtr<SOUI::IRenderFactory> rf;
        // Attach takes over the new object's first reference instead of adding another.
        rf.Attach(new SOUI::SRenderFactory_Gdip());
        auto* a = new SOUI::SApplication(rf, ::GetModuleHandleW(nullptr), L"SouiTestHost");
        SOUI::SAutoRefPtr<SOUI::IResProvider> res;
        res.Attach(SOUI::CreateResProvider(SOUI::RES_PE));
        res->Init(0, 0);
        static const SOUI::SNamedID ids[] = {{L"_name_start", 65535}, {L"w_full", 65536}, {L"w_size", 65537}};
        // The 3 is the number of entries in ids and has to follow when the table grows.
        a->InitXmlNamedID(ids, 3, TRUE);
        a->AddResProvider(res, nullptr);
        a->LoadSystemNamedResource(res);
        a->LoadUiDef(L"uidef:xml_init");
        return a;
    }();
    return app;
}

}  // namespace souitest
