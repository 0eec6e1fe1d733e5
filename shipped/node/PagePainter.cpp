/*
 * Paints a page model into a 32-bit pixel buffer and returns the clickable rectangles. PaintPage
 * first has Layouter turn the blocks into boxes, texts and links in view pixels, measuring against
 * a scratch surface. It then blends the boxes into the buffer itself and lets GDI+ draw the texts
 * over them, so that order must stay. Measuring and drawing share MakeFont, LineFormat and
 * SetQuality, which keeps the drawn widths in step with the measured ones. GDI+ and the font DC
 * are created on first use and kept.
 */
#include "shipped/node/PagePainter.h"

#include <objidl.h>

#include <gdiplus.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>

namespace node {
namespace {

// The engine's style sheet, in CSS pixels (one CSS pixel is one view pixel
// at 96 DPI).
constexpr float kMarginX = 24, kMarginTop = 20;
// Space between blocks: more where buttons meet text than within either.
constexpr float kBlockGap = 12, kGroupGap = 20;
// Scaled by dpi / 96 during layout: at 144 DPI a button is 40 * 1.5 = 60 pixels high.
constexpr float kButtonHeight = 40, kButtonMaxWidth = 320, kButtonRadius = 4, kButtonText = 15;
// Copied into LOGFONTW::lfFaceName, so a face name must fit in 32 characters with its terminator.
constexpr wchar_t kFace[] = L"Microsoft YaHei";

// Sizes are in CSS pixels; Layouter::Text multiplies them by the scale.
struct TextStyle {
    float size;        // font size
    float lineHeight;  // height of one line
    bool bold;
};

// Levels 3 to 6 share one style. Buttons do not come through here, as their text has its own
// constants.
TextStyle StyleOf(const PageBlock& b) {
    if (b.kind == PageBlock::Heading)
        return b.level == 1   ? TextStyle{22, 32, true}
               : b.level == 2 ? TextStyle{18, 28, true}
                              : TextStyle{16, 24, true};
    return TextStyle{14, 22, false};
}

// Takes 0xRRGGBB and returns it opaque. A COLORREF has red and blue the other way round and must
// not be passed.
Gdiplus::Color Rgb(unsigned rgb) {
    return Gdiplus::Color(0xFF, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}
const unsigned kHeadingColour = 0x1F2329, kTextColour = 0x4E5969, kLinkColour = 0x2F7BF5;
const unsigned kButtonFill = 0x2F7BF5, kButtonTextColour = 0xFFFFFF;
const unsigned kSecondaryFill = 0xFFFFFF, kSecondaryBorder = 0xC8D3E6, kSecondaryText = 0x333333;

bool EnsureGdiplus() {
    static ULONG_PTR token = 0;
    static std::once_flag once;
    static bool ok = false;
    // Startup is tried once and its result kept, so after a failure each later PaintPage call
    // returns no links and leaves the pixels alone.
    std::call_once(once, [] {
        Gdiplus::GdiplusStartupInput in;
        ok = Gdiplus::GdiplusStartup(&token, &in, nullptr) == Gdiplus::Ok;
    });
    return ok;
}

// One memory DC serves all font work here; code that selects a font into it must put the old one
// back.
HDC FontDc() {
    static HDC dc = ::CreateCompatibleDC(nullptr);
    return dc;
}

// Whether the face has a bold face of its own (the weight class of the face
// the system picks for bold, from its "OS/2" table). Without one the system
// thickens the regular glyphs and GDI+ lays such text out too wide, so the
// painter strikes the regular glyphs twice instead.
bool HasOwnBoldFace() {
    static const bool own = [] {
        LOGFONTW lf{};
        lf.lfHeight = -32;
        lf.lfWeight = FW_BOLD;
        lf.lfCharSet = DEFAULT_CHARSET;
        wcscpy(lf.lfFaceName, kFace);
        // Stays true when the table cannot be read, so the system's own bold is then used.
        bool result = true;
        if (HFONT font = ::CreateFontIndirectW(&lf)) {
            HGDIOBJ old = ::SelectObject(FontDc(), font);
            BYTE weight[2] = {};
            constexpr DWORD kOs2Table = 0x322F534F;  // "OS/2"
            // The table is big-endian: bytes 02 BC are 0x02BC = 700, which is at least FW_SEMIBOLD
            // (600).
            if (::GetFontData(FontDc(), kOs2Table, 4, weight, 2) == 2)
                result = ((weight[0] << 8) | weight[1]) >= FW_SEMIBOLD;
            ::SelectObject(FontDc(), old);
            ::DeleteObject(font);
        }
        return result;
    }();
    return own;
}

// A font of the page at a size in view pixels.
struct PageFont {
    // Null when no face could be created, so callers test it before use.
    std::unique_ptr<Gdiplus::Font> font;
    float boldShift = 0;  // > 0: strike twice, this far apart
};

PageFont MakeFont(float px, bool bold) {
    PageFont out;
    const bool own = !bold || HasOwnBoldFace();
    LOGFONTW lf{};
    // A negative height asks for the character height without internal leading, which is what a
    // CSS font size means. It is at least 1 pixel, because 0 would select a default size.
    lf.lfHeight = -std::max(1L, std::lround(px));
    lf.lfWeight = bold && own ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = ANTIALIASED_QUALITY;
    // Takes the first face that GDI+ accepts. If both fail, the loop ends with a null font.
    for (const wchar_t* face : {kFace, L"Tahoma"}) {
        wcscpy(lf.lfFaceName, face);
        out.font = std::make_unique<Gdiplus::Font>(FontDc(), &lf);
        if (out.font->GetLastStatus() == Gdiplus::Ok)
            break;
        // A failed creation can leave a freed font in the object: it is left
        // behind rather than freed twice.
        (void)out.font.release();
    }
    if (bold && !own)
        out.boldShift = std::max(0.75f, px / 20.0f);
    return out;
}

// ---- line breaking ----

bool IsWide(wchar_t c) {
    // Text may break between two such characters without a space; this range holds the CJK
    // ideographs, kana and full-width forms.
    return c >= 0x2E80;
}

// Characters that never begin a line, and those that never end one.
bool IsClosing(wchar_t c) {
    // wcschr also finds the terminator, so a zero character would match without the second test.
    return wcschr(L"，。、；：！？）》」』】〉,.;:!?)]}%", c) != nullptr && c != 0;
}
bool IsOpening(wchar_t c) {
    return wcschr(L"（《「『【〈([{", c) != nullptr && c != 0;
}

// A piece of a line that is never broken: a word, a CJK character (with the
// punctuation that clings to it), or a forced line break.
struct Piece {
    std::wstring text;
    // Index into the block's runs, from which the piece takes its link and colour.
    size_t run = 0;
    bool lineBreak = false;
    float width = 0;     // with its trailing spaces
    float inkWidth = 0;  // without
};

// Cuts the runs into pieces, with spaces attached to the piece before them. "Hi 中文。" becomes "Hi
// ", "中" and "文。": the space ends the word, wide characters stand alone and the full stop clings.
std::vector<Piece> Pieces(const PageBlock& block) {
    std::vector<Piece> pieces;
    bool glue = false;  // the last piece ends in an opening bracket
    for (size_t r = 0; r < block.runs.size(); ++r) {
        for (wchar_t c : block.runs[r].text) {
            // No last piece is offered after a forced break, so nothing joins across it and spaces
            // at the start of the new line are dropped.
            Piece* last = pieces.empty() || pieces.back().lineBreak ? nullptr : &pieces.back();
            const bool sameRun = last && last->run == r;
            const bool lastEndsInSpace = last && !last->text.empty() && last->text.back() == L' ';
            if (c == L'\n') {
                pieces.push_back({L"", r, true});
                glue = false;
            } else if (c == L' ') {
                // The space joins the piece before it even when that belongs to another run. A
                // link run " b" after "a" thus gives "a " and "b", and the link's box starts at
                // its text.
                if (last)
                    last->text += c;
                glue = false;
            } else if (sameRun && !lastEndsInSpace &&
                       (glue || IsClosing(c) || (!IsWide(c) && !IsWide(last->text.back())))) {
                last->text += c;
                glue = IsOpening(c);
            } else {
                pieces.push_back({std::wstring(1, c), r});
                glue = IsOpening(c);
            }
        }
    }
    return pieces;
}

struct Line {
    std::vector<size_t> pieces;
    float inkWidth = 0;
};

// Fills each line with as many pieces as fit. There is at least one line, even without pieces, and
// two breaks in a row leave an empty line between them.
std::vector<Line> BreakLines(const std::vector<Piece>& pieces, float column) {
    std::vector<Line> lines(1);
    float x = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        if (p.lineBreak) {
            lines.emplace_back();
            x = 0;
            continue;
        }
        // Trailing spaces may hang over the edge: with a column of 100, a piece 60 wide and one
        // with ink 40 share a line whatever space follows. An empty line accepts any piece, so one
        // wider than the column still gets placed.
        if (!lines.back().pieces.empty() && x + p.inkWidth > column) {
            lines.emplace_back();
            x = 0;
        }
        lines.back().pieces.push_back(i);
        lines.back().inkWidth = x + p.inkWidth;
        x += p.width;
    }
    return lines;
}

// ---- layout ----

// What the page paints: rounded boxes (the buttons), then text over them.
struct BoxItem {
    // In view pixels, with right and bottom exclusive.
    RECT rc;
    float radius;
    unsigned fill;
    unsigned border;  // drawn only with borderWidth > 0
    int borderWidth;
};

struct TextItem {
    std::wstring text;
    // Already scaled to view pixels.
    float size;
    bool bold;
    unsigned colour;
    Gdiplus::RectF box;  // a line's text starts at its top-left; a button's is centred in it
    bool centred;
};

struct Layout {
    std::vector<BoxItem> boxes;
    std::vector<TextItem> texts;
    std::vector<LinkBox> links;
};

// Rounds outwards so that the whole area is covered: x 10.4 with width 20.2 ends at 30.6 and gives
// 10 to 31.
RECT Box(float x, float y, float w, float h) {
    return RECT{static_cast<LONG>(std::floor(x)), static_cast<LONG>(std::floor(y)),
                static_cast<LONG>(std::ceil(x + w)), static_cast<LONG>(std::ceil(y + h))};
}

std::unique_ptr<Gdiplus::StringFormat> LineFormat() {
    // GenericTypographic returns a shared object, so a copy is changed. Trailing spaces must be
    // measured, or adding up the piece widths would lose the gaps between words.
    std::unique_ptr<Gdiplus::StringFormat> f(Gdiplus::StringFormat::GenericTypographic()->Clone());
    f->SetFormatFlags(f->GetFormatFlags() | Gdiplus::StringFormatFlagsMeasureTrailingSpaces |
                      Gdiplus::StringFormatFlagsNoWrap);
    return f;
}

// Places the blocks one under the other in the view's width.
class Layouter {
public:
    // The graphics object is held by reference and must outlive the Layouter. Width and height are
    // in view pixels.
    Layouter(Gdiplus::Graphics& measure, int width, int height, float scale)
        : g_(measure), width_(width), height_(height), s_(scale), format_(LineFormat()) {}

