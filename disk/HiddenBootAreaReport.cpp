// The diagnostic report over a hidden boot area: MBR link, header, second-stage
// boot record and FAT16 boot sector. Reads only.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "disk/DriveAccess.h"
#include "disk/HiddenBootArea.h"
#include "disk/SectorRead.h"
#include "diskbase/LittleEndian.h"

namespace disk {

namespace {

const char kRule[] = "========================================================";

using diskbase::Le16;
using diskbase::Le32;

// Counts two things: the boot mark and the stored start sector. sectorSize must not be 0, which
// VerifyUDPartition ensures before calling. A failed read ends only this step, and the report goes
// on with the next one.
bool CheckMbrLink(HANDLE h, uint64_t offset, DWORD sectorSize) {
    DiskLog("--- Step 1: Verifying MBR UD LBA at offset 0x1B0 ---");
    BYTE mbr[512];
    ReadStep failed = ReadStep::None;
    if (!ReadBytesAt(h, 0, mbr, sizeof(mbr), &failed)) {
        DiskLog(failed == ReadStep::Seek ? "  ERROR: Failed to seek to MBR" : "  ERROR: Failed to read MBR");
        DiskLog("%s", "");
        return false;
    }
    bool ok = true;
    const uint16_t mark = Le16(mbr + 510);
    DiskLog("  MBR Boot Signature (0x1FE): 0x%04X %s", mark, mark == 0xAA55 ? "[OK]" : "[INVALID]");
    if (mark != 0xAA55)
        ok = false;
    // Both sides are sector numbers from the start of the disk: an area at byte 1048576 with
    // 512-byte sectors is expected as 2048, stored as the bytes 00 08 00 00.
    const uint32_t stored = Le32(mbr + 0x1B0);
    const uint64_t expected = offset / sectorSize;
    DiskLog("  UD LBA at 0x1B0: %lu (0x%08lX)", static_cast<unsigned long>(stored),
            static_cast<unsigned long>(stored));
    DiskLog("  Expected UD LBA: %llu (0x%08llX)", static_cast<unsigned long long>(expected),
            static_cast<unsigned long long>(expected));
    // The order of the branches matters: equality is tested before zero, so the zero message
    // appears only when another sector was expected.
    if (expected > 0xFFFFFFFFull) {
        // The MBR keeps 32 bits: matching low bits would point the boot code elsewhere.
        DiskLog("  UD LBA verification: [FAILED] - UD start beyond 32-bit LBA, the MBR cannot point to it");
        ok = false;
    } else if (stored == expected) {
        DiskLog("  UD LBA verification: [PASSED]");
    } else if (stored == 0) {
        DiskLog("  UD LBA verification: [FAILED] - UD LBA is ZERO!");
        DiskLog("    MBR boot code will not be able to locate UD area.");
        ok = false;
    } else {
        DiskLog("  UD LBA verification: [FAILED] - Mismatch!");
        ok = false;
    }
    DiskLog("  MBR Boot code first bytes: %02X %02X %02X", mbr[0], mbr[1], mbr[2]);
    // A doubtful first byte is shown as a warning and leaves ok alone, just as WriteMBRWithUDInfo
    // installs such code after logging it.
    DiskLog(IsBootCodeStart(mbr) ? "  MBR Boot code validation: [OK]"
                                 : "  MBR Boot code validation: [WARNING] - May be invalid");
    LogHexDump("  MBR 0x1B0-0x1BF region", mbr + 0x1B0, 16, 1);
    DiskLog("%s", "");
    return ok;
}

// Prints the fields even when the header is invalid, so that the log shows what is really on the
// disk. UdStartLBA, FsOffset and SectorSize are printed for the reader and not compared with
// offset or the caller's sector size.
bool CheckHeader(HANDLE h, uint64_t offset) {
    DiskLog("--- Step 2: Verifying UD Header ---");
    std::vector<BYTE> bytes(sizeof(UDHeader));
    ReadStep failed = ReadStep::None;
    if (!ReadBytesAt(h, offset, bytes.data(), static_cast<DWORD>(bytes.size()), &failed)) {
        if (failed == ReadStep::Seek)
            DiskLog("  ERROR: Failed to seek to UD header at offset %llu",
                    static_cast<unsigned long long>(offset));
        else
            DiskLog("  ERROR: Failed to read UD header");
        DiskLog("%s", "");
        return false;
    }
    // UDHeader is packed to one byte, so it can be laid over the raw buffer without alignment
    // demands. The pointer is valid only as long as bytes lives.
    const auto* header = reinterpret_cast<const UDHeader*>(bytes.data());
    const uint32_t computed = ComputeUDHeaderChecksum(header);
    DiskLog("  UD Header location: offset %llu (0x%llX)", static_cast<unsigned long long>(offset),
            static_cast<unsigned long long>(offset));
    DiskLog("  Signature: 0x%08lX (expected 0x%08lX) %s", static_cast<unsigned long>(header->Signature),
            static_cast<unsigned long>(kUdSignature),
            header->Signature == kUdSignature ? "[OK]" : "[INVALID]");
    DiskLog("  Version: %lu (expected %lu) %s", static_cast<unsigned long>(header->Version),
            static_cast<unsigned long>(kUdVersion), header->Version == kUdVersion ? "[OK]" : "[MISMATCH]");
    DiskLog("  UdStartLBA: %llu", static_cast<unsigned long long>(header->UdStartLBA));
    DiskLog("  UdSize: %llu (%s)", static_cast<unsigned long long>(header->UdSize),
            SizeText(header->UdSize).c_str());
    DiskLog("  FsOffset: %llu (0x%llX)", static_cast<unsigned long long>(header->FsOffset),
            static_cast<unsigned long long>(header->FsOffset));
    DiskLog("  FsSize: %llu (%s)", static_cast<unsigned long long>(header->FsSize),
            SizeText(header->FsSize).c_str());
    DiskLog("  SectorSize: %lu", static_cast<unsigned long>(header->SectorSize));
    DiskLog("  Checksum: 0x%08lX", static_cast<unsigned long>(header->Checksum));
    DiskLog("  Calculated Checksum: 0x%08lX %s", static_cast<unsigned long>(computed),
            computed == header->Checksum ? "[OK]" : "[INVALID]");
    // The verdict comes from ValidateUDHeader, not from the marks printed above. It also demands
    // the minimum UdSize, which has no mark of its own: signature, version and checksum can all
    // show [OK] and the result still be [FAILED] for an area under 100 MiB.
    const bool ok = ValidateUDHeader(header);
    DiskLog(ok ? "  UD Header validation: [PASSED]" : "  UD Header validation: [FAILED]");
    LogHexDump("  UD Header (first 64 bytes)", bytes.data(), 64, 4);
    DiskLog("%s", "");
    return ok;
}

// Reads the full 8192 bytes reserved for the record, although CheckSbrContent judges only the
// first 512. For GPT, WriteSBRToUD fills just the first 4096, so the rest can be whatever the disk
// held before.
bool CheckSbr(HANDLE h, uint64_t offset, DWORD sectorSize) {
    DiskLog("--- Step 3: Verifying SBR (Secondary Boot Record) ---");
    const uint64_t at = offset + kUdHeaderSize;
    std::vector<BYTE> sbr;
    ReadStep failed = ReadStep::None;
    // Turns an allocation failure into a ReadStep value, so that it is reported like a failed seek
    // or read and the later steps still run.
    try {
        sbr.assign(kUdSbrSize, 0);
    } catch (const std::bad_alloc&) {
        failed = ReadStep::Allocate;
    }
    // The left side must come first: after a failed allocation the vector is empty, and the short
    // circuit keeps ReadBytesAt from being called with it.
    if (failed != ReadStep::None ||
        !ReadBytesAt(h, at, sbr.data(), static_cast<DWORD>(sbr.size()), &failed)) {
        if (failed == ReadStep::Allocate)
            DiskLog("  ERROR: Failed to allocate SBR buffer");
        else if (failed == ReadStep::Seek)
            DiskLog("  ERROR: Failed to seek to SBR at offset %llu", static_cast<unsigned long long>(at));
        else
            DiskLog("  ERROR: Failed to read SBR");
        DiskLog("%s", "");
        return false;
    }
    DiskLog("  SBR location: offset %llu (0x%llX)", static_cast<unsigned long long>(at),
            static_cast<unsigned long long>(at));
    DiskLog("  SBR LBA: %llu", static_cast<unsigned long long>(at / sectorSize));
    DiskLog("  SBR size: %lu bytes", static_cast<unsigned long>(kUdSbrSize));
    bool ok = CheckSbrContent(sbr.data(), sbr.size());
    if (ok) {
        DiskLog("  SBR content validation: [PASSED]");
    } else {
        DiskLog("  SBR content validation: [FAILED] - SBR appears empty or invalid");
        DiskLog("    The SBR region does not contain valid boot code.");
        DiskLog("    This is the ROOT CAUSE of boot failure!");
    }
    DiskLog("  SBR first instruction: %02X %02X %02X", sbr[0], sbr[1], sbr[2]);
    // Only a hint in the log: a record that starts with a fill byte but has enough other content
    // still passes this step.
    if (sbr[0] == 0x00 || sbr[0] == 0xFF)
        DiskLog("    [WARNING] SBR starts with 0x%02X - likely no valid code!", sbr[0]);
    LogHexDump("  SBR (first 64 bytes)", sbr.data(), 64, 4);
    DiskLog("%s", "");
    return ok;
}

// Only the boot mark at byte 510 decides the result. The parameter block, the hidden sector count
// and the presence of boot code are reported without counting, so a mismatch there can appear
// beside an overall pass.
bool CheckFat16BootSector(HANDLE h, uint64_t offset, DWORD sectorSize) {
    DiskLog("--- Step 4: Verifying FAT16 Boot Sector ---");
    const uint64_t at = offset + kUdFsOffset;
    BYTE b[512];
    ReadStep failed = ReadStep::None;
    if (!ReadBytesAt(h, at, b, sizeof(b), &failed)) {
        if (failed == ReadStep::Seek)
            DiskLog("  ERROR: Failed to seek to FAT16 boot sector at offset %llu",
                    static_cast<unsigned long long>(at));
        else
            DiskLog("  ERROR: Failed to read FAT16 boot sector");
        DiskLog("%s", "");
        return false;
    }
    DiskLog("  FAT16 boot sector location: offset %llu (0x%llX)", static_cast<unsigned long long>(at),
            static_cast<unsigned long long>(at));
    DiskLog("  FAT16 LBA: %llu", static_cast<unsigned long long>(at / sectorSize));
    const uint16_t mark = Le16(b + 510);
    const bool ok = mark == 0xAA55;
    DiskLog("  FAT16 Boot Signature (0x1FE): 0x%04X %s", mark, ok ? "[OK]" : "[INVALID]");
    DiskLog("  FAT16 BPB (BIOS Parameter Block):");
    DiskLog("    Jump boot: %02X %02X %02X", b[0], b[1], b[2]);
    // The name fields are 8 bytes without a terminator; the precision in %.8s keeps the output
    // from running into the bytes that follow. The same holds for the type at byte 54.
    DiskLog("    OEM Name: %.8s", reinterpret_cast<const char*>(b + 3));
    DiskLog("    Bytes per sector: %u", Le16(b + 11));
    DiskLog("    Sectors per cluster: %u", b[13]);
    DiskLog("    Reserved sectors: %u", Le16(b + 14));
    DiskLog("    Number of FATs: %u", b[16]);
    DiskLog("    Root entry count: %u", Le16(b + 17));
    DiskLog("    FAT size (sectors): %u", Le16(b + 22));
    const uint32_t hidden = Le32(b + 28);
    DiskLog("    Hidden sectors: %lu (0x%08lX)", static_cast<unsigned long>(hidden),
            static_cast<unsigned long>(hidden));
    DiskLog("    FS Type: %.8s", reinterpret_cast<const char*>(b + 54));
    // Hidden sectors should equal the file system's own start sector, not the area's: 1048576 +
    // 12288 = 1060864, which is 2072 with 512-byte sectors and 259 with 4096-byte ones. The field
    // has 32 bits, so a larger start is compared by its low 32 bits.
    const uint32_t expected = static_cast<uint32_t>(at / sectorSize);
    if (hidden == expected) {
        DiskLog("    Hidden sectors verification: [OK]");
    } else if (hidden == 0) {
        DiskLog("    Hidden sectors verification: [WARNING] - Value is 0");
        DiskLog("      Expected: %lu. This may cause issues with some boot loaders.",
                static_cast<unsigned long>(expected));
    } else {
        DiskLog("    Hidden sectors verification: [MISMATCH]");
        DiskLog("      Expected: %lu, Actual: %lu", static_cast<unsigned long>(expected),
                static_cast<unsigned long>(hidden));
    }
    bool code = false;
    // Scans bytes 62 to 509, between the end of the parameter block and the boot mark, and stops
    // at the first byte that is neither 0x00 nor 0xFF. One such byte is enough for [PRESENT]; it
    // says nothing about whether the code works.
    for (int i = 62; i < 510 && !code; ++i)
        code = b[i] != 0x00 && b[i] != 0xFF;
    DiskLog(code ? "    FAT16 boot code (0x3E-0x1FD): [PRESENT]"
                 : "    FAT16 boot code (0x3E-0x1FD): [EMPTY] - FAT16 not directly bootable");
    LogHexDump("  FAT16 Boot Sector (first 64 bytes)", b, 64, 4);
    DiskLog("%s", "");
    return ok;
}

}  // namespace

// offset is the byte position of the area's header, the same value that FormatUDPartition and
// WriteSBRToUD take. A sector size of 0 is logged as given and only then replaced by 512, because
// the steps divide by it. With a wrong sector size the expected sector numbers no longer match,
// and an intact area can fail the first step.
bool VerifyUDPartition(HANDLE h, uint64_t offset, DWORD sectorSize) {
    DiskLog("%s", kRule);
    DiskLog("=== VerifyUDPartition: UD Boot Diagnostics Report ===");
    DiskLog("%s", kRule);
    DiskLog("  UD Start Offset: %llu (0x%llX)", static_cast<unsigned long long>(offset),
            static_cast<unsigned long long>(offset));
    DiskLog("  Sector Size: %lu bytes", static_cast<unsigned long>(sectorSize));
    DiskLog("%s", "");
    if (sectorSize == 0)
        sectorSize = 512;
    bool ok = CheckMbrLink(h, offset, sectorSize);
    // The call stands to the left of && so that each step runs and logs even after an earlier one
    // failed. Writing ok first would skip the remaining steps and cut the report short.
    ok = CheckHeader(h, offset) && ok;
    ok = CheckSbr(h, offset, sectorSize) && ok;
    ok = CheckFat16BootSector(h, offset, sectorSize) && ok;
    DiskLog("%s", kRule);
    DiskLog("=== VerifyUDPartition: Diagnostics Summary ===");
    DiskLog("%s", kRule);
    if (ok) {
        DiskLog("  Overall Result: [ALL CHECKS PASSED]");
        DiskLog("  The UD partition appears to be correctly configured.");
    } else {
        DiskLog("  Overall Result: [SOME CHECKS FAILED]");
        DiskLog("  The UD boot process may fail due to the issues above.");
        DiskLog("%s", "");
        DiskLog("  Common issues and solutions:");
        DiskLog("  1. SBR empty/invalid -> qmmbr.dat needs valid SBR code at offset 0x200+");
        DiskLog("  2. UD LBA is 0 -> MBR needs UD LBA written at offset 0x1B0");
        DiskLog("  3. Hidden sectors wrong -> FAT16 BPB needs correct hidden sectors value");
    }
    DiskLog("%s", kRule);
    return ok;
}

}  // namespace disk
