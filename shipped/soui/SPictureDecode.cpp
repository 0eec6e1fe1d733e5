/*
 * Decodes PNG through libpng and GIF through giflib into 32-bit BGRA pixels, and judges from a
 * picture's header whether GDI+ may have the bytes. DecodePng and DecodeGif check the signature,
 * let the library pull the caller's bytes through a small cursor, and answer with a Result: use
 * the pixels, try GDI+, or give up. The output argument is assigned only on Decoded, so it is
 * otherwise left untouched. Sizes are held to the limits before a pixel buffer is allocated.
 */
#include "shipped/soui/SPictureDecode.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>

#include "shipped/soui/SoUiTypes.h"

namespace SOUI::picture_decode {

bool FitsLimits(uint64_t width, uint64_t height, uint64_t frames) {
    return PictureFitsLimits(width, height, frames);
}

bool MayGoToGdiplus(const void* data, size_t size) {
    const PictureHeader header = ReadPictureHeader(data, size);
    switch (header.read) {
        case PictureHeaderRead::kSize:
            if (FitsLimits(header.width, header.height, header.frames))
                return true;
            SLog(4,
                 L"picture whose header announces %u x %u in %u frame(s) refused before decoding: past the "
                 L"limits of %u a side, %u frames, %llu bytes",
                 header.width, header.height, header.frames, kMaxSide, kMaxFrames,
                 static_cast<unsigned long long>(kMaxDecodedBytes));
            return false;
        case PictureHeaderRead::kUnreadable:
            SLog(4,
                 L"picture of %zu bytes refused before decoding: its header is cut or invalid, or a frame "
                 L"has no colour table",
                 size);
            return false;
        case PictureHeaderRead::kMetafile:
            SLog(4, L"metafile of %zu bytes refused before decoding: it is drawn at any size it asks for",
                 size);
            return false;
        // Bytes of no known kind fall out of the switch to the refusal below it, so the answer is
        // true only for a header whose measured size fits.
        case PictureHeaderRead::kOther:
            break;
    }
    SLog(4, L"%zu bytes refused before decoding: not a picture GDI+ reads", size);
    return false;
}

namespace {

// SBitmap::LoadFromMemory asks for this before it tries DecodePng; being atomic, it can be read on
// one thread while another sets it.
std::atomic<bool> g_everyPictureThroughGdiplus{false};

// Refused, unlike LeftToGdiplus, ends the loading: SBitmap::LoadFromMemory then returns null
// without asking GDI+.
Result RefusedForSize(const wchar_t* kind, uint64_t width, uint64_t height, uint64_t frames) {
    SLog(4,
         L"%ls of %llu x %llu in %llu frame(s) refused: past the limits of %u a side, %u frames, %llu bytes",
         kind, static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
         static_cast<unsigned long long>(frames), kMaxSide, kMaxFrames,
         static_cast<unsigned long long>(kMaxDecodedBytes));
    return Result::Refused;
}

Result RefusedForMemory(const wchar_t* kind, size_t size) {
    SLog(4, L"%ls of %zu bytes refused: out of memory while decoding", kind, size);
    return Result::Refused;
}

// ---- PNG ----

struct PngSource {
    const uint8_t* data;
    size_t size;
    // Never passes size, so size - pos cannot wrap below zero.
    size_t pos;
};

void ReadPngBytes(png_structp png, png_bytep out, size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // With 100 bytes, pos 90 and a count of 20, 20 > 10 ends the reading. png_error does not
    // return, so the copy below runs only when all the bytes are there.
    if (count > source->size - source->pos)
        png_error(png, "cut short");
    std::memcpy(out, source->data + source->pos, count);
    source->pos += count;
}

// libpng's errors end the reading (back to the setjmp of ReadPngGuarded);
// its warnings (a damaged ancillary chunk, which it drops) are not ours to show.
void OnPngError(png_structp png, png_const_charp) {
    // libpng requires that its error handler never returns. The jump skips the destructors of the
    // frames it crosses.
    png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

// The steps between the header and the end. libpng may jump out of any of
// its calls here, so this holds nothing that needs destroying: the pixels and
// row pointers belong to the caller.
Result ReadPngSteps(png_structp png, png_infop info, Picture& picture, std::vector<png_bytep>& rows) {
    // Reads up to the first pixel data, so the questions below about transparency and colour-space
    // chunks are already answered.
    png_read_info(png, info);
    const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (!FitsLimits(width, height, 1))
        return RefusedForSize(L"PNG", width, height, 1);
    const int type = png_get_color_type(png, info);
    if (png_get_bit_depth(png, info) != 8 || png_get_interlace_type(png, info) != PNG_INTERLACE_NONE ||
        png_get_valid(png, info, PNG_INFO_gAMA | PNG_INFO_iCCP | PNG_INFO_sRGB | PNG_INFO_cHRM))
        return Result::LeftToGdiplus;
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // From here to png_set_bgr each colour type is brought to four bytes a pixel. Plain grey goes
    // from 1 byte to 3 as RGB and to 4 with the filler; grey with alpha goes from 2 straight to 4.
    // A palette picture gets its fourth byte from tRNS, or from the filler when it has none.
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (transparency)
        png_set_tRNS_to_alpha(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (!(type & PNG_COLOR_MASK_ALPHA) && !transparency)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    // Must follow the last transformation and precede png_get_rowbytes, which otherwise reports
    // the row length of the file's own format.
    png_read_update_info(png, info);
    // The row pointers below lie width * 4 bytes apart, so libpng must not write rows of another
    // length.
    if (png_get_rowbytes(png, info) != size_t(width) * 4)
        return Result::LeftToGdiplus;
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    // A failed allocation throws through C++ frames only, none of libpng's, and is caught in
    // DecodePng.
    picture.bgra.resize(size_t(width) * height * 4);
    rows.resize(height);
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = picture.bgra.data() + size_t(y) * width * 4;
    png_read_image(png, rows.data());
    // An error here still jumps out, so a picture whose pixels have all arrived is left to GDI+
    // all the same.
    png_read_end(png, nullptr);  // the chunks after the pixels, their CRCs and the end
    return Result::Decoded;
}

// The setjmp has a function of its own that stays active while ReadPngSteps runs, as a jump into a
// frame that has returned is undefined.
Result ReadPngGuarded(png_structp png, png_infop info, Picture& picture, std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png))) {
        // Damaged, or something libpng does not read: GDI+ may read it, unless
        // the header that libpng did read is already past the limits.
        const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
        if (!FitsLimits(width, height, 1))
            return RefusedForSize(L"PNG", width, height, 1);
        return Result::LeftToGdiplus;
    }
    return ReadPngSteps(png, info, picture, rows);
}

// ---- GIF ----

struct GifSource {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int ReadGifBytes(GifFileType* gif, GifByteType* out, int count) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    // Hands over what is left when giflib asks for more: 5 bytes for a request of 8. giflib takes
    // the short count as a failed read, the error ReadFrames looks for at the end of the data.
    const size_t n = std::min(static_cast<size_t>(std::max(count, 0)), source->size - source->pos);
    std::memcpy(out, source->data + source->pos, n);
    source->pos += n;
    return static_cast<int>(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

// What the graphic control extension before a frame said.
struct FrameControl {
    int disposal = 0;
    int delay = 0;
    // Pixel indices run from 0 to 255, so -1 matches none and every pixel is drawn.
    int transparent = -1;
};

// Reads the extension at the reading position; its graphic control block,
// when it is one, goes to control.
bool ReadExtension(GifFileType* gif, FrameControl& control) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
        return false;
    // The first byte of a block is its length, and the four bytes of a graphic control block start
    // after it.
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4) {
        GraphicsControlBlock gcb{};
        DGifExtensionToGCB(4, block + 1, &gcb);
        control.disposal = gcb.DisposalMode;
        control.delay = gcb.DelayTime;
        control.transparent = gcb.TransparentColor;
    }
    // The remaining sub-blocks must be read up to the null one, or the next DGifGetRecordType
    // would start in the middle of this extension.
    while (block)
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return false;
    return true;
}

// Reads the image at the reading position and draws it over the canvas;
// false for a damaged image or one left to GDI+ (partial or interlaced).
bool ReadFrame(GifFileType* gif, const FrameControl& control, int width, int height,
               std::vector<uint8_t>& canvas) {
    if (DGifGetImageDesc(gif) == GIF_ERROR)
        return false;
    const GifImageDesc& desc = gif->Image;
    if (desc.Left != 0 || desc.Top != 0 || desc.Width != width || desc.Height != height || desc.Interlace)
        return false;
    // The frame's own colour table goes before the one shared by the whole file.
    const ColorMapObject* table = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!table || !table->Colors)
        return false;
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        if (DGifGetLine(gif, line.data(), width) == GIF_ERROR)
            return false;
        uint8_t* dst = canvas.data() + size_t(y) * width * 4;
        for (int x = 0; x < width; ++x, dst += 4) {
            const int index = line[x];
            // Skipping the pixel keeps what earlier frames left on the canvas. The test comes
            // before the range check, so a transparent index beyond the colour table does no harm.
            if (index == control.transparent)
                continue;
            if (index >= table->ColorCount)
                return false;
            const GifColorType& c = table->Colors[index];
            dst[0] = c.Blue;
            dst[1] = c.Green;
            dst[2] = c.Red;
            dst[3] = 255;
        }
    }
    return true;
}

