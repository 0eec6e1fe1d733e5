/*
 * Loads promodeck.dll, resolves its four exports and hands out the manager the library provides.
 * The constructor goes through Load, which returns only with all the pointers set, so GetManager
 * works on a constructed object. LoadExports is static and merely reports its result, leaving a
 * caller with its own Exports to decide what a failure means.
 */
#include "UI/promo/CBLLAdvertiseMgrLoader.h"

#include "Share/ProcAddress.h"
#include "UI/promo/PromoLibrary.h"
#include "shipped/soui/SApplication.h"

namespace {

std::wstring Translated(const wchar_t* text) {
    SOUI::SApplication* app = SOUI::App();
    return app ? std::wstring(app->TrText(text, L"text").c_str()) : std::wstring(text);
}

}  // namespace

CBLLAdvertiseMgrLoader::CBLLAdvertiseMgrLoader() {
    Load();
}

CBLLAdvertiseMgrLoader::~CBLLAdvertiseMgrLoader() {
    if (exports_.module)
        ::FreeLibrary(exports_.module);
}

IBLLAdvertiseMgr* CBLLAdvertiseMgrLoader::GetManager() {
    return exports_.get ? exports_.get() : nullptr;
}

CBLLAdvertiseMgrLoader::LoadResult CBLLAdvertiseMgrLoader::LoadExports(Exports& out) {
    out = Exports{};
    out.module = promo::LoadProgramLibrary(L"promodeck.dll");
    if (!out.module)
        return LoadResult::kNoLibrary;
    // The chain stops at the first missing export. With kNoExport the module stays loaded in
    // out.module and the later pointers stay null, so a caller that goes on must test the ones it
    // needs.
    if (!(out.get = GetProcAs<GetAdvertiseMgrFn>(out.module, "getBLLAdvertiseMgrDLL")) ||
        !(out.get2 = GetProcAs<GetAdvertiseMgrFn>(out.module, "getBLLAdvertiseMgrDLL2")) ||
        !(out.release = GetProcAs<ReleaseAdvertiseMgrFn>(out.module, "releaseBLLAdvertiseMgrDLL")) ||
        !(out.release2 = GetProcAs<ReleaseAdvertiseMgr2Fn>(out.module, "releaseBLLAdvertiseMgrDLL2")))
        return LoadResult::kNoExport;
    return LoadResult::kOk;
}

void CBLLAdvertiseMgrLoader::Load() {
    LoadResult result = LoadExports(exports_);
    if (result == LoadResult::kOk)
        return;
    promo::ShowSystemModalBox(result == LoadResult::kNoLibrary
                                  ? Translated(L"error:can't load promodeck,please reinstall")
                                  : Translated(L"error:can't get promodeck function,,please reinstall"),
                              L"提示");
    ::ExitProcess(0);
}
