/*
 * Places equally sized tiles in rows and turns a scroll position into the range of tiles to show.
 * The column count follows from the client width, the tile size and the gap; content height,
 * visible range and item rectangles are computed from it, so a change to one formula must be
 * matched in the others. Sizes are kept in layout units and turned into pixels at each call, so a
 * new scale needs no update here.
 */
#include "shipped/soui/STileView.h"

#include <algorithm>

#include "shipped/soui/SApplication.h"

namespace SOUI {

HRESULT STileView::OnSetAttribute(const SStringW& n, const SStringW& v0, BOOL loading) {
    if (n == L"marginsize") {
        SStringW v = App() ? App()->ResolveRef(v0) : v0;
        SLayoutSize s;
        if (!SLayoutSize::Parse(v, s) || s.value < 0)
            return E_INVALIDARG;
        margin_ = s;
        return S_OK;
    }
    return SAdapterViewBase::OnSetAttribute(n, v0, loading);
}

void STileView::OnTemplateLoaded(pugi::xml_node tpl) {
    // The second attribute is read only when the first is absent or empty. A value that does not
    // parse or is not positive leaves the present size.
    auto read = [&](const char* a, const char* b, SLayoutSize& out) {
        SStringW t = Utf8ToW(tpl.attribute(a).value());
        if (t.empty())
            t = Utf8ToW(tpl.attribute(b).value());
        SLayoutSize s;
        if (!t.empty() && SLayoutSize::Parse(t, s) && s.value > 0)
            out = s;
    };
    read("itemWidth", "width", tileW_);
    read("itemHeight", "height", tileH_);
}

CSize STileView::GetTileSize() const {
    // At least one pixel each way, because the row and column computations divide by these sizes.
    return CSize(std::max(1, tileW_.ToPixel(scale_)), std::max(1, tileH_.ToPixel(scale_)));
}

int STileView::ColumnsFor(int width) const {
    CSize t = GetTileSize();
    int m = GetMarginSize();
    // The last column needs no gap after it, hence width + m: width 320, tile 100 and gap 10 give
    // 330 / 110 = 3 columns.
    return std::max(1, static_cast<int>((width + m) / (t.cx + m)));
}

int STileView::GetColumnCount() const {
    return ColumnsFor(GetClientRect().Width());
}

CSize STileView::GetContentSize(int clientWidth) {
    int count = adapter_ ? adapter_->getCount() : 0;
    int cols = ColumnsFor(clientWidth);
    int rows = (count + cols - 1) / cols;
    CSize t = GetTileSize();
    int m = GetMarginSize();
    return CSize(clientWidth, rows > 0 ? rows * (t.cy + m) - m : 0);
}

void STileView::GetVisibleRange(int& first, int& last) {
    int count = adapter_ ? adapter_->getCount() : 0;
    int cols = GetColumnCount();
    int step = GetTileSize().cy + GetMarginSize();
    int pos = GetScrollPos(TRUE), h = std::max<int>(GetClientRect().Height(), 1);
    // With 3 columns, a step of 110, pos 120 and h 200, rows 1 to 2 show, so positions 3 to 8 if
    // there are that many. An empty adapter gives -1 for both ends.
    int firstRow = pos / step, lastRow = (pos + h - 1) / step;
    first = std::min(firstRow * cols, count - 1);
    last = std::min((lastRow + 1) * cols - 1, count - 1);
}

CRect STileView::GetItemRect(int position) const {
    CRect client = GetClientRect();
    int cols = GetColumnCount();
    CSize t = GetTileSize();
    int m = GetMarginSize();
    int row = position / cols, col = position % cols;
    int x = client.left + col * (t.cx + m);
    int y = client.top + row * (t.cy + m) - GetScrollPos(TRUE);
    return CRect(x, y, x + t.cx, y + t.cy);
}

int STileView::GetScrollLineSize(BOOL vert) {
    return vert ? GetTileSize().cy + GetMarginSize() : SAdapterViewBase::GetScrollLineSize(vert);
}

}  // namespace SOUI
