#pragma once
// The size of a picture read from its header alone, before any decoder sees
// it, and the limits every picture is held to: GDI+ builds the whole bitmap
// of a picture (of every frame of a GIF) when it takes the bytes, so a few
// hundred bytes that announce a huge picture cost that memory unless the
// size is checked first. Both ways pictures come in measure here before GDI+
// takes them: the window toolkit's own pictures (shipped/soui/SPictureDecode.h)
// and those fetched or read from a file (uishare/GdiplusImage.h).
//
// Read are the formats GDI+ decodes to bitmaps: PNG (its IHDR), JPEG (the
// first frame header), GIF (the logical screen and every frame), BMP, ICO
// (every entry, each a BMP or a PNG) and TIFF (the first directory, the page
// GDI+ decodes). Metafiles (EMF, WMF) are pictures GDI+ draws at any size.
// Anything else has no decoder in GDI+.
#include <cstddef>
#include <cstdint>

// The largest picture the program shows is a bar of its main window at
// 150 % (1560 x 144), and a downloaded one fills at most the main window
// (1020 x 670) at 200 %; the largest animation is 120 x 120 in 24 frames.
// The limits leave that room several times over.
inline constexpr uint32_t kMaxPictureSide = 4096;
inline constexpr uint32_t kMaxPictureFrames = 256;
// All frames together, 4 bytes a pixel.
inline constexpr uint64_t kMaxPictureDecodedBytes = uint64_t{64} << 20;

// Whether a picture of that size and frame count fits the limits.
bool PictureFitsLimits(uint64_t width, uint64_t height, uint64_t frames);

enum class PictureHeaderRead {
    kSize,        // width, height and frames say what the decoder will make of it
    kMetafile,    // an EMF or WMF picture: no size of its own
    kUnreadable,  // a bitmap format whose header is cut, empty or invalid, or a GIF
                  // frame with neither its own colour table nor the file's
    kOther,       // none of GDI+'s formats
};

struct PictureHeader {
    PictureHeaderRead read = PictureHeaderRead::kOther;
    // The largest picture the header announces: for a GIF the screen with
    // every frame placed on it (each frame is drawn at that size), for an
    // icon its widest entry and its tallest.
    uint32_t width = 0;
    uint32_t height = 0;
    // How many pictures of that size the decoder makes: every frame of a
    // GIF, one for the other formats (GDI+ decodes one entry of an icon and
    // the first page of a TIFF).
    uint32_t frames = 0;
};

PictureHeader ReadPictureHeader(const void* bytes, size_t count);
