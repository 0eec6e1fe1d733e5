/*
 * Polls an AMD graphics card for temperature and load through entry points looked up in a DLL at
 * run time. Update drives everything: it loads the library on first need, lists the adapters, then
 * passes one Reading through the activity, temperature and sensor-log readers, each filling only
 * what is still missing. The entry points and the context belong to the loaded module, so the
 * context has to be destroyed before the module is freed.
 */
#include "hwinfo/AdlGpuReader.h"
#include "Share/PathUtils.h"
#include "Share/ProcAddress.h"
#include "Share/SystemLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ADL's number for AMD, as iVendorID gives it, and as the UDID's hexadecimal reading gives it.
constexpr int kAmdVendor = 1002;
constexpr int kAmdVendorFromUdid = 0x1002;

// Passed to ADL as its allocation callback. A zero or negative size becomes one byte, because a
// negative int cast to size_t would ask for an enormous block.
void* __stdcall AdlAllocate(int size) {
    return std::malloc(static_cast<size_t>(size > 0 ? size : 1));
}

}  // namespace

int VendorIdFromUdid(const std::string& udid) {
    size_t at = udid.find("PCI_VEN_");
    // A found marker ends at at + 8, so the subtraction cannot wrap; fewer than four characters
    // after it send the text on to the colon form.
    if (at != std::string::npos && udid.size() - (at + 8) >= 4) {
        unsigned int value = 0;
        std::string digits = udid.substr(at + 8, 4);
        // Text that does not start with a hexadecimal digit, or a value of 0, also falls through
        // to the colon form instead of returning.
        if (std::sscanf(digits.c_str(), "%x", &value) == 1 && value > 0)
            return static_cast<int>(value);
    }
    int a = 0, b = 0, c = 0, d = 0, e = 0;
    if (std::sscanf(udid.c_str(), "%d:%d:%d:%d:%d", &a, &b, &c, &d, &e) == 5)
        return c;
    return 0;
}

AdlGpuReader::~AdlGpuReader() {
    // The context goes first, since destroy_ points into the module that is freed below.
    if (context_ && destroy_)
        destroy_(context_);
    context_ = nullptr;
    if (module_)
        FreeLibrary(module_);
}

void AdlGpuReader::Unload() {
    // Clears every entry point along with the module, because none may be called once the library
    // is unmapped. With module_ null again, the next Update tries a full Load.
    if (module_)
        FreeLibrary(module_);
    module_ = nullptr;
    create_ = nullptr;
    destroy_ = nullptr;
    numberOfAdapters_ = nullptr;
    adapterInfo_ = nullptr;
    adapterActive_ = nullptr;
    odnTemperature_ = nullptr;
    od5Temperature_ = nullptr;
    od5Activity_ = nullptr;
    odnPerformance_ = nullptr;
    pmLog_ = nullptr;
}

bool AdlGpuReader::Load() {
    if (ready_)
        return true;
    // From the system folder by full path only: a bare name would also find a
    // library planted beside the program. Its own imports come from there too.
    const std::wstring path = SystemFilePath(L"atiadlxx.dll");
    if (path.empty())
        return false;
    module_ = system_library::LoadByFullPath(path);
    if (!module_)
        return false;
    create_ = GetProcAs<adl::MainControlCreateFn>(module_, "ADL2_Main_Control_Create");
    destroy_ = GetProcAs<adl::MainControlDestroyFn>(module_, "ADL2_Main_Control_Destroy");
    numberOfAdapters_ = GetProcAs<adl::NumberOfAdaptersGetFn>(module_, "ADL2_Adapter_NumberOfAdapters_Get");
    adapterInfo_ = GetProcAs<adl::AdapterInfoGetFn>(module_, "ADL2_Adapter_AdapterInfo_Get");
    adapterActive_ = GetProcAs<adl::AdapterActiveGetFn>(module_, "ADL2_Adapter_Active_Get");
    odnTemperature_ = GetProcAs<adl::OverdriveNTemperatureGetFn>(module_, "ADL2_OverdriveN_Temperature_Get");
    od5Temperature_ = GetProcAs<adl::Overdrive5TemperatureGetFn>(module_, "ADL2_Overdrive5_Temperature_Get");
    od5Activity_ =
        GetProcAs<adl::Overdrive5CurrentActivityGetFn>(module_, "ADL2_Overdrive5_CurrentActivity_Get");
    odnPerformance_ =
        GetProcAs<adl::OverdriveNPerformanceStatusGetFn>(module_, "ADL2_OverdriveN_PerformanceStatus_Get");
    pmLog_ = GetProcAs<adl::NewQueryPMLogDataGetFn>(module_, "ADL2_New_QueryPMLogData_Get");
    // Only these four entry points are required. The others may stay null, so each of them is
    // tested before it is called.
    ready_ = create_ && destroy_ && numberOfAdapters_ && adapterInfo_;
    // A failed creation leaves no context to destroy, so context_ is reset and the library is
    // released below, as it is when a required entry point is missing.
    if (ready_ && create_(&AdlAllocate, 1, &context_) != 0) {
        context_ = nullptr;
        ready_ = false;
    }
    if (!ready_)
        Unload();
    return ready_;
}

