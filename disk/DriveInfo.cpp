/*
 * Reads what is on a physical drive and turns it into records, log lines and yes-or-no answers.
 * GetDriveInfo opens the drive, reads the geometry first because the later steps divide by the
 * sector size, then reads the partition layout and hands it to the MBR or GPT reader, which fills
 * the record. DetectFileSystem recognises a volume by signatures at fixed offsets from its start
 * and serves both the GPT log and the Dev Drive test. IsMicrosoftDevDrive and HasEspPartition open
 * the drive themselves and need no earlier call. The small formatting helpers supply the text for
 * the log.
 */
#include "disk/DriveInfo.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "disk/DiskPlatform.h"
#include "disk/DriveAccess.h"
#include "disk/MbrKind.h"
#include "disk/SectorRead.h"

#include <winioctl.h>

namespace disk {
namespace {

constexpr uint32_t kUefiSignature = 0x49464555;  // "UEFI"
// 16 MiB, compared with the size of the whole disk.
constexpr int64_t kSuperFloppyExtendedLimit = 0x1000000;
// One byte less than 20 GiB (0x500000000). The test rejects sizes up to and including this value,
// so a partition of exactly 20 GiB passes.
constexpr uint64_t kDevDriveMinimum = 0x4FFFFFFFFull;
constexpr BYTE kMountableMbrTypes[] = {0x01, 0x04, 0x06, 0x07, 0x0B, 0x0C, 0x0E, 0xEF};
constexpr const char* kUnrecognized = "(Unrecognized)";

bool IsMountableMbrType(BYTE type) {
    for (BYTE t : kMountableMbrTypes)
        if (t == type)
            return true;
    return false;
}

// Reads 512 bytes of the partition at pos (whole sectors underneath).
bool ReadProbe(HANDLE h, uint64_t pos, BYTE* buffer) {
    return ReadBytesAt(h, pos, buffer, 512);
}

// The buffer is zeroed first, so entries the driver does not write read as empty. An answer of no
// bytes counts as failure. Callers cast the buffer to the layout structure, so it must stay alive
// as long as they use that pointer.
bool ReadLayout(HANDLE h, std::vector<BYTE>& buffer) {
    buffer.assign(4096, 0);
    DWORD returned = 0;
    return Devices().DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer.data(),
                                     static_cast<DWORD>(buffer.size()), &returned) &&
           returned > 0;
}

bool IsUefiNtfsName(const wchar_t* name) {
    return wcscmp(name, L"UEFI:NTFS") == 0;
}

}  // namespace

// The next call on the same thread overwrites the text, so copy it to keep it. With braces and
// dashes it takes 38 characters and a terminator, which fits the 40 bytes; without braces the
// dashes go too, leaving 32 digits. A null GUID gives a null pointer.
const char* GuidToText(const GUID* guid, bool braces) {
    // Per thread: two workers may name GUIDs at the same time.
    static thread_local char text[40];
    if (guid == nullptr)
        return nullptr;
    snprintf(text, sizeof(text),
             braces ? "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}"
                    : "%08lX%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X",
             static_cast<unsigned long>(guid->Data1), guid->Data2, guid->Data3, guid->Data4[0],
             guid->Data4[1], guid->Data4[2], guid->Data4[3], guid->Data4[4], guid->Data4[5], guid->Data4[6],
             guid->Data4[7]);
    return text;
}

// A null pointer equals nothing, not even another null.
bool GuidEquals(const GUID* a, const GUID* b) {
    return a != nullptr && b != nullptr && memcmp(a, b, sizeof(GUID)) == 0;
}

// Divides as floating point, so the fraction survives: 1536 bytes in units of 1024 with two
// decimals gives "1.50KB". A unit outside the list prints the number without a name.
std::string ByteSize::ToString(int decimals) const {
    const char* name = "";
    switch (unit) {
        case 1ull:
            name = "B";
            break;
        case 1ull << 10:
            name = "KB";
            break;
        case 1ull << 20:
            name = "MB";
            break;
        case 1ull << 30:
            name = "GB";
            break;
        case 1ull << 40:
            name = "TB";
            break;
        default:
            break;
    }
    char text[64];
    snprintf(text, sizeof(text), "%.*f%s", decimals, static_cast<double>(bytes) / static_cast<double>(unit),
             name);
    return text;
}

