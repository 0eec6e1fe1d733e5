#pragma once
// A byte quantity with the unit it is shown in, e.g. "1.50GB".
#include <cstdint>
#include <string>

struct ByteSize {
    static constexpr uint64_t kB = 1;
    static constexpr uint64_t kKB = 1024;
    static constexpr uint64_t kMB = 1024ull * 1024;
    static constexpr uint64_t kGB = 1024ull * 1024 * 1024;
    static constexpr uint64_t kTB = 1024ull * 1024 * 1024 * 1024;

    uint64_t count = 0;         // number of units
    uint64_t unit = kB;         // bytes per counted unit
    uint64_t displayUnit = kB;  // unit the text is shown in

    ByteSize() = default;
    // A byte count; the display unit is chosen by ScaleByteSize.
    explicit ByteSize(uint64_t bytes);
    ByteSize(uint64_t count, uint64_t unit, uint64_t displayUnit)
        : count(count), unit(unit), displayUnit(displayUnit) {}
    // count units of `unit` bytes, always shown in megabytes.
    static ByteSize InMegabytes(uint64_t count, uint64_t unit = kB) { return ByteSize(count, unit, kMB); }

    // count x unit / displayUnit with `precision` decimals, then the unit text ("B".."TB";
    // nothing for a display unit outside that set).
    std::string ToString(int precision) const;
    std::wstring ToWString(int precision) const;
};

// Chooses the display unit: moves up one unit while the truncated count of the
// current unit is strictly greater than 1024.
ByteSize ScaleByteSize(uint64_t count, uint64_t unit);
// Text of a display unit ("" when it is none of B, KB, MB, GB, TB).
const char* ByteUnitText(uint64_t displayUnit);
