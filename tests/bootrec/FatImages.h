#pragma once
// The partition boot records of the FAT families as the tests expect them on
// a volume: which bytes each writer must put where, written out here from the
// published layout so that the library's own tables are not the yardstick.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bootrec/BootCodeImages.h"
#include "bootrec/SectorFile.h"
#include "tests/bootrec/ImageFile.h"

namespace bootrec_test {

struct Piece {
    uint64_t position;
    const unsigned char* data;
    size_t length;
};

struct FatPbr {
    const char* name;
    int bits;  // 12 or 16 (the FAT12/16 family) or 32
    int (SectorFile::*write)(int keepLabel);
    int (SectorFile::*match)();
    std::vector<Piece> pieces;  // head, body and further pieces; the label is separate
};

inline const unsigned char kMsWin16Head[11] = {0xEB, 0x3C, 0x90, 'M', 'S', 'W', 'I', 'N', '4', '.', '1'};
inline const unsigned char kFreeLoader16Head[11] = {0xEB, 0x71, 0x90, 'F', 'r', 'L', 'd', 'r', '1', '.', '0'};
inline const unsigned char kFat32Head[11] = {0xEB, 0x58, 0x90, 'M', 'S', 'W', 'I', 'N', '4', '.', '1'};
inline const unsigned char kNoName[11] = {'N', 'O', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' '};
inline const unsigned char kFreeLoaderTail[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x55, 0xAA};

inline const unsigned char* FreeDosTail() {
    static const std::array<unsigned char, 528> tail = [] {
        std::array<unsigned char, 528> a{};
        a[0x3FE - 0x3F0] = 0x55;
        a[0x3FF - 0x3F0] = 0xAA;
        a[0x5FE - 0x3F0] = 0x55;
        a[0x5FF - 0x3F0] = 0xAA;
        return a;
    }();
    return tail.data();
}

inline uint64_t LabelPosition(const FatPbr& p) {
    return p.bits == 32 ? 0x47 : 0x2B;
}

inline const std::vector<FatPbr>& FatPbrs() {
    using namespace bootcode;
    static const std::vector<FatPbr> all = {
        {"Fat12Dos",
         12,
         &SectorFile::WritePbrFat12Dos,
         &SectorFile::MatchesPbrFat12Dos,
         {{0, kMsWin16Head, 11}, {0x3E, kFat12MsDosBody, 450}}},
        {"Fat16FreeLoader",
         16,
         &SectorFile::WritePbrFat16FreeLoader,
         &SectorFile::MatchesPbrFat16FreeLoader,
         {{0, kFreeLoader16Head, 11}, {0x3E, kFat16FreeLoaderBody, 450}}},
        {"Fat16FreeDos",
         16,
         &SectorFile::WritePbrFat16FreeDos,
         &SectorFile::MatchesPbrFat16FreeDos,
         {{0, kMsWin16Head, 11}, {0x3E, kFat16FreeDosBody, 450}}},
        {"Fat16Dos",
         16,
         &SectorFile::WritePbrFat16Dos,
         &SectorFile::MatchesPbrFat16Dos,
         {{0, kMsWin16Head, 11}, {0x3E, kFat16MsDosBody, 450}}},
        {"Fat32KolibriOs",
         32,
         &SectorFile::WritePbrFat32KolibriOs,
         &SectorFile::MatchesPbrFat32KolibriOs,
         {{0, kFat32Head, 11}, {0x52, kFat32KolibriOsBody, 430}}},
        {"Fat32FreeLoader",
         32,
         &SectorFile::WritePbrFat32FreeLoader,
         &SectorFile::MatchesPbrFat32FreeLoader,
         {{0, kFat32Head, 11},
          {0x52, kFat32FreeLoaderBody, 918},
          {0x3F0, kFreeLoaderTail, 16},
          {0x1C00, kFat32FreeLoaderStage2, 512}}},
        {"Fat32Nt6",
         32,
         &SectorFile::WritePbrFat32Nt6,
         &SectorFile::MatchesPbrFat32Nt6,
         {{0, kFat32Head, 11},
          {0x52, kFat32Nt6Body, 923},
          {0x3F0, kFat32FsInfoTailSector2, 528},
          {0x1800, kFat32Nt6Stage2, 512}}},
        {"Fat32Nt5",
         32,
         &SectorFile::WritePbrFat32Nt5,
         &SectorFile::MatchesPbrFat32Nt5,
         {{0, kFat32Head, 11},
          {0x52, kFat32Nt5Body, 918},
          {0x3F0, kFat32FsInfoTailSector2, 528},
          {0x1800, kFat32Nt5Stage2, 512}}},
        {"Fat32FreeDos",
         32,
         &SectorFile::WritePbrFat32FreeDos,
         &SectorFile::MatchesPbrFat32FreeDos,
         {{0, kFat32Head, 11}, {0x52, kFat32FreeDosBody, 918}, {0x3F0, FreeDosTail(), 528}}},
        {"Fat32Dos",
         32,
         &SectorFile::WritePbrFat32Dos,
         &SectorFile::MatchesPbrFat32Dos,
         {{0, kFat32Head, 11}, {0x52, kFat32MsDosBody, 918}, {0x3F0, kFat32FsInfoTailSector2, 528}}},
    };
    return all;
}

inline const FatPbr* FindFatPbr(const std::string& name) {
    for (const FatPbr& p : FatPbrs())
        if (name == p.name)
            return &p;
    return nullptr;
}

// What a volume image must hold after the writer ran at `start` (bytes of
// the image file), given what it held before.
inline void ApplyFatPbr(Bytes& image, uint64_t start, const FatPbr& p, int keepLabel) {
    for (const Piece& piece : p.pieces)
        Overlay(image, start + piece.position, piece.data, piece.length);
    if (!keepLabel)
        Overlay(image, start + LabelPosition(p), kNoName, sizeof(kNoName));
}

// The other writers of the same family, whose matchers must not match.
inline std::vector<const FatPbr*> SameFamily(const FatPbr& p) {
    std::vector<const FatPbr*> v;
    for (const FatPbr& q : FatPbrs())
        if ((q.bits == 32) == (p.bits == 32))
            v.push_back(&q);
    return v;
}

}  // namespace bootrec_test
