#include "UI/promo/PromoLibrary.h"

#include "Share/PathUtils.h"
#include "Share/SystemLibrary.h"
#include "log/ExeDirectory.h"
#include "log/QMLog.h"

namespace promo {

std::wstring ProgramFilePath(const std::wstring& name) {
    return JoinPath(GetExeDirectory().wstring(), name);
}

HMODULE LoadProgramLibrary(const std::wstring& name) {
    std::wstring path = ProgramFilePath(name);
    // Its own imports come from the program's folder and the system folder
    // only, as for every other library the program loads.
    HMODULE module = system_library::LoadByFullPath(path);
    if (!module)
        QMLOG_ERROR(L"LoadLibrary {} failed, error {}", path, ::GetLastError());
    return module;
}

void ShowSystemModalBox(const std::wstring& text, const std::wstring& caption) {
    ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_SYSTEMMODAL);
}

}  // namespace promo
