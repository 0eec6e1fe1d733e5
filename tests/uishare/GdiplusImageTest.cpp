// The GDI+ image helpers: encoded bytes to toolkit bitmaps and back, the
// elliptical copy, saving by the file's extension.
#include <gtest/gtest.h>

#include <objidl.h>

#include <gdiplus.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include <zlib.h>

#include "Share/PictureHeader.h"
#include "tests/support/TestSupport.h"
#include "uishare/GdiplusImage.h"

namespace {

using Gdiplus::Color;

class GdiplusImage : public ::testing::Test {
protected:
    // GDI+ has to be running before a Gdiplus object is built, so it is started once for the
    // suite, ahead of its first test.
    static void SetUpTestSuite() { ASSERT_TRUE(SOUI::EnsureGdiplus()); }
};

// Encodes through a memory stream and returns a copy of the bytes, so the tests can feed the
// decoders without a file. The EXPECTs only record a failure; the function runs on after one.
std::vector<BYTE> Encode(Gdiplus::Image& image, const wchar_t* mime) {
    CLSID clsid;
    EXPECT_TRUE(GetEncoderClsid(mime, &clsid)) << "no encoder";
    IStream* stream = nullptr;
    // TRUE ties the memory block to the stream: the last Release frees it, so the bytes must be
    // copied out before that.
    EXPECT_EQ(::CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    EXPECT_EQ(image.Save(stream, &clsid, nullptr), Gdiplus::Ok);
    HGLOBAL memory = nullptr;
    ::GetHGlobalFromStream(stream, &memory);
    // The length comes from the stream, since the memory block behind it can be larger than what
    // was written.
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    const auto* p = static_cast<const BYTE*>(::GlobalLock(memory));
    std::vector<BYTE> bytes(p, p + stat.cbSize.QuadPart);
    ::GlobalUnlock(memory);
    stream->Release();
    return bytes;
}

std::vector<BYTE> ReadFile(const std::filesystem::path& path) {
    // Binary mode keeps line-ending bytes inside a picture as they are. A file that cannot be
    // opened gives an empty vector.
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

void PutBigEndian(std::vector<BYTE>& out, uint32_t v) {
    // Highest byte first, as PNG stores its numbers: 4097 (0x1001) becomes 00 00 10 01.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<BYTE>(v >> shift));
}

// The length field counts the data alone, while the checksum covers the type and the data. A wrong
// checksum could make a decoder reject the picture for a reason the test is not about.
void PutChunk(std::vector<BYTE>& out, const char* type, const std::vector<BYTE>& data) {
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    // Marks where the type begins, just past the length, so that the checksum leaves the length
    // out.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBigEndian(out,
                 static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A black one-bit greyscale PNG of the size: a few kilobytes that decode to
// width x height 32-bit pixels.
std::vector<BYTE> BlackPng(uint32_t width, uint32_t height) {
    std::vector<BYTE> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<BYTE> header;
    PutBigEndian(header, width);
    PutBigEndian(header, height);
    header.insert(header.end(), {1, 0, 0, 0, 0});  // 1 bit, greyscale, deflate, no filter, no interlace
    PutChunk(png, "IHDR", header);
    // For a width of 4096 this is 1 + 512 = 513 bytes, and 4096 rows make 2,101,248 raw bytes.
    // Rounding up gives a width that is no multiple of 8 its last, partly used byte.
    const size_t row = 1 + (width + 7) / 8;  // filter byte, then the bits
    // Zero serves twice here: as the filter byte it means no filter, and as a pixel bit it means
    // black.
    std::vector<BYTE> raw(row * height, 0);
    // In and out value: compress2 takes the room available from it and leaves the bytes really
    // used, to which the vector is then cut.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<BYTE> packed(packedSize);
    EXPECT_EQ(compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    packed.resize(packedSize);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", {});
    return png;
}

// Premultiplied 0xAARRGGBB of a straight colour.
DWORD Premultiplied(BYTE a, BYTE r, BYTE g, BYTE b) {
    // Adding 127 rounds to the nearest value. For the colour (64, 10, 200, 30), red gives (640 +
    // 127) / 255 = 3, green 50 and blue 8, so the pixel is 0x40033208.
    auto pm = [a](BYTE c) { return static_cast<DWORD>((c * a + 127) / 255); };
    return (static_cast<DWORD>(a) << 24) | (pm(r) << 16) | (pm(g) << 8) | pm(b);
}

// Compares channel by channel, because a difference of the whole numbers would mislead: 0x0100 and
// 0x00FF differ by 1 as numbers but by 255 in their lowest channel.
bool Near(DWORD actual, DWORD expected, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = (actual >> shift) & 0xFF, e = (expected >> shift) & 0xFF;
        if (std::abs(a - e) > tolerance)
            return false;
    }
    return true;
}

// 32 x 32, four solid quadrants: red, green / blue, white.
std::unique_ptr<Gdiplus::Bitmap> Quadrants() {
    auto bmp = std::make_unique<Gdiplus::Bitmap>(32, 32, PixelFormat32bppARGB);
    const Color colours[4] = {Color(255, 255, 0, 0), Color(255, 0, 255, 0), Color(255, 0, 0, 255),
                              Color(255, 255, 255, 255)};
    // The index is the row of quadrants times two plus the column: (24, 8) gives 0 * 2 + 1, green,
    // and (8, 24) gives 1 * 2 + 0, blue.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            bmp->SetPixel(x, y, colours[(y / 16) * 2 + x / 16]);
    return bmp;
}

// Samples near the middle of each 16-pixel quadrant, away from the edges where lossy coding mixes
// neighbouring colours. A failed ASSERT leaves only this helper; the calling test goes on.
void ExpectQuadrants(const ToolkitBitmap& bitmap, int tolerance) {
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->Width(), 32);
    ASSERT_EQ(bitmap->Height(), 32);
    EXPECT_TRUE(Near(bitmap->PixelAt(8, 8), 0xFFFF0000, tolerance)) << std::hex << bitmap->PixelAt(8, 8);
    EXPECT_TRUE(Near(bitmap->PixelAt(24, 8), 0xFF00FF00, tolerance)) << std::hex << bitmap->PixelAt(24, 8);
    EXPECT_TRUE(Near(bitmap->PixelAt(8, 24), 0xFF0000FF, tolerance)) << std::hex << bitmap->PixelAt(8, 24);
    EXPECT_TRUE(Near(bitmap->PixelAt(24, 24), 0xFFFFFFFF, tolerance)) << std::hex << bitmap->PixelAt(24, 24);
}

TEST_F(GdiplusImage, PngBytesDecodeToPremultipliedPixels) {
    Gdiplus::Bitmap source(3, 2, PixelFormat32bppARGB);
    // Three opaque colours, then half, no and quarter opacity: only the last three can tell
    // premultiplied pixels from straight ones.
    const Color pixels[6] = {Color(255, 255, 0, 0), Color(255, 0, 255, 0), Color(255, 0, 0, 255),
                             Color(128, 255, 0, 0), Color(0, 0, 0, 0),     Color(64, 10, 200, 30)};
    for (int i = 0; i < 6; ++i)
        source.SetPixel(i % 3, i / 3, pixels[i]);
    const std::vector<BYTE> png = Encode(source, L"image/png");

    ToolkitBitmap bitmap = LoadBitmapFromMemory(png.data(), png.size());
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->Width(), 3);
    ASSERT_EQ(bitmap->Height(), 2);
    // Index 5 is column 2, row 1. The tolerance of 1 per channel allows for a decoder that rounds
    // the multiplication differently.
    for (int i = 0; i < 6; ++i) {
        const Color& c = pixels[i];
        EXPECT_TRUE(
            Near(bitmap->PixelAt(i % 3, i / 3), Premultiplied(c.GetA(), c.GetR(), c.GetG(), c.GetB()), 1))
            << i << " " << std::hex << bitmap->PixelAt(i % 3, i / 3);
    }
}

TEST_F(GdiplusImage, PicturesOverThePixelOrByteCapAreRefused) {
    // At the cap (16,777,216 pixels, 4096 x 4096) a picture decodes; one row
    // more does not.
    const std::vector<BYTE> atCap = BlackPng(4096, 4096);
    ToolkitBitmap bitmap = LoadBitmapFromMemory(atCap.data(), atCap.size());
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->Width(), 4096);
    EXPECT_EQ(bitmap->Height(), 4096);
    // Lets go of the large bitmap, 64 MiB at four bytes a pixel, before the next pictures are
    // built.
    bitmap = nullptr;
    // 4096 x 4097 is 4,096 pixels over the cap; 20000 x 20000 would take 1.6 billion bytes
    // decoded. Both also have a side past 4096, which is refused by itself.
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{4096, 4097}, {20000, 20000}}) {
        const std::vector<BYTE> png = BlackPng(w, h);
        ASSERT_LT(png.size(), 1u << 20) << "small on the wire";
        EXPECT_FALSE(LoadBitmapFromMemory(png.data(), png.size())) << w << " x " << h;
        // Refused from the header: GDI+ never builds that bitmap.
        EXPECT_EQ(LoadImageFromMemory(png.data(), png.size()), nullptr) << w << " x " << h;
    }
    // Encoded bytes over the cap are not even looked at.
    std::vector<BYTE> big = atCap;
    // The picture loaded above, so it is under the byte cap and resize only adds zeros after its
    // end. Its header still announces an allowed size, which leaves the length as the reason for
    // the refusal.
    big.resize(kMaxPictureBytes + 1, 0);
    EXPECT_EQ(LoadImageFromMemory(big.data(), big.size()), nullptr);
    EXPECT_FALSE(LoadBitmapFromMemory(big.data(), big.size()));
}

