#pragma once
// The table of known master boot records: rows are tried in order and the
// first matcher that reports a match names the disk's boot code. The
// protective-message and GPT-aware Syslinux images have no row, so a disk
// carrying either is reported as holding none of the known kinds.
#include <cstddef>

#include "bootrec/SectorFile.h"

struct KnownMbr {
    int (SectorFile::*matches)();
    const char* name;
};

inline constexpr size_t kKnownMbrCount = 13;
extern const KnownMbr KnownMbrTable[kKnownMbrCount];
