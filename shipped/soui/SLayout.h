#pragma once
// Layouts: the relative position grammar of "pos", vertical and horizontal
// boxes, and the grid.
//
// pos items (x1,y1[,x2,y2]); each is a number with an optional unit and one
// optional prefix:
//   none   from the parent's left/top      "-"  from the parent's right/bottom
//   "|"    from the parent's centre         "%"  percent of the parent (prefix or suffix)
//   "["    from the previous sibling's right/bottom   "{"  its left/top
//   "]"    from the next sibling's left/top           "}"  its right/bottom
//   "@"    (x2/y2 only) a size: x1 + value
// After a prefix the number carries its own sign ("[-12"). "offset" shifts the
// result by fractions of its own size ("-0.5,-0.5" centres on the point).
#include <memory>

#include "shipped/soui/SLayoutSize.h"
#include "shipped/soui/SObject.h"

namespace SOUI {

class SWindow;

struct PosItem {
    enum Type {
        PIT_NULL,
        PIT_NORMAL,
        PIT_CENTER,
        PIT_PERCENT,
        PIT_PREV_NEAR,
        PIT_NEXT_NEAR,
        PIT_PREV_FAR,
        PIT_NEXT_FAR,
        PIT_SIZE
    };
    Type type = PIT_NULL;
    bool minus = false;  // "-" prefix: from the far edge
    SLayoutSize value;
    static bool Parse(const SStringW& text, PosItem& out);
};

enum Gravity { G_Undefined = -1, G_Left = 0, G_Top = 0, G_Center = 1, G_Right = 2, G_Bottom = 2 };

// Per-child layout parameters (what the parent's layout reads).
struct SLayoutParam {
    int nPos = 0;
    PosItem pos[4];
    double offsetX = 0, offsetY = 0;
    SLayoutSize width{SIZE_WRAP_CONTENT, unit_px}, height{SIZE_WRAP_CONTENT, unit_px};
    bool widthSet = false, heightSet = false;
    double weight = 0;
    int gravity = G_Undefined;  // layout_gravity: place across the box
    SLayoutSize margin[4];
    int columnSpan = 1, rowSpan = 1;

    // Handles pos, offset, size, width, height, weight, layout_gravity, margin,
    // extend, columnSpan, rowSpan. E_FAIL for other names.
    HRESULT SetAttribute(const SStringW& lname, const SStringW& value);
};

class ILayout {
public:
    virtual ~ILayout() = default;
    virtual const wchar_t* Name() const = 0;
    // Places the children inside the parent's client rectangle.
    virtual void LayoutChildren(SWindow* parent) = 0;
    // Size the children need (for a wrap_content parent), padding excluded.
    virtual CSize MeasureChildren(SWindow* parent, int wid, int hei) = 0;
    // Parent attributes of this layout; E_FAIL when not one.
    virtual HRESULT SetAttribute(const SStringW&, const SStringW&) { return E_FAIL; }
};

// Makes a layout by name: "soui"/"relative", "vbox", "hbox", "gridlayout".
std::unique_ptr<ILayout> CreateLayout(const SStringW& name);

// Whether a child takes part in its parent's layout (a hidden window with
// display="0" takes no space).
bool TakesPartInLayout(const SWindow* w);

}  // namespace SOUI