ByteSize ScaleByteSize(uint64_t bytes) {
    uint64_t unit = 1;
    uint64_t count = bytes;
    // The test is strict, so exactly 1024 stays in the smaller unit: 1048576 bytes stop at
    // "1024.00KB", while 8388608 go on to "8.00MB". `count` loses its remainder but only picks the
    // unit, and the exact byte count is what gets returned. TB is the largest unit.
    while (unit < (1ull << 40) && count > 1024) {
        unit <<= 10;
        count /= 1024;
    }
    return ByteSize{bytes, unit};
}

std::string SizeText(uint64_t bytes) {
    return ScaleByteSize(bytes).ToString(2);
}

std::wstring IntToWString(int32_t value) {
    return std::to_wstring(value);
}

// Gives a fixed string that the caller must not free, so results can be compared by text. A failed
// read ends the search as unrecognized, even if a later offset might have matched.
const char* DetectFileSystem(HANDLE physicalDrive, uint64_t partitionOffset) {
    BYTE buffer[512];
    if (!ReadProbe(physicalDrive, partitionOffset, buffer))
        return kUnrecognized;
    if (memcmp(buffer + 1, "CD001", 5) == 0)
        return "ISO9660";
    if (memcmp(buffer + 3, "-FVE-FS-", 8) == 0)
        return "BitLocker";
    if (memcmp(buffer + 3, "EXFAT   ", 8) == 0)
        return "exFAT";
    if (memcmp(buffer + 3, "NTFS    ", 8) == 0)
        return "NTFS";
    if (memcmp(buffer + 3, "ReFS\0\0\0\0", 8) == 0)
        return "ReFS";
    static const char* const kFatNames[] = {"FAT", "FAT12", "FAT16", "FAT32"};
    static const char* const kFatLabels[] = {"FAT     ", "FAT12   ", "FAT16   ", "FAT32   "};
    // FAT12 and FAT16 boot sectors keep their type text at 0x36, FAT32 at 0x52. The labels are
    // padded to eight characters, so plain "FAT" does not match a "FAT16" volume.
    for (size_t at : {size_t{0x36}, size_t{0x52}})
        for (int i = 0; i < 4; ++i)
            if (memcmp(buffer + at, kFatLabels[i], 8) == 0)
                return kFatNames[i];
    if (memcmp(buffer + 0x20, "NXSB", 4) == 0)
        return "APFS";

    // Cleared before each new probe, so bytes from the last offset cannot pass for a signature at
    // this one.
    memset(buffer, 0, sizeof(buffer));
    if (!ReadProbe(physicalDrive, partitionOffset + 0x400, buffer))
        return kUnrecognized;
    // The volume header lies 1024 bytes into the partition and starts with "H+" or "HX".
    if (buffer[0] == 'H' && (buffer[1] == 'X' || buffer[1] == '+'))
        return "HFS/HFS+";
    memset(buffer, 0, sizeof(buffer));
    if (!ReadProbe(physicalDrive, partitionOffset + 0x400, buffer))
        return kUnrecognized;
    // The ext superblock also starts at 1024 bytes. Its magic number 0xEF53 is stored low byte
    // first, at 0x38.
    if (buffer[0x38] == 0x53 && buffer[0x39] == 0xEF) {
        static const uint32_t kMasks[3][3] = {
            {0x17B, 0x4, 0xE00}, {0x3, 0x0, 0x8FF8}, {0x13, 0x4C, 0x3F780}};  // per word: levels 1..3
        static const char* const kExtNames[] = {"ext", "ext2", "ext3", "ext4"};
        uint32_t words[3];
        // Three feature words follow each other from 0x5C: compatible, incompatible and read-only
        // compatible.
        memcpy(words, buffer + 0x5C, sizeof(words));
        int level = 0;
        // The highest level that any word reaches decides the name. With words 0x3C, 0x42 and 0,
        // the first has bit 0x4 and reaches level 2, the second has bit 0x40 and reaches level 3,
        // so the answer is "ext4". With no known bit set the level stays 0, which is "ext".
        for (int w = 0; w < 3; ++w)
            for (int l = 3; l >= 1; --l)
                if ((words[w] & kMasks[w][l - 1]) != 0 && l > level)
                    level = l;
        return kExtNames[level];
    }
    memset(buffer, 0, sizeof(buffer));
    // 0x8000 is 32 KiB, where the volume recognition sequence of UDF begins.
    if (!ReadProbe(physicalDrive, partitionOffset + 0x8000, buffer))
        return kUnrecognized;
    if (memcmp(buffer + 1, "BEA01", 5) == 0)
        return "UDF";
    return kUnrecognized;
}

