#pragma once
// The toolkit's own reading of the pictures it ships: PNG (8 bits a sample,
// any colour type, not interlaced) and GIF animations of whole frames. These
// need neither GDI+ nor the imaging components behind it, which look their
// decoders up in the registry for every picture. Anything else answers false
// and is read by GDI+ as before.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace SOUI::picture_decode {

// Pixels top-down, 4 bytes each: blue, green, red, alpha (not premultiplied).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
};

// A PNG this reader takes. False for anything it leaves to GDI+: another bit
// depth, interlacing, colour-space chunks (gamma, ICC profile, sRGB,
// chromaticities), and damaged or truncated data.
bool DecodePng(const void* data, size_t size, Picture& out);

struct Animation {
    int width = 0;
    int height = 0;
    std::vector<std::vector<uint8_t>> frames;  // each as Picture::bgra, composed as shown
    std::vector<int> delays;                   // in 1/100 s, as the file gives them (0 when none)
};

// A GIF whose frames all cover the whole picture and are not interlaced.
// Each frame is what shows at its turn: drawn over what the one before left
// (its disposal applied), transparent where nothing was drawn yet.
bool DecodeGif(const void* data, size_t size, Animation& out);

}  // namespace SOUI::picture_decode
