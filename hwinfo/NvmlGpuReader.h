#pragma once
// Graphics temperature through NVIDIA's NVML (nvml.dll), loaded at run time
// when it is installed.
#include "Share/WinApi.h"

class NvmlGpuReader {
public:
    NvmlGpuReader() = default;
    NvmlGpuReader(const NvmlGpuReader&) = delete;
    NvmlGpuReader& operator=(const NvmlGpuReader&) = delete;
    ~NvmlGpuReader();

    // Loads nvml.dll by its full path from the system folder, else from the
    // NVSMI folder under the program folders the system names (known folders,
    // never environment variables; never by bare name); ready when all four
    // calls exist.
    bool Load();
    // Reads the first device's temperature (initialises NVML at the first load).
    bool Update();

    bool IsReady() const { return ready_; }
    double Temperature() const { return temperature_; }

private:
    using InitFn = int(__cdecl*)();
    using GetCountFn = int(__cdecl*)(unsigned int*);
    using GetHandleFn = int(__cdecl*)(unsigned int, void**);
    using GetTemperatureFn = int(__cdecl*)(void*, int, unsigned int*);

    HMODULE module_ = nullptr;
    bool ready_ = false;
    double temperature_ = 0;
    InitFn init_ = nullptr;
    GetCountFn getCount_ = nullptr;
    GetHandleFn getHandle_ = nullptr;
    GetTemperatureFn getTemperature_ = nullptr;
};
