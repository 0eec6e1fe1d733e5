#pragma once
// The published boot-code pieces the library writes and compares, as
// constant arrays. Their bytes are generated at build time from the files in
// bootrec/images, whose lengths and SHA-256 fingerprints the build checks.
#include <cstddef>

namespace bootcode {

// Master boot records (written at byte 0 of the disk).
extern const unsigned char kMbrGrub2[432];
extern const unsigned char kMbrGrub4dos[423];
extern const unsigned char kMbrSyslinuxGpt[440];
extern const unsigned char kMbrSyslinux[440];
extern const unsigned char kMbrKolibriOS[440];
extern const unsigned char kMbrReactOS[267];
extern const unsigned char kMbrProtectiveMessage[432];
extern const unsigned char kMbrRufus[440];
extern const unsigned char kMbrWin7[440];
extern const unsigned char kMbrVista[440];
extern const unsigned char kMbrWin2000[440];
extern const unsigned char kMbrWin95BPart1[218];  // bytes 0x000..0x0D9
extern const unsigned char kMbrWin95BPart2[216];  // bytes 0x0E0..0x1B7
extern const unsigned char kMbrDos[440];
extern const unsigned char kMbrDosF2[440];  // compared only, never written

// NTFS partition boot record.
extern const unsigned char kNtfsHead[11];    // bytes 0x00..0x0A
extern const unsigned char kNtfsCode[4052];  // bytes 0x54..0x1027

// FAT12 and FAT16 bodies (bytes 0x3E..0x1FF).
extern const unsigned char kFat12MsDosBody[450];
extern const unsigned char kFat16FreeLoaderBody[450];
extern const unsigned char kFat16FreeDosBody[450];
extern const unsigned char kFat16MsDosBody[450];

// FAT32 pieces.
extern const unsigned char kFat32KolibriOsBody[430];      // 0x52..0x1FF
extern const unsigned char kFat32FreeLoaderBody[918];     // 0x52..0x3E7
extern const unsigned char kFat32FreeLoaderStage2[512];   // 0x1C00..0x1DFF
extern const unsigned char kFat32Nt6Body[923];            // 0x52..0x3EC
extern const unsigned char kFat32FsInfoTailSector2[528];  // 0x3F0..0x5FF (NT 6, NT 5, MS-DOS)
extern const unsigned char kFat32Nt6Stage2[512];          // 0x1800..0x19FF
extern const unsigned char kFat32Nt5Body[918];            // 0x52..0x3E7
extern const unsigned char kFat32Nt5Stage2[512];          // 0x1800..0x19FF
extern const unsigned char kFat32FreeDosBody[918];        // 0x52..0x3E7
extern const unsigned char kFat32MsDosBody[918];          // 0x52..0x3E7

// Every embedded piece with the file it came from and its expected SHA-256
// (lower-case hex), so that the copy in the program can be checked again.
struct BootCodeImage {
    const char* file;
    const unsigned char* data;
    size_t size;
    const char* sha256;
};
extern const BootCodeImage kAllImages[];
extern const size_t kAllImageCount;

}  // namespace bootcode
