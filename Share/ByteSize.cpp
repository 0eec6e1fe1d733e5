/*
 * Picks a display unit for a size and formats the size in it. ScaleByteSize settles the unit when
 * the object is made and passes the original count and unit on unchanged; ToString computes the
 * shown value from those, so the rounding down during scaling affects only the choice of unit.
 */
#include "Share/ByteSize.h"

#include <iomanip>
#include <locale>
#include <sstream>

ByteSize::ByteSize(uint64_t bytes) : ByteSize(ScaleByteSize(bytes, kB)) {}

ByteSize ScaleByteSize(uint64_t count, uint64_t unit) {
    uint64_t c = count;
    uint64_t u = unit;
    // Strictly more than 1024 is needed to move up: 1024 bytes stay in B, 1025 go to KB. The steps
    // must run from the smallest unit up, since each continues from the unit the last one set.
    auto step = [&](uint64_t from, uint64_t to) {
        if (c > 1024 && u == from) {
            c = static_cast<uint64_t>(static_cast<double>(c) / 1024.0);
            u = to;
        }
    };
    step(ByteSize::kB, ByteSize::kKB);
    step(ByteSize::kKB, ByteSize::kMB);
    step(ByteSize::kMB, ByteSize::kGB);
    if (c > 1024 && u == ByteSize::kGB)
        u = ByteSize::kTB;
    return ByteSize(count, unit, u);
}

const char* ByteUnitText(uint64_t displayUnit) {
    switch (displayUnit) {
        case ByteSize::kB:
            return "B";
        case ByteSize::kKB:
            return "KB";
        case ByteSize::kMB:
            return "MB";
        case ByteSize::kGB:
            return "GB";
        case ByteSize::kTB:
            return "TB";
        default:
            return "";
    }
}

std::string ByteSize::ToString(int precision) const {
    double value =
        static_cast<double>(count) * (static_cast<double>(unit) / static_cast<double>(displayUnit));
    std::ostringstream text;
    // The classic locale keeps the decimal point a '.' without digit grouping, whatever the global
    // locale; ToWString's char-by-char widening relies on such ASCII text.
    text.imbue(std::locale::classic());
    text << std::fixed << std::setprecision(precision) << value << ByteUnitText(displayUnit);
    return text.str();
}

std::wstring ByteSize::ToWString(int precision) const {
    std::string narrow = ToString(precision);
    return std::wstring(narrow.begin(), narrow.end());  // digits, '.', '-', unit letters: ASCII only
}