namespace {

bool IsAmdAdapter(const adl::AdapterInfo& info) {
    // A non-zero vendor field decides alone; the UDID is parsed only when the field is 0. The two
    // use different constants because the field holds decimal 1002, while the UDID digits 1002 are
    // read as hexadecimal and give 4098.
    if (info.iVendorID != 0)
        return info.iVendorID == kAmdVendor;
    // strnlen keeps the read inside the 256-byte array even if it holds no terminator.
    std::string udid(info.strUDID, strnlen(info.strUDID, sizeof(info.strUDID)));
    return VendorIdFromUdid(udid) == kAmdVendorFromUdid;
}

}  // namespace

bool AdlGpuReader::ListAdapters(std::vector<adl::AdapterInfo>* adapters, bool* scan) {
    int count = 0;
    if (numberOfAdapters_(context_, &count) != 0 || count <= 0)
        return false;
    adapters->resize(static_cast<size_t>(count));
    // Each record starts zeroed with its own size filled in, and the call below gets the size of
    // the whole buffer in bytes: two adapters make 2 * 1572 = 3144.
    std::memset(adapters->data(), 0, adapters->size() * sizeof(adl::AdapterInfo));
    for (adl::AdapterInfo& info : *adapters)
        info.iSize = sizeof(adl::AdapterInfo);
    *scan =
        !(adapterInfo_ && adapterInfo_(context_, adapters->data(),
                                       static_cast<int>(adapters->size() * sizeof(adl::AdapterInfo))) != 0);
    return true;
}

void AdlGpuReader::ReadActivity(int index, Reading* r) {
    // Overdrive5 is asked first and OverdriveN only if that gave nothing usable. A percentage
    // outside 0 to 100 counts as no reading, while 0 is a valid idle value.
    if (!r->haveActivity && od5Activity_) {
        adl::PMActivity pm{};
        pm.iSize = sizeof(pm);
        if (od5Activity_(context_, index, &pm) == 0 && pm.iActivityPercent >= 0 &&
            pm.iActivityPercent <= 100) {
            r->activity = pm.iActivityPercent;
            r->haveActivity = true;
        }
    }
    if (!r->haveActivity && odnPerformance_) {
        adl::ODNPerformanceStatus status{};
        if (odnPerformance_(context_, index, &status) == 0 && status.iGPUActivityPercent >= 0 &&
            status.iGPUActivityPercent <= 100) {
            r->activity = status.iGPUActivityPercent;
            r->haveActivity = true;
        }
    }
}

void AdlGpuReader::ReadTemperature(int index, Reading* r) {
    if (!r->haveTemperature && od5Temperature_) {
        adl::Temperature t{};
        t.iSize = sizeof(t);
        if (od5Temperature_(context_, index, 0, &t) == 0) {
            // The raw value is in thousandths of a degree, so 65000 becomes 65.0. A result outside
            // the limits is dropped and leaves the next interface its turn.
            double value = t.iTemperature * 0.001;
            if (value > -100 && value < 130) {
                r->temperature = value;
                r->haveTemperature = true;
            }
        }
    }
    if (!r->haveTemperature && odnTemperature_) {
        int raw = 0;
        if (odnTemperature_(context_, index, 1, &raw) == 0) {
            double value = raw * 0.001;
            if (value > -100 && value < 256) {
                r->temperature = value;
                r->haveTemperature = true;
            }
        }
    }
}

void AdlGpuReader::ReadPmLog(int index, Reading* r) {
    // The sensor log is the last resort and is not queried when both values are already known.
    if ((r->haveTemperature && r->haveActivity) || !pmLog_)
        return;
    adl::PMLogDataOutput log{};
    log.size = sizeof(log);
    if (pmLog_(context_, index, &log) != 0)
        return;
    const adl::SingleSensorData& edge = log.sensors[adl::kSensorTemperatureEdge];
    // Unlike the two temperature calls above, this value is taken as whole degrees, without the
    // 0.001 factor.
    if (!r->haveTemperature && edge.supported && edge.value > -100 && edge.value < 256) {
        r->temperature = edge.value;
        r->haveTemperature = true;
    }
    const adl::SingleSensorData& gfx = log.sensors[adl::kSensorActivityGfx];
    if (!r->haveActivity && gfx.supported && gfx.value >= 0 && gfx.value <= 100) {
        r->activity = gfx.value;
        r->haveActivity = true;
    }
}

bool AdlGpuReader::Update() {
    if (!module_ && !Load())
        return false;
    if (!numberOfAdapters_)
        return false;
    std::vector<adl::AdapterInfo> adapters;
    bool scan = true;
    if (!ListAdapters(&adapters, &scan))
        return false;

    // One Reading serves the whole scan, so a value found on one adapter is kept and later
    // adapters can only add the missing one.
    Reading r;
    for (size_t i = 0; scan && i < adapters.size(); ++i) {
        if (!IsAmdAdapter(adapters[i]))
            continue;
        int index = adapters[i].iAdapterIndex;
        // Stays 1 when the optional export is absent, so the adapter then counts as active.
        int active = 1;
        if (adapterActive_)
            adapterActive_(context_, index, &active);
        ReadActivity(index, &r);
        ReadTemperature(index, &r);
        ReadPmLog(index, &r);
        // One value is enough to stop at an active adapter; after an inactive one the scan goes
        // on.
        if ((r.haveTemperature || r.haveActivity) && active)
            break;
    }
    // A value that was not found leaves the previous one in place, so after a false return one
    // getter may be fresh and the other old.
    if (r.haveTemperature)
        temperature_ = r.temperature;
    if (r.haveActivity)
        activity_ = r.activity;
    return r.haveTemperature && r.haveActivity;
}