TEST_F(GdiplusImage, JpegBytesDecodeToTheirColours) {
    auto source = Quadrants();
    const std::vector<BYTE> jpeg = Encode(*source, L"image/jpeg");
    // JPEG is lossy, so each channel may be off by up to 24; with colours made of 0 and 255 the
    // quadrants still cannot be confused.
    ExpectQuadrants(LoadBitmapFromMemory(jpeg.data(), jpeg.size()), 24);
}

TEST_F(GdiplusImage, UndecodableBytesGiveAnEmptyBitmap) {
    const char junk[] = "this is not a picture at all";
    EXPECT_FALSE(LoadBitmapFromMemory(junk, sizeof junk));
    EXPECT_FALSE(LoadBitmapFromMemory(junk, 0));

    // Two kinds of failure have to be told apart: bytes of no known picture format still go to
    // GDI+ and give an object with a failed status, while refused pictures give a null pointer. In
    // the first case the caller owns the object and must delete it, as unique_ptr does here.
    std::unique_ptr<Gdiplus::Bitmap> failed(LoadImageFromMemory(junk, sizeof junk));
    ASSERT_NE(failed, nullptr) << "a failed decode still gives a bitmap for the caller to test";
    EXPECT_NE(failed->GetLastStatus(), Gdiplus::Ok);
    EXPECT_FALSE(GdiplusImageToBitmap(failed.get()));
    EXPECT_FALSE(GdiplusImageToBitmap(nullptr));
    EXPECT_EQ(CloneImageArgb(ToolkitBitmap()), nullptr);
    // A size of 0 asks for the source's own size, which a null source cannot supply.
    EXPECT_EQ(MakeCircleImage(nullptr, 0), nullptr);
}

