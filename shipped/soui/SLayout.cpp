/*
 * Turns layout attributes into child rectangles. SLayoutParam and PosItem parse what a child asks
 * for, and CreateLayout picks the engine for a parent: relative, box or grid. Each engine has two
 * passes: MeasureChildren works out the size the children want, and LayoutChildren computes a
 * rectangle per child inside the parent's layout rectangle and hands it over through OnRelayout.
 * Both passes start from LayoutChildrenOf, so they agree on which children count, and lengths are
 * converted to pixels at the window's scale before they are added up.
 */
#include "shipped/soui/SLayout.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "shipped/soui/SWindow.h"

namespace SOUI {

// Reads one position: an optional prefix character that selects the type, then a number. "-10"
// gives the value 10 with minus set, "[5" gives PIT_PREV_NEAR with 5, and "50%" gives PIT_PERCENT.
// The result is built in a local item, so a failed parse leaves out as it was.
bool PosItem::Parse(const SStringW& text0, PosItem& out) {
    SStringW t = text0;
    t.Trim();
    if (t.empty())
        return false;
    PosItem p;
    p.type = PIT_NORMAL;
    wchar_t c = t[0];
    size_t start = 1;
    switch (c) {
        case L'|':
            p.type = PIT_CENTER;
            break;
        case L'%':
            p.type = PIT_PERCENT;
            break;
        case L'[':
            p.type = PIT_PREV_NEAR;
            break;
        case L']':
            p.type = PIT_NEXT_NEAR;
            break;
        case L'{':
            p.type = PIT_PREV_FAR;
            break;
        case L'}':
            p.type = PIT_NEXT_FAR;
            break;
        case L'@':
            p.type = PIT_SIZE;
            break;
        case L'-':
            p.minus = true;
            break;
        default:
            start = 0;
            break;
    }
    SStringW num = t.Mid(static_cast<int>(start));
    // A trailing percent sign means the same as a leading one. It can follow a minus, which leaves
    // the type normal, so "-25%" is a quarter back from the far edge; "[50%" already has another
    // type and is refused.
    if (!num.empty() && num.back() == L'%') {
        if (p.type != PIT_NORMAL)
            return false;
        p.type = PIT_PERCENT;
        num.pop_back();
    }
    if (p.type == PIT_PERCENT) {
        wchar_t* end = nullptr;
        double v = wcstod(num.c_str(), &end);
        // The number must exist and use up the whole text: an empty string fails the first test,
        // "5x" the second.
        if (end == num.c_str() || *end)
            return false;
        p.value = SLayoutSize(v, unit_px);
    } else if (!SLayoutSize::Parse(num, p.value)) {
        return false;
    }
    if (p.minus && p.value.value < 0)
        return false;  // "--5" is not a position
    out = p;
    return true;
}

HRESULT SLayoutParam::SetAttribute(const SStringW& lname, const SStringW& value) {
    if (lname == L"pos") {
        auto parts = SplitList(value);
        // An empty value drops the position, after which width and height decide the child's size
        // again.
        if (value.empty()) {
            nPos = 0;
            return S_OK;
        }
        if (parts.size() != 2 && parts.size() != 4)
            return E_INVALIDARG;
        // Parsed into a temporary array first, so one bad item leaves the previous position whole.
        PosItem items[4];
        for (size_t i = 0; i < parts.size(); ++i) {
            if (!PosItem::Parse(parts[i], items[i]))
                return E_INVALIDARG;
            // A size is counted from the left or top edge, so it makes sense just for the third
            // and fourth items, the right and bottom ones.
            if (items[i].type == PosItem::PIT_SIZE && i < 2)
                return E_INVALIDARG;
        }
        nPos = static_cast<int>(parts.size());
        for (int i = 0; i < 4; ++i)
            pos[i] = items[i];
        return S_OK;
    }
    if (lname == L"offset") {
        auto parts = SplitList(value);
        if (parts.size() != 2)
            return E_INVALIDARG;
        // These are fractions of the child's own size, not pixels: -0.5 moves it back by half its
        // width.
        offsetX = _wtof(parts[0].c_str());
        offsetY = _wtof(parts[1].c_str());
        return S_OK;
    }
    // The Set flags record that a size was given at all. The grid relies on them: a child that set
    // none fills its cell.
    if (lname == L"width" || lname == L"height") {
        SLayoutSize s;
        if (!ParseLayoutWidth(value, s))
            return E_INVALIDARG;
        (lname == L"width" ? width : height) = s;
        (lname == L"width" ? widthSet : heightSet) = true;
        return S_OK;
    }
    if (lname == L"size") {
        auto parts = SplitList(value);
        SLayoutSize w, h;
        // Both parts are parsed before either is stored, so a bad height does not leave a new
        // width behind.
        if (parts.size() != 2 || !ParseLayoutWidth(parts[0], w) || !ParseLayoutWidth(parts[1], h))
            return E_INVALIDARG;
        width = w;
        height = h;
        widthSet = heightSet = true;
        return S_OK;
    }
    if (lname == L"weight") {
        // _wtof gives 0 for text that is not a number, and a weight of 0 means the child takes no
        // weighted share.
        weight = _wtof(value.c_str());
        return S_OK;
    }
    // Left and top share one value, as do right and bottom, because a box applies gravity across
    // its direction, whichever way that runs.
    if (lname == L"layout_gravity") {
        SStringW v = ToLower(value);
        if (v == L"left" || v == L"top")
            gravity = G_Left;
        else if (v == L"center")
            gravity = G_Center;
        else if (v == L"right" || v == L"bottom")
            gravity = G_Right;
        else
            return E_INVALIDARG;
        return S_OK;
    }
    if (lname == L"margin" || lname == L"extend") {
        return ParseFourSides(value, margin) ? S_OK : E_INVALIDARG;
    }
    // The order of the names matches the index into margin: 0 left, 1 top, 2 right, 3 bottom. The
    // boxes read the margins by these indexes.
    static const wchar_t* sides[4] = {L"left", L"top", L"right", L"bottom"};
    for (int i = 0; i < 4; ++i) {
        if (lname == SStringW(L"margin_") + sides[i] || lname == SStringW(L"extend_") + sides[i]) {
            SLayoutSize s;
            if (!SLayoutSize::Parse(value, s))
                return E_INVALIDARG;
            margin[i] = s;
            return S_OK;
        }
    }
    int n = 0;
    // A span is stored only when it is at least 1, which the grid needs because it divides by it.
    // Any other value ends in the same E_FAIL as an unknown name.
    if (lname == L"columnspan" && ParseInt(value, n) && n > 0)
        return columnSpan = n, S_OK;
    if (lname == L"rowspan" && ParseInt(value, n) && n > 0)
        return rowSpan = n, S_OK;
    return E_FAIL;
}

// An invisible window still keeps its place while IsDisplay() is true, so its siblings are laid
// out around the gap.
bool TakesPartInLayout(const SWindow* w) {
    return w->IsVisible(FALSE) || w->IsDisplay();
}

namespace {

int SizeToPx(const SLayoutSize& s, int scale) {
    return s.ToPixel(scale);
}

// Keeps the order of the children. For the relative layout this defines the neighbours: the
// previous or next sibling is the nearest one that takes part, with floating and left-out windows
// skipped.
std::vector<SWindow*> LayoutChildrenOf(SWindow* parent) {
    std::vector<SWindow*> out;
    for (int i = 0; i < parent->GetChildrenCount(); ++i) {
        SWindow* c = parent->GetChild(i);
        if (!c->IsFloat() && TakesPartInLayout(c))
            out.push_back(c);
    }
    return out;
}

// ---- relative layout ----
class SouiLayout : public ILayout {
public:
    const wchar_t* Name() const override { return L"soui"; }

