#include "hwinfo/NvmlGpuReader.h"
#include "Share/PathUtils.h"
#include "Share/ProcAddress.h"

#include <string>

namespace {

// Loads the library at a full path; its own imports come from its folder and
// the system folder only, never from the program's folder or the current one.
HMODULE LoadByFullPath(const std::wstring& path) {
    return LoadLibraryExW(path.c_str(), nullptr,
                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

HMODULE LoadFromSystemFolder() {
    const std::wstring path = SystemFilePath(L"nvml.dll");
    return path.empty() ? nullptr : LoadByFullPath(path);
}

HMODULE LoadFromEnvironmentFolder(const wchar_t* variable) {
    wchar_t base[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableW(variable, base, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return nullptr;
    return LoadByFullPath(std::wstring(base) + L"\\NVIDIA Corporation\\NVSMI\\nvml.dll");
}

}  // namespace

NvmlGpuReader::~NvmlGpuReader() {
    if (module_)
        FreeLibrary(module_);
}

bool NvmlGpuReader::Load() {
    if (ready_)
        return true;
    // By full path only: a bare name would also find a library planted
    // beside the program.
    HMODULE module = LoadFromSystemFolder();
    for (const wchar_t* variable : {L"ProgramFiles", L"ProgramW6432", L"ProgramFiles(x86)"}) {
        if (module)
            break;
        module = LoadFromEnvironmentFolder(variable);
    }
    if (!module)
        return false;
    init_ = GetProcAs<InitFn>(module, "nvmlInit_v2");
    getCount_ = GetProcAs<GetCountFn>(module, "nvmlDeviceGetCount_v2");
    getHandle_ = GetProcAs<GetHandleFn>(module, "nvmlDeviceGetHandleByIndex_v2");
    getTemperature_ = GetProcAs<GetTemperatureFn>(module, "nvmlDeviceGetTemperature");
    ready_ = init_ && getCount_ && getHandle_ && getTemperature_;
    if (!ready_) {
        FreeLibrary(module);
        init_ = nullptr;
        getCount_ = nullptr;
        getHandle_ = nullptr;
        getTemperature_ = nullptr;
        return false;
    }
    module_ = module;
    return true;
}

bool NvmlGpuReader::Update() {
    if (!module_) {
        if (!Load())
            return false;
        if (init_() != 0)
            return false;
    }
    unsigned int count = 0;
    if (getCount_(&count) != 0 || count == 0)
        return false;
    void* device = nullptr;
    if (getHandle_(0, &device) != 0 || !device)
        return false;
    unsigned int temperature = 0;
    if (getTemperature_(device, 0, &temperature) != 0)
        return false;
    temperature_ = static_cast<double>(temperature);
    return true;
}