TEST_F(GdiplusImage, ToolkitBitmapToGdiplusAndBackKeepsTheBytes) {
    // Opaque pixels: the bytes mean the same premultiplied or not.
    const DWORD bits[4] = {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC};
    ToolkitBitmap bitmap = CreateBitmapFromBits(bits, sizeof bits, 2, 2);
    ASSERT_TRUE(bitmap);
    std::unique_ptr<Gdiplus::Bitmap> argb(CloneImageArgb(bitmap));
    ASSERT_NE(argb, nullptr);
    EXPECT_EQ(argb->GetPixelFormat(), PixelFormat32bppARGB);
    Color c;
    // Pixel (1, 1) is the last of the four, bits[3], so a wrong row length or a flipped image
    // would show here.
    argb->GetPixel(1, 1, &c);
    EXPECT_EQ(c.GetValue(), 0xFFAABBCCu);
    ToolkitBitmap back = GdiplusImageToBitmap(argb.get());
    ASSERT_TRUE(back);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(back->PixelAt(i % 2, i / 2), bits[i]);

    // Rows of three 24-bit pixels (9 bytes each) in a bitmap of that format.
    const BYTE rgb[18] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // GDI+ pads its own 24-bit rows to a multiple of four, 12 bytes for three pixels, while the
    // source rows follow each other after 9. The rows therefore cannot be copied as one block.
    std::unique_ptr<Gdiplus::Bitmap> packed(CreateGdiplusBitmapFromBits(rgb, 3, 2, PixelFormat24bppRGB));
    ASSERT_NE(packed, nullptr);
    packed->GetPixel(0, 0, &c);
    EXPECT_EQ(c.GetValue(), 0xFFFF0000u);
    // The third pixel of the second row is the bytes 7, 8, 9, stored blue, green, red, hence
    // 0x090807. Reading the source in steps of 12 bytes would miss it.
    packed->GetPixel(2, 1, &c);
    EXPECT_EQ(c.GetValue(), 0xFF090807u);
    EXPECT_EQ(CreateGdiplusBitmapFromBits(nullptr, 3, 2, PixelFormat24bppRGB), nullptr);
}

