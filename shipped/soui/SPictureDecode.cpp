#include "shipped/soui/SPictureDecode.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace SOUI::picture_decode {

namespace {

// Larger pictures than this are left to GDI+ (the toolkit ships none).
constexpr uint32_t kMaxSide = 16384;
constexpr uint64_t kMaxPixels = 64ull * 1024 * 1024;

uint32_t Be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

bool ChunkIs(const uint8_t* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

int Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Undoes the row filters in place: rows of 1 + stride bytes, the first byte
// the filter type.
bool Unfilter(std::vector<uint8_t>& raw, size_t stride, uint32_t rows, size_t bpp) {
    const uint8_t* prev = nullptr;
    for (uint32_t y = 0; y < rows; ++y) {
        uint8_t* row = raw.data() + y * (stride + 1);
        const uint8_t filter = row[0];
        uint8_t* cur = row + 1;
        switch (filter) {
            case 0:
                break;
            case 1:
                for (size_t i = bpp; i < stride; ++i)
                    cur[i] = static_cast<uint8_t>(cur[i] + cur[i - bpp]);
                break;
            case 2:
                if (prev)
                    for (size_t i = 0; i < stride; ++i)
                        cur[i] = static_cast<uint8_t>(cur[i] + prev[i]);
                break;
            case 3:
                for (size_t i = 0; i < stride; ++i) {
                    const int left = i >= bpp ? cur[i - bpp] : 0;
                    const int up = prev ? prev[i] : 0;
                    cur[i] = static_cast<uint8_t>(cur[i] + ((left + up) >> 1));
                }
                break;
            case 4:
                for (size_t i = 0; i < stride; ++i) {
                    const int left = i >= bpp ? cur[i - bpp] : 0;
                    const int up = prev ? prev[i] : 0;
                    const int upLeft = (prev && i >= bpp) ? prev[i - bpp] : 0;
                    cur[i] = static_cast<uint8_t>(cur[i] + Paeth(left, up, upLeft));
                }
                break;
            default:
                return false;
        }
        prev = cur;
    }
    return true;
}

bool Inflate(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const bool whole = rc == Z_STREAM_END && z.avail_out == 0;
    inflateEnd(&z);
    return whole;
}

}  // namespace

namespace {

// What the chunks before the pixels say.
struct PngHeader {
    uint32_t width = 0, height = 0;
    uint8_t colorType = 0;
    std::vector<uint8_t> palette;  // RGB triples
    std::vector<uint8_t> paletteAlpha;
    int transparentGray = -1;
    int transparentRgb[3] = {-1, -1, -1};
    std::vector<uint8_t> compressed;  // the IDAT chunks joined
};

bool ReadIhdr(const uint8_t* body, uint32_t length, PngHeader& h) {
    if (length != 13)
        return false;
    h.width = Be32(body);
    h.height = Be32(body + 4);
    const uint8_t depth = body[8];
    h.colorType = body[9];
    if (h.width == 0 || h.height == 0 || h.width > kMaxSide || h.height > kMaxSide ||
        uint64_t(h.width) * h.height > kMaxPixels)
        return false;
    if (depth != 8 || body[10] != 0 || body[11] != 0 || body[12] != 0)
        return false;
    return h.colorType == 0 || h.colorType == 2 || h.colorType == 3 || h.colorType == 4 || h.colorType == 6;
}

void ReadTrns(const uint8_t* body, uint32_t length, PngHeader& h) {
    if (h.colorType == 3) {
        h.paletteAlpha.assign(body, body + length);
    } else if (h.colorType == 0 && length == 2) {
        h.transparentGray = body[1];  // 8-bit samples: the high byte is 0
    } else if (h.colorType == 2 && length == 6) {
        for (int i = 0; i < 3; ++i)
            h.transparentRgb[i] = body[2 * i + 1];
    }
}

// Walks the chunks, each checked against its CRC; false for anything this
// reader leaves to GDI+.
bool ReadChunks(const uint8_t* p, size_t size, PngHeader& h) {
    bool haveHeader = false;
    for (size_t pos = 8; pos + 12 <= size;) {
        const uint32_t length = Be32(p + pos);
        if (length > size - pos - 12)
            return false;
        const uint8_t* type = p + pos + 4;
        const uint8_t* body = p + pos + 8;
        if (crc32(crc32(0, nullptr, 0), type, length + 4) != Be32(body + length))
            return false;
        if (ChunkIs(type, "IHDR")) {
            if (haveHeader || !ReadIhdr(body, length, h))
                return false;
            haveHeader = true;
        } else if (!haveHeader) {
            return false;
        } else if (ChunkIs(type, "PLTE")) {
            if (length % 3 != 0 || length == 0 || length > 256 * 3)
                return false;
            h.palette.assign(body, body + length);
        } else if (ChunkIs(type, "tRNS")) {
            ReadTrns(body, length, h);
        } else if (ChunkIs(type, "gAMA") || ChunkIs(type, "iCCP") || ChunkIs(type, "sRGB") ||
                   ChunkIs(type, "cHRM")) {
            return false;  // colour handling stays GDI+'s
        } else if (ChunkIs(type, "IDAT")) {
            h.compressed.insert(h.compressed.end(), body, body + length);
        } else if (ChunkIs(type, "IEND")) {
            return !h.compressed.empty() && (h.colorType != 3 || !h.palette.empty());
        } else if (!(type[0] & 0x20)) {
            return false;  // a critical chunk this reader does not know
        }
        pos += 12 + length;
    }
    return false;  // no IEND
}

// One row of unfiltered samples as BGRA; false on a palette index past the palette.
bool RowToBgra(const PngHeader& h, const uint8_t* src, uint8_t* dst) {
    const size_t colours = h.palette.size() / 3;
    for (uint32_t x = 0; x < h.width; ++x, dst += 4) {
        uint8_t r, g, b, a = 255;
        switch (h.colorType) {
            case 0:
                r = g = b = src[x];
                if (src[x] == h.transparentGray)
                    a = 0;
                break;
            case 2:
                r = src[x * 3];
                g = src[x * 3 + 1];
                b = src[x * 3 + 2];
                if (r == h.transparentRgb[0] && g == h.transparentRgb[1] && b == h.transparentRgb[2])
                    a = 0;
                break;
            case 3: {
                const uint8_t i = src[x];
                if (i >= colours)
                    return false;
                r = h.palette[i * 3];
                g = h.palette[i * 3 + 1];
                b = h.palette[i * 3 + 2];
                if (i < h.paletteAlpha.size())
                    a = h.paletteAlpha[i];
                break;
            }
            case 4:
                r = g = b = src[x * 2];
                a = src[x * 2 + 1];
                break;
            default:
                r = src[x * 4];
                g = src[x * 4 + 1];
                b = src[x * 4 + 2];
                a = src[x * 4 + 3];
                break;
        }
        dst[0] = b;
        dst[1] = g;
        dst[2] = r;
        dst[3] = a;
    }
    return true;
}

}  // namespace

bool DecodePng(const void* data, size_t size, Picture& out) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto* p = static_cast<const uint8_t*>(data);
    PngHeader h;
    if (!p || size < 8 + 25 || std::memcmp(p, kSignature, 8) != 0 || !ReadChunks(p, size, h))
        return false;
    static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const size_t bpp = static_cast<size_t>(kChannels[h.colorType]);
    const size_t stride = h.width * bpp;
    std::vector<uint8_t> raw((stride + 1) * h.height);
    if (!Inflate(h.compressed, raw) || !Unfilter(raw, stride, h.height, bpp))
        return false;
    Picture picture;
    picture.width = static_cast<int>(h.width);
    picture.height = static_cast<int>(h.height);
    picture.bgra.resize(size_t(h.width) * h.height * 4);
    for (uint32_t y = 0; y < h.height; ++y)
        if (!RowToBgra(h, raw.data() + y * (stride + 1) + 1, picture.bgra.data() + size_t(y) * h.width * 4))
            return false;
    out = std::move(picture);
    return true;
}

