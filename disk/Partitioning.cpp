/*
 * Erases and partitions a whole disk through device control calls on a raw handle. The three
 * public Create functions differ in the Variant they pass to CreateLayout, which does the work in
 * a fixed order: compute a Plan in memory, copy it to the caller's DriveInfo, zero the head of
 * each partition, fill the layout buffer, then reset the disk and write the table. The Plan is the
 * one source of offsets and sizes, so the recorded slots, the layout entries and the read-back
 * check agree. Planning comes before the first write, so a disk with too little room is refused
 * untouched.
 */
#include "disk/Partitioning.h"

#include <cstring>
#include <cwchar>
#include <vector>

#include "disk/DiskPlatform.h"
#include "diskbase/DiskBase.h"
#include "disk/DriveAccess.h"

#include <objbase.h>
#include <winioctl.h>

namespace disk {

namespace {

constexpr uint64_t kMiB = 1024ull * 1024;
constexpr uint32_t kUefiMarker = 0x49464555;  // "UEFI"
constexpr DWORD kLayoutEntries = 16;
// Room for the fixed header plus 16 entries. The offset of PartitionEntry is used instead of
// sizeof because the structure already contains one entry, which would be counted twice.
constexpr DWORD kLayoutBufferSize =
    offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) + kLayoutEntries * sizeof(PARTITION_INFORMATION_EX);
const wchar_t kEspName[] = L"EFI System Partition";
const wchar_t kDataName[] = L"Main Data Partition";

// With value 32256 and unit 4096 this gives 32768. A unit of 0 returns the value unchanged, which
// covers a drive that reports no sectors per track.
uint64_t RoundUp(uint64_t value, uint64_t unit) {
    return unit == 0 ? value : (value + unit - 1) / unit * unit;
}
uint64_t RoundDown(uint64_t value, uint64_t unit) {
    return unit == 0 ? value : value / unit * unit;
}

// Decides the number of partitions, where an MBR layout starts, whether room is kept at the end,
// the MBR boot flag and whether the UEFI marker may be used.
enum class Variant { Data, EspAndData, DataWithHiddenArea };

// Slots from count onwards stay null or zero. The names point at the constants above, and
// AddPartitionEntries recognises the EFI partition by comparing that pointer, so a copied string
// would not work here.
struct Plan {
    int count = 0;
    const wchar_t* names[2] = {};
    uint64_t start[2] = {};
    uint64_t size[2] = {};
    uint64_t end = 0;       // where the last partition's room ends
    uint64_t reserved = 0;  // bytes kept behind it for the hidden area
};

// The file system code is the index into the table. A code outside 0..8 returns false and leaves
// the caller's type byte as it was.
bool MbrType(int fileSystem, BYTE* type) {
    static const BYTE kTypes[] = {0x0E, 0x0C, 0x07, 0x07, 0x07, 0x07, 0x83, 0x83, 0x83};
    if (fileSystem < 0 || fileSystem > 8)
        return false;
    *type = kTypes[fileSystem];
    return true;
}

// When the system cannot be told to re-read the disk, the layout it holds is
// compared with the plan: what counts is what is on the disk.
bool LayoutMatchesPlan(HANDLE h, int style, const Plan& plan) {
    // Twice the size used for writing, so up to 32 entries fit. The loop below stops at the same
    // number, whatever count the system reports.
    std::vector<BYTE> buffer(kLayoutBufferSize * 2);
    DWORD returned = 0;
    if (!Devices().DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer.data(),
                                   static_cast<DWORD>(buffer.size()), &returned) ||
        returned < offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry)) {
        DiskLog("Could not read back drive layout: %s", GetLastErrorText());
        return false;
    }
    const auto* layout = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
    if (static_cast<int>(layout->PartitionStyle) != style) {
        DiskLog("Drive layout read back has style %d instead of %d", static_cast<int>(layout->PartitionStyle),
                style);
        return false;
    }
    int matched = 0;
    // A partition counts as found only when both its start and its length agree to the byte.
    // Counting planned partitions, not entries on the disk, means that extra or empty entries do
    // no harm.
    for (int i = 0; i < plan.count; ++i) {
        for (DWORD j = 0; j < layout->PartitionCount && j < kLayoutEntries * 2; ++j) {
            const PARTITION_INFORMATION_EX& p = layout->PartitionEntry[j];
            if (static_cast<uint64_t>(p.StartingOffset.QuadPart) == plan.start[i] &&
                static_cast<uint64_t>(p.PartitionLength.QuadPart) == plan.size[i]) {
                ++matched;
                break;
            }
        }
    }
    if (matched != plan.count) {
        DiskLog("Drive layout read back does not hold the planned partitions");
        return false;
    }
    DiskLog("Drive layout read back matches the planned partitions");
    return true;
}

