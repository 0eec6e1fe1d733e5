/*
 * Reads, writes, creates and deletes Windows registry keys and values. A textual path is split
 * into a predefined root and the path below it; where a user is given, that pair is then
 * redirected into the user's branch of HKEY_USERS before the system is called. RegKeyHelper and
 * RegKeyWriter each open an existing key on construction, throw when that fails and close it on
 * destruction, the first for reading plus whatever rights are asked for, the second for writing
 * and without a user. The free functions report failure by their return value, and both classes
 * share the same helpers for writing values.
 */
#include "Share/RegKeyHelper.h"

#include <vector>

#include "Share/Handles.h"

namespace {

struct RootName {
    const wchar_t* text;  // with its backslash
    HKEY key;
};
// The closing backslash makes a match end at a whole root name and lets FindRoot cut right behind
// it. RegistryRootName takes it off again.
const RootName kRoots[] = {
    {L"HKEY_CLASSES_ROOT\\", HKEY_CLASSES_ROOT},     {L"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER},
    {L"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE},   {L"HKEY_USERS\\", HKEY_USERS},
    {L"HKEY_CURRENT_CONFIG\\", HKEY_CURRENT_CONFIG},
};

// KEY_WOW64_64KEY makes a 32-bit process see the 64-bit view of the registry instead of being
// redirected.
constexpr REGSAM kReadAccess = KEY_READ | KEY_WOW64_64KEY;
constexpr REGSAM kAllAccess = KEY_ALL_ACCESS | KEY_WOW64_64KEY;

// Splits at the root name: "HKEY_USERS\A\B" gives HKEY_USERS and "A\B", with no leading backslash.
// The comparison is case-sensitive, and short forms such as HKLM are not in the table.
RegistryPath FindRoot(const std::wstring& text) {
    for (const RootName& r : kRoots) {
        size_t at = text.find(r.text);
        if (at != std::wstring::npos)
            return {r.key, text.substr(at + wcslen(r.text))};
    }
    return {};
}

// "A\B" gives "B"; a path without a backslash is its own last part.
std::wstring AfterLastBackslash(const std::wstring& path) {
    size_t at = path.rfind(L'\\');
    return at == std::wstring::npos ? path : path.substr(at + 1);
}

// Writes only the two number types; for another type nothing is written and the result is false.
// The sizes 4 and 8 are byte counts and must match the type. For REG_DWORD just the low 32 bits of
// the value are stored.
bool WriteNumber(HKEY key, const std::wstring& name, uint64_t value, DWORD type) {
    if (type == REG_DWORD) {
        DWORD v = static_cast<DWORD>(value);
        return ::RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) ==
               ERROR_SUCCESS;
    }
    if (type == REG_QWORD)
        return ::RegSetValueExW(key, name.c_str(), 0, REG_QWORD, reinterpret_cast<const BYTE*>(&value), 8) ==
               ERROR_SUCCESS;
    return false;
}

bool WriteText(HKEY key, const std::wstring& name, const std::wstring& text, DWORD type) {
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ)
        return false;
    // The size is in bytes and includes the terminating null: "abc" takes 3 * 2 + 2 = 8. For
    // REG_MULTI_SZ the text must carry a null after each string; the one added here then closes
    // the list.
    return ::RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() * 2 + 2)) == ERROR_SUCCESS;
}

}  // namespace

RegistryPath ParseRegistryPath(const std::wstring& text) {
    if (text.empty())
        return {};
    std::wstring t = text;
    // A bare root name such as "HKEY_USERS" gets the backslash the table entries end with, so it
    // is found too and yields an empty path.
    if (t.find(L'\\') == std::wstring::npos)
        t += L'\\';
    return FindRoot(t);
}

// The reverse of FindRoot for the handle alone. A handle that is not one of the predefined roots
// in the table gives an empty name.
std::wstring RegistryRootName(HKEY root) {
    for (const RootName& r : kRoots)
        if (r.key == root) {
            std::wstring name = r.text;
            name.pop_back();
            return name;
        }
    return std::wstring();
}