    Layout Run(const PageModel& page) {
        float y = std::round(kMarginTop * s_);
        // Stops at the first block whose top is at or below the bottom edge.
        for (size_t i = 0; i < page.blocks.size() && y < height_; ++i) {
            const PageBlock& block = page.blocks[i];
            const bool button = block.kind == PageBlock::Button;
            if (i > 0) {
                const bool afterButton = page.blocks[i - 1].kind == PageBlock::Button;
                // At scale 1.25 two paragraphs are 15 pixels apart and a paragraph and a button
                // 25. Rounding keeps the tops on whole pixels.
                y += std::round((button == afterButton ? kBlockGap : kGroupGap) * s_);
            }
            y += button ? Button(block, y) : Text(block, y);
        }
        return std::move(out_);
    }

private:
    float Left() const { return std::round(kMarginX * s_); }
    // Never below 1, even when the view is narrower than its two margins; BreakLines then still
    // places the pieces.
    float Column() const { return std::max(1.0f, width_ - 2 * Left()); }

    float Text(const PageBlock& block, float y) {
        const TextStyle style = StyleOf(block);
        PageFont f = MakeFont(style.size * s_, style.bold);
        if (!f.font)
            return 0;
        std::vector<Piece> pieces = Pieces(block);
        for (Piece& p : pieces) {
            if (p.lineBreak)
                continue;
            p.width = Measure(p.text, *f.font);
            size_t ink = p.text.find_last_not_of(L' ');
            // Measured a second time only if the piece ends in spaces.
            p.inkWidth = ink + 1 == p.text.size() ? p.width : Measure(p.text.substr(0, ink + 1), *f.font);
        }
        const float lineHeight = std::round(style.lineHeight * s_);
        // Centres the font's own height in the style's line height.
        const float textTop = (lineHeight - f.font->GetHeight(&g_)) / 2;
        const unsigned plain = block.kind == PageBlock::Heading ? kHeadingColour : kTextColour;
        const std::vector<Line> lines = BreakLines(pieces, Column());
        for (size_t l = 0; l < lines.size(); ++l) {
            const Line& line = lines[l];
            const float top = y + l * lineHeight;
            if (top + lineHeight > height_)
                break;  // a line the view cannot hold whole is not shown in part
            // Centres by ink, so trailing spaces do not push the text left. In a 400-pixel view at
            // scale 1 the column is 352, and a line of ink 100 starts at 24 + 126 = 150.
            float x = Left() + (block.center ? std::max(0.0f, (Column() - line.inkWidth) / 2) : 0);
            // Pieces of one run on a line are drawn as one string.
            for (size_t i = 0; i < line.pieces.size();) {
                const size_t run = pieces[line.pieces[i]].run;
                std::wstring text;
                float groupWidth = 0, groupInk = 0;
                for (; i < line.pieces.size() && pieces[line.pieces[i]].run == run; ++i) {
                    const Piece& p = pieces[line.pieces[i]];
                    text += p.text;
                    // Only the last piece loses its trailing space: widths 20 and 26 with inks 16
                    // and 22 give an ink of 20 + 22 = 42 and a width of 46.
                    groupInk = groupWidth + p.inkWidth;
                    groupWidth += p.width;
                }
                const std::string& href = block.runs[run].href;
                out_.texts.push_back({text, style.size * s_, style.bold, href.empty() ? plain : kLinkColour,
                                      Gdiplus::RectF(x, top + textTop, groupWidth, lineHeight), false});
                // A link that wraps gets one box for each shown line, all with the same address.
                if (!href.empty())
                    out_.links.push_back({Box(x, top, groupInk, lineHeight), href});
                x += groupWidth;
            }
        }
        // Counts the lines that were not shown too, so y passes the bottom and Run stops.
        return lines.size() * lineHeight;
    }

