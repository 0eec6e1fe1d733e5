#pragma once
// The size of a picture read from its header alone, before any decoder sees
// it: GDI+ builds the whole bitmap of a picture when it takes the bytes, so a
// few hundred bytes that announce a huge picture cost that memory unless the
// size is checked first.
//
// Read are the formats GDI+ decodes to bitmaps: PNG (its IHDR), JPEG (the
// first frame header), GIF (the logical screen and every frame), BMP, ICO
// (every entry, each a BMP or a PNG) and TIFF (the first directory, the page
// GDI+ decodes). Metafiles (EMF, WMF) are pictures GDI+ draws at any size.
// Anything else has no decoder in GDI+.
#include <cstddef>
#include <cstdint>

enum class PictureHeaderRead {
    kSize,        // `pixels` is the most the decoder will hold at once
    kMetafile,    // an EMF or WMF picture: no size of its own
    kUnreadable,  // a bitmap format whose header is cut, empty or invalid
    kOther,       // none of GDI+'s formats
};

struct PictureHeader {
    PictureHeaderRead read = PictureHeaderRead::kOther;
    uint64_t pixels = 0;  // width x height of the largest picture the header announces
};

PictureHeader ReadPictureHeader(const void* bytes, size_t count);