RegistryPath RegistryChildPath(const RegistryPath& parent, const std::wstring& name) {
    return {parent.root, parent.path + L"\\" + name};
}

// The user is the name of a key directly under HKEY_USERS. For user U, "A" under HKEY_CURRENT_USER
// becomes "U\A", and under HKEY_CLASSES_ROOT "U\Software\Classes\A", which holds that user's own
// classes without the machine-wide ones. Other roots, or an empty user, pass through unchanged.
std::pair<HKEY, std::wstring> MapUserRoot(HKEY root, const std::wstring& path, const std::wstring& user) {
    if (!user.empty() && root == HKEY_CURRENT_USER)
        return {HKEY_USERS, user + L"\\" + path};
    if (user.empty() || root != HKEY_CLASSES_ROOT)
        return {root, path};
    return {HKEY_USERS, user + L"\\Software\\Classes\\" + path};
}

// Returns the system's error code rather than a bool, since RegKeyHelper::Open puts it in its
// exception. On success the caller must close the key.
LONG RegistryOpenKey(HKEY root, const std::wstring& path, DWORD options, REGSAM access, HKEY* key,
                     const std::wstring& user) {
    auto mapped = MapUserRoot(root, path, user);
    return ::RegOpenKeyExW(mapped.first, mapped.second.c_str(), options, access, key);
}

bool RegistryKeyExists(HKEY root, const std::wstring& path, const std::wstring& user) {
    handles::UniqueHKey key;
    // The test is opening the key for reading, so a key that denies this caller read access counts
    // as absent.
    return RegistryOpenKey(root, path, 0, kReadAccess, key.put(), user) == ERROR_SUCCESS;
}
bool RegistryKeyExists(const RegistryPath& p, const std::wstring& user) {
    return RegistryKeyExists(p.root, p.path, user);
}
bool RegistryKeyExists(const std::wstring& text, const std::wstring& user) {
    return RegistryKeyExists(ParseRegistryPath(text), user);
}
bool RegistrySubKeyExists(const RegistryPath& p, const std::wstring& name, const std::wstring& user) {
    return RegistryKeyExists(p.root, p.path + L"\\" + name, user);
}

bool RegistryCreateKey(HKEY root, const std::wstring& path, const std::wstring& user) {
    auto mapped = MapUserRoot(root, path, user);
    handles::UniqueHKey key;
    // Succeeds for a key that already exists as well, which is then merely opened, and creates
    // missing keys along the path. The handle is closed on return.
    return ::RegCreateKeyExW(mapped.first, mapped.second.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             kAllAccess, nullptr, key.put(), nullptr) == ERROR_SUCCESS;
}
bool RegistryCreateKey(const std::wstring& text, const std::wstring& user) {
    RegistryPath p = ParseRegistryPath(text);
    return RegistryCreateKey(p.root, p.path, user);
}

bool RegistryDeleteTree(const RegistryPath& p, const std::wstring& user) {
    // An empty path means the root itself, whose whole content the next step would delete.
    if (p.path.empty())
        return false;
    {
        handles::UniqueHKey key;
        // With a null subkey, RegDeleteTreeW removes what the key holds but not the key. The
        // outcome is not checked here: RegDeleteKeyExW below refuses a key that still has subkeys,
        // so its result decides.
        if (RegistryOpenKey(p.root, p.path, 0, kAllAccess, key.put(), user) == ERROR_SUCCESS)
            ::RegDeleteTreeW(key.get(), nullptr);
    }
    // Opening the root with an empty path lets MapUserRoot apply the user once, so p.path can be
    // used below as it stands.
    handles::UniqueHKey root;
    if (RegistryOpenKey(p.root, L"", 0, kAllAccess, root.put(), user) != ERROR_SUCCESS)
        return false;
    // The root handle is already redirected to the user's hive; the path stays relative to it.
    return ::RegDeleteKeyExW(root.get(), p.path.c_str(), KEY_WOW64_64KEY, 0) == ERROR_SUCCESS;
}
bool RegistryDeleteTree(const std::wstring& text, const std::wstring& user) {
    return RegistryDeleteTree(ParseRegistryPath(text), user);
}

