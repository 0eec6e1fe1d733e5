#pragma once
// The observer the crash helper library ("dumpwarden.dll") calls when the
// process crashes, and the helper's interfaces as the program sees them. The
// library calls through the virtual tables, so the slot order is fixed: the
// observer's first slot is OnCrash, the interface's first slot answers the
// crash manager, the manager's first slot registers an observer.
#include <cstdint>

#include "Share/WinApi.h"

class CDumpCatchObserverBase {
public:
    // crashRecord: the exception (may be null); crashText: a zero-terminated
    // ANSI text the library chooses. The answer goes back to the library.
    virtual int32_t OnCrash(EXCEPTION_POINTERS* crashRecord, const char* crashText) = 0;

protected:
    ~CDumpCatchObserverBase() = default;
};

class IDumpCatchMgr {
public:
    virtual void RegisterObserver(CDumpCatchObserverBase* observer) = 0;

protected:
    ~IDumpCatchMgr() = default;
};

class IDumpWardenExport {
public:
    virtual IDumpCatchMgr* GetDumpCatchMgr() = 0;

protected:
    ~IDumpWardenExport() = default;
};
