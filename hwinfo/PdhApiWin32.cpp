/*
 * Implements the performance-counter interface on pdh.dll and keeps the process-wide pointer to
 * the implementation in use. A query is opened, counters are added to it, CollectQueryData takes a
 * sample, and the Get methods format values from the samples until CloseQuery ends the query.
 * Lists of unknown length are read in two calls, first for the size and then for the data.
 */
#include <atomic>

#include "hwinfo/PdhApi.h"

#include <pdhmsg.h>

namespace {

class Win32PdhApi : public IPdhApi {
public:
    PDH_STATUS OpenQuery(PDH_HQUERY* query) override { return PdhOpenQueryW(nullptr, 0, query); }
    // Takes counter names in the system's display language; AddEnglishCounter takes the English
    // names whatever that language is.
    PDH_STATUS AddCounter(PDH_HQUERY query, const std::wstring& path, PDH_HCOUNTER* counter) override {
        return PdhAddCounterW(query, path.c_str(), 0, counter);
    }
    PDH_STATUS AddEnglishCounter(PDH_HQUERY query, const std::wstring& path, PDH_HCOUNTER* counter) override {
        return PdhAddEnglishCounterW(query, path.c_str(), 0, counter);
    }
    PDH_STATUS EnumObjectItems(const std::wstring& object, DWORD detail,
                               std::vector<std::wstring>& instances) override {
        DWORD counterSize = 0, instanceSize = 0;
        PDH_STATUS status = PdhEnumObjectItemsW(nullptr, nullptr, object.c_str(), nullptr, &counterSize,
                                                nullptr, &instanceSize, detail, 0);
        if (status != static_cast<PDH_STATUS>(PDH_MORE_DATA) && status != ERROR_SUCCESS)
            return status;
        if (instanceSize == 0)
            return PDH_CSTATUS_NO_INSTANCE;
        // PDH fills both lists in one call, so the counter names need room too, although the
        // instances alone are kept. The spare zero character ends the walk below.
        std::vector<wchar_t> counters(counterSize + 1, 0), names(instanceSize + 1, 0);
        status = PdhEnumObjectItemsW(nullptr, nullptr, object.c_str(), counters.data(), &counterSize,
                                     names.data(), &instanceSize, detail, 0);
        if (status != ERROR_SUCCESS)
            return status;
        // The names lie one after another, each with its terminator, and an empty one ends them.
        // They are appended to what instances already holds.
        for (const wchar_t* p = names.data(); *p; p += wcslen(p) + 1)
            instances.emplace_back(p);
        return ERROR_SUCCESS;
    }
    PDH_STATUS CollectQueryData(PDH_HQUERY query) override { return PdhCollectQueryData(query); }
    PDH_STATUS GetDoubleValue(PDH_HCOUNTER counter, double& value) override {
        PDH_FMT_COUNTERVALUE v{};
        PDH_STATUS status = PdhGetFormattedCounterValue(counter, PDH_FMT_DOUBLE, nullptr, &v);
        if (status == ERROR_SUCCESS)
            value = v.doubleValue;
        return status;
    }
    PDH_STATUS GetLargeValue(PDH_HCOUNTER counter, LONGLONG& value) override {
        PDH_FMT_COUNTERVALUE v{};
        PDH_STATUS status = PdhGetFormattedCounterValue(counter, PDH_FMT_LARGE, nullptr, &v);
        if (status == ERROR_SUCCESS)
            value = v.largeValue;
        return status;
    }
    PDH_STATUS GetDoubleArray(PDH_HCOUNTER counter, std::vector<PdhArrayValue>& values) override {
        DWORD size = 0, count = 0;
        PDH_STATUS status = PdhGetFormattedCounterArrayW(counter, PDH_FMT_DOUBLE, &size, &count, nullptr);
        // Success without a buffer means there is nothing to fetch, so it is reported as
        // PDH_NO_DATA.
        if (status != static_cast<PDH_STATUS>(PDH_MORE_DATA))
            return status == ERROR_SUCCESS ? PDH_NO_DATA : status;
        std::vector<BYTE> buffer(size, 0);
        auto* items = reinterpret_cast<PDH_FMT_COUNTERVALUE_ITEM_W*>(buffer.data());
        status = PdhGetFormattedCounterArrayW(counter, PDH_FMT_DOUBLE, &size, &count, items);
        if (status != ERROR_SUCCESS)
            return status;
        // The names point into buffer, so they are copied before it goes. Each item carries its
        // own status, which the caller must check before using the value.
        for (DWORD i = 0; i < count; ++i)
            values.push_back({items[i].szName ? items[i].szName : L"", items[i].FmtValue.CStatus,
                              items[i].FmtValue.doubleValue});
        return ERROR_SUCCESS;
    }
    PDH_STATUS CloseQuery(PDH_HQUERY query) override { return PdhCloseQuery(query); }
};

Win32PdhApi g_win32Pdh;
std::atomic<IPdhApi*> g_pdh{&g_win32Pdh};

}  // namespace

// The pointer is not owned, so an installed api must outlive its use.
IPdhApi* SetPdhApi(IPdhApi* api) {
    return g_pdh.exchange(api ? api : &g_win32Pdh);
}

IPdhApi& PdhApi() {
    return *g_pdh.load();
}
