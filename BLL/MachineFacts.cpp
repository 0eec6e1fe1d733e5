/*
 * Reads hardware and system facts of the running PC and turns them into the sizes, yes/no answers,
 * codes and machine code that callers use. Processor, memory and Apple questions go through
 * Facts(), which answers with an installed replacement or else with the Windows reader, so
 * SetFacts has to come before the question it is meant to affect. Partition sizes come from the
 * drive list instead. The machine code joins the processor id and a disk serial, hashes them
 * between two fixed texts, and is kept for the process once it is not empty.
 */
#include "BLL/MachineFacts.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "Share/ProcAddress.h"
#include "Share/CCPUID.h"
#include "Share/DigestText.h"
#include "Share/Handles.h"
#include "Utility/CHardDiskInfo.h"
#include "disk/DriveEnum.h"
#include "hwinfo/CWmiQuery.h"
#include "hwinfo/CpuidFeatures.h"
#include "hwinfo/HardwareHelper.h"

#include <objbase.h>
#include <shlobj.h>

namespace machine_facts {

namespace {

class Win32MachineFacts final : public IMachineFacts {
public:
    // GetNativeSystemInfo is used because GetSystemInfo would report x86 to a 32-bit process on
    // 64-bit Windows.
    WORD NativeProcessorArchitecture() override {
        SYSTEM_INFO info{};
        ::GetNativeSystemInfo(&info);
        return info.wProcessorArchitecture;
    }

    bool NativeMachine(USHORT& machine) override {
        using IsWow64Process2Fn = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
        // IsWow64Process2 is looked up at run time, since an import would stop the program from
        // loading on a Windows without it. The module handle must outlive the call through fn.
        handles::UniqueModule kernel(::LoadLibraryW(L"Kernel32"));
        if (!kernel)
            return false;
        auto fn = GetProcAs<IsWow64Process2Fn>(kernel.get(), "IsWow64Process2");
        if (!fn)
            return false;
        USHORT processMachine = 0;
        USHORT nativeMachine = 0;
        if (!fn(::GetCurrentProcess(), &processMachine, &nativeMachine))
            return false;
        machine = nativeMachine;
        return true;
    }

    bool IsAppleComputer() override { return QueryAppleComputerFromWmi(); }

    bool TotalPhysicalMemory(uint64_t& bytes) override {
        MEMORYSTATUSEX status{};
        status.dwLength = sizeof status;
        if (!::GlobalMemoryStatusEx(&status))
            return false;
        bytes = status.ullTotalPhys;
        return true;
    }

    uint32_t ProcessorCoreEntries() override {
        // The first call has no buffer and just reports the bytes needed. If no size comes back,
        // count is 0 and so is the answer.
        DWORD size = 0;
        ::GetLogicalProcessorInformation(nullptr, &size);
        size_t count = size / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION);
        if (count == 0)
            return 0;
        std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> entries(count);
        DWORD bytes = static_cast<DWORD>(count * sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
        if (!::GetLogicalProcessorInformation(entries.data(), &bytes))
            return 0;
        uint32_t cores = 0;
        // The second call sets bytes to what it wrote, so the loop is bounded by that and not by
        // count. A physical core has one RelationProcessorCore entry however many threads it runs:
        // 4 cores with 8 threads count as 4.
        for (size_t i = 0; i < bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION); ++i) {
            if (entries[i].Relationship == RelationProcessorCore)
                ++cores;
        }
        return cores;
    }

    DWORD ProcessorMHz() override {
        HKEY raw = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0,
                            KEY_READ, &raw) != ERROR_SUCCESS)
            return 0;
        handles::UniqueHKey key(raw);
        DWORD mhz = 0;
        DWORD size = sizeof mhz;
        DWORD type = 0;
        // A value that is not exactly four bytes long counts as unreadable and gives 0, the same
        // as a missing key.
        if (::RegQueryValueExW(key.get(), L"~MHz", nullptr, &type, reinterpret_cast<BYTE*>(&mhz), &size) !=
                ERROR_SUCCESS ||
            size != sizeof mhz)
            return 0;
        return mhz;
    }

    bool IsAdministrator() override { return ::IsUserAnAdmin() != FALSE; }

    bool ProcessorBrand(std::string& brand) override { return ReadProcessorBrand(brand); }

    std::map<std::wstring, bool> InstructionSets() override {
        std::map<std::wstring, bool> sets;
        HardwareHelper().GetCpuInstructionSets(sets);
        return sets;
    }
};

std::atomic<IMachineFacts*> g_installed{nullptr};

}  // namespace

// Built on the first call and kept until the process ends, so the reference stays valid for
// callers.
IMachineFacts& Win32Facts() {
    static Win32MachineFacts facts;
    return facts;
}

IMachineFacts& Facts() {
    // The pointer is loaded once, so the null test and the dereference see the same object even if
    // SetFacts runs in between.
    IMachineFacts* installed = g_installed.load();
    return installed ? *installed : Win32Facts();
}

// Answers the previous object so that the caller can put it back; null returns to the Windows
// reader. Nothing here deletes the object, so it must outlive its use.
IMachineFacts* SetFacts(IMachineFacts* facts) {
    return g_installed.exchange(facts);
}

