// atiadlxx.dll for machines without an AMD driver: the ADL2 calls the
// graphics reader makes, answering from the environment so that tests script
// them. VELMORA_ADL_ADAPTERS lists the adapters, separated by ";", each as
// "vendor,udid,active,od5Temp,odnTemp,od5Activity,odnActivity,pmTemp,pmActivity"
// (temperatures of the Overdrive calls in millidegrees, the PM log's in
// degrees); a field "-" makes that call fail for the adapter.
// VELMORA_ADL_CREATE is ADL2_Main_Control_Create's result (default 0).
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One entry of the script. The readings stay text, so that "-" can still be told from a number
// when Field reads them.
struct Adapter {
    int vendor = 0;
    std::string udid;
    std::string fields[7];  // active, od5Temp, odnTemp, od5Activity, odnActivity, pmTemp, pmActivity
};

std::string Env(const char* name) {
    // Holds values of up to 4095 characters. For a longer one GetEnvironmentVariableA returns the
    // size it needs instead of a length, so the check on n treats it like an unset variable and
    // the result is empty.
    char text[4096] = {};
    DWORD n = GetEnvironmentVariableA(name, text, sizeof(text));
    if (n == 0 || n >= sizeof(text))
        return {};
    return text;
}

// Returns at least one part, and keeps empty ones: "a,,b" gives "a", "" and "b", and "a;" gives
// "a" and "". A script that ends in ";" therefore lists one more adapter, with vendor 0 and every
// reading failing.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            break;
        start = at + 1;
    }
    return parts;
}

std::vector<Adapter> Adapters() {
    std::vector<Adapter> adapters;
    std::string script = Env("VELMORA_ADL_ADAPTERS");
    // Needed because Split turns empty text into one empty part, which would count as an adapter.
    // An unset script has to mean none.
    if (script.empty())
        return adapters;
    for (const std::string& entry : Split(script, ';')) {
        std::vector<std::string> f = Split(entry, ',');
        Adapter a;
        a.vendor = f.size() > 0 ? std::atoi(f[0].c_str()) : 0;
        a.udid = f.size() > 1 ? f[1] : "";
        // Reading i stands at position i + 2, after vendor and udid. Positions a short entry lacks
        // become "-": with "7,x,1" the adapter has its active value 1, and the other six calls
        // fail.
        for (size_t i = 0; i < 7; ++i)
            a.fields[i] = f.size() > i + 2 ? f[i + 2] : "-";
        adapters.push_back(a);
    }
    return adapters;
}

// The scripted field of an adapter; false when the call is to fail.
bool Field(int index, int field, int& value) {
    // The script is parsed anew on each call, so a test can change the variable between two calls
    // and the next answer follows it. The index is the entry's position in the script, from 0.
    std::vector<Adapter> adapters = Adapters();
    if (index < 0 || index >= static_cast<int>(adapters.size()))
        return false;
    const std::string& text = adapters[index].fields[field];
    // An empty field fails just as "-" does, and value is left as it was. Text that is no number
    // still succeeds, since atoi reads it as 0.
    if (text.empty() || text == "-")
        return false;
    value = std::atoi(text.c_str());
    return true;
}

// Only its address matters: Create hands it out as the context, and the other calls compare
// against it. The number stored here is not read.
int g_context = 0;
constexpr int kOk = 0;
constexpr int kErr = -1;

// The caller passes an array laid out like this, so the order and the sizes of the fields decide
// where each value lands. Keep both, even for fields that are not filled here.
struct AdapterInfo {
    int iSize;
    int iAdapterIndex;
    char strUDID[256];
    int iBusNumber;
    int iDeviceNumber;
    int iFunctionNumber;
    int iVendorID;
    char strAdapterName[256];
    char strDisplayName[256];
    int iPresent;
    int iExist;
    char strDriverPath[256];
    char strDriverPathExt[256];
    char strPNPString[256];
    int iOSDisplayIndex;
};

}  // namespace

