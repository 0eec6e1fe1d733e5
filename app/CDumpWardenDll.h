#pragma once
// Loads the crash helper library "dumpwarden.dll" from the program's own
// folder and fetches its interface. Failures are shown in a system-modal box
// ("提示"); the library, once loaded, is never freed by deleting this object.
#include <string>

#include "Share/WinApi.h"
#include "app/CDumpCatchObserverBase.h"

class CDumpWardenDll {
public:
    CDumpWardenDll();
    // Takes the library from the given full path instead (tests).
    explicit CDumpWardenDll(std::wstring libraryPath);
    virtual ~CDumpWardenDll();
    CDumpWardenDll(const CDumpWardenDll&) = delete;
    CDumpWardenDll& operator=(const CDumpWardenDll&) = delete;

    virtual bool Unload();
    // Frees a held library, then loads it, finds "getBLLDumpCatchMgrExportInterface"
    // and keeps what it answers; false (after the box) when any step fails.
    virtual bool Load();
    virtual bool FreeLibraryHandle();
    virtual void Clear();
    virtual void Release();

    IDumpWardenExport* GetInterface() const { return interface_; }

private:
    std::wstring libraryPath_;
    HMODULE library_ = nullptr;
    FARPROC export_ = nullptr;
    IDumpWardenExport* interface_ = nullptr;
};