namespace {

// Disk size, sector size, track size and media type of the drive.
bool ReadDriveGeometry(HANDLE h, DWORD driveIndex, DriveInfo* info) {
    alignas(8) BYTE geometryBuffer[256] = {};
    DWORD returned = 0;
    if (!Devices().DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, geometryBuffer,
                                   sizeof(geometryBuffer), &returned) ||
        returned == 0) {
        DiskLog("Could not get geometry for drive 0x%02x: %s", static_cast<unsigned>(driveIndex),
                GetLastErrorText());
        return false;
    }
    const auto* geometry = reinterpret_cast<const DISK_GEOMETRY_EX*>(geometryBuffer);
    info->DiskSize = geometry->DiskSize.QuadPart;
    info->SectorSize = geometry->Geometry.BytesPerSector;
    info->SectorsPerTrack = geometry->Geometry.SectorsPerTrack;
    info->MediaType = static_cast<uint32_t>(geometry->Geometry.MediaType);
    // Starts at the "none" marker so that NoteFirstSector can lower it with each partition it
    // sees.
    info->FirstDataSector = kNoDataSector;
    // Besides odd small values this catches 0, which would otherwise be a divisor in
    // NoteFirstSector and in the GPT log.
    if (info->SectorSize < 512) {
        DiskLog("Warning: Drive 0x%02x reports a sector size of %d - Correcting to 512 bytes.",
                static_cast<unsigned>(driveIndex), static_cast<int>(info->SectorSize));
        info->SectorSize = 512;
    }
    DiskLog("Disk type: %s, Disk size: %s, Sector size: %d bytes",
            info->MediaType == FixedMedia ? "FIXED" : "Removable",
            SizeText(static_cast<uint64_t>(info->DiskSize)).c_str(), static_cast<int>(info->SectorSize));
    DiskLog("Cylinders: %lli, Tracks per cylinder: %d, Sectors per track: %d",
            static_cast<long long>(geometry->Geometry.Cylinders.QuadPart),
            static_cast<int>(geometry->Geometry.TracksPerCylinder), static_cast<int>(info->SectorsPerTrack));
    return true;
}

// Keeps the lowest starting sector seen so far. A partition at byte 1048576 is sector 2048 with
// 512-byte sectors and 256 with 4096-byte ones. ReadDriveGeometry must have run first, since it
// sets both fields used here.
void NoteFirstSector(DriveInfo* info, uint64_t start) {
    const uint64_t sector = start / info->SectorSize;
    if (sector < info->FirstDataSector)
        info->FirstDataSector = static_cast<uint32_t>(sector);
}

