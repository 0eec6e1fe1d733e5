#pragma once
// The performance-counter calls the sampler makes. Win32 (pdh.dll) by
// default; tests install one that serves given values and instance lists.
#include <string>
#include <vector>

#include "Share/WinApi.h"

#include <pdh.h>

struct PdhArrayValue {
    std::wstring name;
    DWORD status = 0;  // PDH_CSTATUS_...
    double value = 0;
};

class IPdhApi {
public:
    virtual ~IPdhApi() = default;
    virtual PDH_STATUS OpenQuery(PDH_HQUERY* query) = 0;
    virtual PDH_STATUS AddCounter(PDH_HQUERY query, const std::wstring& path, PDH_HCOUNTER* counter) = 0;
    virtual PDH_STATUS AddEnglishCounter(PDH_HQUERY query, const std::wstring& path,
                                         PDH_HCOUNTER* counter) = 0;
    // The instance names of a performance object at the given detail level.
    // PDH_MORE_DATA-style sizing is the implementation's business; an object
    // with no instances gives an error status.
    virtual PDH_STATUS EnumObjectItems(const std::wstring& object, DWORD detail,
                                       std::vector<std::wstring>& instances) = 0;
    virtual PDH_STATUS CollectQueryData(PDH_HQUERY query) = 0;
    virtual PDH_STATUS GetDoubleValue(PDH_HCOUNTER counter, double& value) = 0;
    virtual PDH_STATUS GetLargeValue(PDH_HCOUNTER counter, LONGLONG& value) = 0;
    virtual PDH_STATUS GetDoubleArray(PDH_HCOUNTER counter, std::vector<PdhArrayValue>& values) = 0;
    virtual PDH_STATUS CloseQuery(PDH_HQUERY query) = 0;
};

// Replaces the counter calls for the whole process (null restores pdh.dll); returns the previous ones.
IPdhApi* SetPdhApi(IPdhApi* api);
IPdhApi& PdhApi();