    // Places children in repeated passes, because a position may refer to a sibling on either
    // side. Each pass settles the children whose neighbours are known. If the first child refers
    // to the next one and that one to none, the first pass skips the first child and places the
    // second, and the second pass places the first.
    void LayoutChildren(SWindow* parent) override {
        CRect P = parent->GetChildrenLayoutRect();
        auto kids = LayoutChildrenOf(parent);
        size_t n = kids.size();
        std::vector<std::optional<CRect>> rects(n);
        bool progress = true;
        size_t left = n;
        bool force = false;
        while (left > 0) {
            progress = false;
            for (size_t i = 0; i < n; ++i) {
                if (rects[i])
                    continue;
                const CRect* prev = (i > 0) ? (rects[i - 1] ? &*rects[i - 1] : nullptr) : nullptr;
                const CRect* next = (i + 1 < n) ? (rects[i + 1] ? &*rects[i + 1] : nullptr) : nullptr;
                // A neighbour is missing only if it exists and has no rectangle yet. The first
                // child has no previous sibling at all, so it does not wait and is measured from
                // the parent's edge.
                bool prevMissing = i > 0 && !rects[i - 1] && !force;
                bool nextMissing = i + 1 < n && !rects[i + 1] && !force;
                auto r = Compute(kids[i], P, prev, next, prevMissing, nextMissing);
                if (r) {
                    rects[i] = r;
                    --left;
                    progress = true;
                }
            }
            // A pass that places nothing means a cycle, such as two children that each refer to
            // the other. With force set, Compute no longer holds anyone back, so the next pass
            // places all that remain and the loop ends.
            if (!progress)
                force = true;  // circular references: missing siblings count as absent
        }
        // The loop ends when left reaches 0, so each optional holds a rectangle here.
        for (size_t i = 0; i < n; ++i)
            kids[i]->OnRelayout(*rects[i]);
    }

