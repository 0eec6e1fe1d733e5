/*
 * Fills and checksums the hidden area's header, formats its file system, installs the second-stage
 * record and links the disk's MBR to the area. FormatUDPartition, WriteSBRToUD and
 * WriteMBRWithUDInfo write separate byte ranges and none reads what another wrote, while
 * VerifyUDPartition expects the results of all three. Boot code comes from the boot data file,
 * which is opened afresh for each write; the partition table is taken from the disk itself.
 * Writing and validating a header share one checksum routine, so both sides change together. The
 * three writers treat a sector size of 0 as 512.
 */
#include "disk/HiddenBootArea.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Share/Handles.h"
#include "bootrec/SectorFile.h"
#include "disk/BootDataFile.h"
#include "disk/DiskPlatform.h"
#include "disk/DriveAccess.h"
#include "disk/Fat16RawDisk.h"
#include "disk/SectorRead.h"
#include "diskbase/LittleEndian.h"

namespace disk {

namespace {

using diskbase::SeekTo;

constexpr uint64_t kMiB = 1024ull * 1024;

// Reads the boot data file (at most max bytes); false with the last error set
// when it cannot be opened. size receives the file's size.
bool ReadBootData(BYTE* buffer, DWORD max, DWORD* read, int64_t* size) {
    handles::UniqueHandle file(OpenBootDataFile());
    if (!file.valid())
        return false;
    // size is the length of the whole file, while read never exceeds max: for an 8704-byte file
    // and a max of 512 the caller gets 8704 and 512. If the size query fails, the zeroed fileSize
    // makes size 0.
    LARGE_INTEGER fileSize{};
    ::GetFileSizeEx(file.get(), &fileSize);
    *size = fileSize.QuadPart;
    *read = 0;
    // ReadFile may deliver fewer bytes than asked, so the loop goes on until max is reached or the
    // file ends. A read error also just ends the loop and the result is still true, so callers
    // must compare read with the length they need.
    while (*read < max) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), buffer + *read, max - *read, &got, nullptr) || got == 0)
            break;
        *read += got;
    }
    return true;
}

}  // namespace

// udSize must be at least kUdFsOffset, or the unsigned subtraction for FsSize wraps. A 100 MiB
// area gives 104857600 - 12288 = 104845312 bytes for the file system. A null header is ignored.
void InitUDHeader(UDHeader* header, uint64_t udStartLba, uint64_t udSize, uint32_t sectorSize) {
    if (header == nullptr)
        return;
    // Clearing the whole block gives Reserved defined contents, since all 4096 bytes go to the
    // disk.
    memset(header, 0, sizeof(*header));
    header->Signature = kUdSignature;
    header->Version = kUdVersion;
    header->UdStartLBA = udStartLba;
    header->UdSize = udSize;
    header->FsOffset = kUdFsOffset;
    header->FsSize = udSize - kUdFsOffset;
    header->SectorSize = sectorSize;
    // Has to come last: the checksum covers the fields set above, so changing one of them later
    // calls for a new checksum.
    header->Checksum = ComputeUDHeaderChecksum(header);
}

// Rolling hash over the bytes in front of the Checksum field, kept to 32 bits by unsigned
// wraparound. The signature's first two bytes, 0x51 and 0x4D, give 81 and then 81 * 33 + 77 =
// 2750. Reserved lies behind the field and is not covered, so changes there go unnoticed. The
// order and packing of the fields are part of the disk format.
uint32_t ComputeUDHeaderChecksum(const UDHeader* header) {
    const BYTE* bytes = reinterpret_cast<const BYTE*>(header);
    uint32_t h = 0;
    for (size_t i = 0; i < offsetof(UDHeader, Checksum); ++i)
        h = h * 33 + bytes[i];
    return h;
}

// An all-zero block hashes to 0 and so matches its own zero Checksum; the signature test is what
// turns blank disk space away. The null test must stay first because the other terms dereference
// header.
bool ValidateUDHeader(const UDHeader* header) {
    return header != nullptr && header->Signature == kUdSignature && header->Version == kUdVersion &&
           header->UdSize >= kUdMinSize && header->Checksum == ComputeUDHeaderChecksum(header);
}