bool RegistryDeleteValue(const RegistryPath& p, const std::wstring& valueName, const std::wstring& user) {
    handles::UniqueHKey key;
    // Asks for just the right to set values, which deletion needs, so it also works on keys that
    // do not grant full access. A missing value gives false.
    if (RegistryOpenKey(p.root, p.path, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, key.put(), user) != ERROR_SUCCESS)
        return false;
    return ::RegDeleteValueW(key.get(), valueName.c_str()) == ERROR_SUCCESS;
}
bool RegistryDeleteValue(const std::wstring& text, const std::wstring& valueName, const std::wstring& user) {
    return RegistryDeleteValue(ParseRegistryPath(text), valueName, user);
}

// ---- RegValueHelper ----

DWORD RegValueHelper::GetDword() const {
    DWORD v = 0, size = 4;
    // The flag admits REG_DWORD alone. A missing value or another type yields 0xFFFFFFFF, which
    // EnumValues relies on as the mark of failure.
    if (::RegGetValueW(key_, nullptr, name_.c_str(), RRF_RT_REG_DWORD, nullptr, &v, &size) != ERROR_SUCCESS)
        return 0xFFFFFFFFu;
    return v;
}

uint64_t RegValueHelper::GetQword() const {
    uint64_t v = 0;
    DWORD size = 8;
    // As in GetDword, a failed read gives a value with all bits set.
    if (::RegGetValueW(key_, nullptr, name_.c_str(), RRF_RT_REG_QWORD, nullptr, &v, &size) != ERROR_SUCCESS)
        return ~0ULL;
    return v;
}

