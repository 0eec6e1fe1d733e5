// The toolkit reads its PNG pictures through libpng and its whole-frame GIF
// animations through giflib: every picture the program ships comes out pixel
// for pixel as GDI+ reads it, whatever those readers leave (other depths,
// interlacing, colour-space chunks, partial frames, damaged data) still goes
// to GDI+, and a picture past the limits, or one that runs out of memory, is
// refused and logged by either way.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "shipped/soui/SPictureDecode.h"
#include "shipped/soui/SRender.h"
#include "shipped/soui/SSkin.h"
#include "tests/shipped/soui/SouiTestApp.h"
#include "tests/support/TestSupport.h"

using namespace SOUI;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> ShippedPictures(const wchar_t* extension) {
    std::vector<fs::path> found;
    for (const fs::path& dir :
         {testsupport::DataPath(L"../../res/image"), testsupport::FromHostPath(VELMORA_PICTURES_DIR),
          testsupport::DataPath(L"soui")}) {
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().extension() == extension)
                found.push_back(entry.path());
    }
    return found;
}

bool SamePixels(SBitmap* a, SBitmap* b) {
    return a->Width() == b->Width() && a->Height() == b->Height() &&
           std::memcmp(a->Bits(), b->Bits(), static_cast<size_t>(a->Width()) * a->Height() * 4) == 0;
}

// A PNG the reader takes reads as GDI+ reads it.
void ExpectOwnReadingAsGdiplus(const Bytes& png) {
    picture_decode::Picture own;
    EXPECT_EQ(picture_decode::DecodePng(png.data(), png.size(), own), picture_decode::Result::Decoded)
        << "read without GDI+";
    SAutoRefPtr<SBitmap> fast, gdiplus;
    fast.Attach(SBitmap::LoadFromMemory(png.data(), png.size()));
    gdiplus.Attach(SBitmap::LoadThroughGdiplus(png.data(), png.size()));
    ASSERT_TRUE(fast && gdiplus);
    EXPECT_TRUE(SamePixels(fast, gdiplus));
}

// A skin that answers its frames and delays to the test.
class OpenGif : public SSkinGif {
public:
    const std::vector<SAutoRefPtr<SBitmap>>& AllFrames() const { return Frames(); }
    std::vector<int> Delays() const {
        std::vector<int> d;
        for (int i = 0; i < GetStates(); ++i)
            d.push_back(GetFrameDelay(i));
        return d;
    }
};

// ---- PNGs written here ----

void Put32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