    // Finds the far corner of the children whose place is known without the parent's size. A child
    // that starts from the far edge, the centre, a percentage or a sibling is left out, since its
    // position cannot be resolved here.
    CSize MeasureChildren(SWindow* parent, int, int) override {
        CSize sz;
        int scale = parent->GetScale();
        for (SWindow* c : LayoutChildrenOf(parent)) {
            const SLayoutParam& lp = *c->GetLayoutParam();
            int x = 0, y = 0;
            if (lp.nPos >= 2) {
                if (lp.pos[0].type != PosItem::PIT_NORMAL || lp.pos[0].minus)
                    continue;
                if (lp.pos[1].type != PosItem::PIT_NORMAL || lp.pos[1].minus)
                    continue;
                x = SizeToPx(lp.pos[0].value, scale);
                y = SizeToPx(lp.pos[1].value, scale);
            }
            // -1 marks a size that cannot be told yet. For "10,10,-10,50" the right edge depends
            // on the parent's width, so w stays -1 and the child is skipped.
            int w = -1, h = -1;
            if (lp.nPos == 4) {
                if (lp.pos[2].type == PosItem::PIT_SIZE)
                    w = SizeToPx(lp.pos[2].value, scale);
                else if (lp.pos[2].type == PosItem::PIT_NORMAL && !lp.pos[2].minus)
                    w = SizeToPx(lp.pos[2].value, scale) - x;
                if (lp.pos[3].type == PosItem::PIT_SIZE)
                    h = SizeToPx(lp.pos[3].value, scale);
                else if (lp.pos[3].type == PosItem::PIT_NORMAL && !lp.pos[3].minus)
                    h = SizeToPx(lp.pos[3].value, scale) - y;
                if (w < 0 || h < 0)
                    continue;
            } else {
                // A child that matches its parent is measured by its desired size as well, because
                // there is no parent size to match yet.
                CSize d;
                if (lp.width.IsSpecial() || lp.height.IsSpecial())
                    d = c->GetDesiredSize(-1, -1);
                w = lp.width.IsSpecial() ? d.cx : SizeToPx(lp.width, scale);
                h = lp.height.IsSpecial() ? d.cy : SizeToPx(lp.height, scale);
            }
            sz.cx = std::max<int>(sz.cx, x + w);
            sz.cy = std::max<int>(sz.cy, y + h);
        }
        return sz;
    }

private:
    static bool NeedsPrev(const SLayoutParam& lp) {
        for (int i = 0; i < lp.nPos; ++i)
            if (lp.pos[i].type == PosItem::PIT_PREV_NEAR || lp.pos[i].type == PosItem::PIT_PREV_FAR)
                return true;
        return false;
    }
    static bool NeedsNext(const SLayoutParam& lp) {
        for (int i = 0; i < lp.nPos; ++i)
            if (lp.pos[i].type == PosItem::PIT_NEXT_NEAR || lp.pos[i].type == PosItem::PIT_NEXT_FAR)
                return true;
        return false;
    }