// header serves as scratch space as well as result: ReadUDHeader copies each completely read block
// into it, so after false it may hold the bytes of a rejected candidate.
bool FindUDHeader(DWORD driveIndex, UDHeader* header) {
    DriveInfo info{};
    // A drive with no Windows partition is still searched: only an unreadable one ends here.
    GetDriveInfo(driveIndex, &info);
    // DiskSize, not the return value of GetDriveInfo, decides here. A positive value also keeps
    // the cast to unsigned below exact.
    if (info.DiskSize <= 0)
        return false;
    DeviceHandle h(GetPhysicalHandle(driveIndex, false, false, true));
    if (!h.valid())
        return false;
    const uint64_t diskSize = static_cast<uint64_t>(info.DiskSize);
    std::vector<uint64_t> candidates;
    if (info.PartitionCount > 0) {
        uint64_t end = info.Partition[0].Offset + info.Partition[0].Size;
        // Rounds the partition's end up to the next whole MiB, leaving an exact multiple as it is.
        // A partition ending at 11048576 gives 11 MiB, which is 11534336.
        end = (end + kMiB - 1) / kMiB * kMiB;
        if (end < diskSize)
            candidates.push_back(end);
    }
    // The size test keeps the unsigned subtraction from wrapping on small disks. Rounding down
    // leaves room for the full size: on a disk of 8000000000 bytes the 500 MiB candidate is
    // 7475712000, rounded down to 7475298304.
    for (uint64_t size : {0x1F400000ull, 0x10000000ull, 0x8000000ull, 0x6400000ull})
        if (size < diskSize)
            candidates.push_back((diskSize - size) / kMiB * kMiB);
    // The first valid header wins, so the place behind the first partition goes before those at
    // the disk's end, and there larger distances go before smaller ones.
    for (uint64_t offset : candidates)
        if (ReadUDHeader(h.get(), offset, header))
            return true;
    return false;
}

// The new checksum also lands in the caller's header, which then equals the block sent to the
// disk. Signature, version and sizes go out as the caller set them, without a validity check.
bool WriteUDHeader(HANDLE h, uint64_t offset, UDHeader* header) {
    header->Checksum = ComputeUDHeaderChecksum(header);
    auto copy = std::make_unique<UDHeader>(*header);
    if (!WriteFileAtOffset(h, offset, copy.get(), sizeof(UDHeader), nullptr, 4)) {
        DiskLog("WriteUDHeader: Failed to write UD header at offset %llu: %s",
                static_cast<unsigned long long>(offset), GetLastErrorText());
        return false;
    }
    DiskLog("WriteUDHeader: UD header written at offset %llu", static_cast<unsigned long long>(offset));
    return true;
}

bool ReadUDHeader(HANDLE h, uint64_t offset, UDHeader* header) {
    if (!SeekTo(h, offset)) {
        DiskLog("ReadUDHeader: Failed to seek to offset %llu: %s", static_cast<unsigned long long>(offset),
                GetLastErrorText());
        return false;
    }
    auto buffer = std::make_unique<UDHeader>();
    DWORD read = 0;
    // A short read counts as failure, since a partly filled block cannot be judged. Up to this
    // point the caller's header is untouched; it is overwritten only after a complete read, before
    // validation.
    if (!Devices().ReadFile(h, buffer.get(), sizeof(UDHeader), &read) || read != sizeof(UDHeader)) {
        DiskLog("ReadUDHeader: Failed to read UD header: %s", GetLastErrorText());
        return false;
    }
    *header = *buffer;
    if (!ValidateUDHeader(header)) {
        DiskLog("ReadUDHeader: Invalid UD header (signature=0x%08X, version=%d)", header->Signature,
                static_cast<int>(header->Version));
        return false;
    }
    DiskLog("ReadUDHeader: Valid UD header found at offset %llu", static_cast<unsigned long long>(offset));
    DiskLog("  - UD Size: %s", SizeText(header->UdSize).c_str());
    DiskLog("  - FS Offset: %llu, Size: %s", static_cast<unsigned long long>(header->FsOffset),
            SizeText(header->FsSize).c_str());
    return true;
}