void Chunk(Bytes& png, const char* type, const Bytes& body) {
    Put32(png, static_cast<uint32_t>(body.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    png.insert(png.end(), typed.begin(), typed.end());
    Put32(png, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

struct PngSpec {
    uint32_t width = 3, height = 5;
    uint8_t depth = 8, colorType = 6, interlace = 0;
    Bytes palette{}, transparency{};
    const char* extraChunk = nullptr;  // before IDAT
    Bytes extraChunkBody{};
};

// Rows of made-up samples, each row under another of the five filters (palette
// indices unfiltered, so that they stay within the palette).
Bytes MakePng(const PngSpec& s) {
    static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const size_t stride = s.width * kChannels[s.colorType] * (s.depth / 8);
    Bytes raw;
    for (uint32_t y = 0; y < s.height; ++y) {
        raw.push_back(static_cast<uint8_t>(s.colorType == 3 ? 0 : y % 5));
        for (size_t i = 0; i < stride; ++i) {
            uint8_t v = static_cast<uint8_t>(37 * y + 91 * i + 13);
            if (s.colorType == 3)
                v = static_cast<uint8_t>(v % (s.palette.size() / 3));
            raw.push_back(v);
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(packedSize);

    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    Put32(header, s.width);
    Put32(header, s.height);
    header.insert(header.end(), {s.depth, s.colorType, 0, 0, s.interlace});
    Chunk(png, "IHDR", header);
    if (!s.palette.empty())
        Chunk(png, "PLTE", s.palette);
    if (!s.transparency.empty())
        Chunk(png, "tRNS", s.transparency);
    if (s.extraChunk)
        Chunk(png, s.extraChunk, s.extraChunkBody);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", {});
    return png;
}

Bytes FourColours() {
    return {255, 0, 0, 0, 255, 0, 0, 0, 255, 20, 40, 60};
}

}  // namespace

TEST(PictureDecode, EveryShippedPngReadsAsGdiplusReadsIt) {
    souitest::TheApp();
    const std::vector<fs::path> pngs = ShippedPictures(L".png");
    ASSERT_GT(pngs.size(), 100u);
    for (const fs::path& path : pngs) {
        SCOPED_TRACE(path.string());
        ExpectOwnReadingAsGdiplus(ReadAll(path));
    }
}

TEST(PictureDecode, EveryShippedAnimationReadsAsGdiplusReadsIt) {
    souitest::TheApp();
    const std::vector<fs::path> gifs = ShippedPictures(L".gif");
    ASSERT_GE(gifs.size(), 5u);
    for (const fs::path& path : gifs) {
        SCOPED_TRACE(path.string());
        const Bytes data = ReadAll(path);
        picture_decode::Animation own;
        EXPECT_EQ(picture_decode::DecodeGif(data.data(), data.size(), own), picture_decode::Result::Decoded)
            << "read without GDI+";
        OpenGif fast, gdiplus;
        ASSERT_TRUE(fast.LoadFromMemory(data.data(), data.size()));
        ASSERT_TRUE(gdiplus.LoadThroughGdiplus(data.data(), data.size()));
        ASSERT_EQ(fast.AllFrames().size(), gdiplus.AllFrames().size());
        EXPECT_GT(fast.AllFrames().size(), 1u);
        for (size_t i = 0; i < fast.AllFrames().size(); ++i)
            EXPECT_TRUE(SamePixels(fast.AllFrames()[i], gdiplus.AllFrames()[i])) << "frame " << i;
        EXPECT_EQ(fast.Delays(), gdiplus.Delays());
    }
}

TEST(PictureDecode, EachColourTypeAndFilterReadsAsGdiplusReadsIt) {
    souitest::TheApp();
    struct Case {
        const char* name;
        PngSpec spec;
    };
    std::vector<Case> cases = {
        {"grey", {.colorType = 0}},
        {"grey with a transparent value", {.colorType = 0, .transparency = {0, 50}}},
        {"grey and alpha", {.colorType = 4}},
        {"RGB", {.colorType = 2}},
        {"RGB with a transparent colour", {.colorType = 2, .transparency = {0, 13, 0, 104, 0, 195}}},
        {"palette", {.colorType = 3, .palette = FourColours()}},
        {"palette with alpha", {.colorType = 3, .palette = FourColours(), .transparency = {0, 128}}},
        {"RGBA, wide", {.width = 67, .height = 9, .colorType = 6}},
        {"an unknown ancillary chunk", {.colorType = 6, .extraChunk = "teXt", .extraChunkBody = {'a'}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectOwnReadingAsGdiplus(MakePng(c.spec));
    }
}

TEST(PictureDecode, WhatTheReaderLeavesGoesToGdiplusAndDamageReadsAsNothing) {
    souitest::TheApp();
    const Bytes good = MakePng({});
    Bytes badCrc = good;
    badCrc[8 + 8 + 13] ^= 0xFF;  // IHDR's CRC
    // What GDI+ reads (or not), LoadFromMemory reads the same.
    enum class Gdiplus { Reads, ReadsNot, Either };
    struct Case {
        const char* name;
        Bytes png;
        Gdiplus gdiplus;
    };
    std::vector<Case> cases = {
        {"16 bits a sample", MakePng({.depth = 16, .colorType = 6}), Gdiplus::Reads},
        {"interlaced", MakePng({.width = 1, .height = 1, .colorType = 6, .interlace = 1}),
         Gdiplus::Reads},  // one pass
        {"with gamma", MakePng({.colorType = 6, .extraChunk = "gAMA", .extraChunkBody = {0, 0, 0xB1, 0x8F}}),
         Gdiplus::Reads},
        {"a damaged CRC", badCrc, Gdiplus::Either},
        {"cut short", Bytes(good.begin(), good.end() - 20), Gdiplus::ReadsNot},
        {"not a picture", Bytes(64, 0x42), Gdiplus::ReadsNot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        picture_decode::Picture own;
        EXPECT_EQ(picture_decode::DecodePng(c.png.data(), c.png.size(), own),
                  picture_decode::Result::LeftToGdiplus);
        SAutoRefPtr<SBitmap> fast, gdiplus;
        fast.Attach(SBitmap::LoadFromMemory(c.png.data(), c.png.size()));
        gdiplus.Attach(SBitmap::LoadThroughGdiplus(c.png.data(), c.png.size()));
        if (c.gdiplus != Gdiplus::Either) {
            EXPECT_EQ(bool(gdiplus), c.gdiplus == Gdiplus::Reads);
        }
        ASSERT_EQ(bool(fast), bool(gdiplus));
        if (fast) {
            EXPECT_TRUE(SamePixels(fast, gdiplus));
        }
    }
}

TEST(PictureDecode, DamagedAnimationsReadAsNothingAndPartialFramesGoToGdiplus) {
    souitest::TheApp();
    const Bytes gif = ReadAll(testsupport::DataPath(L"../../res/image/icon_refresh.gif"));
    ASSERT_GT(gif.size(), 200u);
    picture_decode::Animation own;
    for (size_t cut : {size_t(13), size_t(40), gif.size() / 2}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(picture_decode::DecodeGif(gif.data(), cut, own), picture_decode::Result::LeftToGdiplus);
    }
    Bytes scrambled = gif;
    for (size_t i = gif.size() / 3; i < gif.size() / 3 + 40; ++i)
        scrambled[i] = static_cast<uint8_t>(scrambled[i] * 7 + 1);
    picture_decode::DecodeGif(scrambled.data(), scrambled.size(), own);  // no crash, whatever it answers

    // A 2 x 2 picture whose one frame covers its right column only.
    const Bytes partial = {'G',  'I', 'F',  '8',  '9', 'a', 2,   0,   2,   0,
                           0x80, 0,   0,    0,    0,   0,   255, 255, 255,     // colour table of 2
                           0x2C, 1,   0,    0,    0,   1,   0,   2,   0,   0,  // at (1, 0), 1 x 2
                           2,    2,   0x4C, 0x0A, 0,   0x3B};                  // LZW of 1, 1; end
    EXPECT_EQ(picture_decode::DecodeGif(partial.data(), partial.size(), own),
              picture_decode::Result::LeftToGdiplus);
    OpenGif fast, gdiplus;
    const bool read = gdiplus.LoadThroughGdiplus(partial.data(), partial.size());
    EXPECT_EQ(fast.LoadFromMemory(partial.data(), partial.size()) != FALSE, read);
    if (read) {
        ASSERT_EQ(fast.AllFrames().size(), gdiplus.AllFrames().size());
        EXPECT_TRUE(SamePixels(fast.AllFrames()[0], gdiplus.AllFrames()[0]));
    }
}

// ---- limits ----

namespace {

// While armed, an allocation past a size fails on the thread that armed it,
// as it does on a machine short of memory.
std::atomic<size_t> g_failAbove{SIZE_MAX};
std::atomic<DWORD> g_failThread{0};

class FailingAllocations {
public:
    explicit FailingAllocations(size_t above) {
        g_failThread = ::GetCurrentThreadId();
        g_failAbove = above;
    }
    ~FailingAllocations() {
        g_failAbove = SIZE_MAX;
        g_failThread = 0;
    }
};

// The toolkit's log lines while it lives.
class LogLines {
public:
    LogLines() {
        SetLogSink([this](int, const wchar_t*, const std::wstring& line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogLines() { SetLogSink(nullptr); }
    // How many lines hold the text; the lines are forgotten.
    int Take(const wchar_t* text) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto n = std::count_if(lines_.begin(), lines_.end(), [&](const std::wstring& l) {
            return l.find(text) != std::wstring::npos;
        });
        lines_.clear();
        return static_cast<int>(n);
    }

private:
    std::mutex mutex_;
    std::vector<std::wstring> lines_;
};

int WriteToBytes(GifFileType* gif, const GifByteType* data, int count) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + count);
    return count;
}

// A GIF89a of whole frames, each one colour of a table of four, 5/100 s each.
Bytes MakeGif(int width, int height, int frames, bool interlaced = false) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteToBytes, &error);
    if (!gif)
        return out;
    EGifSetGifVersion(gif, true);
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {20, 40, 60}};
    ColorMapObject* table = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(gif, width, height, 2, 0, table);
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    for (int f = 0; f < frames; ++f) {
        GraphicsControlBlock control{};
        control.DelayTime = 5;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr);
        std::fill(line.begin(), line.end(), static_cast<GifPixelType>(f % 4));
        for (int y = 0; y < height; ++y)
            EGifPutLine(gif, line.data(), width);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(table);
    return out;
}

// The signature and header of a PNG of that size, and nothing after them.
Bytes PngHeaderOnly(uint32_t width, uint32_t height) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    Put32(header, width);
    Put32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    Chunk(png, "IHDR", header);
    return png;
}

using picture_decode::Result;

}  // namespace

// The program's allocations, replaced so that a test can make a large one
// fail. GCC takes the free() in the replaced delete for one of a pointer that
// came from new; here both go through malloc and free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    if (size > g_failAbove && ::GetCurrentThreadId() == g_failThread)
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

TEST(PictureLimits, AGifWrittenHereReadsAsGdiplusReadsIt) {
    souitest::TheApp();
    const Bytes gif = MakeGif(7, 5, 3);
    picture_decode::Animation own;
    ASSERT_EQ(picture_decode::DecodeGif(gif.data(), gif.size(), own), Result::Decoded);
    EXPECT_EQ(own.frames.size(), 3u);
    OpenGif fast, gdiplus;
    ASSERT_TRUE(fast.LoadFromMemory(gif.data(), gif.size()));
    ASSERT_TRUE(gdiplus.LoadThroughGdiplus(gif.data(), gif.size()));
    ASSERT_EQ(fast.AllFrames().size(), gdiplus.AllFrames().size());
    for (size_t i = 0; i < fast.AllFrames().size(); ++i)
        EXPECT_TRUE(SamePixels(fast.AllFrames()[i], gdiplus.AllFrames()[i])) << "frame " << i;
    EXPECT_EQ(fast.Delays(), (std::vector<int>{5, 5, 5}));
}

TEST(PictureLimits, PngsPastTheLimitsAreRefusedAndLogged) {
    souitest::TheApp();
    LogLines log;
    struct Case {
        const char* name;
        Bytes png;
        Result result;
    };
    std::vector<Case> cases = {
        {"as wide as the limit", MakePng({.width = 4096, .height = 1}), Result::Decoded},
        {"one wider", MakePng({.width = 4097, .height = 1}), Result::Refused},
        {"one taller", MakePng({.width = 1, .height = 4097}), Result::Refused},
        {"a header claiming 65535 x 65535", PngHeaderOnly(65535, 65535), Result::Refused},
        {"past the limits and with gamma",
         MakePng({.width = 4097, .height = 1, .extraChunk = "gAMA", .extraChunkBody = {0, 0, 0xB1, 0x8F}}),
         Result::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        picture_decode::Picture own;
        EXPECT_EQ(picture_decode::DecodePng(c.png.data(), c.png.size(), own), c.result);
        const bool refused = c.result == Result::Refused;
        EXPECT_EQ(log.Take(L"refused"), refused ? 1 : 0);
        SAutoRefPtr<SBitmap> bitmap;
        bitmap.Attach(SBitmap::LoadFromMemory(c.png.data(), c.png.size()));
        EXPECT_EQ(bool(bitmap), !refused);
        EXPECT_EQ(log.Take(L"refused"), refused ? 1 : 0) << "refused, never handed to GDI+";
    }
    // GDI+ reads what these readers leave: the same limits hold there.
    for (uint32_t width : {4096u, 4097u}) {
        SCOPED_TRACE(width);
        const Bytes png = MakePng({.width = width, .height = 1});
        SAutoRefPtr<SBitmap> bitmap;
        bitmap.Attach(SBitmap::LoadThroughGdiplus(png.data(), png.size()));
        EXPECT_EQ(bool(bitmap), width == 4096);
        EXPECT_EQ(log.Take(L"refused"), width == 4096 ? 0 : 1);
    }
}

TEST(PictureLimits, GifsPastTheLimitsAreRefusedAndLogged) {
    souitest::TheApp();
    LogLines log;
    // 20 bytes: a screen of 65535 x 65535 and the start of an image.
    const Bytes claim = {'G', 'I', 'F', '8',  '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF,
                         0,   0,   0,   0x2C, 0,   0,   0,    0,    0xFF, 0xFF};
    ASSERT_EQ(claim.size(), 20u);
    struct Case {
        const char* name;
        Bytes gif;
        Result result;
    };
    std::vector<Case> cases = {
        {"20 bytes claiming 65535 x 65535", claim, Result::Refused},
        {"one wider than the limit", MakeGif(4097, 1, 1), Result::Refused},
        {"as many frames as the limit", MakeGif(1, 1, 256), Result::Decoded},
        {"one frame more", MakeGif(1, 1, 257), Result::Refused},
        {"frames of 4 MiB up to the decoded bytes' limit", MakeGif(1024, 1024, 16), Result::Decoded},
        {"one such frame more", MakeGif(1024, 1024, 17), Result::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            picture_decode::Animation own;
            EXPECT_EQ(picture_decode::DecodeGif(c.gif.data(), c.gif.size(), own), c.result);
        }
        const bool refused = c.result == Result::Refused;
        EXPECT_EQ(log.Take(L"refused"), refused ? 1 : 0);
        if (refused) {
            OpenGif skin;
            EXPECT_FALSE(skin.LoadFromMemory(c.gif.data(), c.gif.size()));
            EXPECT_EQ(skin.GetStates(), 0);
            EXPECT_EQ(log.Take(L"refused"), 1) << "refused, never handed to GDI+";
        }
    }
    // Interlaced frames go to GDI+, and past the limits they are refused
    // from the header, every frame counted, before GDI+ decodes any: as an
    // animation and as a picture (its first frame).
    struct GdiplusCase {
        const char* name;
        Bytes gif;
        int frames;
        bool read;
    };
    std::vector<GdiplusCase> gdiplusCases = {
        {"interlaced, as many frames as the limit", MakeGif(1, 1, 256, true), 256, true},
        {"interlaced, one frame more", MakeGif(1, 1, 257, true), 257, false},
        {"interlaced frames of 4 MiB up to the decoded bytes' limit", MakeGif(1024, 1024, 16, true), 16,
         true},
        {"one such frame more", MakeGif(1024, 1024, 17, true), 17, false},
    };
    for (const GdiplusCase& c : gdiplusCases) {
        SCOPED_TRACE(c.name);
        picture_decode::Animation own;
        EXPECT_EQ(picture_decode::DecodeGif(c.gif.data(), c.gif.size(), own), Result::LeftToGdiplus);
        {
            OpenGif skin;
            EXPECT_EQ(skin.LoadFromMemory(c.gif.data(), c.gif.size()) != FALSE, c.read);
            EXPECT_EQ(skin.GetStates(), c.read ? c.frames : 0);
        }
        EXPECT_EQ(log.Take(L"refused before decoding"), c.read ? 0 : 1);
        SAutoRefPtr<SBitmap> first;
        first.Attach(SBitmap::LoadFromMemory(c.gif.data(), c.gif.size()));
        EXPECT_EQ(bool(first), c.read);
        EXPECT_EQ(log.Take(L"refused before decoding"), c.read ? 0 : 1);
    }
}

namespace {

// A 32-bit BMP of that size; its pixels (a grey ramp) only when asked for.
Bytes MakeBmp(uint32_t width, uint32_t height, bool pixels) {
    auto le = [](Bytes& out, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const uint32_t body = pixels ? width * height * 4 : 0;
    Bytes bmp = {'B', 'M'};
    le(bmp, 54 + body, 4);
    le(bmp, 0, 4);
    le(bmp, 54, 4);
    le(bmp, 40, 4);
    le(bmp, width, 4);
    le(bmp, height, 4);
    le(bmp, 1, 2);
    le(bmp, 32, 2);
    bmp.resize(54, 0);
    for (uint32_t i = 0; i < body; ++i)
        bmp.push_back(static_cast<uint8_t>(i % 4 == 3 ? 0 : 40 * (i / 4)));
    return bmp;
}

// A 1 x 1 GIF whose one frame has no colour table, nor the file one.
const Bytes kGifWithoutColours = {'G',  'I', 'F',  '8',  '9', 'a', 1, 0, 1, 0, 0, 0, 0,  // no colour table
                                  0x2C, 0,   0,    0,    0,   1,   0, 1, 0, 0,  // at (0, 0), 1 x 1, none
                                  2,    2,   0x4C, 0x01, 0,   0x3B};            // LZW of 1; end

}  // namespace

// What the toolkit's own readers leave goes to GDI+ only once its header has
// been measured: a side past 4096, a frame without colours, a metafile or
// bytes of no picture are refused and logged before GDI+ sees them, by either
// way in.
TEST(PictureLimits, WhatGoesToGdiplusIsMeasuredFirst) {
    souitest::TheApp();
    LogLines log;
    Bytes emf(108, 0);
    emf[0] = 1;
    std::copy_n(" EMF", 4, emf.begin() + 40);
    struct Case {
        const char* name;
        Bytes bytes;
        bool read;
    };
    std::vector<Case> cases = {
        {"a bmp of 3 x 2", MakeBmp(3, 2, true), true},
        {"a bmp header of 1 x 4097", MakeBmp(1, 4097, false), false},
        {"a bmp header of 4097 x 1", MakeBmp(4097, 1, false), false},
        {"a jpeg header of 4097 x 1",
         {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 1, 0x10, 0x01, 1, 1, 0, 0, 0, 0xFF, 0xD9},
         false},
        {"a gif frame without colours", kGifWithoutColours, false},
        {"an emf", emf, false},
        {"not a picture", Bytes(64, 0x42), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SAutoRefPtr<SBitmap> fast, gdiplus;
        fast.Attach(SBitmap::LoadFromMemory(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(bool(fast), c.read);
        EXPECT_EQ(log.Take(L"refused before decoding"), c.read ? 0 : 1);
        gdiplus.Attach(SBitmap::LoadThroughGdiplus(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(bool(gdiplus), c.read);
        EXPECT_EQ(log.Take(L"refused before decoding"), c.read ? 0 : 1);
        if (fast && gdiplus) {
            EXPECT_EQ(fast->Width(), 3);
            EXPECT_TRUE(SamePixels(fast, gdiplus));
        }
    }
    OpenGif skin;
    EXPECT_FALSE(skin.LoadFromMemory(kGifWithoutColours.data(), kGifWithoutColours.size()));
    EXPECT_EQ(skin.GetStates(), 0);
    EXPECT_FALSE(skin.LoadThroughGdiplus(kGifWithoutColours.data(), kGifWithoutColours.size()));
    EXPECT_EQ(log.Take(L"refused before decoding"), 2);
}

// giflib hands over the indices the file holds: a frame without a colour
// table, or a pixel whose index lies past its table, is left by the
// toolkit's reader rather than coloured from memory that is not the table.
TEST(PictureDecode, FramesWithoutTheirColoursAreLeftToGdiplus) {
    souitest::TheApp();
    // A 2 x 1 picture whose pixels are 0 and 3 of a colour table of 2.
    const Bytes pastTable = {'G',  'I', 'F',  '8',  '9', 'a', 2,   0,   1,   0,  // a screen of 2 x 1
                             0x80, 0,   0,    0,    0,   0,   255, 255, 255,     // colour table of 2
                             0x2C, 0,   0,    0,    0,   2,   0,   1,   0,   0,  // at (0, 0), 2 x 1
                             2,    2,   0xC4, 0x0A, 0,   0x3B};                  // LZW of 0, 3; end
    struct Case {
        const char* name;
        const Bytes& gif;
    } cases[] = {{"no colour table", kGifWithoutColours}, {"an index past the table", pastTable}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        picture_decode::Animation own;
        EXPECT_EQ(picture_decode::DecodeGif(c.gif.data(), c.gif.size(), own), Result::LeftToGdiplus);
        EXPECT_TRUE(own.frames.empty());
    }
    // The index past the table is GDI+'s to read: what it makes of it, the
    // skin shows.
    OpenGif fast, gdiplus;
    const bool read = gdiplus.LoadThroughGdiplus(pastTable.data(), pastTable.size());
    EXPECT_EQ(fast.LoadFromMemory(pastTable.data(), pastTable.size()) != FALSE, read);
    if (read) {
        ASSERT_EQ(fast.AllFrames().size(), gdiplus.AllFrames().size());
        EXPECT_TRUE(SamePixels(fast.AllFrames()[0], gdiplus.AllFrames()[0]));
    }
}

TEST(PictureLimits, RunningOutOfMemoryRefusesThePictureNotTheProgram) {
    souitest::TheApp();
    LogLines log;
    const Bytes png = MakePng({.width = 1024, .height = 1024});
    const Bytes gif = MakeGif(1024, 1024, 2);
    {
        FailingAllocations failing(1u << 20);
        SAutoRefPtr<SBitmap> bitmap;
        bitmap.Attach(SBitmap::LoadFromMemory(png.data(), png.size()));
        EXPECT_FALSE(bitmap);
        OpenGif skin;
        EXPECT_FALSE(skin.LoadFromMemory(gif.data(), gif.size()));
        EXPECT_EQ(skin.GetStates(), 0);
    }
    EXPECT_EQ(log.Take(L"out of memory"), 2);
    // With memory again, the same pictures read.
    SAutoRefPtr<SBitmap> bitmap;
    bitmap.Attach(SBitmap::LoadFromMemory(png.data(), png.size()));
    EXPECT_TRUE(bitmap);
    OpenGif skin;
    EXPECT_TRUE(skin.LoadFromMemory(gif.data(), gif.size()));
    EXPECT_EQ(skin.GetStates(), 2);
}
