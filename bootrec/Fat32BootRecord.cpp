// FAT32 partition boot records: the 11-byte head, a body from 0x52 (the type
// field "FAT32   " onwards, through the boot mark and, for most images, into
// the FSInfo sector), and for some images the FSInfo tail with sector 2 and
// a second stage in sector 12 or 14 (counted in 512-byte sectors).
#include <array>

#include "bootrec/BootCodeImages.h"
#include "bootrec/ImagePieces.h"

using namespace bootcode;
using bootrec_detail::kBootMark;
using bootrec_detail::MatchPieces;
using bootrec_detail::WriteFatPbr;

namespace {

constexpr uint64_t kLabel = 0x47;
constexpr uint64_t kBody = 0x52;
constexpr uint64_t kFsInfoTail = 0x3F0;
constexpr uint64_t kNtStage2 = 0x1800;
constexpr uint64_t kFreeLoaderStage2 = 0x1C00;

// EB 58 90 jumps to the code behind the type field at 0x5A.
constexpr unsigned char kHead[11] = {0xEB, 0x58, 0x90, 'M', 'S', 'W', 'I', 'N', '4', '.', '1'};
constexpr char kFat32Type[8] = {'F', 'A', 'T', '3', '2', ' ', ' ', ' '};
constexpr char kMsWinOemName[8] = {'M', 'S', 'W', 'I', 'N', '4', '.', '1'};

// FreeLoader's FSInfo tail: twelve reserved zero bytes and the trail signature 00 00 55 AA.
constexpr unsigned char kFreeLoaderFsInfoTail[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x55, 0xAA};

// FreeDOS's FSInfo tail and an empty sector 2: zeros but for 55 AA at
// 0x3FE and at 0x5FE.
constexpr std::array<unsigned char, 528> MakeFreeDosTail() {
    std::array<unsigned char, 528> a{};
    a[0x3FE - kFsInfoTail] = 0x55;
    a[0x3FF - kFsInfoTail] = 0xAA;
    a[0x5FE - kFsInfoTail] = 0x55;
    a[0x5FF - kFsInfoTail] = 0xAA;
    return a;
}
constexpr std::array<unsigned char, 528> kFreeDosTail = MakeFreeDosTail();

}  // namespace

int SectorFile::WritePbrFat32KolibriOs(int keepLabel) {
    return WriteFatPbr(*this, kHead, kLabel, keepLabel,
                       {{kBody, kFat32KolibriOsBody, sizeof(kFat32KolibriOsBody)}});
}
int SectorFile::MatchesPbrFat32KolibriOs() {
    return MatchPieces(
        *this, {{0, kHead, sizeof(kHead)}, {kBody, kFat32KolibriOsBody, sizeof(kFat32KolibriOsBody)}});
}

int SectorFile::WritePbrFat32FreeLoader(int keepLabel) {
    return WriteFatPbr(*this, kHead, kLabel, keepLabel,
                       {{kBody, kFat32FreeLoaderBody, sizeof(kFat32FreeLoaderBody)},
                        {kFsInfoTail, kFreeLoaderFsInfoTail, sizeof(kFreeLoaderFsInfoTail)},
                        {kFreeLoaderStage2, kFat32FreeLoaderStage2, sizeof(kFat32FreeLoaderStage2)}});
}
int SectorFile::MatchesPbrFat32FreeLoader() {
    return MatchPieces(*this, {{0, kHead, sizeof(kHead)},
                               {kBody, kFat32FreeLoaderBody, sizeof(kFat32FreeLoaderBody)},
                               {kFsInfoTail, kFreeLoaderFsInfoTail, sizeof(kFreeLoaderFsInfoTail)},
                               {kFreeLoaderStage2, kFat32FreeLoaderStage2, sizeof(kFat32FreeLoaderStage2)}});
}