TEST_F(GdiplusImage, CircleImageKeepsThePictureInsideTheEllipseAtTheAskedSize) {
    Gdiplus::Bitmap square(100, 100, PixelFormat32bppARGB);
    {
        // The inner block destroys the Graphics before the bitmap is read, so the drawing on it is
        // finished.
        Gdiplus::Graphics g(&square);
        Gdiplus::SolidBrush red(Color(255, 255, 0, 0));
        g.FillRectangle(&red, 0, 0, 100, 100);
    }
    // A side given as 0 falls back to the source's side and is not scaled in proportion: 200 by 0
    // from a 100 x 100 square gives 200 x 100, and a size of 0 keeps both sides.
    const struct {
        uint64_t size;
        UINT width, height;
    } cases[] = {{0, 100, 100}, {PackImageSize(200, 0), 200, 100}, {PackImageSize(50, 50), 50, 50}};
    for (const auto& k : cases) {
        std::unique_ptr<Gdiplus::Bitmap> circle(MakeCircleImage(&square, k.size));
        ASSERT_NE(circle, nullptr);
        ASSERT_EQ(circle->GetWidth(), k.width);
        ASSERT_EQ(circle->GetHeight(), k.height);
        EXPECT_EQ(circle->GetPixelFormat(), PixelFormat32bppARGB);
        // The last column and row. Besides the corners, the point an eighth in from both sides is
        // tested: in the 100 x 100 case that is (12, 12), about 53 from the centre and so outside
        // the radius of 50.
        const INT r = static_cast<INT>(k.width) - 1, b = static_cast<INT>(k.height) - 1;
        Color c;
        for (auto [x, y] : {std::pair{0, 0}, {r, 0}, {0, b}, {r, b}, {r / 8, b / 8}}) {
            circle->GetPixel(x, y, &c);
            EXPECT_EQ(c.GetA(), 0) << k.width << "x" << k.height << " at " << x << "," << y;
        }
        circle->GetPixel(r / 2, b / 2, &c);
        EXPECT_EQ(c.GetValue(), 0xFFFF0000u) << k.width;
        circle->GetPixel(r / 2, 2, &c);  // near the top edge, inside
        EXPECT_GT(c.GetA(), 0) << k.width;
    }
}

TEST_F(GdiplusImage, SavingPicksTheEncoderFromTheExtension) {
    testsupport::TempDir dir(L"img");
    auto source = Quadrants();

    const auto png = dir / L"q.png";
    // PNG loses nothing, so the file must decode to the exact colours, with a tolerance of 0.
    ASSERT_TRUE(SaveImageToFile(source.get(), png.c_str(), 100));
    const auto pngBytes = ReadFile(png);
    ExpectQuadrants(LoadBitmapFromMemory(pngBytes.data(), pngBytes.size()), 0);

    const auto jpeg = dir / L"q.jpeg";
    ASSERT_TRUE(SaveImageToFile(source.get(), jpeg.c_str(), 90));
    const auto jpegBytes = ReadFile(jpeg);
    ASSERT_GE(jpegBytes.size(), 2u);
    EXPECT_EQ(jpegBytes[0], 0xFF);
    EXPECT_EQ(jpegBytes[1], 0xD8) << "a JPEG stream";
    ExpectQuadrants(LoadBitmapFromMemory(jpegBytes.data(), jpegBytes.size()), 24);

    // The extension is compared as written: ".JPG" names no encoder.
    const auto upper = dir / L"q.JPG";
    EXPECT_FALSE(SaveImageToFile(source.get(), upper.c_str(), 90));
    // A refused save must not leave an empty file behind. The name differs from q.jpeg in more
    // than case, so the earlier file cannot be taken for this one.
    EXPECT_FALSE(std::filesystem::exists(upper));
    EXPECT_FALSE(SaveImageToFile(source.get(), (dir / L"noextension").c_str(), 90));
    EXPECT_FALSE(SaveImageToFile(nullptr, png.c_str(), 90));
}

TEST_F(GdiplusImage, MimeTypesAndEncoders) {
    // Only "jpg" in lower case is turned into "jpeg"; other extensions follow "image/" as they are
    // written. So "d.JPG" gives "image/JPG", a type for which the lookup further down finds no
    // encoder. A path without an extension has no type.
    const struct {
        const wchar_t* path;
        const wchar_t* mime;  // null: no MIME type
    } cases[] = {{L"C:\\a\\b.png", L"image/png"}, {L"b.jpg", L"image/jpeg"},  {L"c.jpeg", L"image/jpeg"},
                 {L"d.JPG", L"image/JPG"},        {L"e.tiff", L"image/tiff"}, {L"C:\\noext", nullptr}};
    for (const auto& c : cases) {
        wchar_t buffer[50] = L"";
        EXPECT_EQ(GetMimeTypeFromPath(c.path, buffer, 50), c.mime != nullptr) << c.path;
        if (c.mime) {
            EXPECT_STREQ(buffer, c.mime);
        }
    }
    // The text image/png needs ten characters with its terminator; the call must report failure
    // and not return a shortened type.
    wchar_t tiny[6];
    EXPECT_FALSE(GetMimeTypeFromPath(L"x.png", tiny, 6)) << "too small for image/png";

    CLSID clsid;
    EXPECT_TRUE(GetEncoderClsid(L"image/png", &clsid));
    EXPECT_TRUE(GetEncoderClsid(L"image/jpeg", &clsid));
    EXPECT_FALSE(GetEncoderClsid(L"image/JPG", &clsid));
}