extern "C" {

// The allocator must be given but is not called, and the second argument is ignored.
__declspec(dllexport) int __stdcall ADL2_Main_Control_Create(void*(__stdcall* allocate)(int), int,
                                                             void** context) {
    if (!allocate || !context)
        return kErr;
    std::string result = Env("VELMORA_ADL_CREATE");
    // A scripted result other than 0 is returned as it is, and the caller's context pointer stays
    // unwritten.
    if (!result.empty() && std::atoi(result.c_str()) != 0)
        return std::atoi(result.c_str());
    *context = &g_context;
    return kOk;
}

// Nothing was allocated, so there is nothing to free; only the handle is checked, and the context
// still works afterwards.
__declspec(dllexport) int __stdcall ADL2_Main_Control_Destroy(void* context) {
    return context == &g_context ? kOk : kErr;
}

// Counts every entry of the script, whatever its active field says.
__declspec(dllexport) int __stdcall ADL2_Adapter_NumberOfAdapters_Get(void* context, int* count) {
    if (context != &g_context || !count)
        return kErr;
    *count = static_cast<int>(Adapters().size());
    return kOk;
}

#ifndef ADL_WITHOUT_ADAPTER_INFO
__declspec(dllexport) int __stdcall ADL2_Adapter_AdapterInfo_Get(void* context, AdapterInfo* info, int size) {
    std::vector<Adapter> adapters = Adapters();
    // size is in bytes and must cover the whole array. One AdapterInfo takes 1572 bytes, so two
    // adapters need 3144.
    if (context != &g_context || !info || size < static_cast<int>(adapters.size() * sizeof(AdapterInfo)))
        return kErr;
    // Only index, vendor and UDID are written; the other fields keep what the caller had in them.
    // The index is the one the per-adapter calls take.
    for (size_t i = 0; i < adapters.size(); ++i) {
        info[i].iAdapterIndex = static_cast<int>(i);
        info[i].iVendorID = adapters[i].vendor;
        strncpy(info[i].strUDID, adapters[i].udid.c_str(), sizeof(info[i].strUDID) - 1);
    }
    return kOk;
}
#endif

__declspec(dllexport) int __stdcall ADL2_Adapter_Active_Get(void* context, int index, int* active) {
    int value = 0;
    if (context != &g_context || !active || !Field(index, 0, value))
        return kErr;
    *active = value;
    return kOk;
}

__declspec(dllexport) int __stdcall ADL2_Overdrive5_Temperature_Get(void* context, int index, int controller,
                                                                    int* temperature) {
    int value = 0;
    // Only controller 0 answers; another number fails even if the script gives a temperature.
    if (context != &g_context || controller != 0 || !temperature || !Field(index, 1, value))
        return kErr;
    temperature[1] = value;  // after the size field
    return kOk;
}

__declspec(dllexport) int __stdcall ADL2_OverdriveN_Temperature_Get(void* context, int index, int type,
                                                                    int* temperature) {
    int value = 0;
    // Only temperature type 1 is scripted.
    if (context != &g_context || type != 1 || !temperature || !Field(index, 2, value))
        return kErr;
    *temperature = value;
    return kOk;
}

__declspec(dllexport) int __stdcall ADL2_Overdrive5_CurrentActivity_Get(void* context, int index,
                                                                        int* activity) {
    int value = 0;
    if (context != &g_context || !activity || !Field(index, 3, value))
        return kErr;
    // The fifth int of the caller's structure; the others are left untouched.
    activity[4] = value;  // iActivityPercent
    return kOk;
}

__declspec(dllexport) int __stdcall ADL2_OverdriveN_PerformanceStatus_Get(void* context, int index,
                                                                          int* status) {
    int value = 0;
    if (context != &g_context || !status || !Field(index, 4, value))
        return kErr;
    status[6] = value;  // iGPUActivityPercent
    return kOk;
}

__declspec(dllexport) int __stdcall ADL2_New_QueryPMLogData_Get(void* context, int index, int* log) {
    if (context != &g_context || !log)
        return kErr;
    int temperature = 0, activity = 0;
    // Both readings are fetched before the log is touched, so a call that fails leaves it
    // unchanged. One reading is enough to succeed; the other sensor is then reported as
    // unsupported.
    bool haveTemperature = Field(index, 5, temperature);
    bool haveActivity = Field(index, 6, activity);
    if (!haveTemperature && !haveActivity)
        return kErr;
    // A size field, then 256 sensors of {supported, value}.
    std::memset(log + 1, 0, 256 * 2 * sizeof(int));
    if (haveTemperature) {
        // Sensor s has its supported flag at 1 + 2s and its value right after it: sensor 8 uses
        // log[17] and log[18], sensor 19 uses log[39] and log[40]. The caller's buffer needs 1 +
        // 512 ints.
        log[1 + 8 * 2] = 1;
        log[1 + 8 * 2 + 1] = temperature;
    }
    if (haveActivity) {
        log[1 + 19 * 2] = 1;
        log[1 + 19 * 2 + 1] = activity;
    }
    return kOk;
}
}
