/*
 * Reads, writes and deletes registry data through one owned key handle and a current value name.
 * Key or Attach must supply the handle before a getter or setter can work; SetValueName then moves
 * between values of the same key. The getters ask Windows for type and size before trusting the
 * bytes, and GetDword falls back on GetSz for numbers stored as text. API errors become exceptions
 * carrying the code, the name and the operation, except in DeleteValue, which answers false.
 */
#include "Share/CRegistryEx.h"

#include <cwctype>
#include <vector>

#include <shlwapi.h>

#include "Share/CSysInfo.h"
#include "Share/CodePage.h"

namespace {

[[noreturn]] void Throw(const std::string& text) {
    throw std::runtime_error(text);
}

std::string Narrow(const std::wstring& text) {
    return WideByte2Acsi(text);
}

// Decimal value with leading blanks and a sign, digits up to the first other character.
DWORD DecimalValue(const std::wstring& text) {
    // " 42ab" gives 42, "abc" gives 0, and "-1" wraps to 4294967295 in the unsigned result.
    return static_cast<DWORD>(::_wtol(text.c_str()));
}

}  // namespace

CRegistryEx::CRegistryEx(HKEY root, const std::wstring& subKey, const std::wstring& valueName, bool use64View)
    : root_(root), use64View_(use64View) {
    // With an empty subkey no key is opened, and the getters throw until Key or Attach is called.
    // A failed open throws out of the constructor; the destructor then does not run, but no handle
    // is held yet.
    if (!subKey.empty())
        Key(subKey);
    valueName_ = valueName;
}

CRegistryEx::~CRegistryEx() {
    // Closes an attached handle too; a caller who wants to keep it must call Detach first.
    Close();
    FreeBinary();
}

REGSAM CRegistryEx::AddViewFlags(REGSAM access, const std::wstring& path) const {
    // Without a view flag Windows picks the view that matches the process, 32-bit or 64-bit.
    if (!use64View_ || !CSysInfo::Is64BitOS())
        return access;
    // Registry paths ignore case, so the search runs on a lower-case copy: SOFTWARE\WOW6432Node\X
    // selects the 32-bit view, SOFTWARE\X the 64-bit one.
    std::wstring lower = path;
    for (wchar_t& c : lower)
        c = static_cast<wchar_t>(std::towlower(c));
    return access | (lower.find(L"wow6432node") != std::wstring::npos ? KEY_WOW64_32KEY : KEY_WOW64_64KEY);
}

CRegistryEx& CRegistryEx::Key(const std::wstring& subKey) {
    // The old key goes first, so after a failed open the object holds no key at all.
    Close();
    HKEY key = nullptr;
    LONG rc = ::RegOpenKeyExW(root_, subKey.c_str(), 0, AddViewFlags(KEY_READ | KEY_WRITE, subKey), &key);
    if (rc != ERROR_SUCCESS) {
        // A key that cannot be opened for writing is tried again for reading alone. The getters
        // then work, and a refused write surfaces only when SetRegData throws.
        rc = ::RegOpenKeyExW(root_, subKey.c_str(), 0, AddViewFlags(KEY_READ, subKey), &key);
        if (rc != ERROR_SUCCESS)
            Throw(FormatStringA("Err:%d,%s,%s", static_cast<int>(rc), Narrow(subKey).c_str(),
                                "CRegistryEx::Key"));
    }
    key_ = key;
    return *this;
}

CRegistryEx& CRegistryEx::SetValueName(const std::wstring& name) {
    valueName_ = name;
    return *this;
}

// Takes ownership of the handle. It must not be the one already held, because Close runs before
// the new one is stored.
CRegistryEx& CRegistryEx::Attach(HKEY key) {
    Close();
    key_ = key;
    return *this;
}

CRegistryEx& CRegistryEx::SetRoot(HKEY root) {
    // The open key belongs to the old root, so Key has to be called again afterwards.
    Close();
    root_ = root;
    return *this;
}

// Hands ownership to the caller, who must close the handle; this object is left without a key.
HKEY CRegistryEx::Detach() {
    HKEY key = key_;
    key_ = nullptr;
    return key;
}

