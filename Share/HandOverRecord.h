#pragma once
// The 536-byte record one instance hands another with WM_COPYDATA (wParam 0,
// dwData 0, cbData 536). The receiving caption part ignores other sizes.
#include <cstddef>
#include <cstdint>

// Commands carried in the record.
enum HandOverCommand : int32_t {
    kHandOverUnset = -1,
    kHandOverCommand20000 = 20000,  // the caption part's own commands
    kHandOverCommand20001 = 20001,
    kHandOverScriptCall = 20002,  // value: address of a script-call text
    kHandOverDeskCoupon = 20004,  // show the desktop-coupon page
};

struct HandOverRecord {
    int32_t command = kHandOverUnset;
    wchar_t text[260] = {};  // UTF-16, zero-filled after the text
    uint32_t padding = 0;    // ignored by the receiver
    uint64_t value = 0;
};

static_assert(sizeof(wchar_t) == 2, "the record holds UTF-16 text");
static_assert(offsetof(HandOverRecord, text) == 4);
static_assert(offsetof(HandOverRecord, padding) == 524);
static_assert(offsetof(HandOverRecord, value) == 528);
static_assert(sizeof(HandOverRecord) == 536);

inline constexpr int32_t kHandOverRecordSize = 536;
