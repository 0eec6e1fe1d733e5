/*
 * Loads libraries through a replaceable loader, first with search flags that limit the folders and
 * then, if Windows rejects those flags, by full path. Both public load functions pass through
 * LoadWithFallback, which asks Loader() for the loader set by SetLoader or else the built-in one.
 * RestrictDllSearch is separate: it changes the search setting of the whole process and does not
 * use the loader.
 */
#include "Share/SystemLibrary.h"

#include <atomic>

#include "Share/PathUtils.h"
#include "Share/ProcAddress.h"

namespace system_library {

namespace {

class Win32Loader : public ILibraryLoader {
public:
    HMODULE Load(const wchar_t* file, DWORD flags) override { return ::LoadLibraryExW(file, nullptr, flags); }
};

// Borrowed, not owned: a loader that was set must outlive its use here or be replaced with nullptr
// first.
std::atomic<ILibraryLoader*> g_loader{nullptr};

ILibraryLoader& Loader() {
    static Win32Loader win32;
    ILibraryLoader* loader = g_loader.load();
    return loader ? *loader : win32;
}

// The first load with the search flags; where Windows refuses the flags (an
// older Windows 7), the full path with the altered search order.
HMODULE LoadWithFallback(const std::wstring& file, DWORD searchFlags, const std::wstring& fullPath) {
    // Fetched once, so both attempts use the same loader even if SetLoader runs in between.
    ILibraryLoader& loader = Loader();
    if (HMODULE module = loader.Load(file.c_str(), searchFlags))
        return module;
    // The error must be read before another API call can overwrite it. Other errors, such as a
    // missing file, end here and stay available to the caller.
    if (::GetLastError() != ERROR_INVALID_PARAMETER || fullPath.empty())
        return nullptr;
    return loader.Load(fullPath.c_str(), LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

void SetLoader(ILibraryLoader* loader) {
    g_loader = loader;
}

HMODULE LoadFromSystemFolder(const std::wstring& name) {
    if (name.empty()) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A dot anywhere in the name counts as an extension. The first attempt can take the bare name
    // because LoadLibraryExW adds ".dll" itself; the fallback path needs it spelled out.
    const std::wstring file = name.find(L'.') == std::wstring::npos ? name + L".dll" : name;
    return LoadWithFallback(name, LOAD_LIBRARY_SEARCH_SYSTEM32, SystemFilePath(file));
}

HMODULE LoadByFullPath(const std::wstring& path) {
    return LoadWithFallback(path, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32, path);
}

bool RestrictDllSearch() {
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    // The function is looked up at run time, so the program still starts on a Windows that does
    // not export it.
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const auto set =
        kernel ? GetProcAs<SetDefaultDllDirectoriesFn>(kernel, "SetDefaultDllDirectories") : nullptr;
    return set && set(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
}

}  // namespace system_library