TEST_F(GdiplusImage, SavesAGdiBitmap) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = 8;
    // A negative height stores the rows from the top down, so px[0] is the top left pixel and the
    // first 32 values are rows 0 to 3.
    bi.bmiHeader.biHeight = -8;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = ::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    auto* px = static_cast<DWORD*>(bits);
    for (int i = 0; i < 64; ++i)
        px[i] = i < 32 ? 0x000000FF : 0x0000FF00;  // blue rows over green rows
    testsupport::TempDir dir(L"img");
    const auto path = dir / L"dib.png";
    // Saving does not take over the bitmap: the test deletes it itself afterwards.
    EXPECT_TRUE(SaveHBitmapToFile(dib, path.c_str(), 100));
    ::DeleteObject(dib);
    const auto bytes = ReadFile(path);
    ToolkitBitmap back = LoadBitmapFromMemory(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Width(), 8);
    // The top byte of these DIB pixels is unused and was left 0, so only the colour is compared.
    // Row 1 lies in the blue half and row 6 in the green one.
    EXPECT_EQ(back->PixelAt(3, 1) & 0x00FFFFFF, 0x0000FFu);
    EXPECT_EQ(back->PixelAt(3, 6) & 0x00FFFFFF, 0x00FF00u);
    EXPECT_FALSE(SaveHBitmapToFile(nullptr, (dir / L"none.png").c_str(), 100));
}

// Byte texts for hand-made headers.
std::vector<BYTE> Bytes(std::initializer_list<int> values) {
    // The values come as int so that characters and numbers above 127 can share one list without
    // narrowing errors; each is then cut to its low byte.
    std::vector<BYTE> out;
    for (int v : values)
        out.push_back(static_cast<BYTE>(v));
    return out;
}

void PutLittleEndian(std::vector<BYTE>& out, uint32_t v, int bytes) {
    // Writes only the lowest bytes asked for, lowest first: 5000 (0x1388) in two bytes is 88 13.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

std::vector<BYTE> operator+(std::vector<BYTE> a, const std::vector<BYTE>& b) {
    // The left side is taken by value, so a long chain of pieces keeps appending to its own copy
    // and leaves the named vectors unchanged.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<BYTE> Cut(std::vector<BYTE> bytes, size_t size) {
    // Meant for a size below the current one; a larger size would add zeros instead of cutting.
    bytes.resize(size);
    return bytes;
}

std::vector<BYTE> PngHeader(uint32_t width, uint32_t height) {
    // Stops after the 13 bytes of the IHDR data, with neither a checksum nor pixel data: 29 bytes
    // that can be measured but not decoded.
    std::vector<BYTE> png =
        Bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
    PutBigEndian(png, width);
    PutBigEndian(png, height);
    return png + Bytes({8, 6, 0, 0, 0});
}

std::vector<BYTE> Le(uint32_t v, int bytes) {
    std::vector<BYTE> out;
    PutLittleEndian(out, v, bytes);
    return out;
}

// The defaults describe one pixel in the top left corner, so a test names only the fields it is
// about.
struct GifFrame {
    uint16_t left = 0, top = 0, width = 1, height = 1;
    bool ownTable = false;  // a colour table of its own (of two colours)
};

// A GIF of the screen size and frames, each after a graphic control
// extension and with the pixels of one white pixel (the decoder reads what
// there is of a larger frame).
std::vector<BYTE> GifOf(uint16_t screenW, uint16_t screenH, bool fileTable,
                        const std::vector<GifFrame>& frames) {
    const std::vector<BYTE> table = Bytes({0, 0, 0, 0xFF, 0xFF, 0xFF});
    // The flag 0x80 announces a colour table for the whole file; the low bits stay 0, which means
    // two colours and matches the six bytes of table. The frames below use the same flag for their
    // own table.
    std::vector<BYTE> gif = Bytes({'G', 'I', 'F', '8', '9', 'a'}) + Le(screenW, 2) + Le(screenH, 2) +
                            Bytes({fileTable ? 0x80 : 0, 0, 0});
    if (fileTable)
        gif = gif + table;
    for (const GifFrame& f : frames) {
        gif = gif + Bytes({0x21, 0xF9, 4, 0, 0, 0, 0, 0}) + Bytes({0x2C}) + Le(f.left, 2) + Le(f.top, 2) +
              Le(f.width, 2) + Le(f.height, 2) + Bytes({f.ownTable ? 0x80 : 0});
        if (f.ownTable)
            gif = gif + table;
        // The same pixel data follows each frame whatever its size, so announcing a huge frame
        // costs no extra bytes.
        gif = gif + Bytes({2, 2, 0x4C, 0x01, 0});
    }
    return gif + Bytes({0x3B});
}

// A GIF of the screen size whose one frame has the given place and size.
std::vector<BYTE> Gif(uint16_t screenW, uint16_t screenH, uint16_t left, uint16_t top, uint16_t w,
                      uint16_t h) {
    return GifOf(screenW, screenH, true, {{left, top, w, h}});
}

// A GIF of `count` frames that each cover its screen.
std::vector<BYTE> GifFrames(uint16_t width, uint16_t height, int count) {
    return GifOf(width, height, true, std::vector<GifFrame>(count, GifFrame{0, 0, width, height}));
}

// A TIFF whose first directory holds width and height (type 3 SHORT, 4 LONG).
std::vector<BYTE> Tiff(bool little, int type, uint32_t width, uint32_t height) {
    auto u16 = [&](uint32_t v) { return little ? Le(v, 2) : Bytes({int(v >> 8), int(v & 0xFF)}); };
    auto u32 = [&](uint32_t v) {
        return little ? Le(v, 4)
                      : Bytes({int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)});
    };
    // A SHORT fills the first two bytes of the four-byte value field and is padded after them,
    // also in big-endian order: 5000 is 13 88 00 00 there, while as a LONG it is 00 00 13 88.
    auto value = [&](uint32_t v) { return type == 3 ? u16(v) + u16(0) : u32(v); };
    // The directory starts at offset 8 with its count, and its entries of 12 bytes begin at 10, 22
    // and 34. Cutting the file at 34 therefore keeps the width and drops the whole height entry.
    return (little ? Bytes({'I', 'I', 42, 0}) : Bytes({'M', 'M', 0, 42})) + u32(8) + u16(3) + u16(254) +
           u16(4) + u32(1) + u32(0) +  // a tag before the two
           u16(256) + u16(type) + u32(1) + value(width) + u16(257) + u16(type) + u32(1) + value(height) +
           u32(0);
}

