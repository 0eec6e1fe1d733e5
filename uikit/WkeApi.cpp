/*
 * Defines the web engine's global function pointers and fills them by name from a loaded DLL. One
 * name list is expanded under several WKE_FN definitions, so defining, resolving, clearing and
 * counting cover the same functions. No lock guards the table, so load or reset it while no other
 * thread uses it.
 */
#include "uikit/WkeApi.h"

#include "Share/ProcAddress.h"
#include "Share/SystemLibrary.h"
#include "log/ExeDirectory.h"
#include "log/QMLog.h"

#define WKE_FN(name, type) WkeFn_##name name = nullptr;
#include "shipped/node/WkeApiNames.inc"
#undef WKE_FN

namespace {
constexpr wchar_t kWkeLibraryName[] = L"node.dll";
}

bool LoadWkeLibraryFrom(const std::wstring& path, const wkeSettings* settings) {
    // A full path: the library search must not reach other folders.
    HMODULE module = system_library::LoadByFullPath(path);
    if (!module) {
        QMLOG_ERROR(L"web engine library {} did not load, error {}", path, ::GetLastError());
        return false;
    }
    auto init = GetProcAs<WkeInitializeExFn>(module, "wkeInitializeEx");
    // Returns before the table is touched, so true alone does not mean that any pointer is set.
    if (!init)
        return true;
    init(settings);
// A missing export leaves its pointer null and the lookups continue once the box is dismissed.
#define WKE_FN(fname, type)                                              \
    fname = GetProcAs<WkeFn_##fname>(module, #fname);                    \
    if (!fname) {                                                        \
        QMLOG_ERROR(L"web engine function {} is missing", L## #fname);   \
        ::MessageBoxW(nullptr, L"wke api not found", L## #fname, MB_OK); \
    }
#include "shipped/node/WkeApiNames.inc"
#undef WKE_FN
    return true;
}

bool LoadWkeLibrary(const wkeSettings* settings) {
    return LoadWkeLibraryFrom((GetExeDirectory() / kWkeLibraryName).wstring(), settings);
}

bool LoadWkeLibraryDefault() {
    return LoadWkeLibrary(nullptr);
}

void ResetWkeTable() {
#define WKE_FN(name, type) name = nullptr;
#include "shipped/node/WkeApiNames.inc"
#undef WKE_FN
}

int CountWkeFunctions() {
    int n = 0;
#define WKE_FN(name, type) n += name ? 1 : 0;
#include "shipped/node/WkeApiNames.inc"
#undef WKE_FN
    return n;
}
