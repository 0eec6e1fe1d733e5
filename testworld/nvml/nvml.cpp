// nvml.dll for machines without an NVIDIA driver: the four NVML calls the
// graphics reader makes, answering from the environment so that tests script
// them. VELMORA_NVML_COUNT (default 1) devices; VELMORA_NVML_TEMPERATURE
// (default 50) degrees; VELMORA_NVML_INIT (default 0) is nvmlInit_v2's result.
#include <windows.h>

#include <cstdlib>

namespace {

int EnvInt(const char* name, int fallback) {
    char text[32] = {};
    DWORD n = GetEnvironmentVariableA(name, text, sizeof(text));
    if (n == 0 || n >= sizeof(text))
        return fallback;
    return std::atoi(text);
}

int g_device = 0;

}  // namespace

extern "C" {

__declspec(dllexport) int nvmlInit_v2() {
    return EnvInt("VELMORA_NVML_INIT", 0);
}

__declspec(dllexport) int nvmlDeviceGetCount_v2(unsigned int* count) {
    if (!count)
        return 2;  // NVML_ERROR_INVALID_ARGUMENT
    *count = static_cast<unsigned int>(EnvInt("VELMORA_NVML_COUNT", 1));
    return 0;
}

__declspec(dllexport) int nvmlDeviceGetHandleByIndex_v2(unsigned int index, void** device) {
    if (!device || index >= static_cast<unsigned int>(EnvInt("VELMORA_NVML_COUNT", 1)))
        return 2;
    *device = &g_device;
    return 0;
}

#ifndef NVML_WITHOUT_TEMPERATURE
__declspec(dllexport) int nvmlDeviceGetTemperature(void* device, int sensor, unsigned int* temperature) {
    if (device != &g_device || sensor != 0 || !temperature)
        return 2;
    int value = EnvInt("VELMORA_NVML_TEMPERATURE", 50);
    if (value < 0)
        return 999;  // NVML_ERROR_UNKNOWN
    *temperature = static_cast<unsigned int>(value);
    return 0;
}
#endif
}