std::wstring RegValueHelper::GetString() const {
    DWORD type = 0, size = 0;
    // A value that is not REG_SZ is passed on to GetExpandString, which returns an empty text
    // unless it is REG_EXPAND_SZ.
    if (::RegQueryValueExW(key_, name_.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return GetExpandString();
    // The size is in bytes, so it is halved for characters; the two extra leave room for a
    // terminator the stored data may lack.
    std::vector<wchar_t> buf(size / 2 + 2, L'\0');
    DWORD bytes = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    if (::RegGetValueW(key_, nullptr, name_.c_str(), RRF_RT_REG_SZ, nullptr, buf.data(), &bytes) !=
        ERROR_SUCCESS)
        return std::wstring();
    return std::wstring(buf.data());
}

std::wstring RegValueHelper::GetExpandString() const {
    DWORD type = 0, size = 0;
    // The stored type has to come from RegQueryValueExW, because RegGetValueW expands such a value
    // and treats it as REG_SZ.
    if (::RegQueryValueExW(key_, name_.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_EXPAND_SZ)
        return std::wstring();
    // RRF_RT_REG_SZ expands the value; leave room for the expanded text.
    DWORD bytes = 0;
    if (::RegGetValueW(key_, nullptr, name_.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS)
        return std::wstring();
    std::vector<wchar_t> buf(bytes / 2 + 2, L'\0');
    bytes = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    if (::RegGetValueW(key_, nullptr, name_.c_str(), RRF_RT_REG_SZ, nullptr, buf.data(), &bytes) !=
        ERROR_SUCCESS)
        return std::wstring();
    std::wstring read(buf.data());
    wchar_t expanded[MAX_PATH] = {};
    // A second pass, for variables that the first expansion brought in. The count includes the
    // terminating null; 0 means failure and more than MAX_PATH means the buffer was too small, and
    // in both cases the text from the first pass is returned.
    DWORD n = ::ExpandEnvironmentStringsW(read.c_str(), expanded, MAX_PATH);
    if (n >= 1 && n <= MAX_PATH)
        return expanded;
    return read;
}

DWORD RegValueHelper::GetType() const {
    DWORD type = REG_NONE;
    // REG_NONE stands for a missing value as well as for one stored with that type; ValueExists
    // tells them apart.
    if (::RegGetValueW(key_, nullptr, name_.c_str(), RRF_RT_ANY, &type, nullptr, nullptr) != ERROR_SUCCESS)
        return REG_NONE;
    return type;
}

bool RegValueHelper::ValueExists() const {
    return ::RegGetValueW(key_, nullptr, name_.c_str(), RRF_RT_ANY, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
}

// ---- RegKeyHelper ----

RegKeyHelper::RegKeyHelper(const std::wstring& text, const std::wstring& user)
    : RegKeyHelper(text, 0, user) {}
RegKeyHelper::RegKeyHelper(const std::wstring& text, REGSAM extra, const std::wstring& user)
    : RegKeyHelper(ParseRegistryPath(text), extra, user) {}
RegKeyHelper::RegKeyHelper(const RegistryPath& p, const std::wstring& user)
    : RegKeyHelper(p.root, p.path, 0, user) {}
RegKeyHelper::RegKeyHelper(const RegistryPath& p, REGSAM extra, const std::wstring& user)
    : RegKeyHelper(p.root, p.path, extra, user) {}
RegKeyHelper::RegKeyHelper(HKEY root, const std::wstring& path, const std::wstring& user)
    : RegKeyHelper(root, path, 0, user) {}
// The other constructors end here. Root and path are kept as given, before any redirection to a
// user, so GetFullPath shows the caller's path.
RegKeyHelper::RegKeyHelper(HKEY root, const std::wstring& path, REGSAM extra, const std::wstring& user)
    : root_(root), path_(path) {
    Open(extra, user);
}
RegKeyHelper::RegKeyHelper(const RegKeyHelper& parent, const std::wstring& name, const std::wstring& user)
    : RegKeyHelper(parent, name, 0, user) {}
// The child is opened from the root by its full path, not through the parent's handle. The
// parent's user is not remembered: for a key under another user, pass the same user again.
RegKeyHelper::RegKeyHelper(const RegKeyHelper& parent, const std::wstring& name, REGSAM extra,
                           const std::wstring& user)
    : RegKeyHelper(parent.root_, parent.path_ + L"\\" + name, extra, user) {}

void RegKeyHelper::Open(REGSAM extra, const std::wstring& user) {
    // The extra rights are added to read access. SetValue and SetString fail unless they include
    // KEY_SET_VALUE.
    LONG rc = RegistryOpenKey(root_, path_, 0, extra | kReadAccess, &key_, user);
    if (rc != ERROR_SUCCESS) {
        key_ = nullptr;
        throw std::runtime_error("failed to open key! error_code: " + std::to_string(rc));
    }
}

RegKeyHelper::~RegKeyHelper() {
    if (key_)
        ::RegCloseKey(key_);
}

std::set<std::wstring> RegKeyHelper::EnumSubKeys() const {
    std::set<std::wstring> out;
    for (DWORD i = 0;; ++i) {
        wchar_t name[257] = {};
        // The call overwrites the length with that of the name found, so it is set again in each
        // round. 257 leaves room for the 255 characters a key name can have and its null.
        DWORD len = 257;
        if (::RegEnumKeyExW(key_, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        out.insert(name);
    }
    return out;
}

std::map<std::wstring, DWORD> RegKeyHelper::EnumValueTypes() const {
    std::map<std::wstring, DWORD> out;
    for (DWORD i = 0;; ++i) {
        wchar_t name[512] = {};
        DWORD len = 512, type = 0;
        // Any error ends the loop; the usual one says that there are no more values.
        if (::RegEnumValueW(key_, i, name, &len, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        out[name] = type;
    }
    return out;
}

std::set<std::wstring> RegKeyHelper::EnumValueNames() const {
    std::set<std::wstring> out;
    for (const auto& e : EnumValueTypes())
        out.insert(e.first);
    return out;
}

// Each name found is kept, but only strings and numbers get a text; other types, such as
// REG_BINARY, map to an empty one.
std::map<std::wstring, std::wstring> RegKeyHelper::EnumValues() const {
    std::map<std::wstring, std::wstring> out;
    for (const auto& [name, type] : EnumValueTypes()) {
        RegValueHelper v = GetValue(name);
        std::wstring text;
        if (type == REG_SZ) {
            text = v.GetString();
        } else if (type == REG_EXPAND_SZ) {
            text = v.GetExpandString();
        } else if (type == REG_DWORD) {
            DWORD d = v.GetDword();
            // The mark of a failed read becomes an empty text instead of 4294967295.
            if (d != 0xFFFFFFFFu)
                text = std::to_wstring(d);
        } else if (type == REG_QWORD) {
            uint64_t q = v.GetQword();
            if (q != ~0ULL)
                text = std::to_wstring(q);
        }
        out[name] = text;
    }
    return out;
}

bool RegKeyHelper::SetValue(const std::wstring& name, uint64_t value, DWORD type) {
    return WriteNumber(key_, name, value, type);
}
bool RegKeyHelper::SetString(const std::wstring& name, const std::wstring& text, DWORD type) {
    return WriteText(key_, name, text, type);
}
// Empty when the key is a root itself, since path_ is then empty.
std::wstring RegKeyHelper::GetKeyName() const {
    return AfterLastBackslash(path_);
}
std::wstring RegKeyHelper::GetFullPath() const {
    return RegistryRootName(root_) + L"\\" + path_;
}

// ---- RegKeyWriter ----

RegistryPath ParseRegistryPathForWriter(const std::wstring& text) {
    if (text.empty())
        return {};
    // Unlike ParseRegistryPath, this adds no backslash, so a bare "HKEY_USERS" matches no root
    // here.
    return FindRoot(text);
}

bool RegistryWriterKeyExists(HKEY root, const std::wstring& path) {
    handles::UniqueHKey key;
    return ::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

bool RegistryWriterCreateKey(HKEY root, const std::wstring& path) {
    handles::UniqueHKey key;
    return ::RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                             key.put(), nullptr) == ERROR_SUCCESS;
}

bool RegistryWriterDeleteTree(HKEY root, const std::wstring& path) {
    // Given a subkey name, RegDeleteTreeW removes that key along with its content, so no second
    // step is needed as in RegistryDeleteTree.
    return ::RegDeleteTreeW(root, path.c_str()) == ERROR_SUCCESS;
}

RegKeyWriter::RegKeyWriter(const std::wstring& text) : RegKeyWriter(ParseRegistryPathForWriter(text)) {}
RegKeyWriter::RegKeyWriter(const RegistryPath& p) : RegKeyWriter(p.root, p.path) {}
RegKeyWriter::RegKeyWriter(const RegistryPath& parent, const std::wstring& name)
    : RegKeyWriter(parent.root, parent.path + L"\\" + name) {}
RegKeyWriter::RegKeyWriter(HKEY root, const std::wstring& path) : root_(root), path_(path) {
    // Opens but never creates: a missing key must first be made, for example with
    // RegistryWriterCreateKey. KEY_WRITE carries no right to read values through this handle.
    if (::RegOpenKeyExW(root_, path_.c_str(), 0, KEY_WRITE | KEY_WOW64_64KEY, &key_) != ERROR_SUCCESS) {
        key_ = nullptr;
        throw std::runtime_error("failed to open key!");
    }
}
RegKeyWriter::~RegKeyWriter() {
    if (key_)
        ::RegCloseKey(key_);
}
bool RegKeyWriter::SetValue(const std::wstring& name, uint64_t value, DWORD type) {
    return WriteNumber(key_, name, value, type);
}
bool RegKeyWriter::SetString(const std::wstring& name, const std::wstring& text, DWORD type) {
    return WriteText(key_, name, text, type);
}
std::wstring RegKeyWriter::GetKeyName() const {
    return AfterLastBackslash(path_);
}
std::wstring RegKeyWriter::GetFullPath() const {
    return RegistryRootName(root_) + L"\\" + path_;
}
