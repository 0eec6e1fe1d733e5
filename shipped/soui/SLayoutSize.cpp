/*
 * Turns size text from attributes into value-and-unit pairs, and those pairs into whole pixels.
 * Parsing fixes the unit at once, so the process-wide default matters only while a bare number is
 * being read. Scaling waits until ToPixel, so one parsed size can serve windows of different
 * scales.
 */
#include "shipped/soui/SLayoutSize.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

#include "shipped/soui/SObject.h"

namespace SOUI {

namespace {
std::atomic<int> g_defaultUnit{unit_px};
}

void SetDefaultUnit(LayoutUnit unit) {
    g_defaultUnit = unit;
}
LayoutUnit GetDefaultUnit() {
    return static_cast<LayoutUnit>(g_defaultUnit.load());
}

// Rounds the magnitude so both signs behave alike: 15 at scale 150 is 22.5 and gives 23, while -15
// gives -23.
int ScaleInt(double value, int scale) {
    double v = value * scale / 100.0;
    return static_cast<int>(v >= 0 ? std::floor(v + 0.5) : -std::floor(-v + 0.5));
}

bool SLayoutSize::Parse(const SStringW& text0, SLayoutSize& out) {
    SStringW text = text0;
    text.Trim();
    if (text.empty())
        return false;
    wchar_t* end = nullptr;
    double v = wcstod(text.c_str(), &end);
    if (end == text.c_str())
        return false;
    // What follows the number must be exactly a known unit, so "12 dp" with an inner space fails.
    SStringW suffix = ToLower(SStringW(end));
    LayoutUnit u;
    if (suffix.empty())
        u = GetDefaultUnit();
    else if (suffix == L"px")
        u = unit_px;
    else if (suffix == L"dp")
        u = unit_dp;
    else if (suffix == L"dip")
        u = unit_dip;
    else if (suffix == L"sp")
        u = unit_sp;
    else
        return false;
    out = SLayoutSize(v, u);
    return true;
}

// Pixels ignore the scale and are only rounded; dp, dip and sp all scale the same way.
int SLayoutSize::ToPixel(int scale) const {
    if (unit == unit_px)
        return static_cast<int>(value >= 0 ? value + 0.5 : value - 0.5);
    return ScaleInt(value, scale);
}

bool ParseLayoutWidth(const SStringW& text0, SLayoutSize& out) {
    SStringW t = ToLower(text0);
    t.Trim();
    if (t == L"-1" || t == L"wrap_content" || t == L"wrap") {
        out = SLayoutSize(SIZE_WRAP_CONTENT, unit_px);
        return true;
    }
    if (t == L"-2" || t == L"full" || t == L"match_parent" || t == L"match") {
        out = SLayoutSize(SIZE_MATCH_PARENT, unit_px);
        return true;
    }
    return SLayoutSize::Parse(t, out);
}

bool ParseFourSides(const SStringW& text, SLayoutSize out[4]) {
    const auto parts = SplitList(text);
    SLayoutSize s[4];
    if (parts.size() == 1 && SLayoutSize::Parse(parts[0], s[0])) {
        s[1] = s[2] = s[3] = s[0];
    } else if (parts.size() == 4) {
        for (int i = 0; i < 4; ++i)
            if (!SLayoutSize::Parse(parts[i], s[i]))
                return false;
    } else {
        return false;
    }
    // Copied only once all sides have parsed, so a bad third entry leaves the caller's values
    // alone.
    for (int i = 0; i < 4; ++i)
        out[i] = s[i];
    return true;
}

}  // namespace SOUI
