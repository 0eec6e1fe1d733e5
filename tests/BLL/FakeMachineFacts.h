/*
 * Installs a described PC as the machine facts and puts the former ones back at the end. The
 * constructor keeps the pointer that SetFacts returns, the destructor hands it to SetFacts again,
 * and in between the overrides answer from public fields, which a test may change before each
 * call. Objects whose lives overlap must end in the reverse order of their creation, or an
 * outdated pointer is put back.
 */
#pragma once
// Machine facts of a PC the test describes, installed for the object's life.
#include <map>
#include <string>

#include "BLL/MachineFacts.h"

namespace bltest {

struct FakeMachineFacts : machine_facts::IMachineFacts {
    FakeMachineFacts() { previous_ = machine_facts::SetFacts(this); }
    ~FakeMachineFacts() override { machine_facts::SetFacts(previous_); }
    FakeMachineFacts(const FakeMachineFacts&) = delete;
    FakeMachineFacts& operator=(const FakeMachineFacts&) = delete;

    WORD architecture = PROCESSOR_ARCHITECTURE_AMD64;
    bool hasNativeMachine = true;
    USHORT nativeMachine = IMAGE_FILE_MACHINE_AMD64;
    bool apple = false;
    bool memoryKnown = true;
    uint64_t memoryBytes = 8ull << 30;
    uint32_t coreEntries = 4;
    DWORD mhz = 3600;
    bool admin = true;
    bool hasBrand = true;
    std::string brand = "Intel(R) Core(TM) i7-6700K CPU @ 4.00GHz";
    std::map<std::wstring, bool> sets{{L"SSE4.2", true}, {L"AVX", true}};

    WORD NativeProcessorArchitecture() override { return architecture; }
    bool NativeMachine(USHORT& machine) override {
        // The out value is written even when the call reports failure, so a caller that ignores
        // the result still sees nativeMachine.
        machine = nativeMachine;
        return hasNativeMachine;
    }
    bool IsAppleComputer() override { return apple; }
    bool TotalPhysicalMemory(uint64_t& bytes) override {
        bytes = memoryBytes;
        return memoryKnown;
    }
    uint32_t ProcessorCoreEntries() override { return coreEntries; }
    DWORD ProcessorMHz() override { return mhz; }
    bool IsAdministrator() override { return admin; }
    bool ProcessorBrand(std::string& out) override {
        out = brand;
        return hasBrand;
    }
    std::map<std::wstring, bool> InstructionSets() override { return sets; }

private:
    machine_facts::IMachineFacts* previous_ = nullptr;
};

}  // namespace bltest
