/*
 * Gathers hardware facts through the collector and turns them into display cards.
 * CollectHardwareRecords fills one records structure, and BuildHardwareInfoRows formats it without
 * asking the system again. Two small text helpers serve the version line and the loading
 * animation.
 */
#include "hwinfo/HardwareInfoRow.h"

#include "Share/ByteSize.h"

// True means that Init succeeded; the outcome of the nine calls after it is not checked here. When
// Init fails, the records stay as they were.
bool CollectHardwareRecords(HardwareInfoRecords& r) {
    CHardwareInfoCollector collector;
    if (!collector.Init())
        return false;
    collector.GetBaseBoard(r.baseBoard);
    collector.GetComputerSystem(r.computer);
    collector.GetBios(r.bios);
    collector.GetProcessor(r.processor);
    collector.GetPhysicalMemory(r.memory);
    collector.GetOperatingSystem(r.os);
    collector.GetVideoControllers(r.gpus);
    collector.GetWmiNetworkAdapters(r.adapters);
    collector.GetLogicalDisks(r.disks);
    return true;
}

std::vector<HardwareInfoRow> BuildHardwareInfoRows(const HardwareInfoRecords& r) {
    std::vector<HardwareInfoRow> rows;
    // Cards appear in the order of these calls, which is not the order of the type numbers. Disk
    // cards alone pass an index.
    auto add = [&rows](int32_t type, const wchar_t* skin, std::wstring title, std::wstring value,
                       int32_t index = 0) {
        rows.push_back({type, skin, std::move(title), std::move(value), index});
    };
    add(7, L"skin_hardware_info_icon_system", L"操作系统",
        r.os.Caption + L"\n" + L"Build " + r.os.BuildNumber + L" " + r.os.OSArchitecture);
    add(1, L"skin_hardware_info_icon_main_board", L"主板信息",
        r.baseBoard.Manufacturer + L" " + r.baseBoard.Product);
    add(2, L"skin_hardware_info_icon_bios_date", L"BIOS日期", r.bios.ReleaseDate);
    add(3, L"skin_hardware_info_icon_computer", L"电脑型号",
        r.computer.Manufacturer + L" " + r.computer.Model + L" " + r.computer.Chassis);
    add(4, L"skin_hardware_info_icon_cpu", L"处理器",
        r.processor.Name + L" @ " + std::to_wstring(r.processor.MaxClockSpeed) + L" MHz [" +
            std::to_wstring(r.processor.NumberOfCores) + L"核]");
    add(5, L"skin_hardware_info_icon_bios_version", L"BIOS版本", r.bios.Version);
    uint64_t memory = 0;
    for (uint64_t capacity : r.memory)
        memory += capacity;
    // Shifting by 30 turns bytes into whole GiB: two modules of 8589934592 bytes sum to
    // 17179869184 and show 16 GB; a remainder is dropped.
    add(6, L"skin_hardware_info_icon_mem", L"内存容量", std::to_wstring(memory >> 30) + L" GB");
    // Calling front() on an empty list is undefined, so the card is left out when there is no
    // graphics adapter.
    if (!r.gpus.empty()) {
        const VideoControllerInfo& gpu = r.gpus.front();
        add(8, L"skin_hardware_info_icon_gpu", L"显卡",
            gpu.Name + L"\n(" + std::to_wstring(gpu.AdapterRAM / 1048576) + L" MB)");
    }
    if (!r.adapters.empty()) {
        const NetworkAdapterInfo& adapter = r.adapters.front();
        add(9, L"skin_hardware_info_icon_network_card", L"网卡",
            adapter.NetConnectionID + L"\n[" + adapter.MACAddress + L"]\n" +
                std::to_wstring(adapter.Speed / 1000000000) + L" Gbps");
    }
    for (size_t i = 0; i < r.disks.size(); ++i) {
        const LogicalDiskInfo& disk = r.disks[i];
        std::wstring label = disk.VolumeName.empty() ? L"本地磁盘" : disk.VolumeName;
        // The title counts from 1 and the stored index from 0, so the first disk is titled 硬盘1
        // with index 0.
        add(10, L"skin_hardware_info_icon_disk", L"硬盘" + std::to_wstring(i + 1),
            disk.Name + L" [" + label + L"]\n" + ScaleByteSize(disk.Size, ByteSize::kB).ToWString(2) + L" (" +
                disk.FileSystem + L")",
            static_cast<int32_t>(i));
    }
    return rows;
}

std::wstring SystemVersionText(const OperatingSystemInfo& os) {
    return L"系统版本：" + os.Caption + L" " + L"Build " + os.BuildNumber + L" " + os.OSArchitecture;
}

void NextLoadingDots(std::wstring& dots) {
    // Three dots grow to four, which exceeds the limit of 3, and the text restarts at one.
    dots += L".";
    if (dots.size() > 3)
        dots = L".";
}
