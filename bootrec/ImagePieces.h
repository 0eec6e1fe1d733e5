#pragma once
// How every boot-code writer and matcher works: an image is a list of
// constant pieces, each written (or compared) with one byte-range operation
// at its fixed position, in ascending order; the first piece that fails ends
// the whole with 0, and what was already written stays.
#include <cstdint>
#include <initializer_list>

#include "bootrec/SectorFile.h"

namespace bootrec_detail {

struct ImagePiece {
    uint64_t position;
    const void* bytes;
    uint64_t length;
};

inline int WritePieces(SectorFile& f, std::initializer_list<ImagePiece> pieces) {
    for (const ImagePiece& p : pieces)
        if (!f.write_data(p.position, p.bytes, p.length))
            return 0;
    return 1;
}

inline int MatchPieces(SectorFile& f, std::initializer_list<ImagePiece> pieces) {
    for (const ImagePiece& p : pieces)
        if (!f.ContainsData(p.position, p.bytes, p.length))
            return 0;
    return 1;
}

// The volume label that the FAT writers put in place unless asked to keep it.
inline constexpr char kNoNameLabel[11] = {'N', 'O', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' '};

inline constexpr unsigned char kBootMark[2] = {0x55, 0xAA};

// A FAT partition boot record: the 11-byte head (jump and OEM name) at 0,
// "NO NAME    " at the label field unless the label is kept, then the
// remaining pieces in order.
inline int WriteFatPbr(SectorFile& f, const void* head, uint64_t labelPosition, int keepLabel,
                       std::initializer_list<ImagePiece> rest) {
    if (!f.write_data(0, head, 11))
        return 0;
    if (!keepLabel && !f.write_data(labelPosition, kNoNameLabel, sizeof(kNoNameLabel)))
        return 0;
    return WritePieces(f, rest);
}

}  // namespace bootrec_detail