Result ReadFrames(GifFileType* gif, Animation& result) {
    // All zero is fully transparent, the state before the first frame is drawn.
    std::vector<uint8_t> canvas(size_t(result.width) * result.height * 4, 0);
    FrameControl control;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR) {
            // Data that ends after a whole frame, without the trailer, still shows.
            if (gif->Error == D_GIF_ERR_READ_FAILED && !result.frames.empty())
                break;
            return Result::LeftToGdiplus;
        }
        if (record == TERMINATE_RECORD_TYPE)
            break;
        if (record == EXTENSION_RECORD_TYPE) {
            if (!ReadExtension(gif, control))
                return Result::LeftToGdiplus;
            // control is kept across records, so it still holds when other extensions stand
            // between the graphic control and its image.
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            return Result::LeftToGdiplus;
        // Counts the frame about to be read, since the byte limit covers all frames together: the
        // third frame of a 100 x 50 GIF brings the total to 3 * 100 * 50 * 4 = 60000 bytes.
        const uint64_t frames = result.frames.size() + 1;
        if (!FitsLimits(result.width, result.height, frames))
            return RefusedForSize(L"GIF", result.width, result.height, frames);
        std::vector<uint8_t> before;
        // The copy has to be taken before ReadFrame draws over the canvas, and is made only for
        // the disposal that needs it.
        if (control.disposal == DISPOSE_PREVIOUS)
            before = canvas;
        if (!ReadFrame(gif, control, result.width, result.height, canvas))
            return Result::LeftToGdiplus;
        // Stored before the disposal is applied, because that changes only what the next frame is
        // drawn over.
        result.frames.push_back(canvas);
        result.delays.push_back(control.delay);
        if (control.disposal == DISPOSE_BACKGROUND)
            std::fill(canvas.begin(), canvas.end(), 0);
        else if (control.disposal == DISPOSE_PREVIOUS)
            canvas = std::move(before);
        // A graphic control applies to one image; without the reset the next frame would inherit
        // its delay, disposal and transparent index.
        control = FrameControl();
    }
    return result.frames.empty() ? Result::LeftToGdiplus : Result::Decoded;
}

}  // namespace