// An icon file of one 16 x 16 entry whose data follows.
std::vector<BYTE> Icon(const std::vector<BYTE>& data) {
    // The data starts at 22, after 6 bytes of file header and one entry of 16. The entry says 16 x
    // 16 whatever the data holds, so a reader that trusts it would miss a larger picture inside.
    return Bytes({0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0}) + Le(static_cast<uint32_t>(data.size()), 4) +
           Le(22, 4) + data;
}

// A device-independent bitmap header of the size.
std::vector<BYTE> Dib(uint32_t width, uint32_t height) {
    // The fields before the zeros take 16 bytes, and the 24 zeros fill the header up to the 40 it
    // announces.
    return Le(40, 4) + Le(width, 4) + Le(height, 4) + Le(1, 2) + Le(32, 2) + std::vector<BYTE>(24, 0);
}

// A plain TEST without the fixture, since reading a header works on the bytes and needs no GDI+.
TEST(PictureHeader, SizesReadFromHeadersAlone) {
    const auto kSize = PictureHeaderRead::kSize;
    const auto kUnreadable = PictureHeaderRead::kUnreadable;
    // The metafile signature sits at offset 40, so 44 bytes are just enough to hold it.
    std::vector<BYTE> emf(44, 0);
    emf[0] = 1;
    std::copy_n(" EMF", 4, emf.begin() + 40);
    struct Size {
        uint32_t width, height, frames;
        bool operator==(const Size&) const = default;
    };
    const Size none{0, 0, 0};
    // A GIF is measured by the furthest reach on each axis, screen included: frames of 30 x 5 and
    // 5 x 40 on a 10 x 10 screen give 30 x 40, and one pixel placed at 60000 gives 60001. JPEG
    // stores the height before the width, so the bytes 10 00 20 00 are 0x2000 wide and 0x1000
    // high. A BMP height of -5000 counts as 5000.
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        PictureHeaderRead read;
        // All zero whenever read is not kSize: a header that fails halfway must not leave a
        // half-read size behind.
        Size size;
    } cases[] = {
        {"png", PngHeader(4097, 4096), kSize, {4097, 4096, 1}},
        {"png cut in its header", Bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}), kUnreadable,
         none},
        {"png whose first chunk is not IHDR",
         Cut(PngHeader(8, 8), 12) + Bytes({'I', 'D', 'A', 'T', 0, 0, 0, 8}), kUnreadable, none},
        {"jpeg after APP0 and fill bytes",
         Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0,    4,    0, 0, 0xFF, 0xFF, 0xC0, 0,
                11,   8,    0xFF, 0xFF, 0xFF, 0xFF, 1, 1, 0,    0,    0}),
         kSize,
         {65535, 65535, 1}},
        {"progressive jpeg",
         Bytes({0xFF, 0xD8, 0xFF, 0xC2, 0, 11, 8, 0x10, 0x00, 0x20, 0x00, 1, 1, 0, 0, 0}),
         kSize,
         {0x2000, 0x1000, 1}},
        {"jpeg whose height comes later",
         Bytes({0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 0, 0x10, 0, 1, 1, 0, 0, 0}), kUnreadable, none},
        {"jpeg data before a frame header", Bytes({0xFF, 0xD8, 0xFF, 0xDA, 0, 2}), kUnreadable, none},
        {"gif frame larger than its screen", Gif(1, 1, 0, 0, 5000, 5000), kSize, {5000, 5000, 1}},
        {"gif frame placed far out", Gif(8, 8, 60000, 60000, 1, 1), kSize, {60001, 60001, 1}},
        {"gif screen", Gif(4096, 4096, 0, 0, 1, 1), kSize, {4096, 4096, 1}},
        {"gif of three frames", GifFrames(40, 30, 3), kSize, {40, 30, 3}},
        {"gif frames reaching out each its own way",
         GifOf(10, 10, true, {{0, 0, 30, 5}, {0, 0, 5, 40}, {2, 3, 1, 1}}),
         kSize,
         {30, 40, 3}},
        {"gif frame with only its own colour table",
         GifOf(8, 8, false, {{.ownTable = true}}),
         kSize,
         {8, 8, 1}},
        {"gif frame without any colour table", GifOf(8, 8, false, {{.ownTable = true}, {}}), kUnreadable,
         none},
        {"gif without a frame", Bytes({'G', 'I', 'F', '8', '7', 'a', 8, 0, 8, 0, 0, 0, 0, 0x3B}), kUnreadable,
         none},
        {"bmp stored top down",
         Bytes({'B', 'M'}) + std::vector<BYTE>(12, 0) + Dib(5000, static_cast<uint32_t>(-5000)),
         kSize,
         {5000, 5000, 1}},
        {"os/2 bmp",
         Bytes({'B', 'M'}) + std::vector<BYTE>(12, 0) + Le(12, 4) + Le(300, 2) + Le(200, 2),
         kSize,
         {300, 200, 1}},
        {"icon holding a large png", Icon(PngHeader(10000, 10000)), kSize, {10000, 10000, 1}},
        {"icon holding a bitmap", Icon(Dib(16, 32)), kSize, {16, 32, 1}},
        {"icon whose entry lies outside",
         Bytes({0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 40, 0, 0, 0, 0xFF, 0, 0, 0}), kUnreadable, none},
        {"little-endian tiff", Tiff(true, 3, 5000, 6000), kSize, {5000, 6000, 1}},
        {"big-endian tiff", Tiff(false, 4, 70000, 2), kSize, {70000, 2, 1}},
        {"tiff cut before its height", Cut(Tiff(true, 3, 5000, 6000), 34), kUnreadable, none},
        {"emf", emf, PictureHeaderRead::kMetafile, none},
        {"placeable wmf", Bytes({0xD7, 0xCD, 0xC6, 0x9A, 0, 0}), PictureHeaderRead::kMetafile, none},
        {"text", Bytes({'t', 'e', 'x', 't'}), PictureHeaderRead::kOther, none},
        {"nothing", {}, PictureHeaderRead::kOther, none},
    };
    for (const Case& c : cases) {
        const PictureHeader header = ReadPictureHeader(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(header.read, c.read) << c.what;
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // argument.
        EXPECT_TRUE((Size{header.width, header.height, header.frames} == c.size))
            << c.what << ": " << header.width << " x " << header.height << " in " << header.frames;
    }
}

