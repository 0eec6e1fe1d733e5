/*
 * Loads the crash helper library and keeps the interface its export returns. Construction already
 * runs Load, so a caller learns of a failure from a null GetInterface. Release frees the library,
 * while Clear only forgets the pointers, and the destructor relies on that difference.
 */
#include "app/CDumpWardenDll.h"

#include "Share/SystemLibrary.h"
#include "log/ExeDirectory.h"
#include "log/QMLog.h"

namespace {

// Narrow text, because GetProcAddress takes export names only in that form.
constexpr char kExportName[] = "getBLLDumpCatchMgrExportInterface";

void ShowFailure(const wchar_t* text) {
    MessageBoxW(nullptr, text, L"提示", MB_SYSTEMMODAL);
}

}  // namespace

// By full path: a copy planted in the folder the program was started from
// must never be loaded in its place.
CDumpWardenDll::CDumpWardenDll() : CDumpWardenDll((GetExeDirectory() / L"dumpwarden.dll").wstring()) {}

CDumpWardenDll::CDumpWardenDll(std::wstring libraryPath) : libraryPath_(std::move(libraryPath)) {
    Load();
}

CDumpWardenDll::~CDumpWardenDll() {
    // Clear and not Release: the code stays mapped, so an observer registered with the helper can
    // still be called.
    Clear();
}

bool CDumpWardenDll::Unload() {
    Release();
    return true;
}

bool CDumpWardenDll::Load() {
    // A repeated Load starts from an empty state, so no pointer into a freed library is left.
    Unload();
    library_ = system_library::LoadByFullPath(libraryPath_);
    if (!library_) {
        QMLOG_ERROR(L"cannot load {}, error {}", libraryPath_, GetLastError());
        ShowFailure(L"无法加载DLL,dumpwarden.dll");
        return false;
    }
    export_ = GetProcAddress(library_, kExportName);
    if (!export_) {
        QMLOG_ERROR(L"dumpwarden.dll has no export getBLLDumpCatchMgrExportInterface");
        ShowFailure(L"无法获取导出函数,getBLLDumpCatchMgrExportInterface");
        return false;
    }
    interface_ = reinterpret_cast<IDumpWardenExport* (*)()>(reinterpret_cast<void*>(export_))();
    if (!interface_) {
        QMLOG_ERROR(L"getBLLDumpCatchMgrExportInterface answered no interface");
        ShowFailure(L"函数返回空,getBLLDumpCatchMgrExportInterface");
        return false;
    }
    return true;
}

bool CDumpWardenDll::FreeLibraryHandle() {
    if (!library_)
        return true;
    bool freed = FreeLibrary(library_) != FALSE;
    // Reset even if freeing failed, so a second call does nothing and answers true.
    library_ = nullptr;
    return freed;
}

void CDumpWardenDll::Clear() {
    library_ = nullptr;
    export_ = nullptr;
    interface_ = nullptr;
}

void CDumpWardenDll::Release() {
    FreeLibraryHandle();
    Clear();
}
