/*
 * Loads the library in the loader's constructor and looks up its two exports at the first request
 * for the interface. Every manager call goes through GetLoader, so whichever comes first triggers
 * the load. Teardown runs inward out: the object, then the export, then the module.
 */
#include "UI/promo/CTvKoExportMgr.h"

#include "Share/ProcAddress.h"
#include "UI/promo/PromoLibrary.h"

CTvKoExportLoader::CTvKoExportLoader() {
    LoadDll();
}

CTvKoExportLoader::~CTvKoExportLoader() {
    Unload();
}

void CTvKoExportLoader::LoadDll() {
    module_ = promo::LoadProgramLibrary(L"tvko.dll");
    if (module_)
        return;
    promo::ShowSystemModalBox(L"can't load tvko", L"Tip");
    ::ExitProcess(static_cast<UINT>(-1));
}

ITvKoExport* CTvKoExportLoader::GetExportInterface() {
    if (!module_)
        return nullptr;
    // The flag marks the lookup as done even when an export is missing, so a failed search is not
    // repeated.
    if (!resolved_) {
        freeExport_ = GetProcAs<FreeExportFn>(module_, "FreeExport");
        getExport_ = GetProcAs<GetExportFn>(module_, "GetExport");
        resolved_ = true;
    }
    return getExport_ ? getExport_() : nullptr;
}

void CTvKoExportLoader::Unload() {
    if (!module_)
        return;
    // This call also fills freeExport_ when nobody asked for the interface before. Shutdown needs
    // the library's code still mapped.
    if (ITvKoExport* e = GetExportInterface()) {
        if (ITvKoObject* object = e->GetObject())
            object->Shutdown();
    }
    if (freeExport_)
        freeExport_();
    ::FreeLibrary(module_);
    module_ = nullptr;
    getExport_ = nullptr;
}

CTvKoExportLoader* CTvKoExportMgr::GetLoader() {
    if (!loader_)
        loader_ = std::make_unique<CTvKoExportLoader>();
    return loader_.get();
}

ITvKoExport* CTvKoExportMgr::GetExportInterface() {
    return GetLoader()->GetExportInterface();
}

ITvKoObject* CTvKoExportMgr::GetExportObject() {
    ITvKoExport* e = GetExportInterface();
    return e ? e->GetObject() : nullptr;
}

intptr_t CTvKoExportMgr::GetExportValue() {
    ITvKoExport* e = GetExportInterface();
    return e ? e->GetValue() : 0;
}
