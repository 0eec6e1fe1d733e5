#pragma once
// Layout sizes: a number with an optional unit (px, dp, dip, sp), turned into
// pixels at a window's scale (a percentage, 100 = 96 DPI). A number without a
// unit takes the application's default unit.
#include "shipped/soui/SoUiTypes.h"

namespace SOUI {

enum LayoutUnit { unit_px = 0, unit_dp = 1, unit_dip = 2, unit_sp = 3 };

// Special sizes of width/height.
constexpr int SIZE_WRAP_CONTENT = -1;
constexpr int SIZE_MATCH_PARENT = -2;

void SetDefaultUnit(LayoutUnit unit);
LayoutUnit GetDefaultUnit();

// Scales a pixel count given at 100 % to a scale, rounding half away from zero.
int ScaleInt(double value, int scale);

struct SLayoutSize {
    double value = 0;
    LayoutUnit unit = unit_px;
    bool parsed = false;

    SLayoutSize() = default;
    SLayoutSize(double v, LayoutUnit u) : value(v), unit(u), parsed(true) {}
    // "12", "12dp", "-3px", "1.5sp". Fails on anything else.
    static bool Parse(const SStringW& text, SLayoutSize& out);
    int ToPixel(int scale) const;
    bool IsWrap() const { return unit == unit_px && value == SIZE_WRAP_CONTENT; }
    bool IsMatch() const { return unit == unit_px && value == SIZE_MATCH_PARENT; }
    bool IsSpecial() const { return IsWrap() || IsMatch(); }
};

// A four-side list ("4" for all sides, or "left,top,right,bottom"), as margins
// and paddings take it. Leaves out untouched and answers false on anything else.
bool ParseFourSides(const SStringW& text, SLayoutSize out[4]);

// width/height attribute: -1 / "wrap_content" / "full"(-2) / "match_parent" or a size.
bool ParseLayoutWidth(const SStringW& text, SLayoutSize& out);

}  // namespace SOUI