// The header reader against what the encoders write: every format GDI+ can
// write is measured right and decodes; announced over the cap, none of them
// reaches GDI+.
TEST_F(GdiplusImage, EveryFormatIsMeasuredBeforeGdiplusTakesIt) {
    auto source = Quadrants();
    // Real encoder output checks the reader against files that were not put together by hand, in
    // each of the five formats listed.
    for (const wchar_t* mime : {L"image/png", L"image/jpeg", L"image/gif", L"image/bmp", L"image/tiff"}) {
        const std::vector<BYTE> bytes = Encode(*source, mime);
        const PictureHeader header = ReadPictureHeader(bytes.data(), bytes.size());
        // Wine's GIF encoder writes its frame without a colour table (the
        // file has none either), which its decoder does not read back: such
        // a header is refused. The small GIF below stands in for it.
        if (std::wstring(mime) == L"image/gif" && bytes.size() > 10 && !(bytes[10] & 0x80)) {
            EXPECT_EQ(header.read, PictureHeaderRead::kUnreadable);
            EXPECT_EQ(LoadImageFromMemory(bytes.data(), bytes.size()), nullptr);
            continue;
        }
        EXPECT_EQ(header.read, PictureHeaderRead::kSize) << mime;
        EXPECT_EQ(header.width, 32u) << mime;
        EXPECT_EQ(header.height, 32u) << mime;
        EXPECT_EQ(header.frames, 1u) << mime;
        std::unique_ptr<Gdiplus::Bitmap> decoded(LoadImageFromMemory(bytes.data(), bytes.size()));
        ASSERT_NE(decoded, nullptr) << mime;
        EXPECT_EQ(decoded->GetLastStatus(), Gdiplus::Ok) << mime;
    }
    // One white pixel: a GIF with a colour table and a graphic control block.
    const std::vector<BYTE> gif = Bytes(
        {'G', 'I', 'F', '8', '9', 'a',  1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0,    0, 0x21, 0xF9, 4,
         1,   0,   0,   0,   0,   0x2C, 0, 0, 0, 0, 1,    0, 1, 0,    0,    2,    2, 0x44, 1, 0,    0x3B});
    // One frame, although the file also carries a graphic control block: only image blocks may
    // count.
    EXPECT_EQ(ReadPictureHeader(gif.data(), gif.size()).frames, 1u);
    std::unique_ptr<Gdiplus::Bitmap> decoded(LoadImageFromMemory(gif.data(), gif.size()));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->GetLastStatus(), Gdiplus::Ok);
    // Each header announces one row or column more than 4096 x 4096, and only a few dozen bytes
    // follow or none, so a refusal has to rest on the announced size.
    const std::vector<BYTE> over[] = {
        PngHeader(4097, 4096),
        Bytes({0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0x10, 0x01, 0x10, 0x00, 1, 1, 0, 0, 0, 0xFF, 0xD9}),
        Gif(4097, 4096, 0, 0, 1, 1),
        Bytes({'B', 'M'}) + std::vector<BYTE>(12, 0) + Dib(4097, 4096),
        Tiff(true, 4, 4097, 4096),
        Icon(PngHeader(4097, 4096)),
    };
    for (const std::vector<BYTE>& bytes : over) {
        // Null matters here: a decode that GDI+ tried and failed would give an object with a bad
        // status, as the undecodable text does, so null shows that the bytes were stopped before
        // it.
        EXPECT_EQ(LoadImageFromMemory(bytes.data(), bytes.size()), nullptr) << bytes.size();
        EXPECT_FALSE(LoadBitmapFromMemory(bytes.data(), bytes.size()));
    }
    // A metafile is drawn at whatever size it asks for: not taken at all.
    std::vector<BYTE> emf(108, 0);
    emf[0] = 1;
    std::copy_n(" EMF", 4, emf.begin() + 40);
    EXPECT_EQ(LoadImageFromMemory(emf.data(), emf.size()), nullptr);
}