// False means both "not Apple" and "could not ask": a failed COM start, connection or query ends
// in the same answer.
bool QueryAppleComputerFromWmi() {
    // A thread already in another apartment gets no answer.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(com))
        return false;
    // Balances the successful CoInitializeEx on every return. It is declared before wmi, so wmi is
    // destroyed first, while COM is still running.
    struct ComScope {
        ~ComScope() { ::CoUninitialize(); }
    } scope;
    CWmiQuery wmi;
    if (!wmi.Connect())
        return false;
    if (!wmi.ExecQuery(L"SELECT Manufacturer, Model FROM Win32_ComputerSystem"))
        return false;
    bool apple = false;
    for (auto it = wmi.begin(); it != wmi.end(); ++it) {
        std::wstring manufacturer;
        std::wstring model;
        // The model is looked at when the manufacturer is missing or does not match. Both searches
        // are case-sensitive and match anywhere in the text, so a model "MacBookPro15,1" counts.
        if (it.GetString(L"Manufacturer", manufacturer) &&
            manufacturer.find(L"Apple Inc.") != std::wstring::npos)
            apple = true;
        else if (it.GetString(L"Model", model) && model.find(L"Mac") != std::wstring::npos)
            apple = true;
    }
    return apple;
}

}  // namespace machine_facts

namespace BLLUtil {

namespace {

// The fixed texts around the facts in the machine code's source text. Every
// place that compares machine codes relies on them staying as they are.
constexpr wchar_t kMachineCodeHead[] = L"vMr1";
constexpr wchar_t kMachineCodeTail[] = L"qK7z";

// The system disk is asked first; if it gives no information, the first disk number from 0 to 254
// that answers is taken. A disk that answers with an empty serial still ends the search.
std::wstring SystemDiskSerial(const std::shared_ptr<Utility::IStorageDevices>& devices) {
    Utility::CHardDiskInfo disks(devices);
    Utility::HDInfo info;
    if (disks.getSystemHDInfo(info))
        return info.serial;
    for (unsigned int n = 0; n <= 254; ++n) {
        Utility::HDInfo other;
        if (disks.getHDInfoByNumber(n, other))
            return other.serial;
    }
    return std::wstring();
}

// The comparison ignores case, and 0 stands for a text that is not in the table, so no entry
// should use 0 as its code.
int MatchCode(const std::string& text, std::initializer_list<std::pair<const char*, int>> table) {
    for (const auto& [name, code] : table) {
        if (::lstrcmpiA(text.c_str(), name) == 0)
            return code;
    }
    return 0;
}

}  // namespace

void GetCpuCoresAndSpeed(bool& isAmd64, uint32_t& cores, DWORD& speedMHz) {
    machine_facts::IMachineFacts& facts = machine_facts::Facts();
    isAmd64 = facts.NativeProcessorArchitecture() == PROCESSOR_ARCHITECTURE_AMD64;
    // The core count is added to what the caller's variable already holds, while the other two
    // results are overwritten.
    cores += facts.ProcessorCoreEntries();
    speedMHz = 0;
    speedMHz = facts.ProcessorMHz();
}

uint64_t GetPartitionSizeGiB(char letter) {
    std::vector<disk::CFixedDriveInfo> drives;
    disk::EnumFixedDrives(drives);
    for (const disk::CFixedDriveInfo& drive : drives) {
        // Whole GiB, rounded down: 500000000000 bytes give 465. A result of 0 means no fixed drive
        // has this letter, or it is smaller than 1 GiB.
        if (drive.letter == letter)
            return drive.totalBytes / 1073741824ull;
    }
    return 0;
}

double GetTotalMemoryGiB() {
    uint64_t bytes = 0;
    if (!machine_facts::Facts().TotalPhysicalMemory(bytes))
        return 0.0;
    return static_cast<double>(bytes) / 1073741824.0;
}

bool IsArm64Machine() {
    USHORT machine = 0;
    if (!machine_facts::Facts().NativeMachine(machine))
        return false;
    return machine == IMAGE_FILE_MACHINE_ARM64;
}

bool IsAppleHardware() {
    return machine_facts::Facts().IsAppleComputer();
}

std::wstring MachineCodeFactsText(const std::wstring& processorId, const std::wstring& diskSerial) {
    std::wstring facts = processorId + diskSerial;
    // With neither fact readable a fixed text takes their place, so all such machines get the same
    // machine code.
    return facts.empty() ? std::wstring(L"machinecode_null") : facts;
}

std::wstring MachineCodeFromFacts(const std::wstring& factsText) {
    const std::wstring digest = MD5TextHexW(kMachineCodeHead + factsText + kMachineCodeTail, true);
    // Guards the cuts below, which need 32 characters. The result is four groups of eight:
    // "0123456789abcdef0123456789abcdef" becomes "01234567-89abcdef-01234567-89abcdef".
    if (digest.size() != 32)
        return std::wstring();
    return digest.substr(0, 8) + L"-" + digest.substr(8, 8) + L"-" + digest.substr(16, 8) + L"-" +
           digest.substr(24, 8);
}

std::wstring MakeMachineCode(const std::shared_ptr<Utility::IStorageDevices>& devices) {
    return MachineCodeFromFacts(MachineCodeFactsText(CCPUID::GetProcessorId(), SystemDiskSerial(devices)));
}

std::wstring GetMachineCode() {
    static std::wstring kept;
    // An empty result is not kept, so the next call reads the hardware again.
    if (!kept.empty())
        return kept;
    kept = MakeMachineCode(Utility::Win32StorageDevices());
    return kept;
}

int GetArchCode(const std::string& arch) {
    return MatchCode(arch, {{"amdx64", 2}, {"x86", 1}});
}

int GetOsCode(const std::string& systemVal) {
    return MatchCode(systemVal, {{"win11", 3}, {"win10", 2}, {"win7", 1}});
}

int GetImageTypeCode(const std::string& suffix) {
    return MatchCode(suffix, {{"iso", 1}, {"esd", 2}});
}

}  // namespace BLLUtil
