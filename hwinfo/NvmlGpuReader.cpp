#include "hwinfo/NvmlGpuReader.h"
#include "Share/PathUtils.h"
#include "Share/ProcAddress.h"
#include "Share/SystemLibrary.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <string>

namespace {

// Loads the library at a full path; its own imports come from its folder and
// the system folder only, never from the program's folder or the current one.
HMODULE LoadByFullPath(const std::wstring& path) {
    return system_library::LoadByFullPath(path);
}

HMODULE LoadFromSystemFolder() {
    const std::wstring path = SystemFilePath(L"nvml.dll");
    return path.empty() ? nullptr : LoadByFullPath(path);
}

// The program folders come from the system's known folders: environment
// variables of the same names can be set by whoever starts the program.
HMODULE LoadFromProgramFolder(const KNOWNFOLDERID& id) {
    PWSTR base = nullptr;
    if (FAILED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &base)) || !base) {
        CoTaskMemFree(base);
        return nullptr;
    }
    const std::wstring path = std::wstring(base) + L"\\NVIDIA Corporation\\NVSMI\\nvml.dll";
    CoTaskMemFree(base);
    return LoadByFullPath(path);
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
    for (const KNOWNFOLDERID* folder :
         {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX64, &FOLDERID_ProgramFilesX86}) {
        if (module)
            break;
        module = LoadFromProgramFolder(*folder);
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
