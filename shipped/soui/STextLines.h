#pragma once
// Lines of multi-line text: breaking at line feeds and, when wrapping, at the
// last blank that fits; widths that count trailing blanks; drawing with a gap
// between lines.
#include <vector>

#include "shipped/soui/SRender.h"

namespace SOUI {

// One line of a text: the characters [start, start + len), without its line break.
struct STextLine {
    int start = 0;
    int len = 0;
};

// Width of the characters in the selected font, trailing blanks included.
int TextWidth(SRenderTarget* rt, const wchar_t* text, int len);
// Height of one line of the selected font.
int TextLineHeight(SRenderTarget* rt);
// Splits at line feeds ("\r\n" counts as one); with width > 0 also wraps
// lines wider than width, after the last blank that fits or else mid-word.
std::vector<STextLine> BreakTextLines(SRenderTarget* rt, const SStringW& text, int width);
// The size of the text broken into lines, with gap pixels between lines.
CSize MeasureTextLines(SRenderTarget* rt, const SStringW& text, int width, int gap);
// A text that the renderer wraps (DT_WORDBREAK) in rc's width and whose
// last line would hold one character alone: the same text with a line break
// before its last two characters, so that the last line holds two. Any other
// text comes back as it is: one whose lines do not all fit in rc's height
// (its end is cut, an ellipsis shows), one whose last character is a blank
// or follows a blank or a break of its own.
SStringW KeepLastCharacterCompany(SRenderTarget* rt, const SStringW& text, const CRect& rc, UINT format);
// Draws the lines top-down in rc (DT_CENTER / DT_RIGHT align each line), gap pixels apart.
void DrawTextLines(SRenderTarget* rt, const SStringW& text, const CRect& rc, UINT format, int gap,
                   BYTE alpha = 0xFF);

}  // namespace SOUI
