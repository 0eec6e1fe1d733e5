/*
 * Turns device records, disk control calls and CPUID tests into lists, codes and a name table. The
 * three device scans share one path: fetch records from HwDeviceSource, drop those that fail the
 * scan's filter, then copy the rest into result structures. The system disk's partition style
 * takes three steps: the system drive's letter, the physical disk behind it, then that disk's
 * layout.
 */
#include "hwinfo/HardwareHelper.h"

#include <algorithm>
#include <cwctype>

#include "disk/DiskPlatform.h"
#include "hwinfo/CpuidFeatures.h"
#include "hwinfo/DeviceSource.h"

#include <cfgmgr32.h>
#include <objbase.h>
#include <winioctl.h>

namespace {

// Gives the braced form of 38 characters, which with its terminator fits the 64 available.
std::wstring GuidText(const GUID& guid) {
    wchar_t text[64] = {};
    StringFromGUID2(guid, text, 64);
    return text;
}

std::wstring Upper(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towupper(c); });
    return text;
}

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix, size_t count) {
    if (text.size() < count)
        return false;
    return _wcsnicmp(text.c_str(), prefix, count) == 0;
}

// Class, class GUID, names and hardware ids as the adapter and unknown-device scans read them.
void FillProperties(const HwDeviceRecord& device, DeviceInfo& info, const wchar_t* classFallback,
                    const std::wstring& idFallback) {
    if (device.className)
        info.className = *device.className;
    else if (classFallback)
        info.className = classFallback;
    // The registry's text wins; without it the GUID from the enumeration is formatted.
    // Upper-casing gives both sources the same form.
    info.classGuid = Upper(device.classGuidText ? *device.classGuidText : GuidText(device.classGuid));
    if (device.friendlyName)
        info.friendlyName = *device.friendlyName;
    if (device.description)
        info.description = *device.description;
    switch (device.hardwareIdState) {
        case HwDeviceRecord::MultiSz::Read:
            info.hardwareIds = device.hardwareIds;
            break;
        // The size of the ids was known but reading them failed, so the caller's fallback stands
        // in as the single entry.
        case HwDeviceRecord::MultiSz::ReadFailed:
            info.hardwareIds = {idFallback};
            break;
        case HwDeviceRecord::MultiSz::SizeFailed:
            break;
    }
}

}  // namespace

// Appends to adapters without clearing it, and leaves it untouched when the listing fails.
DWORD HardwareHelper::GetNetworkAdapters(std::vector<DeviceInfo>& adapters) {
    std::vector<HwDeviceRecord> devices;
    DWORD error = HwDeviceSource().ListDevices(&kNetClassGuid, DIGCF_PRESENT, devices);
    if (error != 0)
        return error;
    for (const HwDeviceRecord& device : devices) {
        if (!device.instanceIdRead)
            continue;
        // Physical adapters sit on the PCI or USB bus; virtual and software ones drop out.
        if (!StartsWithNoCase(device.instanceId, L"PCI", 3) &&
            !StartsWithNoCase(device.instanceId, L"USB", 3))
            continue;
        if (!device.statusRead)
            continue;
        DeviceInfo info;
        info.kind = 18;
        info.instanceId = device.instanceId;
        info.status = device.status;
        info.problem = device.problem;
        FillProperties(device, info, L"Net", device.instanceId);
        adapters.push_back(std::move(info));
    }
    return 0;
}

DWORD HardwareHelper::GetProblemDevices(std::vector<DeviceProblemInfo>& devices) {
    // Cleared before the listing, so a failure leaves an empty list and not old results.
    devices.clear();
    std::vector<HwDeviceRecord> list;
    DWORD error = HwDeviceSource().ListDevices(nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT, list);
    if (error != 0)
        return error;
    for (const HwDeviceRecord& device : list) {
        if (!device.statusRead)
            continue;
        // Either sign is enough: the flag in the status or a non-zero problem code. A device is
        // skipped when both are absent.
        if (!(device.status & DN_HAS_PROBLEM) && device.problem == 0)
            continue;
        DeviceProblemInfo info;
        if (device.hardwareIdState == HwDeviceRecord::MultiSz::Read)
            info.hardwareIds = device.hardwareIds;
        info.compatibleIds = device.compatibleIds;
        info.status = device.status;
        info.problem = device.problem;
        devices.push_back(std::move(info));
    }
    return 0;
}

DWORD HardwareHelper::GetUnknownDevices(std::vector<DeviceInfo>& devices) {
    std::vector<HwDeviceRecord> list;
    DWORD error = HwDeviceSource().ListDevices(&kOtherDevicesClassGuid, DIGCF_PRESENT, list);
    if (error != 0)
        return error;
    for (const HwDeviceRecord& device : list) {
        // Stricter than GetProblemDevices: the flag itself must be set, a problem code alone does
        // not count.
        if (!device.statusRead || !(device.status & DN_HAS_PROBLEM))
            continue;
        DeviceInfo info;
        info.kind = 34;
        FillProperties(device, info, nullptr, std::wstring());
        devices.push_back(std::move(info));
    }
    return 0;
}

