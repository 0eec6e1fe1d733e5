#pragma once
// The toolkit's reading of PNG pictures (libpng) and GIF animations (giflib):
// the kinds of picture the program ships, which libpng and giflib read
// without GDI+'s decoder look-ups in the registry for every picture. What
// these readers leave (see each) is read by GDI+, once its header has been
// measured (MayGoToGdiplus). Every picture, whoever reads it, is held to the
// limits below.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Share/PictureHeader.h"

namespace SOUI::picture_decode {

// The limits of every picture the program takes in (Share/PictureHeader.h):
// a picture past them is refused (and logged), never handed to GDI+.
constexpr uint32_t kMaxSide = kMaxPictureSide;
constexpr uint32_t kMaxFrames = kMaxPictureFrames;
constexpr uint64_t kMaxDecodedBytes = kMaxPictureDecodedBytes;  // all frames together, 4 bytes a pixel

// Whether a picture of that size and frame count fits the limits.
bool FitsLimits(uint64_t width, uint64_t height, uint64_t frames);

// Whether GDI+ may take the bytes: their header is read and fits the limits,
// every frame of a GIF counted. Anything else is refused and logged before
// GDI+ sees it: a picture past the limits, a header that is cut or invalid
// (a GIF frame without a colour table among them), a metafile, or bytes of no
// picture format.
bool MayGoToGdiplus(const void* data, size_t size);

enum class Result {
    Decoded,
    LeftToGdiplus,  // a kind of picture these readers leave, or damaged data
    Refused,        // past the limits, or out of memory; logged
};

// Pixels top-down, 4 bytes each: blue, green, red, alpha (not premultiplied).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
};

// A PNG of 8 bits a sample, any colour type, not interlaced and without
// colour-space chunks (gamma, ICC profile, sRGB, chromaticities), whose
// colour handling stays GDI+'s.
Result DecodePng(const void* data, size_t size, Picture& out);

struct Animation {
    int width = 0;
    int height = 0;
    std::vector<std::vector<uint8_t>> frames;  // each as Picture::bgra, composed as shown
    std::vector<int> delays;                   // in 1/100 s, as the file gives them (0 when none)
};

// A GIF whose frames all cover the whole picture and are not interlaced.
// Each frame is what shows at its turn: drawn over what the one before left
// (its disposal applied), transparent where nothing was drawn yet.
Result DecodeGif(const void* data, size_t size, Animation& out);

// Whether every picture goes to GDI+ (off unless a comparison of start-up
// times turns it on before the first picture).
void SetEveryPictureThroughGdiplus(bool on);
bool EveryPictureThroughGdiplus();

}  // namespace SOUI::picture_decode
