#pragma once
// Whole-sector access to a disk or volume handle, and the boot-code writers,
// matchers and tests built on it.
//
// Every operation on a SectorFile returns an int: 1 for success or a match, 0
// otherwise. Byte positions count from the SectorFile's offset and do not
// scale with the sector size; multi-byte fields are little-endian. Failures
// are logged through diskbase::DiskLog, each line beginning with the routine's
// name. A writer stops at its first failed step and undoes nothing.
//
// The sector size is one process-wide value (initially 512) that the caller
// sets with SetSectorSize before a series of operations; one series runs on
// one thread, and no two threads work through the library at once.
#include <cstdint>

#include "Share/WinApi.h"

// Size of the work buffer of one byte-range operation: the whole sectors that
// one read_data or write_data touches must fit in it.
inline constexpr uint64_t MAX_DATA_LEN = 65536;

// Sets the library-wide sector size; a value below 512 or above 65536 becomes 512.
void SetSectorSize(uint32_t sectorSize);
// The library-wide sector size: the one place every reader takes it from.
uint32_t GetSectorSize();

// Sector reads, writes and seeks go through diskbase::Devices(), so a volume
// handle of the disk-image machine counts from its partition start.
//
// Reads nSectors whole sectors from StartSector. Returns the bytes read (a
// short count when the device ends early or the read fails part-way, 0 when
// nothing was read), or -1 when the size exceeds 4 GiB - 1 or the seek fails.
int64_t read_sectors(HANDLE handle, uint64_t SectorSize, uint64_t StartSector, uint64_t nSectors,
                     void* buffer);
// Writes nSectors whole sectors at StartSector (4 attempts, 5 s apart).
// Returns the bytes written, or -1.
int64_t write_sectors(HANDLE handle, uint64_t SectorSize, uint64_t StartSector, uint64_t nSectors,
                      const void* buffer);

// A boot-record target: a borrowed handle (never closed here) and the byte
// offset of the boot record's first byte on it. Build it zeroed, then set the
// fields; callers may move offset between calls to reach a backup copy.
struct SectorFile {
    HANDLE handle;
    uint64_t offset;

    // Byte ranges, through whole-sector reads (and read-modify-writes). A
    // range whose sectors cannot all be read fails without writing anything.
    int read_data(uint64_t Position, void* buffer, uint64_t Len);
    int write_data(uint64_t Position, const void* data, uint64_t Len);
    int ContainsData(uint64_t Position, const void* expected, uint64_t Len);

    // Master boot record: boot mark, disk signature, copy-protect word, LILO.
    int WriteBootMark();
    int HasBootMark();
    int IsLiloBootRecord();
    uint32_t ReadDiskSignature();
    int WriteDiskSignature(uint32_t signature);
    uint16_t ReadCopyProtectWord();
    const char* DescribeCopyProtectWord();

    // MBR boot code: each writer puts its image at byte 0, then the boot mark.
    int WriteMbrZeroed();
    int WriteMbrGrub2();
    int WriteMbrGrub4dos();
    int WriteMbrSyslinuxGpt();
    int WriteMbrSyslinux();
    int WriteMbrKolibriOS();
    int WriteMbrReactOS();
    int WriteMbrProtectiveMessage();
    int WriteMbrRufus();
    int WriteMbrWin7();
    int WriteMbrVista();
    int WriteMbrWin2000();
    int WriteMbrWin95B();
    int WriteMbrDos();

    int MatchesMbrZeroed();
    int MatchesMbrZeroedWhole();
    int MatchesMbrGrub2();
    int MatchesMbrGrub4dos();
    int MatchesMbrSyslinuxGpt();
    int MatchesMbrSyslinux();
    int MatchesMbrKolibriOS();
    int MatchesMbrReactOS();
    int MatchesMbrProtectiveMessage();
    int MatchesMbrRufus();
    int MatchesMbrWin7();
    int MatchesMbrVista();
    int MatchesMbrWin2000();
    int MatchesMbrWin95B();
    int MatchesMbrDosF2();
    int MatchesMbrDos();

    // NTFS partition boot record (loads BOOTMGR).
    int WritePbrNtfs();
    int MatchesPbrNtfs();
    int IsNtfsBootRecord();
    int IsNtfsFileSystem();

    // Single fields of a partition boot record's BIOS parameter block.
    int WriteFat16DriveNumber();
    int WriteFat32DriveNumber();
    int WriteHiddenSectors(uint32_t count);
    int WriteNumberOfHeads(uint16_t heads);

    // FAT12 and FAT16 partition boot records. keepLabel 0 writes "NO NAME    "
    // into the volume-label field; non-zero leaves it alone.
    int WritePbrFat12Dos(int keepLabel);
    int MatchesPbrFat12Dos();
    int WritePbrFat16FreeLoader(int keepLabel);
    int MatchesPbrFat16FreeLoader();
    int WritePbrFat16FreeDos(int keepLabel);
    int MatchesPbrFat16FreeDos();
    int WritePbrFat16Dos(int keepLabel);
    int MatchesPbrFat16Dos();
    int IsFat12FileSystem();
    int IsFat16FileSystem();
    int IsFat16BootRecord();

    // FAT32 partition boot records (first sectors of the volume, FSInfo and,
    // for some images, a second stage in sector 12 or 14).
    int WritePbrFat32KolibriOs(int keepLabel);
    int MatchesPbrFat32KolibriOs();
    int WritePbrFat32FreeLoader(int keepLabel);
    int MatchesPbrFat32FreeLoader();
    int WritePbrFat32Nt6(int keepLabel);
    int MatchesPbrFat32Nt6();
    int WritePbrFat32Nt5(int keepLabel);
    int MatchesPbrFat32Nt5();
    int WritePbrFat32FreeDos(int keepLabel);
    int MatchesPbrFat32FreeDos();
    int WritePbrFat32Dos(int keepLabel);
    int MatchesPbrFat32Dos();
    int IsFat32FileSystem();
    int IsFat32BootRecord();
};
