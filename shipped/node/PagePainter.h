#pragma once
// Lays a page out in the width of its view and paints it as a browser
// would with its own style sheet: anti-aliased text (GDI+) at the screen's
// DPI, headings in bold, paragraphs with space between them, links in the
// link colour, buttons as rounded buttons. Text wraps at the view's width,
// between words and between CJK characters; a page taller than its view
// ends with the last line or button the view holds whole (a strip too low
// for the first line shows the page's background only).
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shipped/node/PageModel.h"

namespace node {

// Where a link or a button landed, in view pixels.
struct LinkBox {
    RECT rc;
    std::string href;
};

// Paints the page over the premultiplied 32-bit pixels (width x height, top
// row first) at dpi (96 is 100 %), leaving the background as it is where
// nothing is drawn. Answers the boxes of its links and buttons.
std::vector<LinkBox> PaintPage(const PageModel& page, uint32_t* pixels, int width, int height, int dpi);

// The link or button under a point, or -1.
int LinkAt(const std::vector<LinkBox>& links, int x, int y);

}  // namespace node