CRegistryEx& CRegistryEx::Close() {
    if (key_)
        ::RegCloseKey(key_);
    // Clearing the handle makes a second Close, or the destructor's, harmless.
    key_ = nullptr;
    return *this;
}

void CRegistryEx::FreeBinary() {
    delete[] binary_;
    binary_ = nullptr;
}

std::wstring CRegistryEx::GetSz(const std::wstring& defaultValue) {
    const char* op = "CRegistryEx::GetSz";
    if (!key_)
        Throw(FormatStringA("Err:hKey is null,%s,%s", Narrow(valueName_).c_str(), op));
    DWORD type = 0, size = 0;
    // With no buffer the call reports only the type and the size in bytes.
    LONG rc = ::RegQueryValueExW(key_, valueName_.c_str(), nullptr, &type, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND)
        return defaultValue;
    if (rc != ERROR_SUCCESS)
        Throw(FormatStringA("Err:%d,%s,%s", static_cast<int>(rc), Narrow(valueName_).c_str(), op));
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)
        Throw(FormatStringA("Err:type not match(%d),%s,%s", static_cast<int>(type),
                            Narrow(valueName_).c_str(), op));
    // The size is in bytes and the stored text may lack its terminator, so one zeroed character is
    // added: 6 bytes of "abc" get 4 characters, the last staying zero.
    std::vector<wchar_t> chars(size / 2 + 1, L'\0');
    rc = ::RegQueryValueExW(key_, valueName_.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(chars.data()),
                            &size);
    // A value that grew between the two calls no longer fits and also ends here, as an error.
    if (rc != ERROR_SUCCESS)
        Throw(FormatStringA("Err:%d,%s,%s", static_cast<int>(rc), Narrow(valueName_).c_str(), op));
    // Stops at the first zero character, so a REG_MULTI_SZ yields its first string only. Variables
    // in a REG_EXPAND_SZ stay unexpanded.
    return std::wstring(chars.data());
}

const BYTE* CRegistryEx::GetBinary(DWORD* sizeOut) {
    const char* op = "CRegistryEx::GetBinary";
    // Freed before any check, so a pointer from an earlier call is invalid even if this one fails
    // or finds nothing.
    FreeBinary();
    if (!key_)
        Throw(FormatStringA("Err:hRegKey is null,%s,%s", Narrow(valueName_).c_str(), op));
    DWORD type = 0, size = 0;
    LONG rc = ::RegQueryValueExW(key_, valueName_.c_str(), nullptr, &type, nullptr, &size);
    // Null means the value is missing, and the caller's size is left unwritten.
    if (rc == ERROR_FILE_NOT_FOUND)
        return nullptr;
    if (rc != ERROR_SUCCESS)
        Throw(FormatStringA("Err:%d,%s,%s", static_cast<int>(rc), Narrow(valueName_).c_str(), op));
    if (type != REG_BINARY)
        Throw(FormatStringA("Err:type not match(%d),%s,%s", static_cast<int>(type),
                            Narrow(valueName_).c_str(), op));
    // At least one byte is allocated, so an empty value gives a valid pointer with size 0 and
    // stays distinct from a missing one.
    binary_ = new BYTE[size ? size : 1]();
    rc = ::RegQueryValueExW(key_, valueName_.c_str(), nullptr, nullptr, binary_, &size);
    if (rc != ERROR_SUCCESS) {
        FreeBinary();
        Throw(FormatStringA("Err:%d,%s,%s", static_cast<int>(rc), Narrow(valueName_).c_str(), op));
    }
    if (sizeOut)
        *sizeOut = size;
    return binary_;
}