    // Resolves one position item on one axis; axis 0 is horizontal, 1 vertical. lo and hi are the
    // parent's near and far edges, and origin, the left or top already found, is used by PIT_SIZE
    // alone. In a parent from 0 to 200 at 100 %, "10" gives 10, "-10" gives 190, "|-20" gives 80
    // and "%25" gives 50.
    static int Coord(const PosItem& it, int axis, const CRect& P, const CRect* prev, const CRect* next,
                     int scale, int origin) {
        int lo = axis ? P.top : P.left, hi = axis ? P.bottom : P.right;
        int v = SizeToPx(it.value, scale);
        switch (it.type) {
            case PosItem::PIT_NORMAL:
                return it.minus ? hi - v : lo + v;
            case PosItem::PIT_CENTER:
                return (lo + hi) / 2 + v;
            case PosItem::PIT_PERCENT: {
                // Uses the raw number rather than v, since a percentage must not be converted to
                // pixels.
                int d = static_cast<int>(std::lround((hi - lo) * it.value.value / 100.0));
                return it.minus ? hi - d : lo + d;
            }
            // Near is the sibling's edge that faces this child, far the one beyond it: "[5" starts
            // 5 pixels after the previous sibling, "{0" lines up with its start. The value is
            // added for next siblings too, so a gap before one is written "]-5". Without a sibling
            // the parent's edge takes its place.
            case PosItem::PIT_PREV_NEAR:
                return (prev ? (axis ? prev->bottom : prev->right) : lo) + v;
            case PosItem::PIT_PREV_FAR:
                return (prev ? (axis ? prev->top : prev->left) : lo) + v;
            case PosItem::PIT_NEXT_NEAR:
                return (next ? (axis ? next->top : next->left) : hi) + v;
            case PosItem::PIT_NEXT_FAR:
                return (next ? (axis ? next->bottom : next->right) : hi) + v;
            case PosItem::PIT_SIZE:
                return origin + v;
            default:
                return lo;
        }
    }

    static std::optional<CRect> Compute(SWindow* c, const CRect& P, const CRect* prev, const CRect* next,
                                        bool prevMissing, bool nextMissing) {
        const SLayoutParam& lp = *c->GetLayoutParam();
        // No result means "not yet": LayoutChildren tries this child again in a later pass.
        if ((prevMissing && NeedsPrev(lp)) || (nextMissing && NeedsNext(lp)))
            return std::nullopt;
        int scale = c->GetScale();
        CRect r;
        if (lp.nPos >= 2) {
            r.left = Coord(lp.pos[0], 0, P, prev, next, scale, 0);
            r.top = Coord(lp.pos[1], 1, P, prev, next, scale, 0);
        } else {
            r.left = P.left;
            r.top = P.top;
        }
        // Left and top have to be known by now, because a size item in third or fourth place
        // counts from them.
        if (lp.nPos == 4) {
            r.right = Coord(lp.pos[2], 0, P, prev, next, scale, r.left);
            r.bottom = Coord(lp.pos[3], 1, P, prev, next, scale, r.top);
        } else {
            CSize d;
            // The child is asked for its size only if a side wraps. A fixed side is passed along
            // in pixels, so content can flow within it, and -1 stands for an open side.
            if (lp.width.IsWrap() || lp.height.IsWrap()) {
                int wh = lp.width.IsSpecial() ? -1 : SizeToPx(lp.width, scale);
                int hh = lp.height.IsSpecial() ? -1 : SizeToPx(lp.height, scale);
                d = c->GetDesiredSize(wh, hh);
            }
            int w = lp.width.IsWrap()    ? d.cx
                    : lp.width.IsMatch() ? P.right - r.left
                                         : SizeToPx(lp.width, scale);
            int h = lp.height.IsWrap()    ? d.cy
                    : lp.height.IsMatch() ? P.bottom - r.top
                                          : SizeToPx(lp.height, scale);
            r.right = r.left + w;
            r.bottom = r.top + h;
        }
        // Crossed edges collapse to zero size. In a parent 15 pixels wide, "10" and "-10" give
        // left 10 and right 5, and right is moved back to 10.
        if (r.right < r.left)
            r.right = r.left;
        if (r.bottom < r.top)
            r.bottom = r.top;
        // Runs after the clamp, so width and height are not negative here. With "|0" in a parent
        // 200 wide, a child 100 wide starts at 100; an offset of -0.5 moves it to 50, which
        // centres it.
        if (lp.offsetX != 0 || lp.offsetY != 0)
            r.OffsetRect(static_cast<int>(std::lround(lp.offsetX * r.Width())),
                         static_cast<int>(std::lround(lp.offsetY * r.Height())));
        return r;
    }
};

// G_Undefined reports an unknown word, which the callers turn into E_INVALIDARG.
int ParseGravity(const SStringW& v0) {
    SStringW v = ToLower(v0);
    if (v == L"left" || v == L"top")
        return G_Left;
    if (v == L"center")
        return G_Center;
    if (v == L"right" || v == L"bottom")
        return G_Right;
    return G_Undefined;
}

// ---- vertical and horizontal boxes ----
class LinearLayout : public ILayout {
public:
    // One class serves both boxes. The main axis is the one along which children follow each
    // other, vertical for a vbox; the cross axis is the other.
    explicit LinearLayout(bool vertical) : vertical_(vertical) {}
    const wchar_t* Name() const override { return vertical_ ? L"vbox" : L"hbox"; }

