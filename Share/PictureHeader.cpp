#include "Share/PictureHeader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

bool PictureFitsLimits(uint64_t width, uint64_t height, uint64_t frames) {
    return width <= kMaxPictureSide && height <= kMaxPictureSide && frames <= kMaxPictureFrames &&
           width * height * 4 * frames <= kMaxPictureDecodedBytes;
}

namespace {

// Bounded reads of the byte range; nothing past its end is read.
class Bytes {
public:
    Bytes(const void* data, size_t size) : p_(static_cast<const uint8_t*>(data)), n_(data ? size : 0) {}
    size_t size() const { return n_; }
    bool Has(size_t at, size_t len) const { return at <= n_ && len <= n_ - at; }
    bool Starts(size_t at, const void* text, size_t len) const {
        return Has(at, len) && std::memcmp(p_ + at, text, len) == 0;
    }
    std::optional<uint32_t> U8(size_t at) const {
        return Has(at, 1) ? std::optional<uint32_t>(p_[at]) : std::nullopt;
    }
    std::optional<uint32_t> Le16(size_t at) const {
        return Has(at, 2) ? std::optional<uint32_t>(p_[at] | p_[at + 1] << 8) : std::nullopt;
    }
    std::optional<uint32_t> Be16(size_t at) const {
        return Has(at, 2) ? std::optional<uint32_t>(p_[at] << 8 | p_[at + 1]) : std::nullopt;
    }
    std::optional<uint32_t> Le32(size_t at) const {
        if (!Has(at, 4))
            return std::nullopt;
        return static_cast<uint32_t>(p_[at]) | static_cast<uint32_t>(p_[at + 1]) << 8 |
               static_cast<uint32_t>(p_[at + 2]) << 16 | static_cast<uint32_t>(p_[at + 3]) << 24;
    }
    std::optional<uint32_t> Be32(size_t at) const {
        if (!Has(at, 4))
            return std::nullopt;
        return static_cast<uint32_t>(p_[at]) << 24 | static_cast<uint32_t>(p_[at + 1]) << 16 |
               static_cast<uint32_t>(p_[at + 2]) << 8 | static_cast<uint32_t>(p_[at + 3]);
    }
    Bytes From(size_t at) const { return at <= n_ ? Bytes(p_ + at, n_ - at) : Bytes(nullptr, 0); }

private:
    const uint8_t* p_;
    size_t n_;
};

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

PictureHeader Unreadable() {
    return {PictureHeaderRead::kUnreadable, 0, 0, 0};
}

PictureHeader Sized(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0)
        return Unreadable();
    return {PictureHeaderRead::kSize, width, height, 1};
}

// The signed 32-bit height of a bitmap header: negative for rows stored top
// down, so its magnitude counts.
uint32_t Magnitude(uint32_t value) {
    const int64_t v = static_cast<int32_t>(value);
    return static_cast<uint32_t>(v < 0 ? -v : v);
}

PictureHeader ReadPng(const Bytes& b) {
    // The first chunk is IHDR: length 13, then width and height.
    if (!b.Starts(12, "IHDR", 4))
        return Unreadable();
    const auto width = b.Be32(16), height = b.Be32(20);
    if (!width || !height)
        return Unreadable();
    return Sized(*width, *height);
}

PictureHeader ReadJpeg(const Bytes& b) {
    size_t at = 2;
    for (;;) {
        // Fill bytes (0xFF) may stand before a marker.
        while (b.U8(at) == 0xFFu && b.U8(at + 1) == 0xFFu)
            ++at;
        const auto mark = b.U8(at), code = b.U8(at + 1);
        if (!mark || *mark != 0xFF || !code)
            return Unreadable();
        at += 2;
        // Markers without a length.
        if (*code == 0x01 || (*code >= 0xD0 && *code <= 0xD7))
            continue;
        // The image data or its end before any frame header: no size.
        if (*code == 0xDA || *code == 0xD9)
            return Unreadable();
        const auto length = b.Be16(at);
        if (!length || *length < 2)
            return Unreadable();
        const bool frame = *code >= 0xC0 && *code <= 0xCF && *code != 0xC4 && *code != 0xC8 && *code != 0xCC;
        if (frame) {
            // Height 0 would be given later (a DNL marker): the size is not known here.
            const auto height = b.Be16(at + 3), width = b.Be16(at + 5);
            if (!height || !width)
                return Unreadable();
            return Sized(*width, *height);
        }
        at += *length;
    }
}

// Skips a run of GIF sub-blocks (length byte, then that many bytes) up to
// and including the empty one; nothing when the run is cut.
std::optional<size_t> SkipSubBlocks(const Bytes& b, size_t at) {
    for (;;) {
        const auto length = b.U8(at);
        if (!length)
            return std::nullopt;
        at += 1 + *length;
        if (*length == 0)
            return at;
    }
}

