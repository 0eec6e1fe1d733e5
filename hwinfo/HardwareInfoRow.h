#pragma once
// The cards of the hardware-information dialog and the facts they are built
// from. The records are filled on the dialog's worker and read by the UI
// thread only after the worker has reported.
#include <cstdint>
#include <string>
#include <vector>

#include "hwinfo/CHardwareInfoCollector.h"

struct HardwareInfoRow {
    int32_t type = 0;
    std::wstring skin;  // the icon skin's name
    std::wstring title;
    std::wstring value;  // may hold line breaks
    int32_t index = 0;   // the disk's position for disk cards, else 0
};

struct HardwareInfoRecords {
    BaseBoardInfo baseBoard;
    ComputerSystemInfo computer;
    BiosInfo bios;
    ProcessorInfo processor;
    std::vector<uint64_t> memory;
    OperatingSystemInfo os;
    std::vector<VideoControllerInfo> gpus;
    std::vector<NetworkAdapterInfo> adapters;
    std::vector<LogicalDiskInfo> disks;
};

// Connects (with the collector's retries) and runs the nine collectors in the
// dialog's order into the records; answers whether the connection was made.
bool CollectHardwareRecords(HardwareInfoRecords& records);

// The cards in the dialog's order: system, board, BIOS date, model, processor,
// BIOS version, memory, the first graphics and network adapters when there
// are any, and one card per fixed disk.
std::vector<HardwareInfoRow> BuildHardwareInfoRows(const HardwareInfoRecords& records);

// "系统版本：" line above the cards.
std::wstring SystemVersionText(const OperatingSystemInfo& os);

// The loading dots one step on: ".", "..", "...", ".", ...
void NextLoadingDots(std::wstring& dots);