    HRESULT SetAttribute(const SStringW& lname, const SStringW& value) override {
        if (lname == L"interval")
            return SLayoutSize::Parse(value, interval_) ? S_OK : E_INVALIDARG;
        if (lname == L"gravity") {
            int g = ParseGravity(value);
            if (g == G_Undefined)
                return E_INVALIDARG;
            gravity_ = g;
            return S_OK;
        }
        return E_FAIL;
    }

    struct Item {
        SWindow* w;
        // main is -1 for a child that shares the space left over; its size is settled by the
        // caller of Measure.
        int main, cross;
        CRect m;  // margins
    };

    // Measures each child once for both passes. fixedTotal receives the fixed main sizes plus the
    // main-axis margins of all children, weighted ones included, and weights the sum of the
    // shares. The gaps between children are not in it; the callers add them.
    std::vector<Item> Measure(SWindow* parent, int crossAvail, int& fixedTotal, double& weights) {
        int scale = parent->GetScale();
        std::vector<Item> items;
        fixedTotal = 0;
        weights = 0;
        for (SWindow* c : LayoutChildrenOf(parent)) {
            const SLayoutParam& lp = *c->GetLayoutParam();
            Item it{c, 0, 0,
                    CRect(SizeToPx(lp.margin[0], scale), SizeToPx(lp.margin[1], scale),
                          SizeToPx(lp.margin[2], scale), SizeToPx(lp.margin[3], scale))};
            const SLayoutSize& mainSz = vertical_ ? lp.height : lp.width;
            const SLayoutSize& crossSz = vertical_ ? lp.width : lp.height;
            int mMain = vertical_ ? it.m.top + it.m.bottom : it.m.left + it.m.right;
            int mCross = vertical_ ? it.m.left + it.m.right : it.m.top + it.m.bottom;
            CSize d;
            if (mainSz.IsWrap() || crossSz.IsWrap()) {
                // The cross size is worked out before the child is asked, so a text in a vbox can
                // report its height for the width it will get. A matching child is offered the
                // space less its margins, a wrapping one -1.
                int crossHint = crossSz.IsSpecial() ? (crossSz.IsMatch() ? crossAvail - mCross : -1)
                                                    : SizeToPx(crossSz, scale);
                d = vertical_ ? c->GetDesiredSize(crossHint, -1) : c->GetDesiredSize(-1, crossHint);
            }
            int dMain = vertical_ ? d.cy : d.cx, dCross = vertical_ ? d.cx : d.cy;
            // A weight overrides a given main size, and matching the parent without a weight
            // counts as weight 1.
            if (lp.weight > 0 || mainSz.IsMatch()) {
                weights += lp.weight > 0 ? lp.weight : 1.0;
                it.main = -1;
            } else {
                it.main = mainSz.IsWrap() ? dMain : SizeToPx(mainSz, scale);
                fixedTotal += it.main;
            }
            fixedTotal += mMain;
            // The clamp keeps a matching child from going negative when its margins are larger
            // than the space or crossAvail is itself negative.
            it.cross = crossSz.IsWrap()    ? dCross
                       : crossSz.IsMatch() ? std::max(0, crossAvail - mCross)
                                           : SizeToPx(crossSz, scale);
            items.push_back(it);
        }
        return items;
    }

