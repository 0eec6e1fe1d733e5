#pragma once
// Keyboard accelerators: a key with its modifiers packed into one 32-bit
// code (virtual key in the low word, modifier bits in the high word), the
// targets that react to them, and the manager each host window keeps.
#include <vector>

#include "shipped/soui/SoUiTypes.h"

namespace SOUI {

// Modifier bits of an accelerator code's high word.
enum : WORD { ACCEL_ALT = 1, ACCEL_CTRL = 2, ACCEL_SHIFT = 4 };

class CAccelerator {
public:
    explicit CAccelerator(DWORD code = 0) : key_(LOWORD(code)), modifiers_(HIWORD(code)) {}
    CAccelerator(UINT vKey, bool ctrl, bool alt, bool shift);
    WORD GetKey() const { return key_; }
    WORD GetModifier() const { return modifiers_; }
    DWORD GetAcc() const { return MAKELONG(key_, modifiers_); }
    // "Ctrl+Shift+N", "Esc", "Enter".
    SStringW FormatHotkey() const;
    bool operator==(const CAccelerator& o) const { return GetAcc() == o.GetAcc(); }

    // Reads "Esc", "Enter", "N", "F5", "ctrl+alt+Del" (case and spaces do not
    // matter); 0 for an empty text, an unknown key or modifiers alone.
    static DWORD TranslateAccelKey(const wchar_t* text);
    static SStringW FormatAccelKey(DWORD code) { return CAccelerator(code).FormatHotkey(); }

private:
    WORD key_ = 0;
    WORD modifiers_ = 0;
};

class IAcceleratorTarget {
public:
    virtual ~IAcceleratorTarget() = default;
    // True when the target took the key.
    virtual bool OnAcceleratorPressed(const CAccelerator& acc) = 0;
};

class IAcceleratorMgr {
public:
    virtual ~IAcceleratorMgr() = default;
    virtual void RegisterAccelerator(const CAccelerator& acc, IAcceleratorTarget* target) = 0;
    virtual void UnregisterAccelerator(const CAccelerator& acc, IAcceleratorTarget* target) = 0;
    virtual void UnregisterAccelerators(IAcceleratorTarget* target) = 0;
};

// The accelerators of one host. A key goes to the targets registered for it,
// the most recent first, until one takes it.
class SAcceleratorMgr : public IAcceleratorMgr {
public:
    void RegisterAccelerator(const CAccelerator& acc, IAcceleratorTarget* target) override;
    void UnregisterAccelerator(const CAccelerator& acc, IAcceleratorTarget* target) override;
    void UnregisterAccelerators(IAcceleratorTarget* target) override;
    bool ProcessAccelerator(const CAccelerator& acc);
    // A key-down message's key with the modifiers held now.
    bool ProcessKeyDown(UINT vKey);
    size_t Count() const { return entries_.size(); }

private:
    struct Entry {
        DWORD code;
        IAcceleratorTarget* target;
    };
    std::vector<Entry> entries_;
};

}  // namespace SOUI
