#include "hwinfo/NvmlGpuReader.h"

#include <string>

namespace {

HMODULE LoadFromEnvironmentFolder(const char* variable) {
    char base[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableA(variable, base, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return nullptr;
    std::string path = std::string(base) + "\\NVIDIA Corporation\\NVSMI\\nvml.dll";
    return LoadLibraryA(path.c_str());
}

template <class Fn>
Fn Lookup(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

NvmlGpuReader::~NvmlGpuReader() {
    if (module_)
        FreeLibrary(module_);
}

bool NvmlGpuReader::Load() {
    if (ready_)
        return true;
    HMODULE module = LoadLibraryA("nvml.dll");
    if (!module) {
        char system[260] = {};
        UINT n = GetSystemDirectoryA(system, 260);
        if (n > 0 && n < 260)
            module = LoadLibraryA((std::string(system) + "\\nvml.dll").c_str());
    }
    for (const char* variable : {"ProgramFiles", "ProgramW6432", "ProgramFiles(x86)"}) {
        if (module)
            break;
        module = LoadFromEnvironmentFolder(variable);
    }
    if (!module)
        return false;
    init_ = Lookup<InitFn>(module, "nvmlInit_v2");
    getCount_ = Lookup<GetCountFn>(module, "nvmlDeviceGetCount_v2");
    getHandle_ = Lookup<GetHandleFn>(module, "nvmlDeviceGetHandleByIndex_v2");
    getTemperature_ = Lookup<GetTemperatureFn>(module, "nvmlDeviceGetTemperature");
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