    void LayoutChildren(SWindow* parent) override {
        CRect P = parent->GetChildrenLayoutRect();
        int scale = parent->GetScale();
        int gap = SizeToPx(interval_, scale);
        int crossAvail = vertical_ ? P.Width() : P.Height();
        int fixedTotal = 0;
        double weights = 0;
        auto items = Measure(parent, crossAvail, fixedTotal, weights);
        // size() is unsigned, so size() - 1 on an empty list would wrap round to a huge number.
        int gaps = items.empty() ? 0 : gap * static_cast<int>(items.size() - 1);
        int mainAvail = (vertical_ ? P.Height() : P.Width()) - fixedTotal - gaps;
        int pos = vertical_ ? P.top : P.left;
        double weightLeft = weights;
        // If the fixed children already overflow the parent, the weighted ones get 0 and not a
        // negative size.
        int spaceLeft = std::max(0, mainAvail);
        for (auto& it : items) {
            const SLayoutParam& lp = *it.w->GetLayoutParam();
            int mainSize = it.main;
            if (mainSize < 0) {
                double wgt = lp.weight > 0 ? lp.weight : 1.0;
                // Each share is cut from what is still left, so rounding loses no pixel. With 100
                // pixels and three equal weights the children get 33, then 67 / 2 rounded to 34,
                // then 33.
                mainSize = weightLeft > 0 ? static_cast<int>(std::lround(spaceLeft * wgt / weightLeft)) : 0;
                spaceLeft -= mainSize;
                weightLeft -= wgt;
            }
            // The child's own gravity goes before that of the box. Between lo = 10 and hi = 110, a
            // child of cross size 40 starts at 10, at 40 when centred and at 70 when aligned
            // right.
            int g = lp.gravity != G_Undefined ? lp.gravity : gravity_;
            int lo = vertical_ ? P.left + it.m.left : P.top + it.m.top;
            int hi = vertical_ ? P.right - it.m.right : P.bottom - it.m.bottom;
            int c0 = g == G_Center ? (lo + hi - it.cross) / 2 : g == G_Right ? hi - it.cross : lo;
            CRect r;
            // pos moves along the main axis by leading margin, child, trailing margin and gap.
            // Margins of neighbours add up and do not merge.
            if (vertical_) {
                pos += it.m.top;
                r.SetRect(c0, pos, c0 + it.cross, pos + mainSize);
                pos = r.bottom + it.m.bottom + gap;
            } else {
                pos += it.m.left;
                r.SetRect(pos, c0, pos + mainSize, c0 + it.cross);
                pos = r.right + it.m.right + gap;
            }
            it.w->OnRelayout(r);
        }
    }

