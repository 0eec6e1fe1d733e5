#pragma once
// Facts about the PC that the image restrictions, the environment test and the
// machine code read, and the code tables of the selected-image record.
//
// What a test machine cannot vary (the native processor, the maker's answer
// of WMI, memory, cores and clock, administrator rights, the CPUID brand and
// instruction sets) comes through IMachineFacts: the Win32 answers by default,
// a test's own while one is installed. Disk facts come from the disk engine,
// which has a machine interface of its own.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Share/WinApi.h"

namespace machine_facts {

class IMachineFacts {
public:
    virtual ~IMachineFacts() = default;
    // GetNativeSystemInfo's processor architecture (PROCESSOR_ARCHITECTURE_*).
    virtual WORD NativeProcessorArchitecture() = 0;
    // The native machine IsWow64Process2 reports for this process
    // (IMAGE_FILE_MACHINE_*); false when the function is missing or fails.
    virtual bool NativeMachine(USHORT& machine) = 0;
    // Whether WMI's computer-system rows name an Apple computer.
    virtual bool IsAppleComputer() = 0;
    // Installed physical memory in bytes; false when it cannot be read.
    virtual bool TotalPhysicalMemory(uint64_t& bytes) = 0;
    // Entries of the logical-processor list that describe one processor core.
    virtual uint32_t ProcessorCoreEntries() = 0;
    // The "~MHz" value of the first processor; 0 when missing.
    virtual DWORD ProcessorMHz() = 0;
    // Whether the process runs with administrator rights.
    virtual bool IsAdministrator() = 0;
    // The 48-byte CPUID brand string read up to its first zero byte; false
    // when the processor has no brand leaves (highest extended leaf below
    // 0x80000004).
    virtual bool ProcessorBrand(std::string& brand) = 0;
    // The instruction-set names with the processor's answers ("SSE4.2", ...).
    virtual std::map<std::wstring, bool> InstructionSets() = 0;
};

// The facts in force: the installed ones, else the Win32 ones.
IMachineFacts& Facts();
// Installs facts for the whole process (not owned); null returns to the
// Win32 ones. Returns the previous installation (null for the Win32 ones).
IMachineFacts* SetFacts(IMachineFacts* facts);
// The Win32 answers (also for facts that override only a few of them).
IMachineFacts& Win32Facts();

// WMI's answer on the computer system: true when a row's "Manufacturer"
// contains "Apple Inc." or its "Model" contains "Mac" (case-sensitive). COM
// is initialised multithreaded on the calling thread for the query; a thread
// in another apartment, or any failed step, answers false.
bool QueryAppleComputerFromWmi();

}  // namespace machine_facts

namespace Utility {
class IStorageDevices;
}

namespace BLLUtil {

// Is-AMD64 flag from the native architecture; cores counted into the caller's
// counter (only added to); speed in MHz from "~MHz" (0 when missing).
void GetCpuCoresAndSpeed(bool& isAmd64, uint32_t& cores, DWORD& speedMHz);
// Whole GiB of the total size of the fixed drive with that letter (exact
// comparison); 0 when no fixed drive has it.
uint64_t GetPartitionSizeGiB(char letter);
// Installed physical memory in GiB, not rounded; 0 when it cannot be read.
double GetTotalMemoryGiB();
// True when the PC's native processor is ARM64.
bool IsArm64Machine();
// True when WMI reports an Apple computer.
bool IsAppleHardware();
// The PC's machine code: 32 lower-case hexadecimal digits of an MD5 digest in
// four groups of eight joined by "-" (35 characters), made once per process
// from the processor id and the system disk's serial. Empty when no digest
// could be made (the next call tries again). Callers are serialised by the
// request signing's lock.
std::wstring GetMachineCode();
// The machine code made afresh (no cache) with the disks answered by devices:
// the system disk's serial, else that of the first of PhysicalDrive0 to 254
// that answers.
std::wstring MakeMachineCode(const std::shared_ptr<Utility::IStorageDevices>& devices);
// The facts text the machine code digests: the processor id followed by the
// disk serial, "machinecode_null" when both are empty. Exposed for tests.
std::wstring MachineCodeFactsText(const std::wstring& processorId, const std::wstring& diskSerial);
// The machine code of a facts text (the digest step alone); empty when the
// digest has not 32 digits.
std::wstring MachineCodeFromFacts(const std::wstring& factsText);

// Code tables of the selected-image record: whole-text comparison ignoring
// case (lstrcmpiA); 0 for any other text.
int GetArchCode(const std::string& arch);         // "amdx64" 2, "x86" 1
int GetOsCode(const std::string& systemVal);      // "win11" 3, "win10" 2, "win7" 1
int GetImageTypeCode(const std::string& suffix);  // "iso" 1, "esd" 2

}  // namespace BLLUtil