// The MBR entries into the record; true when one of them is mountable.
bool ReadMbrEntries(HANDLE h, const DRIVE_LAYOUT_INFORMATION_EX* layout, DWORD entries, DriveInfo* info) {
    info->PartitionStyle = kPartitionStyleMbr;
    // An MBR layout also reports unused slots, which have type 0, so the used ones are counted
    // here. The count builds on the zero that GetDriveInfo left in the record.
    for (DWORD i = 0; i < entries; ++i)
        if (layout->PartitionEntry[i].Mbr.PartitionType != 0)
            ++info->PartitionCount;
    // A first partition that starts at byte 0 leaves no room for a partition table in front of it,
    // so the disk is treated as one volume.
    const bool superFloppy = entries > 0 && layout->PartitionEntry[0].Mbr.PartitionType != 0 &&
                             layout->PartitionEntry[0].StartingOffset.QuadPart == 0;
    if (superFloppy) {
        DiskLog("Partition type: SFD (%s) or unpartitioned", "Super Floppy Disk");
    } else {
        DiskLog("Partition type: MBR, NB Partitions: %d", static_cast<int>(info->PartitionCount));
        info->IsUefiTarget = layout->Mbr.Signature == kUefiSignature ? 1 : 0;
        DiskLog("Disk ID: 0x%08X %s", static_cast<unsigned>(layout->Mbr.Signature),
                info->IsUefiTarget ? "(UEFI target)" : "");
        LogMbrKind(h, info, "Drive");
    }
    bool mountable = false;
    const uint64_t sectorSize = info->SectorSize;
    for (DWORD i = 0; i < entries; ++i) {
        const PARTITION_INFORMATION_EX& entry = layout->PartitionEntry[i];
        BYTE type = entry.Mbr.PartitionType;
        if (type == 0)
            continue;
        // When this is the first entry, the loop ends with no partition recorded and nothing
        // mountable.
        if (superFloppy && type == 0x04 && info->DiskSize > kSuperFloppyExtendedLimit)
            break;
        bool uefiNtfs = false;
        if (type == 0xEF) {
            std::vector<BYTE> sector(sectorSize, 0);
            // Offset 43 is where a FAT12 or FAT16 boot sector keeps its volume label. A failed
            // read simply means the partition is not marked.
            uefiNtfs = ReadBytesAt(h, static_cast<uint64_t>(entry.StartingOffset.QuadPart), sector.data(),
                                   static_cast<DWORD>(sectorSize)) &&
                       memcmp(sector.data() + 43, "UEFI_NTFS", 9) == 0;
        }
        // A super floppy's volume is numbered 0, entries of a real table from 1.
        DiskLog("Partition %d%s:", static_cast<int>(superFloppy ? i : i + 1), uefiNtfs ? " (UEFI:NTFS)" : "");
        if (IsMountableMbrType(type))
            mountable = true;
        // The record has a fixed number of slots. Entries past them still count towards the
        // partition total, the mountable flag and the first data sector.
        if (i < kDriveInfoSlots) {
            info->Partition[i].Offset = static_cast<uint64_t>(entry.StartingOffset.QuadPart);
            info->Partition[i].Size = static_cast<uint64_t>(entry.PartitionLength.QuadPart);
            info->Partition[i].Reserved = info->Partition[i].Offset;
        }
        NoteFirstSector(info, static_cast<uint64_t>(entry.StartingOffset.QuadPart));
        // Such a partition is not one the user would count. It was included in the count above
        // because its type is not 0, so the subtraction cannot go below zero.
        if (type == 0xEA || uefiNtfs)
            --info->PartitionCount;
        if (type == 0xEE)
            info->HasProtectiveMbr = 1;
    }
    return mountable;
}

