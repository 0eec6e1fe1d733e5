/*
 * Writes and recognises the NTFS boot record as two constant pieces around the parameter block.
 * The writer and the full matcher use the same pieces, while two lighter tests look only at
 * identifying fields.
 */
#include "bootrec/BootCodeImages.h"
#include "bootrec/ImagePieces.h"

using namespace bootcode;
using bootrec_detail::kBootMark;
using bootrec_detail::MatchPieces;
using bootrec_detail::WritePieces;

namespace {

// The NTFS BIOS parameter block (0x0B..0x53) lies between the two pieces and
// stays as formatting wrote it.
constexpr uint64_t kCodePosition = 0x54;
constexpr uint64_t kOemName = 3;
constexpr char kNtfsOemName[8] = {'N', 'T', 'F', 'S', ' ', ' ', ' ', ' '};

}  // namespace

int SectorFile::WritePbrNtfs() {
    return WritePieces(*this,
                       {{0, kNtfsHead, sizeof(kNtfsHead)}, {kCodePosition, kNtfsCode, sizeof(kNtfsCode)}});
}

int SectorFile::MatchesPbrNtfs() {
    return MatchPieces(*this,
                       {{0, kNtfsHead, sizeof(kNtfsHead)}, {kCodePosition, kNtfsCode, sizeof(kNtfsCode)}});
}

// Needs both the boot mark and the OEM name; IsNtfsFileSystem accepts the name alone, so it still
// answers 1 when the mark is missing.
int SectorFile::IsNtfsBootRecord() {
    return MatchPieces(
        *this, {{0x1FE, kBootMark, sizeof(kBootMark)}, {kOemName, kNtfsOemName, sizeof(kNtfsOemName)}});
}

int SectorFile::IsNtfsFileSystem() {
    return ContainsData(kOemName, kNtfsOemName, sizeof(kNtfsOemName));
}
