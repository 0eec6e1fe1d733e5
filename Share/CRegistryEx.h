#pragma once
// One opened registry key under a root, plus the value name that the getters
// and setters address. Failures throw std::exception ("Err:..." texts); a
// missing value is no failure for the getters, which answer the default.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "Share/WinApi.h"

class CRegistryEx {
public:
    CRegistryEx(HKEY root, const std::wstring& subKey, const std::wstring& valueName, bool use64View);
    virtual ~CRegistryEx();
    CRegistryEx(const CRegistryEx&) = delete;
    CRegistryEx& operator=(const CRegistryEx&) = delete;

    CRegistryEx& Key(const std::wstring& subKey);
    CRegistryEx& SetValueName(const std::wstring& name);
    CRegistryEx& Attach(HKEY key);
    // No caller in the program: kept as a named interface.
    CRegistryEx& SetRoot(HKEY root);
    HKEY Detach();
    HKEY GetKey() const { return key_; }
    void SetUse64View(bool use) { use64View_ = use; }
    bool GetUse64View() const { return use64View_; }
    CRegistryEx& Close();
    void FreeBinary();

    std::wstring GetSz(const std::wstring& defaultValue);
    // The bytes stay owned by the object until the next GetBinary, FreeBinary or destruction.
    const BYTE* GetBinary(DWORD* size = nullptr);
    DWORD GetDword(DWORD defaultValue);

    int SetRegData(const void* data, DWORD size, DWORD type);
    int SetSz(const std::wstring& text, DWORD type = REG_SZ);
    // No caller in the program: kept as a named interface.
    int SetBinary(const void* data, DWORD size);
    int SetDword(DWORD value);

    // No caller in the program: kept as a named interface.
    bool DeleteValue();
    LONG DelSubHKey(const std::wstring& subKey);
    LONG DelSubHKeyRecurse(const std::wstring& subKey);
    static LONG DelSubHKey(HKEY parent, const std::wstring& subKey);
    static LONG DelSubHKeyRecurse(HKEY parent, const std::wstring& subKey);

    // The access with the view flag the path calls for (exposed for tests).
    REGSAM AddViewFlags(REGSAM access, const std::wstring& path) const;

private:
    HKEY key_ = nullptr;
    HKEY root_ = nullptr;
    std::wstring valueName_;
    BYTE* binary_ = nullptr;
    bool use64View_ = false;
};