// The GPT entries into the record; true when one of them is a basic data partition.
bool ReadGptEntries(HANDLE h, const DRIVE_LAYOUT_INFORMATION_EX* layout, DWORD entries, DriveInfo* info) {
    info->PartitionStyle = kPartitionStyleGpt;
    DiskLog("Partition type: GPT, NB Partitions: %d", static_cast<int>(layout->PartitionCount));
    DiskLog("Disk GUID: %s", GuidToText(&layout->Gpt.DiskId, true));
    DiskLog("Max parts: %d, Start Offset: %lli, Usable = %lli bytes",
            static_cast<int>(layout->Gpt.MaxPartitionCount),
            static_cast<long long>(layout->Gpt.StartingUsableOffset.QuadPart),
            static_cast<long long>(layout->Gpt.UsableLength.QuadPart));
    bool basicData = false;
    for (DWORD i = 0; i < entries; ++i) {
        const PARTITION_INFORMATION_EX& entry = layout->PartitionEntry[i];
        const uint64_t start = static_cast<uint64_t>(entry.StartingOffset.QuadPart);
        const uint64_t size = static_cast<uint64_t>(entry.PartitionLength.QuadPart);
        if (i < kDriveInfoSlots) {
            info->Partition[i].Offset = start;
            info->Partition[i].Size = size;
            info->Partition[i].Reserved = start;
            memcpy(info->Partition[i].Name, entry.Gpt.Name, sizeof(info->Partition[i].Name));
            // The record's copy is cut to 35 characters to make room for the terminator. The local
            // `name` below has 37 places and keeps all 36.
            info->Partition[i].Name[35] = L'\0';
        }
        ++info->PartitionCount;
        wchar_t name[37] = {};
        memcpy(name, entry.Gpt.Name, sizeof(entry.Gpt.Name));
        const bool uefiNtfs = IsUefiNtfsName(name);
        DiskLog("Partition %d%s:\r\n  Type: %s", static_cast<int>(i + 1), uefiNtfs ? " (UEFI:NTFS)" : "",
                GetGptTypeName(entry.Gpt.PartitionType).c_str());
        if (name[0] != L'\0')
            DiskLog("  Name: '%S'", name);
        DiskLog("  Detected File System: %s", DetectFileSystem(h, start));
        // Copied out of GuidToText's shared buffer before it is used in the log call.
        std::string idText = GuidToText(&entry.Gpt.PartitionId, true);
        DiskLog("  ID: %s\r\n  Size: %s (%lli bytes)\r\n  Start Sector: %lli, Attributes: 0x%016llX",
                idText.c_str(), SizeText(size).c_str(), static_cast<long long>(size),
                static_cast<long long>(start / info->SectorSize),
                static_cast<unsigned long long>(entry.Gpt.Attributes));
        NoteFirstSector(info, start);
        // Takes back the increment made for this entry, so only partitions meant for data remain
        // counted. A disk with an ESP, an MSR and one data partition ends with a count of 1.
        if (uefiNtfs || GuidEquals(&entry.Gpt.PartitionType, &kGptTypeMsr) ||
            GuidEquals(&entry.Gpt.PartitionType, &kGptTypeEsp))
            --info->PartitionCount;
        if (GuidEquals(&entry.Gpt.PartitionType, &kGptTypeBasicData))
            basicData = true;
    }
    return basicData;
}

}  // namespace

// The result says whether a mountable or basic data partition was found, not whether the call
// worked. A raw disk returns false with its geometry filled in, whereas a drive that cannot be
// opened returns false with the record all zero.
bool GetDriveInfo(DWORD driveIndex, DriveInfo* info) {
    // A record reused from an earlier call must not carry anything over.
    memset(info, 0, sizeof(*info));
    DeviceHandle h(GetPhysicalHandle(driveIndex, false, false, true));
    if (!h.valid())
        return false;
    info->DriveIndex = driveIndex;
    if (!ReadDriveGeometry(h.get(), driveIndex, info))
        return false;
    std::vector<BYTE> layoutBuffer;
    if (!ReadLayout(h.get(), layoutBuffer)) {
        DiskLog("Could not get layout for drive 0x%02x: %s", static_cast<unsigned>(driveIndex),
                GetLastErrorText());
        return false;
    }
    // Points into layoutBuffer, which therefore has to live until the entry readers return.
    const auto* layout = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(layoutBuffer.data());
    // Entries that do not fit the 4096-byte answer are not there.
    const DWORD maxEntries =
        static_cast<DWORD>((layoutBuffer.size() - offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry)) /
                           sizeof(PARTITION_INFORMATION_EX));
    // Takes the smaller of the reported count and what the buffer can hold. With a 48-byte header
    // and 144-byte entries, 4096 bytes have room for 28.
    const DWORD entries = layout->PartitionCount < maxEntries ? layout->PartitionCount : maxEntries;
    switch (layout->PartitionStyle) {
        case PARTITION_STYLE_MBR:
            return ReadMbrEntries(h.get(), layout, entries, info);
        case PARTITION_STYLE_GPT:
            return ReadGptEntries(h.get(), layout, entries, info);
        default:
            // A raw disk has no style of its own in the record and is entered as MBR, with no
            // partitions.
            info->PartitionStyle = kPartitionStyleMbr;
            DiskLog("Partition type: RAW");
            return false;
    }
}