namespace {

// The LZW data of one GIF image, its sub-blocks joined; false when the
// blocks run past the end.
bool ReadSubBlocks(const uint8_t* p, size_t size, size_t& pos, std::vector<uint8_t>& joined) {
    while (pos < size) {
        const uint8_t n = p[pos++];
        if (n == 0)
            return true;
        if (n > size - pos)
            return false;
        joined.insert(joined.end(), p + pos, p + pos + n);
        pos += n;
    }
    return false;
}

// Decodes exactly `count` palette indices; false on a damaged stream.
bool Lzw(const std::vector<uint8_t>& in, int minCodeSize, size_t count, std::vector<uint8_t>& indices) {
    if (minCodeSize < 2 || minCodeSize > 8)
        return false;
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    // Each code is its prefix code and its last index; strings are written
    // back to front.
    int prefix[4096];
    uint8_t suffix[4096];
    uint8_t first[4096];
    for (int i = 0; i < clear; ++i) {
        prefix[i] = -1;
        suffix[i] = static_cast<uint8_t>(i);
        first[i] = static_cast<uint8_t>(i);
    }
    int codeSize = minCodeSize + 1;
    int next = end + 1;
    int previous = -1;
    uint32_t bits = 0;
    int bitCount = 0;
    size_t in_pos = 0;
    uint8_t stack[4096];
    indices.clear();
    indices.reserve(count);
    while (indices.size() < count) {
        while (bitCount < codeSize) {
            if (in_pos >= in.size())
                return false;
            bits |= uint32_t(in[in_pos++]) << bitCount;
            bitCount += 8;
        }
        const int code = static_cast<int>(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        bitCount -= codeSize;
        if (code == clear) {
            codeSize = minCodeSize + 1;
            next = end + 1;
            previous = -1;
            continue;
        }
        if (code == end)
            break;
        int walk;
        uint8_t head;
        if (code < next && (code < clear || code > end)) {
            walk = code;
            head = first[code];
        } else if (code == next && previous >= 0) {
            walk = previous;  // the previous string and its own first index
            head = first[previous];
        } else {
            return false;
        }
        int depth = 0;
        if (code == next)
            stack[depth++] = head;
        for (int c = walk; c >= 0; c = prefix[c]) {
            if (depth >= 4096)
                return false;
            stack[depth++] = suffix[c];
        }
        while (depth > 0 && indices.size() < count)
            indices.push_back(stack[--depth]);
        if (previous >= 0 && next < 4096) {
            prefix[next] = previous;
            suffix[next] = head;
            first[next] = first[previous];
            ++next;
            if (next == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
        previous = code;
    }
    return indices.size() == count;
}

}  // namespace

namespace {

// The frame being read: what its graphic control extension said.
struct FrameControl {
    int disposal = 0;
    int delay = 0;
    int transparent = -1;
};

// Reads one image (its descriptor at pos) and draws it over the canvas;
// false for a damaged image or one this reader leaves to GDI+.
bool ReadFrame(const uint8_t* p, size_t size, size_t& pos, const std::vector<uint8_t>& globalTable,
               const FrameControl& control, int width, int height, std::vector<uint8_t>& canvas) {
    if (pos + 9 > size)
        return false;
    const int x = Le16(p + pos), y = Le16(p + pos + 2);
    const int w = Le16(p + pos + 4), h = Le16(p + pos + 6);
    const uint8_t flags = p[pos + 8];
    pos += 9;
    // Partial and interlaced frames are left to GDI+.
    if (x != 0 || y != 0 || w != width || h != height || (flags & 0x40))
        return false;
    std::vector<uint8_t> table = globalTable;
    if (flags & 0x80) {
        const size_t bytes = 3u << ((flags & 7) + 1);
        if (bytes > size - pos)
            return false;
        table.assign(p + pos, p + pos + bytes);
        pos += bytes;
    }
    if (table.empty() || pos >= size)
        return false;
    const int minCodeSize = p[pos++];
    std::vector<uint8_t> lzw, indices;
    const size_t pixels = size_t(width) * height;
    if (!ReadSubBlocks(p, size, pos, lzw) || !Lzw(lzw, minCodeSize, pixels, indices))
        return false;
    const size_t colours = table.size() / 3;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t index = indices[i];
        if (index == control.transparent)
            continue;
        if (index >= colours)
            return false;
        uint8_t* dst = canvas.data() + i * 4;
        dst[0] = table[index * 3 + 2];
        dst[1] = table[index * 3 + 1];
        dst[2] = table[index * 3];
        dst[3] = 255;
    }
    return true;
}

}  // namespace

bool DecodeGif(const void* data, size_t size, Animation& out) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p || size < 13 || (std::memcmp(p, "GIF87a", 6) != 0 && std::memcmp(p, "GIF89a", 6) != 0))
        return false;
    Animation result;
    result.width = Le16(p + 6);
    result.height = Le16(p + 8);
    if (result.width == 0 || result.height == 0)
        return false;
    size_t pos = 13;
    std::vector<uint8_t> globalTable;
    if (p[10] & 0x80) {
        const size_t bytes = 3u << ((p[10] & 7) + 1);
        if (bytes > size - pos)
            return false;
        globalTable.assign(p + pos, p + pos + bytes);
        pos += bytes;
    }
    std::vector<uint8_t> canvas(size_t(result.width) * result.height * 4, 0);
    FrameControl control;
    while (pos < size) {
        const uint8_t block = p[pos++];
        if (block == 0x3B)
            break;
        if (block == 0x21) {
            if (pos >= size)
                return false;
            const uint8_t label = p[pos++];
            if (label == 0xF9 && pos + 6 <= size && p[pos] == 4) {
                control.disposal = (p[pos + 1] >> 2) & 7;
                control.delay = Le16(p + pos + 2);
                control.transparent = (p[pos + 1] & 1) ? p[pos + 4] : -1;
            }
            std::vector<uint8_t> skipped;
            if (!ReadSubBlocks(p, size, pos, skipped))
                return false;
            continue;
        }
        if (block != 0x2C)
            return false;
        std::vector<uint8_t> before;
        if (control.disposal == 3)
            before = canvas;
        if (!ReadFrame(p, size, pos, globalTable, control, result.width, result.height, canvas))
            return false;
        result.frames.push_back(canvas);
        result.delays.push_back(control.delay);
        if (control.disposal == 2)
            std::fill(canvas.begin(), canvas.end(), 0);
        else if (control.disposal == 3)
            canvas = std::move(before);
        control = FrameControl();
    }
    if (result.frames.empty())
        return false;
    out = std::move(result);
    return true;
}

}  // namespace SOUI::picture_decode