    CSize MeasureChildren(SWindow* parent, int wid, int hei) override {
        int scale = parent->GetScale();
        int gap = SizeToPx(interval_, scale);
        int fixedTotal = 0;
        double weights = 0;
        auto items = Measure(parent, vertical_ ? wid : hei, fixedTotal, weights);
        int mainSum = fixedTotal, crossMax = 0;
        for (auto& it : items) {
            // There is no spare space to share out while measuring, so a weighted child counts
            // with its desired size. Its margins are already in fixedTotal.
            if (it.main < 0) {
                CSize d = it.w->GetDesiredSize(-1, -1);
                mainSum += vertical_ ? d.cy : d.cx;
            }
            int mCross = vertical_ ? it.m.left + it.m.right : it.m.top + it.m.bottom;
            crossMax = std::max(crossMax, it.cross + mCross);
        }
        if (!items.empty())
            mainSum += gap * static_cast<int>(items.size() - 1);
        return vertical_ ? CSize(crossMax, mainSum) : CSize(mainSum, crossMax);
    }

private:
    bool vertical_;
    SLayoutSize interval_;
    int gravity_ = G_Left;
};

// ---- grid ----
class GridLayout : public ILayout {
public:
    const wchar_t* Name() const override { return L"gridlayout"; }
    HRESULT SetAttribute(const SStringW& lname, const SStringW& value) override {
        int n = 0;
        if (lname == L"columncount")
            return ParseInt(value, n) && n > 0 ? (cols_ = n, S_OK) : E_INVALIDARG;
        if (lname == L"rowcount")
            return ParseInt(value, n) && n > 0 ? (rows_ = n, S_OK) : E_INVALIDARG;
        if (lname == L"xinterval")
            return SLayoutSize::Parse(value, xGap_) ? S_OK : E_INVALIDARG;
        if (lname == L"yinterval")
            return SLayoutSize::Parse(value, yGap_) ? S_OK : E_INVALIDARG;
        if (lname == L"xgravity" || lname == L"ygravity") {
            int g = ParseGravity(value);
            if (g == G_Undefined)
                return E_INVALIDARG;
            (lname == L"xgravity" ? xGrav_ : yGrav_) = g;
            return S_OK;
        }
        return E_FAIL;
    }

    struct Cell {
        SWindow* w;
        // cs is the column span after it has been limited to the number of columns.
        int row, col, cs;
    };
    // Fills the grid row by row. A child whose span does not fit in the rest of a row starts the
    // next one and leaves the remaining cells empty. With 3 columns and spans 2, 2 and 1, the
    // children land at row 0 column 0, row 1 column 0 and row 1 column 2.
    std::vector<Cell> Place(SWindow* parent, int& rowCount) {
        std::vector<Cell> cells;
        int row = 0, col = 0;
        for (SWindow* c : LayoutChildrenOf(parent)) {
            int cs = std::min(c->GetLayoutParam()->columnSpan, cols_);
            if (col + cs > cols_) {
                ++row;
                col = 0;
            }
            cells.push_back({c, row, col, cs});
            col += cs;
            if (col >= cols_) {
                ++row;
                col = 0;
            }
        }
        // row may already have moved past a row that was just filled, so the count comes from the
        // last cell. rows_ can raise the count but not lower it: extra children still get rows of
        // their own.
        rowCount = cells.empty() ? 0 : cells.back().row + 1;
        if (rows_ > rowCount)
            rowCount = rows_;
        return cells;
    }

    int ItemSize(SWindow* c, bool width, int cell) {
        const SLayoutParam& lp = *c->GetLayoutParam();
        const SLayoutSize& s = width ? lp.width : lp.height;
        // Matching and having no size of its own both mean filling the cell.
        if (s.IsMatch() || (!(width ? lp.widthSet : lp.heightSet) && cell >= 0))
            return cell;
        if (s.IsWrap()) {
            CSize d = c->GetDesiredSize(width ? -1 : cell, -1);
            return width ? d.cx : d.cy;
        }
        return SizeToPx(s, c->GetScale());
    }

    // With a fixedCell of 0 or more, each row that holds a child gets that height. Otherwise a row
    // is as tall as its tallest child, and a row without children stays 0.
    std::vector<int> RowHeights(std::vector<Cell>& cells, int rowCount, int fixedCell) {
        std::vector<int> h(rowCount, 0);
        for (auto& c : cells) {
            if (fixedCell >= 0) {
                h[c.row] = fixedCell;
                continue;
            }
            const SLayoutParam& lp = *c.w->GetLayoutParam();
            int v =
                lp.height.IsSpecial() ? c.w->GetDesiredSize(-1, -1).cy : SizeToPx(lp.height, c.w->GetScale());
            h[c.row] = std::max(h[c.row], v);
        }
        return h;
    }