// The NT 6 body is five bytes longer than the others: it also sets the
// FSInfo free-cluster count to 0 and the first byte of the next-free hint to 2.
int SectorFile::WritePbrFat32Nt6(int keepLabel) {
    return WriteFatPbr(*this, kHead, kLabel, keepLabel,
                       {{kBody, kFat32Nt6Body, sizeof(kFat32Nt6Body)},
                        {kFsInfoTail, kFat32FsInfoTailSector2, sizeof(kFat32FsInfoTailSector2)},
                        {kNtStage2, kFat32Nt6Stage2, sizeof(kFat32Nt6Stage2)}});
}
int SectorFile::MatchesPbrFat32Nt6() {
    return MatchPieces(*this, {{0, kHead, sizeof(kHead)},
                               {kBody, kFat32Nt6Body, sizeof(kFat32Nt6Body)},
                               {kFsInfoTail, kFat32FsInfoTailSector2, sizeof(kFat32FsInfoTailSector2)},
                               {kNtStage2, kFat32Nt6Stage2, sizeof(kFat32Nt6Stage2)}});
}

int SectorFile::WritePbrFat32Nt5(int keepLabel) {
    return WriteFatPbr(*this, kHead, kLabel, keepLabel,
                       {{kBody, kFat32Nt5Body, sizeof(kFat32Nt5Body)},
                        {kFsInfoTail, kFat32FsInfoTailSector2, sizeof(kFat32FsInfoTailSector2)},
                        {kNtStage2, kFat32Nt5Stage2, sizeof(kFat32Nt5Stage2)}});
}
int SectorFile::MatchesPbrFat32Nt5() {
    return MatchPieces(*this, {{0, kHead, sizeof(kHead)},
                               {kBody, kFat32Nt5Body, sizeof(kFat32Nt5Body)},
                               {kFsInfoTail, kFat32FsInfoTailSector2, sizeof(kFat32FsInfoTailSector2)},
                               {kNtStage2, kFat32Nt5Stage2, sizeof(kFat32Nt5Stage2)}});
}

int SectorFile::WritePbrFat32FreeDos(int keepLabel) {
    return WriteFatPbr(*this, kHead, kLabel, keepLabel,
                       {{kBody, kFat32FreeDosBody, sizeof(kFat32FreeDosBody)},
                        {kFsInfoTail, kFreeDosTail.data(), kFreeDosTail.size()}});
}
int SectorFile::MatchesPbrFat32FreeDos() {
    return MatchPieces(*this, {{0, kHead, sizeof(kHead)},
                               {kBody, kFat32FreeDosBody, sizeof(kFat32FreeDosBody)},
                               {kFsInfoTail, kFreeDosTail.data(), kFreeDosTail.size()}});
}

int SectorFile::WritePbrFat32Dos(int keepLabel) {
    return WriteFatPbr(*this, kHead, kLabel, keepLabel,
                       {{kBody, kFat32MsDosBody, sizeof(kFat32MsDosBody)},
                        {kFsInfoTail, kFat32FsInfoTailSector2, sizeof(kFat32FsInfoTailSector2)}});
}
int SectorFile::MatchesPbrFat32Dos() {
    return MatchPieces(*this, {{0, kHead, sizeof(kHead)},
                               {kBody, kFat32MsDosBody, sizeof(kFat32MsDosBody)},
                               {kFsInfoTail, kFat32FsInfoTailSector2, sizeof(kFat32FsInfoTailSector2)}});
}

int SectorFile::IsFat32FileSystem() {
    return ContainsData(kBody, kFat32Type, sizeof(kFat32Type));
}

// The boot marks of sectors 0, 1 and 2 at 512-byte steps, whatever the
// sector size, then the OEM name.
int SectorFile::IsFat32BootRecord() {
    return MatchPieces(*this, {{0x1FE, kBootMark, sizeof(kBootMark)},
                               {0x3FE, kBootMark, sizeof(kBootMark)},
                               {0x5FE, kBootMark, sizeof(kBootMark)},
                               {3, kMsWinOemName, sizeof(kMsWinOemName)}});
}
