// FAT12 and FAT16 partition boot records: an 11-byte head and a 450-byte body
// from 0x3E to the end of the first sector. The BIOS parameter block between
// them (and the label, when kept) stays as formatting wrote it.
#include "bootrec/BootCodeImages.h"
#include "bootrec/ImagePieces.h"

using namespace bootcode;
using bootrec_detail::kBootMark;
using bootrec_detail::MatchPieces;
using bootrec_detail::WriteFatPbr;

namespace {

constexpr uint64_t kLabel = 0x2B;
constexpr uint64_t kFileSystemType = 0x36;
constexpr uint64_t kBody = 0x3E;
constexpr uint64_t kBodyLength = 450;

// EB 3C 90 jumps to the body at 0x3E; EB 71 90 jumps into the FreeLoader body at 0x73.
constexpr unsigned char kMsWinHead[11] = {0xEB, 0x3C, 0x90, 'M', 'S', 'W', 'I', 'N', '4', '.', '1'};
constexpr unsigned char kFreeLoaderHead[11] = {0xEB, 0x71, 0x90, 'F', 'r', 'L', 'd', 'r', '1', '.', '0'};

constexpr char kFat12Type[8] = {'F', 'A', 'T', '1', '2', ' ', ' ', ' '};
constexpr char kFat16Type[8] = {'F', 'A', 'T', '1', '6', ' ', ' ', ' '};
constexpr char kMsWinOemName[8] = {'M', 'S', 'W', 'I', 'N', '4', '.', '1'};

int Write(SectorFile& f, const unsigned char* head, const unsigned char* body, int keepLabel) {
    return WriteFatPbr(f, head, kLabel, keepLabel, {{kBody, body, kBodyLength}});
}

int Match(SectorFile& f, const unsigned char* head, const unsigned char* body) {
    return MatchPieces(f, {{0, head, 11}, {kBody, body, kBodyLength}});
}

}  // namespace

int SectorFile::WritePbrFat12Dos(int keepLabel) {
    return Write(*this, kMsWinHead, kFat12MsDosBody, keepLabel);
}
int SectorFile::MatchesPbrFat12Dos() {
    return Match(*this, kMsWinHead, kFat12MsDosBody);
}

int SectorFile::WritePbrFat16FreeLoader(int keepLabel) {
    return Write(*this, kFreeLoaderHead, kFat16FreeLoaderBody, keepLabel);
}
int SectorFile::MatchesPbrFat16FreeLoader() {
    return Match(*this, kFreeLoaderHead, kFat16FreeLoaderBody);
}

int SectorFile::WritePbrFat16FreeDos(int keepLabel) {
    return Write(*this, kMsWinHead, kFat16FreeDosBody, keepLabel);
}
int SectorFile::MatchesPbrFat16FreeDos() {
    return Match(*this, kMsWinHead, kFat16FreeDosBody);
}

int SectorFile::WritePbrFat16Dos(int keepLabel) {
    return Write(*this, kMsWinHead, kFat16MsDosBody, keepLabel);
}
int SectorFile::MatchesPbrFat16Dos() {
    return Match(*this, kMsWinHead, kFat16MsDosBody);
}

int SectorFile::IsFat12FileSystem() {
    return ContainsData(kFileSystemType, kFat12Type, sizeof(kFat12Type));
}
int SectorFile::IsFat16FileSystem() {
    return ContainsData(kFileSystemType, kFat16Type, sizeof(kFat16Type));
}

int SectorFile::IsFat16BootRecord() {
    return MatchPieces(*this,
                       {{0x1FE, kBootMark, sizeof(kBootMark)}, {3, kMsWinOemName, sizeof(kMsWinOemName)}});
}