// Where each partition starts and how large it is. False (logged) when the
// last partition would have no room.
bool PlanPartitions(const DriveInfo& info, uint64_t sector, uint64_t clusterSize, bool gpt, Variant variant,
                    const UdAreaRequest* request, Plan* plan) {
    // One track in bytes: 63 sectors of 512 bytes make 32256, and a cluster of 4096 rounds that up
    // to 32768.
    const uint64_t track = static_cast<uint64_t>(info.SectorsPerTrack) * sector;
    const uint64_t trackToCluster = RoundUp(track, clusterSize);
    if (variant == Variant::EspAndData) {
        plan->count = 2;
        plan->names[0] = kEspName;
        plan->names[1] = kDataName;
        // Under MBR the first partition starts two rounded tracks in, at 65536 with the numbers
        // above. Under GPT it starts at 1 MiB, behind the partition table.
        plan->start[0] = gpt ? kMiB : 2 * trackToCluster;
        // 500 MiB is 524288000 bytes, which becomes 524289024 with a 32256-byte track. The data
        // partition follows directly, so its start depends on this rounding.
        plan->size[0] = RoundUp(500 * kMiB, track);
        plan->start[1] = plan->start[0] + plan->size[0];
    } else {
        plan->count = 1;
        plan->names[0] = kDataName;
        // The hidden-area variant under MBR starts at one rounded track, but never below 1 MiB:
        // 32768 is raised to 1 MiB, while a 2 MiB cluster moves the start to 2 MiB.
        if (gpt || variant == Variant::Data)
            plan->start[0] = kMiB;
        else
            plan->start[0] = trackToCluster < kMiB ? kMiB : trackToCluster;
    }
    // GPT keeps a backup at the end of the disk: 32 sectors of partition entries and one header
    // sector. With 512-byte sectors that takes 16896 bytes off the usable end.
    plan->end = static_cast<uint64_t>(info.DiskSize) - (gpt ? 33 * sector : 0);
    if (variant == Variant::DataWithHiddenArea && request != nullptr && request->Enabled) {
        // The request is rounded up and the end down, so the hidden area begins on a MiB boundary
        // and is no smaller than asked.
        plan->reserved = RoundUp(request->Size, kMiB);
        plan->end = RoundDown(plan->end - plan->reserved, kMiB);
    }
    const int last = plan->count - 1;
    // The values are unsigned, so the comparison comes first: an end at or before the start must
    // give 0 and not a huge size.
    uint64_t dataSize = plan->end > plan->start[last] ? plan->end - plan->start[last] : 0;
    // Rounds to tracks first and clusters second: 100000000 bytes become 99993600 with 32256-byte
    // tracks, then 99991552 with 4096-byte clusters. When the cluster is not a whole number of
    // sectors the second step is skipped, as it could leave the size off a sector boundary.
    dataSize = RoundDown(dataSize, track);
    if (clusterSize % sector == 0)
        dataSize = RoundDown(dataSize, clusterSize);
    // Less than one track or cluster of room also ends up here, not only a start beyond the end.
    if (dataSize == 0) {
        DiskLog("Error: Invalid %s size", diskbase::WideToUtf8(plan->names[last]).c_str());
        return false;
    }
    plan->size[last] = dataSize;
    return true;
}

// Runs before anything is written to the disk, so the slots hold the plan even when a later step
// fails. CreateLayout has cleared them, which leaves a terminator behind the copied name.
void RecordPlan(const Plan& plan, DriveInfo* info) {
    for (int i = 0; i < plan.count; ++i) {
        wcsncpy(info->Partition[i].Name, plan.names[i], 35);
        info->Partition[i].Offset = plan.start[i];
        info->Partition[i].Size = plan.size[i];
        info->Partition[i].Reserved = plan.start[i];
    }
}