    float Button(const PageBlock& block, float y) {
        // A 400-pixel view at scale 1 gives the full 320, centred at x = 40; a 300-pixel view
        // gives its column of 252.
        const float w = std::round(std::min(Column(), kButtonMaxWidth * s_));
        const float h = std::round(kButtonHeight * s_);
        const float x = std::round(Left() + (block.center ? (Column() - w) / 2 : 0));
        const RECT rc = Box(x, y, w, h);
        if (rc.bottom > height_)
            return h;  // nor is a button cut at the bottom
        const float radius = kButtonRadius * s_;
        if (block.secondary)
            out_.boxes.push_back({rc, radius, kSecondaryFill, kSecondaryBorder,
                                  std::max(1, static_cast<int>(std::round(s_)))});
        else
            out_.boxes.push_back({rc, radius, kButtonFill, 0, 0});
        std::wstring text;
        for (const PageRun& run : block.runs)
            text += run.text;
        // A label is a single line, so breaks in it become spaces.
        std::replace(text.begin(), text.end(), L'\n', L' ');
        out_.texts.push_back({text, kButtonText * s_, false,
                              block.secondary ? kSecondaryText : kButtonTextColour,
                              Gdiplus::RectF(x, y, w, h), true});
        // The whole rectangle is clickable, corners included, and is added even when the address
        // is empty, unlike a text link.
        out_.links.push_back({rc, block.href});
        return h;
    }