std::vector<std::wstring> HardwareHelper::GetDeviceMultiSzProperty(HDEVINFO list, SP_DEVINFO_DATA* device,
                                                                   DWORD property) {
    DWORD size = 0;
    // Success and ERROR_INSUFFICIENT_BUFFER both go on to the size check; other errors, such as a
    // property the device lacks, give an empty list.
    if (!SetupDiGetDeviceRegistryPropertyW(list, device, property, nullptr, nullptr, 0, &size) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return {};
    if (size == 0)
        return {};
    std::vector<BYTE> buffer(size + sizeof(wchar_t) * 2, 0);
    if (!SetupDiGetDeviceRegistryPropertyW(list, device, property, nullptr, buffer.data(), size, nullptr))
        return {};
    return ParseMultiSz(reinterpret_cast<const wchar_t*>(buffer.data()), size);
}

// Splits a run of null-terminated strings that ends with an empty one. For A, 0, B, C, 0, 0 in 12
// bytes count is 6: the first pass takes "A" and moves i to 2, the second takes "BC" and moves i
// to 5, where the empty string stops the loop. The bound on count also stops a list without its
// final null, and its last string is still kept.
std::vector<std::wstring> HardwareHelper::ParseMultiSz(const wchar_t* buffer, size_t sizeInBytes) {
    std::vector<std::wstring> strings;
    if (!buffer || sizeInBytes < 2)
        return strings;
    size_t count = sizeInBytes / 2;
    size_t i = 0;
    while (i < count) {
        size_t start = i;
        while (i < count && buffer[i] != L'\0')
            ++i;
        if (i == start)
            break;
        strings.emplace_back(buffer + start, i - start);
        ++i;
    }
    return strings;
}

// Keeps the part before the second backslash: PCI\VEN_1234&DEV_5678\3&0 becomes
// PCI\VEN_1234&DEV_5678. With fewer than two backslashes the text comes back whole.
std::wstring HardwareHelper::GetDeviceIdFromInstanceId(const std::wstring& instanceId) {
    size_t first = instanceId.find(L'\\');
    if (first == std::wstring::npos)
        return instanceId;
    size_t second = instanceId.find(L'\\', first + 1);
    if (second == std::wstring::npos)
        return instanceId;
    return instanceId.substr(0, second);
}

std::wstring HardwareHelper::ExpandEnvironment(const std::wstring& text) {
    DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (needed == 0)
        return {};
    std::wstring result(needed, L'\0');
    DWORD written = ExpandEnvironmentStringsW(text.c_str(), result.data(), needed);
    // The environment can change between the two calls; a larger count means the text no longer
    // fits.
    if (written == 0 || written > needed)
        return {};
    // The count includes the terminator: for C: it is 3, and 2 characters stay.
    result.resize(written - 1);
    return result;
}

DWORD HardwareHelper::GetVolumeDiskInfo(const std::wstring& volume, std::wstring& physicalDrive,
                                        DWORD& partitionNumber) {
    // Takes a drive letter with its colon, such as C:, and no trailing backslash, since with one
    // the path would name the root folder instead of the volume.
    if (volume.size() != 2)
        return ERROR_INVALID_DATA;
    std::wstring path = L"\\\\?\\" + volume;
    disk::DeviceHandle h(
        disk::Devices().CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0));
    if (!h.valid())
        return GetLastError();
    DWORD result = 0;
    STORAGE_DEVICE_NUMBER number{};
    DWORD returned = 0;
    if (disk::Devices().DeviceIoControl(h.get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                        sizeof(number), &returned))
        physicalDrive = L"\\\\.\\PhysicalDrive" + std::to_wstring(number.DeviceNumber);
    else
        result = GetLastError();
    // Runs even after the first query failed. Each output is set when its own query succeeds, so
    // an error can come with one of them filled; if both fail, the second error is returned.
    PARTITION_INFORMATION_EX partition{};
    if (disk::Devices().DeviceIoControl(h.get(), IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &partition,
                                        sizeof(partition), &returned))
        partitionNumber = partition.PartitionNumber;
    else
        result = GetLastError();
    return result;
}

DWORD HardwareHelper::GetDiskPartitionStyle(const std::wstring& physicalDrive, DWORD& style) {
    style = PARTITION_STYLE_RAW;
    disk::DeviceHandle h(disk::Devices().CreateFileW(physicalDrive.c_str(), 0,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0));
    if (!h.valid())
        return GetLastError();
    // The layout header and room for 129 partition entries.
    const DWORD size = 18624;
    std::vector<BYTE> buffer(size, 0);
    DWORD returned = 0;
    if (!disk::Devices().DeviceIoControl(h.get(), IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer.data(),
                                         size, &returned))
        return GetLastError();
    style = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data())->PartitionStyle;
    return 0;
}

DWORD HardwareHelper::GetSystemDiskPartitionStyle(DWORD& style) {
    std::wstring drive = ExpandEnvironment(L"%SystemDrive%");
    std::wstring physicalDrive;
    DWORD partitionNumber = 0;
    // A failed expansion gives an empty drive, which GetVolumeDiskInfo refuses with
    // ERROR_INVALID_DATA. On an error here style is not written; after a failed layout read it is
    // PARTITION_STYLE_RAW.
    DWORD error = GetVolumeDiskInfo(drive, physicalDrive, partitionNumber);
    if (error != 0)
        return error;
    DWORD found = PARTITION_STYLE_RAW;
    error = GetDiskPartitionStyle(physicalDrive, found);
    style = found;
    return error;
}

int HardwareHelper::GetCpuInstructionSets(std::map<std::wstring, bool>& sets) {
    sets.clear();
    const CpuidFeatures& features = CpuidFeatures::Instance();
    for (const CpuidFeatures::Test& test : CpuidFeatures::Tests())
        sets[test.name] = features.Has(test);
    return 0;
}