    void LayoutChildren(SWindow* parent) override {
        CRect P = parent->GetChildrenLayoutRect();
        int scale = parent->GetScale();
        int xg = SizeToPx(xGap_, scale), yg = SizeToPx(yGap_, scale);
        int rowCount = 0;
        auto cells = Place(parent, rowCount);
        if (cells.empty())
            return;
        // Whole pixels only; the remainder stays free at the right. A width of 102 with 3 columns
        // and gaps of 5 gives 92 / 3 = 30 per column and leaves 2.
        int cw = (P.Width() - xg * (cols_ - 1)) / cols_;
        // Without a row count, -1 tells RowHeights to size the rows by their children.
        int fixedRow = rows_ > 0 ? (P.Height() - yg * (rows_ - 1)) / rows_ : -1;
        auto heights = RowHeights(cells, rowCount, fixedRow);
        std::vector<int> tops(rowCount, P.top);
        // Rows can differ in height, so their tops are running sums; columns are equal and are
        // found by multiplication below.
        for (int r = 1; r < rowCount; ++r)
            tops[r] = tops[r - 1] + heights[r - 1] + yg;
        for (auto& c : cells) {
            // A spanning child also covers the gaps inside its span: two columns of 30 with a gap
            // of 5 give 65.
            int cellW = cw * c.cs + xg * (c.cs - 1);
            int cellH = heights[c.row];
            // A child larger than its cell is cut to it, so the centring below does not start
            // before the cell.
            int w = std::min(ItemSize(c.w, true, cellW), cellW);
            int h = std::min(ItemSize(c.w, false, cellH), cellH);
            int x0 = P.left + c.col * (cw + xg), y0 = tops[c.row];
            int x = xGrav_ == G_Center ? x0 + (cellW - w) / 2 : xGrav_ == G_Right ? x0 + cellW - w : x0;
            int y = yGrav_ == G_Center ? y0 + (cellH - h) / 2 : yGrav_ == G_Bottom ? y0 + cellH - h : y0;
            c.w->OnRelayout(CRect(x, y, x + w, y + h));
        }
    }

    CSize MeasureChildren(SWindow* parent, int wid, int) override {
        int scale = parent->GetScale();
        int xg = SizeToPx(xGap_, scale), yg = SizeToPx(yGap_, scale);
        int rowCount = 0;
        auto cells = Place(parent, rowCount);
        int maxW = 0;
        for (auto& c : cells) {
            const SLayoutParam& lp = *c.w->GetLayoutParam();
            int v =
                lp.width.IsSpecial() ? c.w->GetDesiredSize(-1, -1).cx : SizeToPx(lp.width, c.w->GetScale());
            // The reverse of the span width in LayoutChildren: 65 over two columns with a gap of 5
            // asks for 30 per column. The widest such demand then applies to all columns.
            maxW = std::max(maxW, (v - xg * (c.cs - 1)) / c.cs);
        }
        // Rows are measured by their children even if rows_ is set, because a fixed row height is
        // a share of a parent height not available here.
        auto heights = RowHeights(cells, rowCount, -1);
        int h = 0;
        for (int v : heights)
            h += v;
        if (rowCount > 1)
            h += yg * (rowCount - 1);
        // A given width is taken as it is; the children's demand counts only without one.
        int w = wid > 0 ? wid : maxW * cols_ + xg * (cols_ - 1);
        return CSize(w, h);
    }

private:
    // rows_ = 0 means that the children alone decide the number of rows.
    int cols_ = 1, rows_ = 0;
    SLayoutSize xGap_, yGap_;
    int xGrav_ = G_Left, yGrav_ = G_Top;
};

}  // namespace

// Names are compared in lower case, and an empty one selects the relative layout. An unknown name
// gives null, which the caller has to check for. The caller owns the new engine, so attributes set
// on it affect no other parent.
std::unique_ptr<ILayout> CreateLayout(const SStringW& name0) {
    SStringW name = ToLower(name0);
    if (name.empty() || name == L"soui" || name == L"relative")
        return std::make_unique<SouiLayout>();
    if (name == L"vbox" || name == L"vert")
        return std::make_unique<LinearLayout>(true);
    if (name == L"hbox" || name == L"horz")
        return std::make_unique<LinearLayout>(false);
    if (name == L"gridlayout" || name == L"grid")
        return std::make_unique<GridLayout>();
    return nullptr;
}

}  // namespace SOUI
