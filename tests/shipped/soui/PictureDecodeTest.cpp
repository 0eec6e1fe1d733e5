// The toolkit reads its PNG pictures and whole-frame GIF animations itself:
// every picture the program ships comes out pixel for pixel as GDI+ reads it,
// and whatever the reader leaves (other depths, interlacing, colour-space
// chunks, partial frames, damaged data) still goes to GDI+.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    EXPECT_TRUE(picture_decode::DecodePng(png.data(), png.size(), own)) << "read without GDI+";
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
        EXPECT_TRUE(picture_decode::DecodeGif(data.data(), data.size(), own)) << "read without GDI+";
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
        EXPECT_FALSE(picture_decode::DecodePng(c.png.data(), c.png.size(), own));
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
        EXPECT_FALSE(picture_decode::DecodeGif(gif.data(), cut, own));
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
    EXPECT_FALSE(picture_decode::DecodeGif(partial.data(), partial.size(), own));
    OpenGif fast, gdiplus;
    const bool read = gdiplus.LoadThroughGdiplus(partial.data(), partial.size());
    EXPECT_EQ(fast.LoadFromMemory(partial.data(), partial.size()) != FALSE, read);
    if (read) {
        ASSERT_EQ(fast.AllFrames().size(), gdiplus.AllFrames().size());
        EXPECT_TRUE(SamePixels(fast.AllFrames()[0], gdiplus.AllFrames()[0]));
    }
}
