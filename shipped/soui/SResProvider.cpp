/*
 * Looks resources up by type and name, either among the Windows resources of a module or in a list
 * held in memory. For the module, type and name first go through one key conversion that turns
 * digits into a numeric id and upper-cases other text. Init sets the module handle that later
 * lookups use. Raw bytes are copied into the caller's vector, so the result does not depend on the
 * provider staying alive.
 */
#include "shipped/soui/SResProvider.h"

#include <cwctype>

#include "shipped/soui/SObject.h"

namespace SOUI {

namespace {
// Resource names and types made of digits (or "#digits") are numeric ids.
std::wstring ResKey(const wchar_t* s, LPCWSTR& out) {
    std::wstring t = s ? s : L"";
    std::wstring digits = (!t.empty() && t[0] == L'#') ? t.substr(1) : t;
    bool numeric = !digits.empty();
    for (wchar_t c : digits)
        if (!iswdigit(c))
            numeric = false;
    // "#101" and "101" both set out to the id 101. "logo" gives "LOGO" with a null out, and the
    // caller then passes the returned string, which must outlive the Windows call.
    if (numeric) {
        out = MAKEINTRESOURCEW(_wtoi(digits.c_str()));
        return t;
    }
    for (auto& c : t)
        c = static_cast<wchar_t>(towupper(c));
    out = nullptr;
    return t;
}
}  // namespace

bool SplitResId(const SStringW& id, SStringW& type, SStringW& name) {
    auto parts = SplitList(id, L':');
    if (parts.size() != 2 || parts[0].empty() || parts[1].empty())
        return false;
    type = parts[0];
    name = parts[1];
    return true;
}

BOOL SResProviderPE::Init(WPARAM wParam, LPARAM) {
    module_ = wParam ? reinterpret_cast<HINSTANCE>(wParam) : ::GetModuleHandleW(nullptr);
    return TRUE;
}

HRSRC SResProviderPE::Find(const wchar_t* type, const wchar_t* name) const {
    LPCWSTR t = nullptr, n = nullptr;
    std::wstring ts = ResKey(type, t), ns = ResKey(name, n);
    // Icons are stored under numeric types, so the word ICON in any case is mapped to the icon
    // group instead of being searched as text.
    if (type && _wcsicmp(type, L"ICON") == 0)
        t = RT_GROUP_ICON;
    return ::FindResourceW(module_, n ? n : ns.c_str(), t ? t : ts.c_str());
}

BOOL SResProviderPE::HasResource(const wchar_t* type, const wchar_t* name) {
    return Find(type, name) != nullptr;
}

BOOL SResProviderPE::GetRawBuffer(const wchar_t* type, const wchar_t* name, std::vector<BYTE>& out) {
    HRSRC res = Find(type, name);
    if (!res)
        return FALSE;
    // The loaded bytes belong to the module and need no unlock or free.
    HGLOBAL h = ::LoadResource(module_, res);
    DWORD size = ::SizeofResource(module_, res);
    const void* p = h ? ::LockResource(h) : nullptr;
    if (!p)
        return FALSE;
    out.assign(static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + size);
    return TRUE;
}

HICON SResProviderPE::LoadIcon(const wchar_t* name, int cx, int cy) {
    LPCWSTR n = nullptr;
    std::wstring ns = ResKey(name, n);
    return static_cast<HICON>(::LoadImageW(module_, n ? n : ns.c_str(), IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR));
}

void SResProviderMem::Add(const wchar_t* type, const wchar_t* name, const void* data, size_t size) {
    Item it{type, name, {}};
    it.data.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
    items_.push_back(std::move(it));
}

BOOL SResProviderMem::HasResource(const wchar_t* type, const wchar_t* name) {
    std::vector<BYTE> tmp;
    return GetRawBuffer(type, name, tmp);
}

BOOL SResProviderMem::GetRawBuffer(const wchar_t* type, const wchar_t* name, std::vector<BYTE>& out) {
    // Searched from the newest entry back, so a later Add of the same type and name hides the
    // earlier one.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if (_wcsicmp(it->type.c_str(), type) == 0 && _wcsicmp(it->name.c_str(), name) == 0) {
            out = it->data;
            return TRUE;
        }
    }
    return FALSE;
}

IResProvider* CreateResProvider(int kind) {
    if (kind == RES_PE)
        return new SResProviderPE();
    SLog(4, L"resource provider kind %d is not supported", kind);
    return nullptr;
}

}  // namespace SOUI