namespace {

// The boot code of qmmbr.dat's first sector, checked (a doubtful start is
// only logged).
bool ReadMbrFromBootData(BYTE (&file)[512]) {
    // The parameter is a reference to an array, so sizeof(file) is 512 here and not the size of a
    // pointer.
    DWORD read = 0;
    int64_t size = 0;
    if (!ReadBootData(file, sizeof(file), &read, &size)) {
        DiskLog("WriteMBRWithUDInfo: Failed to open qmmbr.dat");
        return false;
    }
    if (read < sizeof(file)) {
        DiskLog("WriteMBRWithUDInfo: Failed to read MBR from qmmbr.dat");
        return false;
    }
    DiskLog("  qmmbr.dat MBR loaded successfully");
    LogHexDump("  qmmbr.dat MBR (first 32 bytes)", file, 32, 2);
    if (IsBootCodeStart(file)) {
        DiskLog("  qmmbr.dat MBR boot code validation: PASSED");
    } else {
        DiskLog("  WARNING: qmmbr.dat MBR boot code may be invalid!");
        DiskLog("  First instruction byte: 0x%02X (expected 0xEB, 0xE9, or 0xFA)", file[0]);
    }
    return true;
}

// The value at 0x1B0 is printed in disk order, lowest byte first: LBA 2048 appears as 0x00000800
// in the first line and as 0x00080000 in the written value.
void LogNewMbr(const BYTE* mbr, uint64_t udStartLba, DWORD headerSectors, uint64_t sbrLba) {
    DiskLog("  Writing UD LBA to MBR offset 0x1B0:");
    DiskLog("    UD Start LBA: %llu (0x%08llX)", static_cast<unsigned long long>(udStartLba),
            static_cast<unsigned long long>(udStartLba));
    DiskLog("    Written value at 0x1B0: 0x%02X%02X%02X%02X", mbr[0x1B0], mbr[0x1B1], mbr[0x1B2], mbr[0x1B3]);
    DiskLog("  SBR location calculation:");
    DiskLog("    UD Header size: %lu bytes (%lu sectors)", static_cast<unsigned long>(kUdHeaderSize),
            static_cast<unsigned long>(headerSectors));
    DiskLog("    SBR Start LBA: %llu (UD LBA %llu + %lu)", static_cast<unsigned long long>(sbrLba),
            static_cast<unsigned long long>(udStartLba), static_cast<unsigned long>(headerSectors));
    DiskLog("  Final MBR layout:");
    LogHexDump("    Boot code (0x000-0x01F)", mbr, 32, 2);
    DiskLog("    UD LBA area (0x1B0-0x1B7): %02X %02X %02X %02X %02X %02X %02X %02X", mbr[0x1B0], mbr[0x1B1],
            mbr[0x1B2], mbr[0x1B3], mbr[0x1B4], mbr[0x1B5], mbr[0x1B6], mbr[0x1B7]);
    DiskLog("    Disk signature (0x1B8-0x1BB): %02X %02X %02X %02X", mbr[0x1B8], mbr[0x1B9], mbr[0x1BA],
            mbr[0x1BB]);
    DiskLog("    Boot signature (0x1FE-0x1FF): %02X %02X", mbr[0x1FE], mbr[0x1FF]);
}

}  // namespace

