/*
 * Puts boot code on a disk in up to three places: the MBR, the gap before the first partition and
 * a volume's own boot record. Each writer sets the sector size and then works through a SectorFile
 * on the handle it was given, which the caller keeps open and owns. The MBR and gap writers choose
 * their content by partition style, where 1 is GPT and other values take the MBR branch. The
 * volume writer goes by file system code and checks for that file system before writing.
 */
#include "disk/BootRecords.h"

#include <vector>

#include "Share/Handles.h"
#include "bootrec/SectorFile.h"
#include "disk/BootDataFile.h"
#include "disk/DiskPlatform.h"
#include "disk/DriveAccess.h"

#include <winioctl.h>

namespace disk {

bool WriteBootMBR(HANDLE physicalDrive, const DriveInfo* info, int partitionStyle, int /*unused*/) {
    if (info == nullptr || info->SectorSize < 512)
        return false;
    SetSectorSize(info->SectorSize);
    SectorFile target{physicalDrive, 0};
    int written;
    if (partitionStyle == 1) {
        DiskLog("Using %s MBR", "Rufus protective");
        written = target.WriteMbrProtectiveMessage();
    } else {
        DiskLog("Using %s MBR", "QMReNew");
        written = target.WriteMbrGrub4dos();
    }
    DWORD returned = 0;
    // Asks Windows to reread the disk's properties. A failure is just logged, because the result
    // reports whether the code was written.
    if (!Devices().DeviceIoControl(physicalDrive, IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0,
                                   &returned))
        DiskLog("Failed to notify system about disk properties update: %s", GetLastErrorText());
    return written != 0;
}

namespace {

// Reads and checks everything before the single write, so each error return ahead of it leaves the
// disk untouched.
DWORD WriteSbr(HANDLE physicalDrive, const DriveInfo* info, int partitionStyle) {
    handles::UniqueHandle file(OpenBootDataFile());
    if (!file.valid()) {
        // Fetched before logging, since the log call may change the thread's last error.
        DWORD error = ::GetLastError();
        DiskLog("Could not open the boot data file qmmbr.dat: %s", GetLastErrorText());
        return error != 0 ? error : ERROR_FILE_NOT_FOUND;
    }
    // Just the first 8192 bytes are used, so the longer form of the file is accepted and its tail
    // ignored.
    std::vector<BYTE> buffer(kBootDataOldSize);
    DWORD read = 0;
    // ReadFile may deliver less than asked, so it repeats until the buffer is full; zero bytes
    // means the end of the file.
    while (read < buffer.size()) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), buffer.data() + read, static_cast<DWORD>(buffer.size()) - read, &got,
                        nullptr) ||
            got == 0)
            break;
        read += got;
    }
    file.reset();
    if (read < kBootDataOldSize) {
        DiskLog("The boot data file qmmbr.dat is too short (%lu bytes)", static_cast<unsigned long>(read));
        return ERROR_MORE_DATA;
    }
    // Skips the MBR image at the front, leaving 8192 - 512 = 7680 bytes for the second stage.
    const BYTE* data = buffer.data() + kBootDataMbrSize;
    DWORD length = kBootDataOldSize - kBootDataMbrSize;
    uint64_t at = 512;
    SetSectorSize(info->SectorSize);
    SectorFile target{physicalDrive, 0};
    if (partitionStyle == 1) {
        DiskLog("Writing protective message SBR");
        length = 4096;
        // The first usable byte the GPT layouts declare (34 sectors: 0x4400 on
        // 512-byte sectors). A fixed 0x4400 would land inside the partition
        // entry array of a disk with 4096-byte sectors.
        at = 34ull * info->SectorSize;
    }
    // The record may end exactly where the first partition starts. MBR style needs 512 + 7680 =
    // 8192 bytes free; GPT needs 17408 + 4096 = 21504 with 512-byte sectors and 139264 + 4096 =
    // 143360 with 4096-byte ones.
    if (at + length > info->Partition[0].Offset) {
        DiskLog("  SBR size is too large - You may need to uncheck 'Add fixes for old BIOSes'.");
        return ERROR_FILE_TOO_LARGE;
    }
    if (!target.write_data(at, data, length)) {
        DWORD error = ::GetLastError();
        // Replaces a missing error code, because 0 would read as success.
        return error != 0 ? error : ERROR_WRITE_FAULT;
    }
    return ERROR_SUCCESS;
}

}  // namespace

DWORD WriteBootDataSBR(HANDLE physicalDrive, const DriveInfo* info, int partitionStyle) {
    // Null is caught here because WriteSbr dereferences info unchecked.
    DWORD result = info == nullptr ? ERROR_INVALID_PARAMETER : WriteSbr(physicalDrive, info, partitionStyle);
    ::SetLastError(result);
    return result;
}

bool WritePartitionBootRecord(HANDLE volume, const DriveInfo* info, int fileSystem) {
    SetSectorSize(info != nullptr ? info->SectorSize : 512);
    SectorFile target{volume, 0};
    switch (fileSystem) {
        case 0:
            DiskLog("Using %s %s partition boot record", "Standard", "FAT16");
            if (!target.IsFat16FileSystem()) {
                DiskLog("New volume does not have a FAT16 boot sector - aborting");
                return false;
            }
            DiskLog("Confirmed new volume has a FAT16 boot sector");
            // The drive number is written only after the boot record succeeded.
            return target.WritePbrFat16Dos(0) && target.WriteFat16DriveNumber();
        case 1: {
            DiskLog("Using %s %s partition boot record", "Standard", "FAT32");
            const uint32_t sector = GetSectorSize();
            // The second pass handles the backup boot sector, six sectors further on: byte 3072
            // with 512-byte sectors. If its check fails, the primary has already been written and
            // the function still returns false.
            for (const char* which : {"primary", "secondary"}) {
                if (!target.IsFat32FileSystem()) {
                    DiskLog("New volume does not have a %s FAT32 boot sector - aborting", which);
                    return false;
                }
                DiskLog("Confirmed new volume has a %s FAT32 boot sector", which);
                DiskLog("Setting %s FAT32 boot sector for boot...", which);
                if (!target.WritePbrFat32Dos(0) || !target.WriteFat32DriveNumber())
                    return false;
                target.offset += 6ull * sector;
            }
            return true;
        }
        case 2:
            DiskLog("Using %s %s partition boot record", "Standard", "NTFS");
            if (!target.IsNtfsFileSystem()) {
                DiskLog("New volume does not have an NTFS boot sector - aborting");
                return false;
            }
            DiskLog("Confirmed new volume has an NTFS boot sector");
            return target.WritePbrNtfs() != 0;
        // Nothing is written for these codes, and that counts as success.
        case 6:
        case 7:
        case 8:
            return true;
        default:
            DiskLog("Unsupported FS for FS BR processing - aborting");
            return false;
    }
}

}  // namespace disk