DWORD CRegistryEx::GetDword(DWORD defaultValue) {
    const char* op = "CRegistryEx::GetDword";
    if (!key_)
        Throw(FormatStringA("Err:hKey is null,%s,%s", Narrow(valueName_).c_str(), op));
    // The 4-byte buffer sorts the cases: "123" takes 8 bytes with its terminator and reports more
    // data, while "5" takes exactly 4 and is recognised by its type further down.
    DWORD value = 0, type = 0, size = sizeof value;
    LONG rc =
        ::RegQueryValueExW(key_, valueName_.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (rc == ERROR_FILE_NOT_FOUND)
        return defaultValue;
    if (rc == ERROR_MORE_DATA) {  // longer than 4 bytes: a text, or GetSz's type mismatch
        std::wstring text = GetSz(L"");
        return text.empty() ? defaultValue : DecimalValue(text);
    }
    if (rc != ERROR_SUCCESS)
        Throw(FormatStringA("Err:%d,%s,%s", static_cast<int>(rc), Narrow(valueName_).c_str(), op));
    // Fewer than 4 bytes throw whatever the type, including the zero-byte text that SetSz stores
    // for an empty string.
    if (size != sizeof value)
        Throw(FormatStringA("Err:%d != %d,%s,%s", static_cast<int>(size), 4, Narrow(valueName_).c_str(), op));
    // Only a DWORD is a number as it stands; a short text takes the decimal
    // path too, and 4 bytes of any other type are a type mismatch.
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        std::wstring text = GetSz(L"");
        return text.empty() ? defaultValue : DecimalValue(text);
    }
    if (type != REG_DWORD)
        Throw(FormatStringA("Err:type not match(%d),%s,%s", static_cast<int>(type),
                            Narrow(valueName_).c_str(), op));
    return value;
}

int CRegistryEx::SetRegData(const void* data, DWORD size, DWORD type) {
    // An empty value name addresses the key's default value. With no key open, Windows rejects the
    // null handle and the error is thrown below.
    LONG rc = ::RegSetValueExW(key_, valueName_.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    if (rc != ERROR_SUCCESS)
        Throw(FormatStringA("Err:%d,%s,%s", static_cast<int>(rc), Narrow(valueName_).c_str(),
                            "CRegistryEx::SetRegData"));
    return 0;
}

int CRegistryEx::SetSz(const std::wstring& text, DWORD type) {
    // Counts bytes with the terminator: "abc" gives 3 * 2 + 2 = 8. An empty text is stored as zero
    // bytes, which GetSz reads back as empty.
    DWORD size = text.empty() ? 0 : static_cast<DWORD>(text.size() * 2 + 2);
    return SetRegData(text.c_str(), size, type);
}

int CRegistryEx::SetBinary(const void* data, DWORD size) {
    return SetRegData(data, size, REG_BINARY);
}

int CRegistryEx::SetDword(DWORD value) {
    return SetRegData(&value, sizeof value, REG_DWORD);
}

bool CRegistryEx::DeleteValue() {
    // An empty name is refused, so the key's default value cannot be deleted here.
    if (!key_ || valueName_.empty())
        return false;
    LONG rc = ::RegDeleteValueW(key_, valueName_.c_str());
    // A value that is already gone counts as deleted.
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

LONG CRegistryEx::DelSubHKey(const std::wstring& subKey) {
    return DelSubHKey(key_, subKey);
}
LONG CRegistryEx::DelSubHKeyRecurse(const std::wstring& subKey) {
    return DelSubHKeyRecurse(key_, subKey);
}

LONG CRegistryEx::DelSubHKey(HKEY parent, const std::wstring& subKey) {
    const char* op = "CRegistryEx::DelSubHKey";
    if (!parent)
        Throw(FormatStringA("Err:hKey ==NULL,%s", op));
    // Deletes the subkey only if it holds no subkeys or values; otherwise the error code is
    // thrown. A missing subkey is returned as ERROR_FILE_NOT_FOUND, so callers can tell it from a
    // deletion.
    LONG rc = static_cast<LONG>(::SHDeleteEmptyKeyW(parent, subKey.c_str()));
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        Throw(FormatStringA("Err:%d,%s,%s", static_cast<int>(rc), Narrow(subKey).c_str(), op));
    return rc;
}

LONG CRegistryEx::DelSubHKeyRecurse(HKEY parent, const std::wstring& subKey) {
    const char* op = "CRegistryEx::DelSubHKeyRecurse";
    if (!parent)
        Throw(FormatStringA("Err:hKey ==NULL,%s", op));
    // Removes the subkey with everything below it, values included. A missing subkey is again a
    // return code, not an exception.
    LONG rc = static_cast<LONG>(::SHDeleteKeyW(parent, subKey.c_str()));
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        Throw(FormatStringA("Err:%d,%s,%s", static_cast<int>(rc), Narrow(subKey).c_str(), op));
    return rc;
}