// Refusals and reads are settled before the write: a start that is too large, an unreadable sector
// 0 or an incomplete boot data file returns false with the disk unchanged. info may be null and
// supplies only the sector size; partitionStyle affects only the log.
bool WriteMBRWithUDInfo(HANDLE h, const DriveInfo* info, int partitionStyle, uint64_t udStartLba) {
    const DWORD sectorSize = (info == nullptr || info->SectorSize == 0) ? 512 : info->SectorSize;
    DiskLog("=== WriteMBRWithUDInfo: Starting MBR write with UD info ===");
    DiskLog("  Target UD LBA: %llu (0x%llX)", static_cast<unsigned long long>(udStartLba),
            static_cast<unsigned long long>(udStartLba));
    DiskLog("  Sector size: %lu", static_cast<unsigned long>(sectorSize));
    DiskLog("  Partition type: %s", partitionStyle != 0 ? "GPT" : "MBR");
    // The MBR holds 32 bits: a larger start would point the boot code at the wrong sector.
    if (udStartLba > 0xFFFFFFFFull) {
        DiskLog("WriteMBRWithUDInfo: UD start LBA %llu does not fit in 32 bits - refused",
                static_cast<unsigned long long>(udStartLba));
        return false;
    }
    BYTE current[512];
    ReadStep failedStep = ReadStep::None;
    if (!ReadBytesAt(h, 0, current, sizeof(current), &failedStep)) {
        DiskLog(failedStep == ReadStep::Seek ? "WriteMBRWithUDInfo: Failed to seek to MBR"
                                             : "WriteMBRWithUDInfo: Failed to read current MBR");
        return false;
    }
    DiskLog("  Current MBR boot signature: 0x%02X%02X", current[510], current[511]);
    DiskLog("  Current MBR disk signature: 0x%02X%02X%02X%02X", current[440], current[441], current[442],
            current[443]);
    LogHexDump("  Current MBR (first 32 bytes)", current, 32, 2);

    BYTE file[512] = {};
    if (!ReadMbrFromBootData(file))
        return false;

    // The sector is put together from two sources: bytes 0 to 445 from the boot data file, the
    // 64-byte partition table at 446 and the mark at 510 from the disk. Taking the table from the
    // file would lose the disk's partitions.
    BYTE mbr[512] = {};
    memcpy(mbr, file, 446);
    memcpy(mbr + 446, current + 446, 64);
    mbr[510] = current[510];
    mbr[511] = current[511];
    // Must follow the copy of the boot code, because 0x1B0 is byte 432 and lies inside it. The
    // 32-bit check above makes the cast lossless. CheckMbrLink reads the same four bytes back as
    // little-endian.
    const uint32_t lba32 = static_cast<uint32_t>(udStartLba);
    memcpy(mbr + 0x1B0, &lba32, 4);
    // These two values only feed the log. With 512-byte sectors the header takes 8 sectors, so an
    // area at LBA 2048 has its second-stage record at 2056; with 4096-byte sectors it takes 1.
    const DWORD headerSectors = static_cast<DWORD>(kUdHeaderSize / sectorSize);
    const uint64_t sbrLba = udStartLba + headerSectors;
    LogNewMbr(mbr, udStartLba, headerSectors, sbrLba);

    if (!SeekTo(h, 0)) {
        DiskLog("WriteMBRWithUDInfo: Failed to seek to MBR for write");
        return false;
    }
    // Whole-sector read-modify-write, so that disks with larger sectors keep the rest of sector 0.
    SetSectorSize(sectorSize);
    SectorFile target{h, 0};
    if (!target.write_data(0, mbr, sizeof(mbr))) {
        DiskLog("WriteMBRWithUDInfo: Failed to write MBR with UD info");
        return false;
    }
    DiskLog("=== WriteMBRWithUDInfo: MBR written successfully ===");
    DiskLog("  Bytes written: %lu", 512ul);
    DiskLog("  UD LBA at 0x1B0: %llu", static_cast<unsigned long long>(udStartLba));
    DiskLog("  UD SBR location: LBA %llu (UD LBA %llu + %lu sectors)",
            static_cast<unsigned long long>(sbrLba), static_cast<unsigned long long>(udStartLba),
            static_cast<unsigned long>(headerSectors));
    return true;
}

