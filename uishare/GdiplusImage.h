#pragma once
// Pictures between three forms: encoded bytes, GDI+ bitmaps and toolkit
// bitmaps (premultiplied 32-bit pixels); an elliptical copy of a picture at a
// chosen size; saving with the encoder that the file's extension names.
// GDI+ must be running. Failures are reported by the result only. Functions
// that answer a GDI+ bitmap hand it to the caller, who deletes it.
#include <cstddef>
#include <cstdint>

#include "Share/WinApi.h"
#include "shipped/soui/SRender.h"

namespace Gdiplus {
class Image;
class Bitmap;
}  // namespace Gdiplus

using ToolkitBitmap = SOUI::SAutoRefPtr<SOUI::IBitmap>;

// The caps of every picture the program takes in, fetched or read from a file:
// its encoded bytes (64 MiB), and its pixels (16,777,216, 4096 x 4096 for a
// square picture: 4 bytes each, so a decoded picture takes no more memory
// than the bytes may).
inline constexpr size_t kMaxPictureBytes = size_t{64} << 20;
inline constexpr uint64_t kMaxPicturePixels = kMaxPictureBytes / 4;
static_assert(kMaxPicturePixels == 16777216);

// Decodes any picture GDI+ reads. Empty when no stream could be made, the
// bytes do not decode, or the bytes or the picture are over their cap.
ToolkitBitmap LoadBitmapFromMemory(const void* bytes, size_t count);
// The GDI+ bitmap of the bytes, or null when no stream could be made, there
// are more than kMaxPictureBytes, or before GDI+ sees them: the picture's
// header announces a picture past the limits (wider or taller than 4096
// pixels, or a GIF of more than 256 frames or more than 64 MiB decoded, every
// frame counted), or is cut or invalid (a GIF frame without a colour table
// among them), or the picture is a metafile (see Share/PictureHeader.h).
// Bytes of no format GDI+ decodes still give a bitmap, whose status is not Ok.
Gdiplus::Bitmap* LoadImageFromMemory(const void* bytes, size_t count);
// The picture's pixels, premultiplied. Empty for a null image, one whose
// pixels can't be read (a failed decode) or one of more than
// kMaxPicturePixels pixels (refused before it is decoded).
ToolkitBitmap GdiplusImageToBitmap(Gdiplus::Image* image);
// A 32-bit ARGB GDI+ bitmap holding the toolkit bitmap's bytes as they are;
// null for an empty bitmap.
Gdiplus::Bitmap* CloneImageArgb(ToolkitBitmap bitmap);
// A toolkit bitmap of width x height premultiplied pixels (count is not used).
// No caller in the program: kept as a named interface.
ToolkitBitmap CreateBitmapFromBits(const void* pixels, size_t count, int width, int height);
// A GDI+ bitmap in `format` holding width x height pixels; null for null pixels.
// No caller in the program: kept as a named interface.
Gdiplus::Bitmap* CreateGdiplusBitmapFromBits(const void* pixels, int width, int height, INT format);
// The picture inside the ellipse that fills it, transparent outside, scaled to
// the size packed in `size` (low 32 bits width, high 32 bits height; 0 takes
// the picture's own). Null for a null image.
Gdiplus::Bitmap* MakeCircleImage(Gdiplus::Image* image, uint64_t size);
// Packs a target size for MakeCircleImage.
constexpr uint64_t PackImageSize(uint32_t width, uint32_t height) {
    return static_cast<uint64_t>(width) | (static_cast<uint64_t>(height) << 32);
}
// Saves with the encoder of the path's MIME type and the given JPEG quality.
bool SaveImageToFile(Gdiplus::Image* image, const wchar_t* path, long quality);
// No caller in the program: kept as a named interface.
bool SaveHBitmapToFile(HBITMAP bitmap, const wchar_t* path, long quality);
// "image/jpeg" for ".jpg" and ".jpeg" (exactly), else "image/" and the
// extension as written; false for a path without a dot or a buffer too small.
bool GetMimeTypeFromPath(const wchar_t* path, wchar_t* buffer, size_t capacity);
// The CLSID of the installed encoder whose MIME type equals `mime` exactly.
bool GetEncoderClsid(const wchar_t* mime, CLSID* clsid);
