#pragma once
// The advertising library "promodeck.dll" in the program's folder with its
// four exports. Without the library or any export the user is told to
// reinstall and the process ends.
#include "Share/WinApi.h"
#include "uikit/PromoServices.h"

using GetAdvertiseMgrFn = IBLLAdvertiseMgr* (*)();
using ReleaseAdvertiseMgrFn = void (*)(IBLLAdvertiseMgr*);
using ReleaseAdvertiseMgr2Fn = void (*)(IBLLAdvertiseMgr**);

class CBLLAdvertiseMgrLoader {
public:
    // Returns only when the library and all four exports are there.
    CBLLAdvertiseMgrLoader();
    // Frees the library; neither release export is called.
    virtual ~CBLLAdvertiseMgrLoader();
    CBLLAdvertiseMgrLoader(const CBLLAdvertiseMgrLoader&) = delete;
    CBLLAdvertiseMgrLoader& operator=(const CBLLAdvertiseMgrLoader&) = delete;

    // A manager from "getBLLAdvertiseMgrDLL".
    IBLLAdvertiseMgr* GetManager();

    // The library's four exports, resolved in this order; false at the first
    // one missing (or when the library does not load). Used also by the web
    // advertisements, which take their own reference to the library.
    struct Exports {
        HMODULE module = nullptr;
        GetAdvertiseMgrFn get = nullptr;
        GetAdvertiseMgrFn get2 = nullptr;
        ReleaseAdvertiseMgrFn release = nullptr;
        ReleaseAdvertiseMgr2Fn release2 = nullptr;
    };
    enum class LoadResult { kOk, kNoLibrary, kNoExport };
    static LoadResult LoadExports(Exports& out);

private:
    void Load();

    Exports exports_;
};