// Returns false only when there is no boot marker; a marked record of unknown kind is still true.
// Without a drive record, 512-byte sectors are assumed.
bool LogMbrKind(HANDLE physicalDrive, const DriveInfo* info, const char* name) {
    const DWORD sectorSize = info != nullptr ? info->SectorSize : 512;
    const char* kind = nullptr;
    if (!RecogniseMbr(physicalDrive, sectorSize, &kind)) {
        DiskLog("%s does not have a Boot Marker", name);
        return false;
    }
    if (kind != nullptr)
        DiskLog("%s has a %s Master Boot Record", name, kind);
    else
        DiskLog("%s has an unknown Master Boot Record", name);
    return true;
}

// Recognises the drive by its shape: GPT with exactly two partitions, a reserved one followed by
// basic data of at least 20 GiB formatted as ReFS. A drive that cannot be opened or read gives
// false.
bool IsMicrosoftDevDrive(DWORD driveIndex) {
    DeviceHandle h(GetPhysicalHandle(driveIndex, false, false, true));
    if (!h.valid())
        return false;
    std::vector<BYTE> buffer;
    if (!ReadLayout(h.get(), buffer))
        return false;
    const auto* layout = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
    if (layout->PartitionStyle != PARTITION_STYLE_GPT || layout->PartitionCount != 2)
        return false;
    const PARTITION_INFORMATION_EX& msr = layout->PartitionEntry[0];
    const PARTITION_INFORMATION_EX& data = layout->PartitionEntry[1];
    if (!GuidEquals(&msr.Gpt.PartitionType, &kGptTypeMsr) ||
        !GuidEquals(&data.Gpt.PartitionType, &kGptTypeBasicData))
        return false;
    if (static_cast<uint64_t>(data.PartitionLength.QuadPart) <= kDevDriveMinimum)
        return false;
    // Left until last because it reads from the volume, while the tests before it need only the
    // layout already in memory.
    return strcmp(DetectFileSystem(h.get(), static_cast<uint64_t>(data.StartingOffset.QuadPart)), "ReFS") ==
           0;
}

// False covers both "no such partition" and a drive that could not be opened or read, so it does
// not prove that the partition is absent.
bool HasEspPartition(DWORD driveIndex) {
    DeviceHandle h(GetPhysicalHandle(driveIndex, false, false, true));
    if (!h.valid())
        return false;
    std::vector<BYTE> buffer;
    if (!ReadLayout(h.get(), buffer))
        return false;
    const auto* layout = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
    if (layout->PartitionStyle != PARTITION_STYLE_GPT)
        return false;
    const DWORD maxEntries =
        static_cast<DWORD>((buffer.size() - offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry)) /
                           sizeof(PARTITION_INFORMATION_EX));
    // Bounded by the buffer as well as by the reported count, so the loop cannot run past the 4096
    // bytes that were read.
    for (DWORD i = 0; i < layout->PartitionCount && i < maxEntries; ++i) {
        const PARTITION_INFORMATION_EX& entry = layout->PartitionEntry[i];
        if (entry.PartitionStyle == PARTITION_STYLE_GPT && GuidEquals(&entry.Gpt.PartitionType, &kGptTypeEsp))
            return true;
    }
    return false;
}

}  // namespace disk
