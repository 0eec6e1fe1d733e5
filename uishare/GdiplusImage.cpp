#include "uishare/GdiplusImage.h"

#include <objidl.h>

#include <gdiplus.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Share/Handles.h"
#include "Share/PictureHeader.h"

namespace {

// {1D5BE4B5-FA4A-452D-9CDD-5DB35105E7EB}
constexpr GUID kEncoderQuality = {
    0x1d5be4b5, 0xfa4a, 0x452d, {0x9c, 0xdd, 0x5d, 0xb3, 0x51, 0x05, 0xe7, 0xeb}};

// Copies `rows` rows of `rowBytes` each between buffers with their own strides.
void CopyRows(BYTE* dst, INT dstStride, const BYTE* src, INT srcStride, UINT rows, size_t rowBytes) {
    for (UINT y = 0; y < rows; ++y)
        memcpy(dst + static_cast<ptrdiff_t>(y) * dstStride, src + static_cast<ptrdiff_t>(y) * srcStride,
               rowBytes);
}

// A new GDI+ bitmap of the given format filled from packed rows; null on failure.
Gdiplus::Bitmap* BitmapFromRows(const BYTE* pixels, int width, int height, Gdiplus::PixelFormat format) {
    if (width <= 0 || height <= 0)
        return nullptr;
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(width, height, format);
    if (bitmap->GetLastStatus() != Gdiplus::Ok)
        return nullptr;
    Gdiplus::Rect rect(0, 0, width, height);
    Gdiplus::BitmapData data{};
    if (bitmap->LockBits(&rect, Gdiplus::ImageLockModeWrite, format, &data) != Gdiplus::Ok)
        return nullptr;
    const size_t bitsPerPixel = (format >> 8) & 0xFF;
    const size_t rowBytes = (static_cast<size_t>(width) * bitsPerPixel + 7) / 8;
    CopyRows(static_cast<BYTE*>(data.Scan0), data.Stride, pixels, static_cast<INT>(rowBytes),
             static_cast<UINT>(height), rowBytes);
    if (bitmap->UnlockBits(&data) != Gdiplus::Ok)
        return nullptr;
    return bitmap.release();
}

}  // namespace

Gdiplus::Bitmap* LoadImageFromMemory(const void* bytes, size_t count) {
    if (count > kMaxPictureBytes)
        return nullptr;
    // GDI+ builds the whole bitmap, of every frame, when it takes the bytes:
    // its size is checked from the header first. Bytes of no format GDI+
    // decodes go on to give a bitmap whose status says so.
    const PictureHeader header = ReadPictureHeader(bytes, count);
    switch (header.read) {
        case PictureHeaderRead::kSize:
            if (!PictureFitsLimits(header.width, header.height, header.frames))
                return nullptr;
            break;
        case PictureHeaderRead::kMetafile:  // drawn at any size the file asks for
        case PictureHeaderRead::kUnreadable:
            return nullptr;
        case PictureHeaderRead::kOther:
            break;
    }
    handles::ComPtr<IStream> stream;
    if (FAILED(::CreateStreamOnHGlobal(nullptr, TRUE, stream.put())) || !stream)
        return nullptr;
    ULONG written = 0;
    if (bytes && count)
        stream->Write(bytes, static_cast<ULONG>(count), &written);
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return new Gdiplus::Bitmap(stream.get(), FALSE);
}

ToolkitBitmap LoadBitmapFromMemory(const void* bytes, size_t count) {
    std::unique_ptr<Gdiplus::Bitmap> image(LoadImageFromMemory(bytes, count));
    if (!image)
        return {};
    return GdiplusImageToBitmap(image.get());
}

ToolkitBitmap GdiplusImageToBitmap(Gdiplus::Image* image) {
    if (!image)
        return {};
    // The size comes from the picture's header; its pixels are decoded only
    // when they are read below.
    const uint64_t pixels = static_cast<uint64_t>(image->GetWidth()) * image->GetHeight();
    if (pixels > kMaxPicturePixels)
        return {};
    auto* bitmap = dynamic_cast<Gdiplus::Bitmap*>(image);
    std::unique_ptr<Gdiplus::Bitmap> drawn;
    if (!bitmap) {
        // A picture held by the plain image class (a metafile, say): draw
        // it once into a bitmap to read its pixels.
        const INT w = static_cast<INT>(image->GetWidth()), h = static_cast<INT>(image->GetHeight());
        if (w <= 0 || h <= 0)
            return {};
        drawn = std::make_unique<Gdiplus::Bitmap>(w, h, PixelFormat32bppPARGB);
        Gdiplus::Graphics g(drawn.get());
        g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
        g.DrawImage(image, 0, 0, w, h);
        bitmap = drawn.get();
    }
    Gdiplus::Rect rect(0, 0, static_cast<INT>(bitmap->GetWidth()), static_cast<INT>(bitmap->GetHeight()));
    Gdiplus::BitmapData data{};
    // Fails for a picture that did not decode: its pixels were never set.
    if (bitmap->LockBits(&rect, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data) != Gdiplus::Ok)
        return {};
    ToolkitBitmap result;
    if (SOUI::SBitmap* made =
            SOUI::SBitmap::Create(static_cast<int>(data.Width), static_cast<int>(data.Height))) {
        CopyRows(made->Bits(), static_cast<INT>(data.Width * 4), static_cast<const BYTE*>(data.Scan0),
                 data.Stride, data.Height, static_cast<size_t>(data.Width) * 4);
        result.Attach(made);
    }
    bitmap->UnlockBits(&data);
    return result;
}