Result DecodePng(const void* data, size_t size, Picture& out) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (!p || size < 8 || png_sig_cmp(p, 0, 8) != 0)
        return Result::LeftToGdiplus;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return RefusedForMemory(L"PNG", size);
    }
    // libpng keeps a pointer to this cursor, so it must outlive the reading. It starts at 0
    // because libpng reads the signature again itself.
    PngSource source{p, size, 0};
    png_set_read_fn(png, &source, ReadPngBytes);
    Picture picture;
    std::vector<png_bytep> rows;
    Result result;
    try {
        result = ReadPngGuarded(png, info, picture, rows);
    } catch (const std::bad_alloc&) {
        result = RefusedForMemory(L"PNG", size);
    }
    // Reached on every result, since the jump ends in ReadPngGuarded and bad_alloc is caught
    // above.
    png_destroy_read_struct(&png, &info, nullptr);
    if (result == Result::Decoded)
        out = std::move(picture);
    return result;
}

Result DecodeGif(const void* data, size_t size, Animation& out) {
    const auto* p = static_cast<const uint8_t*>(data);
    // 13 bytes are the 6 of the signature and the 7 of the logical screen descriptor.
    if (!p || size < 13 || (std::memcmp(p, "GIF87a", 6) != 0 && std::memcmp(p, "GIF89a", 6) != 0))
        return Result::LeftToGdiplus;
    GifSource source{p, size, 0};
    int error = 0;
    GifFile gif(DGifOpen(&source, ReadGifBytes, &error));
    if (!gif)
        return Result::LeftToGdiplus;
    Animation result;
    result.width = gif->SWidth;
    result.height = gif->SHeight;
    if (result.width <= 0 || result.height <= 0)
        return Result::LeftToGdiplus;
    // Checked for a single frame, because ReadFrames allocates its canvas before it meets the
    // first image.
    if (!FitsLimits(result.width, result.height, 1))
        return RefusedForSize(L"GIF", result.width, result.height, 1);
    try {
        const Result read = ReadFrames(gif.get(), result);
        if (read == Result::Decoded)
            out = std::move(result);
        return read;
    } catch (const std::bad_alloc&) {
        return RefusedForMemory(L"GIF", size);
    }
}

void SetEveryPictureThroughGdiplus(bool on) {
    g_everyPictureThroughGdiplus = on;
}

bool EveryPictureThroughGdiplus() {
    return g_everyPictureThroughGdiplus;
}

}  // namespace SOUI::picture_decode
