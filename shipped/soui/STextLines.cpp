/*
 * Splits a text into lines, then measures or draws them one by one. BreakTextLines yields start
 * and length pairs into the caller's string, and both MeasureTextLines and DrawTextLines build on
 * it, so measured and drawn lines agree when both wrap at the same width. Widths depend on the
 * font selected in the render target, so the caller selects it first. KeepLastCharacterCompany
 * stands apart: it leaves the wrapping to the renderer and only compares the heights that DrawText
 * computes.
 */
#include "shipped/soui/STextLines.h"

namespace SOUI {

int TextWidth(SRenderTarget* rt, const wchar_t* text, int len) {
    if (len <= 0)
        return 0;
    int blanks = 0;
    while (blanks < len && text[len - 1 - blanks] == L' ')
        ++blanks;
    int w = blanks < len ? rt->MeasureText(text, len - blanks).cx : 0;
    if (blanks > 0) {
        // Typographic measuring drops trailing blanks: add their width by hand.
        int blank = rt->MeasureText(L"x x", 3).cx - rt->MeasureText(L"xx", 2).cx;
        // Each blank counts for at least one pixel, even if the measured difference comes out as
        // zero.
        w += blanks * std::max(blank, 1);
    }
    return w;
}

int TextLineHeight(SRenderTarget* rt) {
    return rt->MeasureText(L"Ag", 2).cy;
}

std::vector<STextLine> BreakTextLines(SRenderTarget* rt, const SStringW& text, int width) {
    std::vector<STextLine> lines;
    int n = text.GetLength();
    int start = 0;
    while (true) {
        int end = start;
        while (end < n && text[end] != L'\n')
            ++end;
        int paraEnd = (end > start && text[end - 1] == L'\r') ? end - 1 : end;
        int s = start;
        // Runs at least once, so an empty paragraph still gives a line: "a\n\nb" gives three lines
        // and an empty text gives one.
        do {
            int rest = paraEnd - s;
            int fit = rest;
            if (width > 0 && rest > 1 && TextWidth(rt, text.c_str() + s, rest) > width) {
                // Longest prefix that fits (at least one character).
                int lo = 1, hi = rest;
                // Rounding mid up makes lo = mid advance; with lo 4 and hi 5, rounding down would
                // try 4 forever.
                while (lo < hi) {
                    int mid = (lo + hi + 1) / 2;
                    if (TextWidth(rt, text.c_str() + s, mid) <= width)
                        lo = mid;
                    else
                        hi = mid - 1;
                }
                fit = lo;
                if (fit < rest) {
                    // If 7 characters of "hello world" fit, the last blank among them ends at 6:
                    // this line becomes "hello " and the next starts at "world".
                    int blank = -1;
                    for (int i = s + fit; i > s; --i)
                        if (text[i - 1] == L' ') {
                            blank = i;
                            break;
                        }
                    // A blank at the break stays on this line; the next one starts after it.
                    if (text[s + fit] == L' ')
                        blank = s + fit + 1;
                    if (blank > s)
                        fit = blank - s;
                }
            }
            lines.push_back({s, fit});
            s += fit;
        } while (s < paraEnd);
        // A text that ends in a line feed comes round once more and yields a last, empty line.
        if (end >= n)
            break;
        start = end + 1;
    }
    return lines;
}

CSize MeasureTextLines(SRenderTarget* rt, const SStringW& text, int width, int gap) {
    auto lines = BreakTextLines(rt, text, width);
    int lh = TextLineHeight(rt);
    int w = 0;
    for (auto& l : lines)
        w = std::max(w, TextWidth(rt, text.c_str() + l.start, l.len));
    int count = static_cast<int>(lines.size());
    // There is at least one line, so the number of gaps is not negative: 3 lines of 16 with gap 2
    // take 52.
    return CSize(w, count * lh + (count - 1) * gap);
}

void DrawTextLines(SRenderTarget* rt, const SStringW& text, const CRect& rc, UINT format, int gap,
                   BYTE alpha) {
    auto lines = BreakTextLines(rt, text, (format & DT_WORDBREAK) ? rc.Width() : 0);
    int lh = TextLineHeight(rt);
    int y = rc.top;
    UINT lineFmt = DT_SINGLELINE | DT_TOP | (format & (DT_CENTER | DT_RIGHT));
    for (auto& l : lines) {
        if (y >= rc.bottom)
            break;
        CRect line(rc.left, y, rc.right, y + lh);
        rt->DrawText(text.c_str() + l.start, l.len, &line, lineFmt, alpha);
        y += lh + gap;
    }
}

namespace {

bool IsBlankOrBreak(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == 0x3000;
}

bool IsSurrogate(wchar_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

int WrappedHeight(SRenderTarget* rt, const wchar_t* text, int len, int width, UINT format) {
    RECT box{0, 0, width, 0};
    // DT_CALCRECT draws nothing and grows the box to the height of the wrapped text.
    rt->DrawText(text, len, &box, (format & ~(DT_END_ELLIPSIS | DT_PATH_ELLIPSIS)) | DT_CALCRECT);
    return box.bottom - box.top;
}

}  // namespace

SStringW KeepLastCharacterCompany(SRenderTarget* rt, const SStringW& text, const CRect& rc, UINT format) {
    const int n = text.GetLength();
    if (!rt || n < 3 || rc.Width() <= 0 || (format & DT_SINGLELINE) || !(format & DT_WORDBREAK))
        return text;
    const wchar_t last = text[n - 1], before = text[n - 2];
    // A break between two surrogates could cut one character in half.
    if (IsBlankOrBreak(last) || IsBlankOrBreak(before) || IsSurrogate(last) || IsSurrogate(before))
        return text;
    const int whole = WrappedHeight(rt, text.c_str(), n, rc.Width(), format);
    if (whole > rc.Height())
        return text;
    // The last character makes a line of its own when the text without it
    // wraps into fewer lines.
    if (WrappedHeight(rt, text.c_str(), n - 1, rc.Width(), format) >= whole)
        return text;
    // With "abcde" the result is "abc\nde".
    SStringW kept = text.Left(n - 2);
    kept += L"\n";
    kept += text.Mid(n - 2);
    return kept;
}

}  // namespace SOUI