Gdiplus::Bitmap* CloneImageArgb(ToolkitBitmap bitmap) {
    if (!bitmap)
        return nullptr;
    return BitmapFromRows(bitmap->Bits(), bitmap->Width(), bitmap->Height(), PixelFormat32bppARGB);
}

ToolkitBitmap CreateBitmapFromBits(const void* pixels, size_t, int width, int height) {
    ToolkitBitmap result;
    result.Attach(SOUI::SBitmap::Create(width, height, pixels));
    return result;
}

Gdiplus::Bitmap* CreateGdiplusBitmapFromBits(const void* pixels, int width, int height, INT format) {
    if (!pixels)
        return nullptr;
    return BitmapFromRows(static_cast<const BYTE*>(pixels), width, height,
                          static_cast<Gdiplus::PixelFormat>(format));
}

Gdiplus::Bitmap* MakeCircleImage(Gdiplus::Image* image, uint64_t size) {
    if (!image)
        return nullptr;
    const INT w = static_cast<INT>(image->GetWidth());
    const INT h = static_cast<INT>(image->GetHeight());
    const auto askedWidth = static_cast<int32_t>(size & 0xFFFFFFFFu);
    const auto askedHeight = static_cast<int32_t>(size >> 32);
    const INT targetWidth = askedWidth > 0 ? askedWidth : w;
    const INT targetHeight = askedHeight != 0 ? askedHeight : h;
    if (w <= 0 || h <= 0)
        return nullptr;

    auto circle = std::make_unique<Gdiplus::Bitmap>(w, h, PixelFormat32bppARGB);
    if (circle->GetLastStatus() != Gdiplus::Ok)
        return nullptr;
    {
        Gdiplus::Graphics g(circle.get());
        Gdiplus::TextureBrush brush(image, Gdiplus::WrapModeClamp, 0.0f, 0.0f, static_cast<Gdiplus::REAL>(w),
                                    static_cast<Gdiplus::REAL>(h));
        brush.ScaleTransform(1.0f, 1.0f);
        g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        g.FillEllipse(&brush, 0, 0, w, h);
    }
    if (targetWidth == w && targetHeight == h)
        return circle.release();

    auto target = std::make_unique<Gdiplus::Bitmap>(targetWidth, targetHeight, PixelFormat32bppARGB);
    if (target->GetLastStatus() != Gdiplus::Ok)
        return nullptr;
    {
        Gdiplus::Graphics g(target.get());
        g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBilinear);
        g.SetSmoothingMode(Gdiplus::SmoothingModeHighSpeed);
        g.DrawImage(circle.get(), 0, 0, targetWidth, targetHeight);
    }
    return target.release();
}

bool GetMimeTypeFromPath(const wchar_t* path, wchar_t* buffer, size_t capacity) {
    if (!path || !buffer || capacity == 0)
        return false;
    const wchar_t* dot = wcsrchr(path, L'.');
    if (!dot)
        return false;
    const std::wstring mime = (wcscmp(dot, L".jpg") == 0 || wcscmp(dot, L".jpeg") == 0)
                                  ? std::wstring(L"image/jpeg")
                                  : L"image/" + std::wstring(dot + 1);
    if (mime.size() + 1 > capacity)
        return false;
    wmemcpy(buffer, mime.c_str(), mime.size() + 1);
    return true;
}

bool GetEncoderClsid(const wchar_t* mime, CLSID* clsid) {
    if (!mime || !clsid)
        return false;
    UINT count = 0, bytes = 0;
    Gdiplus::GetImageEncodersSize(&count, &bytes);
    if (bytes == 0)
        return false;
    std::vector<BYTE> table(bytes);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(table.data());
    if (Gdiplus::GetImageEncoders(count, bytes, codecs) != Gdiplus::Ok)
        return false;
    for (UINT i = 0; i < count; ++i) {
        if (codecs[i].MimeType && wcscmp(codecs[i].MimeType, mime) == 0) {
            *clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

bool SaveImageToFile(Gdiplus::Image* image, const wchar_t* path, long quality) {
    if (!image || !path)
        return false;
    wchar_t mime[50];
    if (!GetMimeTypeFromPath(path, mime, 50))
        return false;
    CLSID clsid;
    if (!GetEncoderClsid(mime, &clsid))
        return false;
    ULONG value = static_cast<ULONG>(quality);
    Gdiplus::EncoderParameters params{};
    params.Count = 1;
    params.Parameter[0].Guid = kEncoderQuality;
    params.Parameter[0].Type = Gdiplus::EncoderParameterValueTypeLong;
    params.Parameter[0].NumberOfValues = 1;
    params.Parameter[0].Value = &value;
    return image->Save(path, &clsid, &params) == Gdiplus::Ok;
}

bool SaveHBitmapToFile(HBITMAP bitmap, const wchar_t* path, long quality) {
    Gdiplus::Bitmap image(bitmap, nullptr);
    if (image.GetLastStatus() != Gdiplus::Ok)
        return false;
    return SaveImageToFile(&image, path, quality);
}