// GDI+ decodes every frame of a GIF at the size of its screen: a few hundred
// bytes of frames each within the pixel cap cost gigabytes unless every frame
// counts. A side past 4096 is refused however few pixels the picture has, and
// a GIF frame without colours never reaches the decoder.
TEST_F(GdiplusImage, EveryFrameAndEverySideIsMeasuredBeforeGdiplusTakesIt) {
    // The rows sit on both sides of each limit. 256 frames pass and 257 do not, though they hold
    // only 257 pixels. 16 frames of 1024 x 1024 make exactly 16,777,216 pixels, the cap, and a
    // 17th goes over it. A frame one pixel wide at 4096 reaches 4097, and the 4097 x 1 pictures
    // are far below the pixel cap, so only their side can refuse them.
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        // Whether the loader returns an object at all; the status of the decoded picture is not
        // checked in this test.
        bool taken;
    } cases[] = {
        {"256 frames of a pixel", GifFrames(1, 1, 256), true},
        {"257 frames of a pixel", GifFrames(1, 1, 257), false},
        {"16 frames of 1024 x 1024, 64 MiB decoded", GifFrames(1024, 1024, 16), true},
        {"17 such frames", GifFrames(1024, 1024, 17), false},
        {"20 frames of 4096 x 4096", GifFrames(4096, 4096, 20), false},
        {"a frame placed past 4096", Gif(16, 16, 4096, 0, 1, 1), false},
        {"a png of 4097 x 1", PngHeader(4097, 1), false},
        {"a jpeg of 1 x 4097",
         Bytes({0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0x10, 0x01, 0, 1, 1, 1, 0, 0, 0, 0xFF, 0xD9}), false},
        {"a bmp of 4097 x 1", Bytes({'B', 'M'}) + std::vector<BYTE>(12, 0) + Dib(4097, 1), false},
        {"a tiff of 1 x 4097", Tiff(true, 3, 1, 4097), false},
        {"an icon holding a png of 4097 x 1", Icon(PngHeader(4097, 1)), false},
        {"a gif frame with only its own colour table", GifOf(1, 1, false, {{.ownTable = true}}), true},
        {"a gif frame without any colour table", GifOf(1, 1, false, {{.ownTable = true}, {}}), false},
    };
    for (const Case& c : cases) {
        // Owns the result, so the larger accepted pictures are freed before the next row is tried.
        std::unique_ptr<Gdiplus::Bitmap> image(LoadImageFromMemory(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(image != nullptr, c.taken) << c.what;
    }
}

}  // namespace