PictureHeader ReadGif(const Bytes& b) {
    const auto screenWidth = b.Le16(6), screenHeight = b.Le16(8), flags = b.U8(10);
    if (!screenWidth || !screenHeight || !flags)
        return Unreadable();
    const bool fileTable = (*flags & 0x80) != 0;
    uint32_t width = *screenWidth, height = *screenHeight, frames = 0;
    size_t at = 13;
    if (fileTable)
        at += 3u << ((*flags & 7) + 1);
    // Every frame is drawn on the screen at its offset, and the decoder keeps
    // each: the screen reaches the far corner of every frame, and every
    // frame counts.
    for (;;) {
        const auto block = b.U8(at);
        if (!block || *block == 0x3B)
            break;  // the trailer, or the end of what there is
        if (*block == 0x21) {
            const auto next = SkipSubBlocks(b, at + 2);
            if (!next)
                break;
            at = *next;
        } else if (*block == 0x2C) {
            const auto left = b.Le16(at + 1), top = b.Le16(at + 3);
            const auto frameWidth = b.Le16(at + 5), frameHeight = b.Le16(at + 7), local = b.U8(at + 9);
            if (!left || !top || !frameWidth || !frameHeight || !local)
                break;
            // A frame with neither a colour table of its own nor the file's
            // has no colours to show, and the system's decoder has been seen
            // to end the process on one.
            if (!(*local & 0x80) && !fileTable)
                return Unreadable();
            if (frames < std::numeric_limits<uint32_t>::max())
                ++frames;
            width = std::max(width, *left + *frameWidth);
            height = std::max(height, *top + *frameHeight);
            at += 10;
            if (*local & 0x80)
                at += 3u << ((*local & 7) + 1);
            const auto next = SkipSubBlocks(b, at + 1);  // after the code size byte
            if (!next)
                break;
            at = *next;
        } else {
            break;  // not a GIF block: the decoder stops here too
        }
    }
    if (frames == 0 || width == 0 || height == 0)
        return Unreadable();
    return {PictureHeaderRead::kSize, width, height, frames};
}

// A device-independent bitmap's header (after the file header of a BMP file,
// or an icon entry's data).
PictureHeader ReadDib(const Bytes& b, size_t at) {
    const auto size = b.Le32(at);
    if (!size)
        return Unreadable();
    if (*size == 12) {  // the OS/2 header: 16-bit sizes
        const auto width = b.Le16(at + 4), height = b.Le16(at + 6);
        if (!width || !height)
            return Unreadable();
        return Sized(*width, *height);
    }
    if (*size < 16)
        return Unreadable();
    const auto width = b.Le32(at + 4), height = b.Le32(at + 8);
    if (!width || !height)
        return Unreadable();
    return Sized(Magnitude(*width), Magnitude(*height));
}

PictureHeader ReadIcon(const Bytes& b) {
    const auto count = b.Le16(4);
    if (!count || *count == 0)
        return Unreadable();
    // GDI+ decodes one entry: the widest and the tallest of them bound it.
    uint32_t width = 0, height = 0;
    for (uint32_t i = 0; i < *count; ++i) {
        const size_t entry = 6 + 16 * static_cast<size_t>(i);
        const auto entryWidth = b.U8(entry), entryHeight = b.U8(entry + 1), offset = b.Le32(entry + 12);
        if (!entryWidth || !entryHeight || !offset)
            return Unreadable();
        // 0 in the directory stands for 256.
        width = std::max(width, *entryWidth ? *entryWidth : 256);
        height = std::max(height, *entryHeight ? *entryHeight : 256);
        // The entry's own data says what the decoder will make of it.
        const Bytes data = b.From(*offset);
        const PictureHeader inner =
            data.Starts(0, kPngSignature, sizeof kPngSignature) ? ReadPng(data) : ReadDib(data, 0);
        if (inner.read != PictureHeaderRead::kSize)
            return Unreadable();
        width = std::max(width, inner.width);
        height = std::max(height, inner.height);
    }
    return {PictureHeaderRead::kSize, width, height, 1};
}

PictureHeader ReadTiff(const Bytes& b, bool little) {
    auto u16 = [&](size_t at) { return little ? b.Le16(at) : b.Be16(at); };
    auto u32 = [&](size_t at) { return little ? b.Le32(at) : b.Be32(at); };
    const auto directory = u32(4);
    if (!directory)
        return Unreadable();
    const auto entries = u16(*directory);
    if (!entries)
        return Unreadable();
    std::optional<uint32_t> width, height;
    for (uint32_t i = 0; i < *entries; ++i) {
        const size_t entry = *directory + 2 + 12 * static_cast<size_t>(i);
        const auto tag = u16(entry), type = u16(entry + 2), count = u32(entry + 4);
        if (!tag || !type || !count)
            return Unreadable();
        if ((*tag != 256 && *tag != 257) || *count != 1)
            continue;
        // SHORT or LONG, kept in the entry itself.
        std::optional<uint32_t> value;
        if (*type == 3)
            value = u16(entry + 8);
        else if (*type == 4)
            value = u32(entry + 8);
        if (!value)
            return Unreadable();
        (*tag == 256 ? width : height) = value;
    }
    if (!width || !height)
        return Unreadable();
    return Sized(*width, *height);
}

}  // namespace

PictureHeader ReadPictureHeader(const void* bytes, size_t count) {
    const Bytes b(bytes, count);
    if (b.Starts(0, kPngSignature, sizeof kPngSignature))
        return ReadPng(b);
    if (b.Starts(0, "\xFF\xD8", 2))
        return ReadJpeg(b);
    if (b.Starts(0, "GIF87a", 6) || b.Starts(0, "GIF89a", 6))
        return ReadGif(b);
    if (b.Starts(0, "BM", 2))
        return ReadDib(b, 14);
    if (b.Starts(0, "\0\0\1\0", 4))
        return ReadIcon(b);
    if (b.Starts(0, "II*\0", 4))
        return ReadTiff(b, true);
    if (b.Starts(0, "MM\0*", 4))
        return ReadTiff(b, false);
    if (b.Starts(0, "\xD7\xCD\xC6\x9A", 4) || b.Starts(40, " EMF", 4) ||
        (b.Le16(0) == 1u && b.Le16(2) == 9u) || (b.Le16(0) == 2u && b.Le16(2) == 9u))
        return {PictureHeaderRead::kMetafile, 0, 0, 0};
    return {PictureHeaderRead::kOther, 0, 0, 0};
}