namespace {

// Reads qmmbr.dat into `buffer` and tells its form (the new one holds an MBR
// before the SBR). ERROR_SUCCESS or the error to report.
DWORD LoadBootData(BYTE* buffer, DWORD* read, bool* newForm) {
    int64_t size = 0;
    if (!ReadBootData(buffer, kBootDataNewSize, read, &size)) {
        // Fetched before logging, which might change it. A zero code is replaced, so that a
        // failure cannot come out as ERROR_SUCCESS.
        DWORD error = ::GetLastError();
        DiskLog("WriteSBRToUD: Failed to open qmmbr.dat");
        return error != 0 ? error : ERROR_FILE_NOT_FOUND;
    }
    DiskLog("  qmmbr.dat file size: %lld bytes (0x%llX)", static_cast<long long>(size),
            static_cast<unsigned long long>(size));
    *newForm = size == kBootDataNewSize;
    // The exact file size alone picks the form. Other sizes follow the old form's rule and pass
    // once 8192 bytes were read: a 9000-byte file is cut at 8704 and accepted with a warning, a
    // 5000-byte one is refused below.
    if (*newForm) {
        DiskLog("  Detected NEW qmmbr.dat format (MBR 512 + SBR 8192 = 8704 bytes)");
    } else if (size == kBootDataOldSize) {
        DiskLog("  Detected OLD qmmbr.dat format (8192 bytes, Grub4DOS compatible)");
    } else {
        DiskLog("  WARNING: Unexpected qmmbr.dat size: %lld bytes", static_cast<long long>(size));
        DiskLog("    Expected: %d (new format) or %d (old format)", static_cast<int>(kBootDataNewSize),
                static_cast<int>(kBootDataOldSize));
    }
    if (*newForm && *read < kBootDataNewSize) {
        DiskLog("WriteSBRToUD: Failed to read complete qmmbr.dat, got %u bytes",
                static_cast<unsigned>(*read));
        return ERROR_MORE_DATA;
    }
    if (!*newForm && *read < kBootDataOldSize) {
        DiskLog("WriteSBRToUD: qmmbr.dat too small, got %u bytes", static_cast<unsigned>(*read));
        return ERROR_MORE_DATA;
    }
    DiskLog("  qmmbr.dat loaded: %lu bytes", static_cast<unsigned long>(*read));
    return ERROR_SUCCESS;
}

// Logs what the boot data holds; doubtful content is logged, not refused.
void LogBootDataChecks(const BYTE* data, bool newForm, const BYTE* sbr, DWORD sbrLength) {
    if (newForm) {
        const uint16_t mark = diskbase::Le16(data + 510);
        DiskLog("  MBR boot signature: 0x%04X %s", mark, mark == 0xAA55 ? "[OK]" : "[INVALID]");
        if (mark != 0xAA55)
            DiskLog("  WARNING: MBR in qmmbr.dat may be invalid!");
        // The length 6 leaves out the literal's terminating zero, so the mark may be followed by
        // any byte.
        if (FindBytes(data, kBootDataMbrSize, reinterpret_cast<const BYTE*>("UD-MBR"), 6) != kNotFound)
            DiskLog("  Custom UD-MBR signature found [OK]");
        else
            DiskLog("  Note: Using standard/Grub4DOS MBR (no UD-MBR signature)");
    }
    DiskLog("  SBR data offset in qmmbr.dat: 0x%lX (%lu)", 512ul, 512ul);
    DiskLog("  SBR data size: %lu bytes (0x%lX)", static_cast<unsigned long>(sbrLength),
            static_cast<unsigned long>(sbrLength));
    DiskLog("  Validating SBR content...");
    LogHexDump("  SBR (first 64 bytes)", sbr, 64, 4);
    if (CheckSbrContent(sbr, sbrLength)) {
        DiskLog("  SBR content validation: PASSED");
    } else {
        DiskLog("  ERROR: SBR content validation FAILED!");
        DiskLog("  The SBR region in qmmbr.dat may not contain valid boot code.");
        DiskLog("  This will cause the UD boot process to fail!");
    }
    DiskLog("  SBR first instruction byte: 0x%02X", sbr[0]);
    if (sbr[0] == 0x00 || sbr[0] == 0xFF)
        DiskLog("  WARNING: SBR starts with 0x%02X - likely no valid boot code!", sbr[0]);
}

// Writes the SBR behind the UD header at `offset`.
DWORD WriteSbrAt(HANDLE h, uint64_t offset, DWORD sectorSize, const BYTE* sbr, DWORD sbrLength) {
    // The record must end by kUdFsOffset: 0x1000 + 0x2000 = 0x3000, so more than 8192 bytes would
    // run into the file system. For an area at 1048576 the record goes to 1052672, which is LBA
    // 2056 with 512-byte sectors.
    const uint64_t at = offset + kUdHeaderSize;
    DiskLog("  UD area layout:");
    DiskLog("    Header: offset %llu, size %lu", static_cast<unsigned long long>(offset),
            static_cast<unsigned long>(kUdHeaderSize));
    DiskLog("    SBR: offset %llu, size %lu", static_cast<unsigned long long>(at),
            static_cast<unsigned long>(sbrLength));
    DiskLog("    FAT16: offset %llu", static_cast<unsigned long long>(offset + kUdFsOffset));
    DiskLog("  SBR LBA (for MBR reference): %llu", static_cast<unsigned long long>(at / sectorSize));
    if (!SeekTo(h, at)) {
        DWORD error = ::GetLastError();
        DiskLog("WriteSBRToUD: Failed to seek to UD SBR position at offset %llu: %s",
                static_cast<unsigned long long>(at), GetLastErrorText());
        return error != 0 ? error : ERROR_SEEK;
    }
    // Whole-sector read-modify-write: the SBR need not fill whole sectors of the disk.
    SetSectorSize(sectorSize);
    // A 7680-byte record from an old-form file fills 15 sectors of 512 bytes, but only 1.875
    // sectors of 4096 bytes.
    SectorFile target{h, 0};
    if (!target.write_data(at, sbr, sbrLength)) {
        DWORD error = ::GetLastError();
        DiskLog("WriteSBRToUD: Failed to write SBR to UD area: %s", GetLastErrorText());
        return error != 0 ? error : ERROR_WRITE_FAULT;
    }
    DiskLog("=== WriteSBRToUD: SBR written successfully ===");
    DiskLog("  Written to offset: %llu (0x%llX)", static_cast<unsigned long long>(at),
            static_cast<unsigned long long>(at));
    DiskLog("  Bytes written: %lu", static_cast<unsigned long>(sbrLength));
    return ERROR_SUCCESS;
}

DWORD WriteSbr(HANDLE h, uint64_t offset, DWORD sectorSize, int partitionStyle) {
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[kBootDataNewSize]());
    if (!buffer) {
        DiskLog("WriteSBRToUD: Failed to allocate buffer");
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    DWORD read = 0;
    bool newForm = false;
    if (const DWORD error = LoadBootData(buffer.get(), &read, &newForm); error != ERROR_SUCCESS)
        return error;
    const BYTE* data = buffer.get();
    const BYTE* sbr = data + kBootDataMbrSize;
    // LoadBootData has made sure of at least 8192 bytes, so the subtraction cannot wrap. An
    // old-form file of 8192 bytes yields 7680 bytes of record; longer input is capped at the room
    // before the file system.
    DWORD sbrLength = newForm ? 8192 : std::min<DWORD>(read - kBootDataMbrSize, 8192);
    LogBootDataChecks(data, newForm, sbr, sbrLength);
    // The length is cut only after the full record was checked and logged. At least 7680 bytes are
    // present here, so 4096 stays inside the loaded data. Any style other than 1 writes the full
    // length.
    if (partitionStyle == 1) {
        DiskLog("  Writing protective message SBR to UD (GPT mode)");
        sbrLength = 4096;
    } else {
        DiskLog("  Writing standard SBR to UD (MBR mode)");
    }
    return WriteSbrAt(h, offset, sectorSize, sbr, sbrLength);
}

}  // namespace

