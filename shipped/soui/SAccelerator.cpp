/*
 * Turns accelerators into text and back, and passes pressed keys to the targets registered for
 * them. Parsing and formatting share one table of key names. A key press is combined with the held
 * modifiers into a packed code, which is compared with the codes in the manager's list. That list
 * holds plain target pointers, so a target has to be unregistered before it is destroyed.
 */
#include "shipped/soui/SAccelerator.h"

#include <algorithm>

#include "shipped/soui/SObject.h"

namespace SOUI {

namespace {
struct KeyName {
    const wchar_t* name;
    UINT vk;
};
// Names of keys that are not a single letter or digit; the first name of a key formats it.
constexpr KeyName kKeys[] = {
    {L"Esc", VK_ESCAPE},    {L"Escape", VK_ESCAPE}, {L"Enter", VK_RETURN}, {L"Return", VK_RETURN},
    {L"Tab", VK_TAB},       {L"Space", VK_SPACE},   {L"Back", VK_BACK},    {L"Backspace", VK_BACK},
    {L"Del", VK_DELETE},    {L"Delete", VK_DELETE}, {L"Ins", VK_INSERT},   {L"Insert", VK_INSERT},
    {L"Home", VK_HOME},     {L"End", VK_END},       {L"PageUp", VK_PRIOR}, {L"PgUp", VK_PRIOR},
    {L"PageDown", VK_NEXT}, {L"PgDn", VK_NEXT},     {L"Left", VK_LEFT},    {L"Right", VK_RIGHT},
    {L"Up", VK_UP},         {L"Down", VK_DOWN},     {L"Pause", VK_PAUSE},  {L"Apps", VK_APPS},
};
}  // namespace

CAccelerator::CAccelerator(UINT vKey, bool ctrl, bool alt, bool shift) : key_(static_cast<WORD>(vKey)) {
    modifiers_ =
        static_cast<WORD>((ctrl ? ACCEL_CTRL : 0) | (alt ? ACCEL_ALT : 0) | (shift ? ACCEL_SHIFT : 0));
}

// Modifiers come out in a fixed order whatever order was typed: "shift+ctrl+n" parses and formats
// back as "Ctrl+Shift+N".
SStringW CAccelerator::FormatHotkey() const {
    if (!key_)
        return SStringW();
    SStringW s;
    if (modifiers_ & ACCEL_CTRL)
        s += L"Ctrl+";
    if (modifiers_ & ACCEL_ALT)
        s += L"Alt+";
    if (modifiers_ & ACCEL_SHIFT)
        s += L"Shift+";
    // Virtual key codes of letters and digits equal their uppercase ASCII characters, so the code
    // itself is the text.
    if ((key_ >= L'A' && key_ <= L'Z') || (key_ >= L'0' && key_ <= L'9'))
        return s + SStringW(1, static_cast<wchar_t>(key_));
    if (key_ >= VK_F1 && key_ <= VK_F24)
        return s + SStringW::Format(L"F%d", key_ - VK_F1 + 1);
    for (const auto& k : kKeys)
        if (k.vk == key_)
            return s + k.name;
    // For display only: TranslateAccelKey reads no "#" form and returns 0 for it.
    return s + SStringW::Format(L"#%u", key_);
}

DWORD CAccelerator::TranslateAccelKey(const wchar_t* text) {
    if (!text)
        return 0;
    WORD mods = 0;
    UINT vk = 0;
    for (SStringW part : SplitList(text, L'+')) {
        part.Trim();
        if (part.empty() || vk)
            return 0;  // an empty part, or anything after the key
        if (part.CompareNoCase(L"ctrl") == 0 || part.CompareNoCase(L"control") == 0) {
            mods |= ACCEL_CTRL;
        } else if (part.CompareNoCase(L"alt") == 0) {
            mods |= ACCEL_ALT;
        } else if (part.CompareNoCase(L"shift") == 0) {
            mods |= ACCEL_SHIFT;
        } else if (part.size() == 1 && iswalnum(part[0]) && part[0] < 0x80) {
            // Uppercasing gives "n" and "N" the same virtual key.
            vk = towupper(part[0]);
        } else if ((part[0] == L'f' || part[0] == L'F') && part.size() <= 3) {
            // A lone "f" was already taken as a letter above, so a number must follow here; "F5"
            // gives VK_F1 + 4.
            int n = 0;
            if (!ParseInt(part.Mid(1), n) || n < 1 || n > 24)
                return 0;
            vk = VK_F1 + n - 1;
        } else {
            for (const auto& k : kKeys)
                if (part.CompareNoCase(k.name) == 0)
                    vk = k.vk;
            if (!vk)
                return 0;
        }
    }
    // "ctrl+alt+Del" gives key 0x2E and modifiers 2 | 1 = 3, packed as 0x0003002E.
    return vk ? MAKELONG(vk, mods) : 0;
}

void SAcceleratorMgr::RegisterAccelerator(const CAccelerator& acc, IAcceleratorTarget* target) {
    if (!acc.GetKey() || !target)
        return;
    // Keeps one entry per code and target, and makes a repeated registration the most recent one.
    UnregisterAccelerator(acc, target);
    entries_.push_back({acc.GetAcc(), target});
}

void SAcceleratorMgr::UnregisterAccelerator(const CAccelerator& acc, IAcceleratorTarget* target) {
    std::erase_if(entries_, [&](const Entry& e) { return e.code == acc.GetAcc() && e.target == target; });
}

void SAcceleratorMgr::UnregisterAccelerators(IAcceleratorTarget* target) {
    std::erase_if(entries_, [&](const Entry& e) { return e.target == target; });
}

bool SAcceleratorMgr::ProcessAccelerator(const CAccelerator& acc) {
    // A target may unregister itself (or others) while it handles the key.
    std::vector<Entry> now = entries_;
    for (auto it = now.rbegin(); it != now.rend(); ++it) {
        if (it->code != acc.GetAcc())
            continue;
        // The loop walks a copy, so an entry removed by an earlier target is looked up again and
        // skipped, and its pointer is not called. Entries added meanwhile wait for the next key.
        bool still = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
            return e.code == it->code && e.target == it->target;
        });
        if (still && it->target->OnAcceleratorPressed(acc))
            return true;
    }
    return false;
}

bool SAcceleratorMgr::ProcessKeyDown(UINT vKey) {
    if (entries_.empty())
        return false;
    // The high bit of GetKeyState means the key is down, as of the input messages this thread has
    // already retrieved.
    auto down = [](int vk) { return (::GetKeyState(vk) & 0x8000) != 0; };
    return ProcessAccelerator(CAccelerator(vKey, down(VK_CONTROL), down(VK_MENU), down(VK_SHIFT)));
}

}  // namespace SOUI