// Logs each planned partition, zeroes its first sectors (up to `head` bytes)
// and fills its layout entry. False (logged) for a file system that has no
// MBR partition type.
bool AddPartitionEntries(HANDLE h, const Plan& plan, uint64_t head, int style, int fileSystem,
                         Variant variant, DRIVE_LAYOUT_INFORMATION_EX* layout) {
    const bool gpt = style == kStyleGpt;
    for (int i = 0; i < plan.count; ++i) {
        const std::string name = diskbase::WideToUtf8(plan.names[i]);
        if (variant == Variant::DataWithHiddenArea)
            DiskLog("\u25CF Creating %s (offset: %lld, size: %s)", name.c_str(),
                    static_cast<long long>(plan.start[i]), SizeText(plan.size[i]).c_str());
        else
            DiskLog("\u25CF Creating %s%s (offset: %lld, size: %s)", name.c_str(),
                    wcsstr(plan.names[i], L"Partition") != nullptr ? "" : " Partition",
                    static_cast<long long>(plan.start[i]), SizeText(plan.size[i]).c_str());
        if (plan.reserved > 0)
            DiskLog("\u25CF Reserving UD hidden area at end of disk (offset: %lld, size: %s)",
                    static_cast<long long>(plan.end), SizeText(plan.reserved).c_str());
        // Keeps the zeroing inside the partition when that is smaller than the head.
        const uint64_t zeroBytes = plan.size[i] < head ? plan.size[i] : head;
        // A failed write is logged and the work goes on, because the partition table does not
        // depend on these zeros.
        if (!WriteZeroesAt(h, plan.start[i], static_cast<DWORD>(zeroBytes)))
            DiskLog("Could not zero %s: %s", name.c_str(), GetLastErrorText());
        PARTITION_INFORMATION_EX& p = layout->PartitionEntry[i];
        p.PartitionStyle = static_cast<PARTITION_STYLE>(style);
        p.StartingOffset.QuadPart = static_cast<LONGLONG>(plan.start[i]);
        p.PartitionLength.QuadPart = static_cast<LONGLONG>(plan.size[i]);
        p.PartitionNumber = static_cast<DWORD>(i + 1);
        // Marks the entry as one the system has to write to the disk's partition table.
        p.RewritePartition = TRUE;
        if (gpt) {
            p.Gpt.PartitionType = plan.names[i] == kEspName ? kGptTypeEsp : kGptTypeBasicData;
            ::CoCreateGuid(&p.Gpt.PartitionId);
            // Copies at most 35 of the 36 characters; the buffer starts out zeroed, so the last
            // one remains the terminator.
            wcsncpy(p.Gpt.Name, plan.names[i], 35);
        } else if (plan.names[i] == kEspName) {
            p.Mbr.PartitionType = 0xEF;
        } else {
            // Only an MBR data partition depends on the file system code. GPT uses the basic data
            // type and the EFI partition has its own fixed type.
            if (!MbrType(fileSystem, &p.Mbr.PartitionType)) {
                DiskLog("Unsupported file system");
                return false;
            }
            // The data partition is marked active in both variants other than plain Data. The EFI
            // entry keeps the zero from the buffer.
            p.Mbr.BootIndicator = variant != Variant::Data;
        }
    }
    return true;
}

// The new disk's identity (GPT disk id, or the MBR signature: the UEFI marker
// when asked for) in both the create request and the layout's header.
void FillDiskHeader(const DriveInfo& info, const Plan& plan, uint64_t sector, int style, bool uefiMarker,
                    Variant variant, CREATE_DISK* create, DRIVE_LAYOUT_INFORMATION_EX* layout) {
    create->PartitionStyle = static_cast<PARTITION_STYLE>(style);
    if (style == kStyleGpt) {
        ::CoCreateGuid(&create->Gpt.DiskId);
        create->Gpt.MaxPartitionCount = kLayoutEntries;
        layout->PartitionStyle = PARTITION_STYLE_GPT;
        layout->PartitionCount = static_cast<DWORD>(plan.count);
        // Both structures must carry the same id, since the reset and the layout that follows
        // describe one disk.
        layout->Gpt.DiskId = create->Gpt.DiskId;
        // The first 34 sectors hold the protective MBR, the GPT header and 32 sectors of entries:
        // 17408 bytes with 512-byte sectors.
        layout->Gpt.StartingUsableOffset.QuadPart = static_cast<LONGLONG>(34 * sector);
        // 67 sectors are the 34 at the front and the 33 of the backup at the end. The reserved
        // bytes come off as well, so the hidden area lies outside the range declared usable.
        layout->Gpt.UsableLength.QuadPart =
            static_cast<LONGLONG>(info.DiskSize - 67 * sector - plan.reserved);
        layout->Gpt.MaxPartitionCount = kLayoutEntries;
        return;
    }
    // Without the marker, the low 32 bits of the uptime in milliseconds serve as the signature.
    // The hidden-area variant takes this path whatever the caller asked for.
    const uint32_t signature = (uefiMarker && variant != Variant::DataWithHiddenArea)
                                   ? kUefiMarker
                                   : static_cast<uint32_t>(::GetTickCount64());
    create->Mbr.Signature = signature;
    layout->PartitionStyle = PARTITION_STYLE_MBR;
    // An MBR has four primary slots, so four are passed; those beyond the plan are still all zero
    // from the buffer.
    layout->PartitionCount = 4;
    layout->Mbr.Signature = signature;
}