    float Measure(const std::wstring& text, const Gdiplus::Font& font) {
        if (text.empty())
            return 0;
        Gdiplus::RectF box;
        g_.MeasureString(text.c_str(), static_cast<INT>(text.size()), &font, Gdiplus::PointF(0, 0),
                         format_.get(), &box);
        return box.Width;
    }

    Gdiplus::Graphics& g_;
    int width_, height_;
    float s_;
    std::unique_ptr<Gdiplus::StringFormat> format_;
    Layout out_;
};

// ---- painting ----

// Lays two opaque colours over a premultiplied pixel, each covering its
// share of it (fill k1, border k2; k1 + k2 <= 1).
void Blend(uint32_t& px, unsigned fill, double k1, unsigned border, double k2) {
    if (k1 + k2 <= 0)
        return;
    const double keep = std::max(0.0, 1 - k1 - k2);
    // Works on one channel at a time. Both colours count as 0xFF in alpha, so a fully covered
    // pixel ends opaque. For example, a fill of 100 at 0.25 over 200 gives 25 + 150 = 175.
    auto mix = [&](int shift) {
        const double a = shift == 24 ? 0xFF : (fill >> shift) & 0xFF;
        const double b = shift == 24 ? 0xFF : (border >> shift) & 0xFF;
        const long v = std::lround(a * k1 + b * k2 + ((px >> shift) & 0xFF) * keep);
        return static_cast<uint32_t>(std::clamp(v, 0L, 255L)) << shift;
    };
    px = mix(24) | mix(16) | mix(8) | mix(0);
}

// Paints a rounded box straight into the pixels. GDI+ under Wine fills
// paths without anti-aliasing (stair-stepped corners), so the corners are
// drawn from their coverage, 4 x 4 samples a pixel; a border is the box less
// the one inset by the border's width.
void PaintBox(const BoxItem& b, uint32_t* pixels, int width, int height) {
    const int w = b.rc.right - b.rc.left, h = b.rc.bottom - b.rc.top;
    // Limited to half the shorter side, so opposite corners cannot overlap.
    const double r = std::min<double>({b.radius, w / 2.0, h / 2.0});
    // Tests a point, relative to the box, against the shape inset by d. It is compared with the
    // nearest point of the area inside the corner centres, so only corners are cut: with r = 4,
    // (0.5, 0.5) lies 24.5 from (4, 4) squared, more than 16, and is outside.
    auto inside = [&](double x, double y, double d) {
        if (x < d || y < d || x > w - d || y > h - d)
            return false;
        const double e = r - d;
        if (e <= 0)
            return true;
        const double cx = std::clamp(x, d + e, w - d - e), cy = std::clamp(y, d + e, h - d - e);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= e * e;
    };
    // Only pixels this close to a corner in both directions need sampling; elsewhere coverage is
    // all or nothing.
    const int corner = static_cast<int>(std::ceil(r)) + b.borderWidth;
    constexpr int kSamples = 4;
    // Both loops start and stop at the view's edges, so a box that is partly outside writes no
    // pixel beyond the buffer.
    for (int py = std::max<int>(0, -b.rc.top); py < h && b.rc.top + py < height; ++py) {
        for (int px = std::max<int>(0, -b.rc.left); px < w && b.rc.left + px < width; ++px) {
            const bool nearCorner = (px < corner || px >= w - corner) && (py < corner || py >= h - corner);
            double box = 1, inner = 1;
            if (nearCorner) {
                int n = 0, m = 0;
                for (int sy = 0; sy < kSamples; ++sy)
                    for (int sx = 0; sx < kSamples; ++sx) {
                        const double x = px + (sx + 0.5) / kSamples, y = py + (sy + 0.5) / kSamples;
                        n += inside(x, y, 0);
                        m += inside(x, y, b.borderWidth);
                    }
                box = n / double(kSamples * kSamples);
                inner = m / double(kSamples * kSamples);
            } else if (b.borderWidth > 0) {
                const int bw = b.borderWidth;
                inner = px < bw || py < bw || px >= w - bw || py >= h - bw ? 0 : 1;
            }
            uint32_t& dst = pixels[static_cast<size_t>(b.rc.top + py) * width + b.rc.left + px];
            // The fill covers the inner shape and the border the rest of the box: with box 0.75
            // and inner 0.25 the border gets 0.5 and the old pixel keeps 0.25.
            if (b.borderWidth > 0)
                Blend(dst, b.fill, std::min(inner, box), b.border, std::max(0.0, box - inner));
            else
                Blend(dst, b.fill, box, 0, 0);
        }
    }
}

void PaintTexts(const std::vector<TextItem>& texts, Gdiplus::Graphics& g) {
    std::unique_ptr<Gdiplus::StringFormat> line = LineFormat();
    // Copies the line format, so labels do not wrap either; one too long for its button is cut
    // with an ellipsis.
    Gdiplus::StringFormat centred(line.get());
    centred.SetAlignment(Gdiplus::StringAlignmentCenter);
    centred.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    centred.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    for (const TextItem& t : texts) {
        PageFont f = MakeFont(t.size, t.bold);
        if (!f.font)
            continue;
        Gdiplus::SolidBrush ink(Rgb(t.colour));
        const INT n = static_cast<INT>(t.text.size());
        if (t.centred) {
            g.DrawString(t.text.c_str(), n, f.font.get(), t.box, &centred, &ink);
            continue;
        }
        // Drawn from a point and not into the box, so a small difference from the measured width
        // cannot clip the text.
        g.DrawString(t.text.c_str(), n, f.font.get(), Gdiplus::PointF(t.box.X, t.box.Y), line.get(), &ink);
        if (f.boldShift > 0)
            g.DrawString(t.text.c_str(), n, f.font.get(), Gdiplus::PointF(t.box.X + f.boldShift, t.box.Y),
                         line.get(), &ink);
    }
}

// Used for measuring and drawing alike, because the rendering hint can change glyph widths.
void SetQuality(Gdiplus::Graphics& g) {
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
}

}  // namespace

// The buffer holds width * height premultiplied pixels, rows from the top without padding. It is
// not cleared, so the page is painted over what is there.
std::vector<LinkBox> PaintPage(const PageModel& page, uint32_t* pixels, int width, int height, int dpi) {
    if (!pixels || width <= 0 || height <= 0 || page.blocks.empty() || !EnsureGdiplus())
        return {};
    // A dpi of 0 or less counts as 96, giving scale 1; 120 gives 1.25.
    const float scale = (dpi > 0 ? dpi : 96) / 96.0f;
    Layout layout;
    {
        // Nothing is drawn on this bitmap, so one pixel is enough; it only gives MeasureString a
        // surface to work with.
        Gdiplus::Bitmap scratch(1, 1, PixelFormat32bppPARGB);
        Gdiplus::Graphics measure(&scratch);
        SetQuality(measure);
        layout = Layouter(measure, width, height, scale).Run(page);
    }
    for (const BoxItem& b : layout.boxes)
        PaintBox(b, pixels, width, height);
    {
        // Wraps the caller's buffer without copying it. The bitmap is declared before the graphics
        // so that it is destroyed after it.
        Gdiplus::Bitmap surface(width, height, width * 4, PixelFormat32bppPARGB,
                                reinterpret_cast<BYTE*>(pixels));
        Gdiplus::Graphics g(&surface);
        SetQuality(g);
        PaintTexts(layout.texts, g);
        // Waits until the text is really in the buffer before the caller gets it back.
        g.Flush(Gdiplus::FlushIntentionSync);
    }
    return layout.links;
}

// Returns an index into the list PaintPage gave, or -1. The first match wins, and as right and
// bottom are exclusive, boxes that only touch never both match.
int LinkAt(const std::vector<LinkBox>& links, int x, int y) {
    for (size_t i = 0; i < links.size(); ++i) {
        const RECT& r = links[i].rc;
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace node
