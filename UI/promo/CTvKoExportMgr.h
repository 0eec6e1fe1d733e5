#pragma once
// The co-promotion library "tvko.dll" from the program's folder, loaded on
// first use. Nothing in the program constructs the manager yet.
#include <cstdint>
#include <memory>

#include "Share/SingletonCls.h"
#include "Share/WinApi.h"
#include "shipped/tvko/TvKoSdk.h"

// The loaded library and its two exports.
class CTvKoExportLoader {
public:
    using GetExportFn = ITvKoExport* (*)();
    using FreeExportFn = void (*)();

    // Loads the library; without it a system-modal box says so and the
    // process ends with -1.
    CTvKoExportLoader();
    // Unload.
    ~CTvKoExportLoader();
    CTvKoExportLoader(const CTvKoExportLoader&) = delete;
    CTvKoExportLoader& operator=(const CTvKoExportLoader&) = delete;

    // "GetExport"'s answer (asked for on every call), or null.
    ITvKoExport* GetExportInterface();
    // Shuts the library's object down, calls "FreeExport" and frees the library.
    void Unload();

private:
    void LoadDll();

    HMODULE module_ = nullptr;
    bool resolved_ = false;
    GetExportFn getExport_ = nullptr;
    FreeExportFn freeExport_ = nullptr;
};

class CTvKoExportMgr : public ShareCode::SingletonCls<CTvKoExportMgr> {
public:
    CTvKoExportMgr() = default;
    // Deletes the loader, which unloads the library.
    ~CTvKoExportMgr() override = default;

    // The loader, created (loading the library) on first use.
    CTvKoExportLoader* GetLoader();
    ITvKoExport* GetExportInterface();
    // The interface's fifth operation, or null without an interface.
    // No caller in the program: kept as a named interface.
    ITvKoObject* GetExportObject();
    // The interface's sixth operation, or 0 without an interface.
    // No caller in the program: kept as a named interface.
    intptr_t GetExportValue();

private:
    std::unique_ptr<CTvKoExportLoader> loader_;
};