// Resets the disk to the new style, then writes the layout and has the system
// read it again (or checks what is on the disk when it cannot).
bool WriteLayout(HANDLE h, const Plan& plan, int style, CREATE_DISK& create, std::vector<BYTE>& buffer) {
    DWORD returned = 0;
    // The reset has to come first: a layout can only be set on a disk that already has the
    // matching partition style.
    if (!Devices().DeviceIoControl(h, IOCTL_DISK_CREATE_DISK, &create, sizeof(create), nullptr, 0,
                                   &returned)) {
        DiskLog("Could not reset disk: %s", GetLastErrorText());
        return false;
    }
    // The result is not used here, as the refresh after the layout is set is the one that decides.
    RefreshDriveLayout(h);
    // GPT passes just the planned entries, while MBR passes the whole buffer, of which
    // PartitionCount says how many entries count.
    const DWORD length = style == kStyleGpt
                             ? static_cast<DWORD>(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) +
                                                  plan.count * sizeof(PARTITION_INFORMATION_EX))
                             : kLayoutBufferSize;
    if (!Devices().DeviceIoControl(h, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, buffer.data(), length, nullptr, 0,
                                   &returned)) {
        DiskLog("Could not set drive layout: %s", GetLastErrorText());
        return false;
    }
    // A failed refresh does not prove that the write failed, so the layout is read back before
    // reporting an error.
    if (RefreshDriveLayout(h))
        return true;
    return LayoutMatchesPlan(h, style, plan);
}

// Returns before the slots are cleared when no partition style is asked for, so that case leaves
// both the disk and the DriveInfo alone. Past that point, slots from an earlier layout are lost
// even if the call fails.
bool CreateLayout(HANDLE h, DriveInfo* info, uint64_t clusterSize, int style, int fileSystem, bool uefiMarker,
                  Variant variant, const UdAreaRequest* request) {
    const uint64_t sector = info->SectorSize < 512 ? 512 : info->SectorSize;
    if (clusterSize == 0)
        clusterSize = 512;
    if (style == kStyleNone)
        return true;

    // RecordPlan fills only the planned slots, so old contents would otherwise survive in the
    // rest.
    for (auto& slot : info->Partition)
        memset(&slot, 0, sizeof(slot));
    Plan plan;
    if (!PlanPartitions(*info, sector, clusterSize, style == kStyleGpt, variant, request, &plan))
        return false;
    RecordPlan(plan, info);

    std::vector<BYTE> buffer(kLayoutBufferSize, 0);
    auto* layout = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
    // The head is 128 sectors, 65536 bytes at 512 each. It is zeroed before the partitions exist,
    // so old file system headers are gone by the time the system sees the new layout.
    if (!AddPartitionEntries(h, plan, 128 * sector, style, fileSystem, variant, layout))
        return false;
    CREATE_DISK create{};
    FillDiskHeader(*info, plan, sector, style, uefiMarker, variant, &create, layout);
    return WriteLayout(h, plan, style, create, buffer);
}

}  // namespace

bool ZeroDiskStartAndEnd(HANDLE h, uint32_t firstDataSector, uint64_t diskSize, uint32_t sectorSize,
                         bool addExtra) {
    const uint64_t extra = addExtra ? 2048 : 0;
    // Stops at the first partition: 2048 gives 128 sectors, or 2048 with the extra, and 63 gives
    // 63. Values below 4 are not taken as a real start, so 0 gives the full 128 or 2176.
    uint64_t count = firstDataSector < extra + 128 ? firstDataSector : extra + 128;
    if (count < 4)
        count = extra + 128;
    DiskLog("Erasing %llu sectors", static_cast<unsigned long long>(count));
    const uint64_t bytes = count * sectorSize;
    // The write takes a 32-bit length, and a sector size of 0 would leave nothing to write.
    if (bytes == 0 || bytes > 0xFFFFFFFFull)
        return false;
    std::vector<BYTE> zeros;
    try {
        zeros.assign(static_cast<size_t>(bytes), 0);
    } catch (...) {
        return false;
    }
    LARGE_INTEGER start{};
    LARGE_INTEGER now{};
    // The position starts as -1 so that only a seek that really reports 0 passes the test.
    now.QuadPart = -1;
    if (!Devices().SetFilePointerEx(h, start, &now, FILE_BEGIN) || now.QuadPart != 0) {
        // Writing here would put zeros wherever the handle happens to point.
        DiskLog("Warning: Could not reset disk position - nothing erased");
        return false;
    }
    if (!WriteFileWithRetry(h, zeros.data(), static_cast<DWORD>(bytes), nullptr, 4))
        return false;
    LARGE_INTEGER tail;
    tail.QuadPart = static_cast<LONGLONG>(diskSize - 128ull * sectorSize);
    // The end is cleared because a GPT backup would otherwise survive there. On an 8 GiB disk with
    // 512-byte sectors this starts at 8589869056. A disk no larger than 128 sectors is skipped,
    // and a failure here does not change the result.
    if (diskSize > 128ull * sectorSize && Devices().SetFilePointerEx(h, tail, nullptr, FILE_BEGIN)) {
        std::vector<BYTE> endZeros(128ull * sectorSize, 0);
        WriteFileWithRetry(h, endZeros.data(), static_cast<DWORD>(endZeros.size()), nullptr, 4);
    }
    return true;
}

