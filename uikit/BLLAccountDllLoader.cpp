#include "log/ExeDirectory.h"
#include "Share/ProcAddress.h"
#include "Share/SystemLibrary.h"
#include "log/QMLog.h"
#include "uikit/AccountModule.h"

namespace {
GetAccountExportFn g_testFactory = nullptr;
}

void CBLLAccountDllLoader::SetExportForTesting(GetAccountExportFn factory) {
    g_testFactory = factory;
}

CBLLAccountDllLoader::CBLLAccountDllLoader() {
    if (g_testFactory) {
        factory_ = g_testFactory;
        return;
    }
    // By full path from the program's folder: a bare name would also search the
    // folder the user started the program from, and a library planted there
    // would run with the program's rights when our copy is missing.
    const std::wstring path = (GetExeDirectory() / L"accountmod.dll").wstring();
    module_ = system_library::LoadByFullPath(path);
    if (!module_) {
        QMLOG_ERROR(L"LoadLibrary {} failed, error {}", path, ::GetLastError());
        ::MessageBoxW(nullptr, L"can't load accountmod", L"Tip", MB_OK | MB_SYSTEMMODAL);
        ::ExitProcess(static_cast<UINT>(-1));
    }
}

CBLLAccountDllLoader::~CBLLAccountDllLoader() {
    if (!module_ && !factory_)
        return;
    if (IAccountModule* m = GetInterface())
        m->Release();
    if (module_)
        ::FreeLibrary(module_);
    module_ = nullptr;
    factory_ = nullptr;
}

IAccountModule* CBLLAccountDllLoader::GetInterface() {
    if (!factory_) {
        if (!module_)
            return nullptr;
        factory_ = GetProcAs<GetAccountExportFn>(module_, "GetAccountExport");
        if (!factory_) {
            QMLOG_ERROR(L"accountmod.dll has no GetAccountExport, error {}", ::GetLastError());
            return nullptr;
        }
    }
    return factory_();
}