DWORD WriteSBRToUD(HANDLE h, uint64_t offset, DWORD sectorSize, int partitionStyle) {
    if (sectorSize == 0)
        sectorSize = 512;
    DiskLog("=== WriteSBRToUD: Starting SBR write to UD area ===");
    DiskLog("  UD offset: %llu (0x%llX)", static_cast<unsigned long long>(offset),
            static_cast<unsigned long long>(offset));
    DiskLog("  Sector size: %lu", static_cast<unsigned long>(sectorSize));
    DiskLog("  Partition style: %s", partitionStyle != 0 ? "GPT" : "MBR");
    // The code is kept in a variable and set as the last error after all logging, so that a log
    // call cannot replace it. Success sets the last error to 0.
    DWORD result = WriteSbr(h, offset, sectorSize, partitionStyle);
    ::SetLastError(result);
    return result;
}

// offset should be a multiple of the sector size, as the header stores the quotient alone: 1048576
// becomes LBA 2048 with 512-byte sectors and 256 with 4096-byte ones. size is not checked here,
// but ValidateUDHeader rejects anything under 100 MiB. The second-stage record and the MBR are
// left to the other two writers.
bool FormatUDPartition(HANDLE h, uint64_t offset, uint64_t size, DWORD sectorSize) {
    if (sectorSize == 0)
        sectorSize = 512;
    DiskLog("Formatting UD partition at offset %llu, size %s", static_cast<unsigned long long>(offset),
            SizeText(size).c_str());
    auto header = std::make_unique<UDHeader>();
    InitUDHeader(header.get(), offset / sectorSize, size, sectorSize);
    DiskLog("FormatUDPartition: UD layout:");
    DiskLog("  UD Header: offset %llu (0x%llX), size %lu", static_cast<unsigned long long>(offset),
            static_cast<unsigned long long>(offset), static_cast<unsigned long>(kUdHeaderSize));
    DiskLog("  SBR: offset %llu (0x%llX), size %lu", static_cast<unsigned long long>(offset + kUdHeaderSize),
            static_cast<unsigned long long>(offset + kUdHeaderSize), static_cast<unsigned long>(kUdSbrSize));
    const uint64_t fs = offset + header->FsOffset;
    DiskLog("  FAT16 FS: offset %llu (0x%llX), size %s", static_cast<unsigned long long>(fs),
            static_cast<unsigned long long>(fs), SizeText(header->FsSize).c_str());
    // The header goes first, so when the FAT16 step below fails, the disk already carries the new
    // header.
    if (!WriteUDHeader(h, offset, header.get())) {
        DiskLog("FormatUDPartition: Failed to write UD header");
        return false;
    }
    DiskLog("Formatting UD filesystem at offset %llu, size %s...", static_cast<unsigned long long>(fs),
            SizeText(header->FsSize).c_str());
    if (!CreateFAT16InRawDisk(h, fs, header->FsSize, sectorSize, "QamorPE")) {
        DiskLog("FormatUDPartition: Failed to format UD filesystem");
        return false;
    }
    DiskLog("UD partition formatted successfully");
    return true;
}

