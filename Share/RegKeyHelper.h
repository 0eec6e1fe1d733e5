#pragma once
// Registry access by full key path text ("HKEY_LOCAL_MACHINE\SOFTWARE\..."),
// always in the 64-bit view. Only the key constructors throw; everything else
// answers a flag, an empty text or a marker value.
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "Share/WinApi.h"

struct RegistryPath {
    HKEY root = nullptr;
    std::wstring path;
};

RegistryPath ParseRegistryPath(const std::wstring& text);
std::wstring RegistryRootName(HKEY root);
// No caller in the program: kept as a named interface.
RegistryPath RegistryChildPath(const RegistryPath& parent, const std::wstring& name);
// Redirects HKEY_CURRENT_USER and HKEY_CLASSES_ROOT to a user's hive under HKEY_USERS.
std::pair<HKEY, std::wstring> MapUserRoot(HKEY root, const std::wstring& path, const std::wstring& user);
LONG RegistryOpenKey(HKEY root, const std::wstring& path, DWORD options, REGSAM access, HKEY* key,
                     const std::wstring& user = L"");

bool RegistryKeyExists(HKEY root, const std::wstring& path, const std::wstring& user = L"");
bool RegistryKeyExists(const RegistryPath& path, const std::wstring& user = L"");
bool RegistryKeyExists(const std::wstring& text, const std::wstring& user = L"");
// No caller in the program: kept as a named interface.
bool RegistrySubKeyExists(const RegistryPath& path, const std::wstring& name, const std::wstring& user = L"");
bool RegistryCreateKey(HKEY root, const std::wstring& path, const std::wstring& user = L"");
bool RegistryCreateKey(const std::wstring& text, const std::wstring& user = L"");
bool RegistryDeleteTree(const RegistryPath& path, const std::wstring& user = L"");
bool RegistryDeleteTree(const std::wstring& text, const std::wstring& user = L"");
bool RegistryDeleteValue(const RegistryPath& path, const std::wstring& valueName,
                         const std::wstring& user = L"");
bool RegistryDeleteValue(const std::wstring& text, const std::wstring& valueName,
                         const std::wstring& user = L"");

class RegValueHelper {
public:
    RegValueHelper(HKEY key, const std::wstring& name) : key_(key), name_(name) {}
    DWORD GetDword() const;          // 0xFFFFFFFF when it cannot be read
    uint64_t GetQword() const;       // all ones when it cannot be read
    std::wstring GetString() const;  // empty when it cannot be read
    std::wstring GetExpandString() const;
    DWORD GetType() const;  // REG_NONE when the value does not exist
    bool ValueExists() const;

private:
    HKEY key_;
    std::wstring name_;
};

class RegKeyHelper {
public:
    RegKeyHelper(const std::wstring& text, const std::wstring& user = L"");
    RegKeyHelper(const std::wstring& text, REGSAM extraRights, const std::wstring& user = L"");
    RegKeyHelper(const RegistryPath& path, const std::wstring& user = L"");
    RegKeyHelper(const RegistryPath& path, REGSAM extraRights, const std::wstring& user = L"");
    RegKeyHelper(HKEY root, const std::wstring& path, const std::wstring& user = L"");
    RegKeyHelper(HKEY root, const std::wstring& path, REGSAM extraRights, const std::wstring& user = L"");
    RegKeyHelper(const RegKeyHelper& parent, const std::wstring& name, const std::wstring& user = L"");
    RegKeyHelper(const RegKeyHelper& parent, const std::wstring& name, REGSAM extraRights,
                 const std::wstring& user = L"");
    ~RegKeyHelper();
    RegKeyHelper(const RegKeyHelper&) = delete;
    RegKeyHelper& operator=(const RegKeyHelper&) = delete;

    HKEY GetHandle() const { return key_; }
    RegValueHelper GetValue(const std::wstring& name) const { return RegValueHelper(key_, name); }
    std::set<std::wstring> EnumSubKeys() const;
    // No caller in the program: kept as a named interface.
    std::set<std::wstring> EnumValueNames() const;
    std::map<std::wstring, DWORD> EnumValueTypes() const;
    // No caller in the program: kept as a named interface.
    std::map<std::wstring, std::wstring> EnumValues() const;
    bool SetValue(const std::wstring& name, uint64_t value, DWORD type);
    bool SetString(const std::wstring& name, const std::wstring& text, DWORD type);
    std::wstring GetKeyName() const;
    std::wstring GetFullPath() const;

private:
    void Open(REGSAM extraRights, const std::wstring& user);
    HKEY root_;
    std::wstring path_;
    HKEY key_ = nullptr;
};

// A write-only key with its own simpler path handling (no user redirection).
RegistryPath ParseRegistryPathForWriter(const std::wstring& text);
bool RegistryWriterKeyExists(HKEY root, const std::wstring& path);
bool RegistryWriterCreateKey(HKEY root, const std::wstring& path);
bool RegistryWriterDeleteTree(HKEY root, const std::wstring& path);

class RegKeyWriter {
public:
    explicit RegKeyWriter(const std::wstring& text);
    explicit RegKeyWriter(const RegistryPath& path);
    RegKeyWriter(const RegistryPath& parent, const std::wstring& name);
    RegKeyWriter(HKEY root, const std::wstring& path);
    ~RegKeyWriter();
    RegKeyWriter(const RegKeyWriter&) = delete;
    RegKeyWriter& operator=(const RegKeyWriter&) = delete;

    HKEY GetHandle() const { return key_; }
    bool SetValue(const std::wstring& name, uint64_t value, DWORD type);
    bool SetString(const std::wstring& name, const std::wstring& text, DWORD type);
    std::wstring GetKeyName() const;
    std::wstring GetFullPath() const;

private:
    HKEY root_;
    std::wstring path_;
    HKEY key_ = nullptr;
};
