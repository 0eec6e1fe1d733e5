#pragma once
// One nlohmann json value that knows whether it stands for an object or for an
// array. Object operations refuse an array node ("No Is ObjJson") and array
// operations refuse an object node ("No Is ArrayJson") by throwing
// CJsonNodeError, a std::logic_error whose what() is that text.
// Typed getters let the library's own type errors through.
#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

class CJsonNodeError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class CJsonNode {
public:
    explicit CJsonNode(bool isArray = false);
    // As above, then Parse of the text; a failed parse leaves the empty value.
    CJsonNode(bool isArray, const char* utf8);

    // Parses with exceptions on and comments ignored. On success the value is replaced
    // and the node becomes an array node exactly when the value is an array; any
    // failure answers false and leaves the node as it was. Never throws.
    bool Parse(std::string_view utf8);
    bool Parse(const std::wstring& text);

    // The value as text: indent < 0 gives one line, else that many spaces per level;
    // non-ASCII stays UTF-8 (converted to UTF-16 on the way out).
    std::wstring ToString(int indent = -1) const;

    bool IsArray() const { return isArray_; }
    const nlohmann::json& Value() const { return value_; }

    // ---- object operations ----
    bool HasKey(const std::string& key) const;
    bool HasKey(const std::wstring& key) const;
    void Set(const std::string& key, const nlohmann::json& value);
    void SetInt(const std::string& key, int32_t value);
    void SetText(const std::string& key, const char* text);
    void SetString(const std::string& key, const std::string& utf8);
    void SetWString(const std::string& key, const std::wstring& text);
    void SetWString(const std::string& key, const wchar_t* text);
    void SetWString(const std::wstring& key, const std::wstring& text);
    void SetWString(const std::wstring& key, const wchar_t* text);
    // A copy of the member with its own array flag, or an empty object node when absent.
    CJsonNode Get(const std::string& key) const;
    CJsonNode Get(const std::wstring& key) const;
    int32_t GetInt(const std::string& key, int32_t def) const;
    int32_t GetInt(const std::wstring& key, int32_t def) const;
    uint64_t GetUInt64(const std::string& key, uint64_t def) const;
    std::string GetString(const std::string& key, const std::string& def) const;
    // The member's text as UTF-16 (a leading byte-order mark dropped); the default when
    // the key is missing or the text is empty.
    std::wstring GetWString(const std::string& key, const std::wstring& def = {}) const;
    std::wstring GetWString(const std::string& key, const wchar_t* def) const;
    std::wstring GetWString(const std::wstring& key, const std::wstring& def = {}) const;
    std::wstring GetWString(const std::wstring& key, const wchar_t* def) const;

    // ---- array operations ----
    // A copy of the element with its own array flag, or an empty object node past the end.
    CJsonNode At(size_t index) const;
    // The next two have no caller in the program: kept as a named interface.
    void PushBack(const nlohmann::json& value);
    void PushBackWString(const std::wstring& text);

private:
    void RequireObject() const;
    void RequireArray() const;
    static CJsonNode FromValue(const nlohmann::json& v);

    nlohmann::json value_;
    bool isArray_ = false;
};

// The map as one line of JSON without spaces: members in byte order of their UTF-8
// keys, non-ASCII kept as UTF-8.
// No caller in the program: kept as a named interface.
std::wstring MapToJsonText(const std::map<std::wstring, std::wstring>& map);