bool CheckSbrContent(const BYTE* data, size_t length) {
    size_t zeros = 0, ffs = 0, valid = 0;
    for (size_t i = 0; i < length && i < 512; ++i) {
        if (data[i] == 0x00)
            ++zeros;
        else if (data[i] == 0xFF)
            ++ffs;
        else
            ++valid;
    }
    // On a full 512-byte sample 461 zeros fail here, while 460 zeros and 52 other bytes pass both
    // tests.
    if (zeros > 460 || ffs > 460) {
        DiskLog("  WARNING: SBR appears to be empty (zeros: %lu, FFs: %lu, valid: %lu)",
                static_cast<unsigned long>(zeros), static_cast<unsigned long>(ffs),
                static_cast<unsigned long>(valid));
        return false;
    }
    // Catches a mixture of the two fill values: 300 zeros, 170 bytes of 0xFF and 42 others get
    // past the first test and fail here. Input shorter than 50 bytes, even empty, fails here too.
    if (valid < 50) {
        DiskLog("  WARNING: SBR has very few valid bytes (%lu)", static_cast<unsigned long>(valid));
        return false;
    }
    return true;
}

// Needs at least one readable byte. ReadMbrFromBootData and CheckMbrLink use the answer for the
// log alone and do not fail on it.
bool IsBootCodeStart(const BYTE* data) {
    return data[0] == 0xEB || data[0] == 0xE9 || data[0] == 0xFA;
}

// Prints 16 bytes a row and stops at maxLines: 40 bytes with a limit of 2 give rows 0000 and 0010,
// then a note of 8 more bytes. data must hold length bytes only as far as rows are printed.
void LogHexDump(const char* caption, const BYTE* data, size_t length, size_t maxLines) {
    DiskLog("%s Hex dump (%zu bytes):", caption, length);
    size_t lines = 0;
    for (size_t at = 0; at < length && lines < maxLines; at += 16, ++lines) {
        // A row takes 8 characters for a four-digit offset and 48 for sixteen bytes, well within
        // 128. used must stay below the buffer size, because sizeof(text) - used is unsigned and
        // would wrap.
        char text[128];
        int used = snprintf(text, sizeof(text), "  %04zX: ", at);
        // The zeroed 17th byte ends the string after a full row; a shorter last row ends at the
        // first unset byte.
        char ascii[17] = {};
        size_t n = length - at < 16 ? length - at : 16;
        for (size_t i = 0; i < n; ++i) {
            used += snprintf(text + used, sizeof(text) - used, "%02X ", data[at + i]);
            ascii[i] = (data[at + i] >= 0x20 && data[at + i] <= 0x7E) ? static_cast<char>(data[at + i]) : '.';
        }
        DiskLog("%s |%s|", text, ascii);
    }
    if (length > 16 * maxLines)
        DiskLog("  ... (%zu more bytes)", length - 16 * maxLines);
}

size_t FindBytes(const BYTE* buffer, size_t length, const BYTE* pattern, size_t patternLength) {
    if (patternLength == 0)
        return 0;
    if (length < patternLength)
        return kNotFound;
    // Adding on the left avoids a subtraction that could wrap. For 512 bytes and a pattern of 6
    // the last position tried is 506.
    for (size_t i = 0; i + patternLength <= length; ++i)
        if (memcmp(buffer + i, pattern, patternLength) == 0)
            return i;
    return kNotFound;
}

}  // namespace disk