bool InitializeDisk(HANDLE h) {
    DiskLog("Initializing disk...");
    CREATE_DISK create{};
    create.PartitionStyle = PARTITION_STYLE_RAW;
    DWORD returned = 0;
    if (!Devices().DeviceIoControl(h, IOCTL_DISK_CREATE_DISK, &create, sizeof(create), nullptr, 0,
                                   &returned)) {
        DiskLog("Could not delete drive layout: %s", GetLastErrorText());
        return false;
    }
    // Here a failed refresh fails the call, unlike in WriteLayout, where the table is read back
    // instead.
    if (!Devices().DeviceIoControl(h, IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, &returned)) {
        DiskLog("Could not refresh drive layout: %s", GetLastErrorText());
        return false;
    }
    return true;
}

bool RefreshDriveLayout(HANDLE h) {
    DWORD returned = 0;
    if (!Devices().DeviceIoControl(h, IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, &returned)) {
        DiskLog("Could not refresh drive layout: %s", GetLastErrorText());
        return false;
    }
    return true;
}

bool CreateDataPartition(HANDLE h, DriveInfo* info, uint64_t clusterSize, int partitionStyle, int fileSystem,
                         bool uefiMarker) {
    return CreateLayout(h, info, clusterSize, partitionStyle, fileSystem, uefiMarker, Variant::Data, nullptr);
}

bool CreateEspAndDataPartitions(HANDLE h, DriveInfo* info, uint64_t clusterSize, int partitionStyle,
                                int fileSystem, bool uefiMarker) {
    return CreateLayout(h, info, clusterSize, partitionStyle, fileSystem, uefiMarker, Variant::EspAndData,
                        nullptr);
}

bool CreateDataPartitionWithHiddenArea(HANDLE h, DriveInfo* info, uint64_t clusterSize, int partitionStyle,
                                       int fileSystem, const UdAreaRequest* request) {
    // The UEFI marker is off for this variant. A null or disabled request reserves nothing, and
    // the partition then runs to the usable end.
    return CreateLayout(h, info, clusterSize, partitionStyle, fileSystem, false, Variant::DataWithHiddenArea,
                        request);
}

bool FillDriveGeometry(DWORD driveIndex, DriveInfo* info) {
    // These fields are reset before the drive is opened, so they are cleared even when the call
    // returns false.
    info->PartitionCount = 0;
    info->FirstDataSector = 2048;
    for (auto& slot : info->Partition)
        memset(&slot, 0, sizeof(slot));
    DeviceHandle h(GetPhysicalHandle(driveIndex, false, false, true));
    if (!h.valid())
        return false;
    // Larger than the structure, because the system may append partition and detection data to the
    // geometry.
    BYTE buffer[256] = {};
    DWORD returned = 0;
    if (!Devices().DeviceIoControl(h.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, buffer,
                                   sizeof(buffer), &returned) ||
        returned == 0)
        return false;
    const auto* geometry = reinterpret_cast<const DISK_GEOMETRY_EX*>(buffer);
    info->DriveIndex = driveIndex;
    info->DiskSize = geometry->DiskSize.QuadPart;
    info->SectorSize = geometry->Geometry.BytesPerSector < 512 ? 512 : geometry->Geometry.BytesPerSector;
    info->SectorsPerTrack = geometry->Geometry.SectorsPerTrack;
    info->MediaType = static_cast<uint32_t>(geometry->Geometry.MediaType);
    // Set without reading the partition table, so it says nothing about what is on the disk.
    info->PartitionStyle = kPartitionStyleMbr;
    return true;
}

}  // namespace disk
