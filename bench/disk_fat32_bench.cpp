// Formats the partition at 1 MiB of a disk image as FAT32 with the engine's own
// formatter and prints "FormatLargeFat32 <seconds>".
//   disk_fat32_bench.exe <image> <partition bytes> <cluster bytes>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "disk/PartitionFormat.h"
#include "testworld/diskimage/DiskImageWorld.h"

// Writes an MBR with a single FAT32 entry into an image registered as a disk, then times one
// FormatPartition call on that partition. The disk must be added and the entry written before the
// format starts, and only the format falls inside the timed span. The time is printed even when
// the format fails, so the exit code alone tells success.
int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        fwprintf(stderr, L"usage: disk_fat32_bench <image> <partition bytes> <cluster bytes>\n");
        return 2;
    }
    const uint64_t length = _wcstoui64(argv[2], nullptr, 10);
    const DWORD cluster = static_cast<DWORD>(wcstoul(argv[3], nullptr, 10));
    diskimage::World world;
    diskimage::Installation install(world);
    diskimage::DiskSpec spec;
    spec.imagePath = argv[1];
    const int disk = world.AddDisk(spec);
    if (disk < 0)
        return 1;
    // One FAT32 partition at sector 2048.
    BYTE mbr[512] = {};
    // Sector 2048 times 512 bytes is 1048576, the offset FormatPartition gets below, so the two
    // must change together.
    const uint32_t start = 2048, sectors = static_cast<uint32_t>(length / 512), signature = 0x0BE4C401;
    memcpy(mbr + 440, &signature, 4);
    // The first partition entry starts at byte 446: type at +4 (0x0C is FAT32 with LBA
    // addressing), start sector at +8, sector count at +12.
    mbr[446 + 4] = 0x0C;
    memcpy(mbr + 446 + 8, &start, 4);
    memcpy(mbr + 446 + 12, &sectors, 4);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    HANDLE h = ::CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    DWORD done = 0;
    if (h == INVALID_HANDLE_VALUE || !::WriteFile(h, mbr, sizeof(mbr), &done, nullptr))
        return 1;
    ::CloseHandle(h);

    const auto begin = std::chrono::steady_clock::now();
    const bool ok =
        disk::FormatPartition(0x80 + disk, nullptr, 1024 * 1024, cluster, disk::kFsFat32, "BENCH", 0x2);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    printf("FormatLargeFat32 %.3f\n", seconds);
    return ok ? 0 : 1;
}
