/*
 * Wraps one nlohmann json value and converts between the program's UTF-16 texts and the UTF-8 kept
 * inside it. The wide overloads convert their key or text and pass on to the UTF-8 ones, where the
 * kind check and the access to the value happen. The array flag is set together with the value, in
 * Parse, FromValue and the constructors, and decides which operations are allowed. A parsed scalar
 * or null counts as a non-array node, so the readers also test for a real object before looking up
 * a key.
 */
#include "Share/CJsonNode.h"

#include "Share/CodePage.h"

namespace {

using json = nlohmann::json;

// UTF-16 to UTF-8 over the whole text; zero characters are kept as zero bytes.
std::string NodeWideToUtf8(const std::wstring& w) {
    std::string s;
    WideToCodePage(w, kEncodingUtf8, s);
    return s;
}

// UTF-8 to UTF-16; a leading byte-order mark (EF BB BF) is dropped when more follows it.
std::wstring Utf8ToWideSkipBom(std::string_view s) {
    // The size test keeps the three reads in range, and a text of just these three bytes becomes
    // empty. The casts matter where char is signed: 0xEF would otherwise compare as -17.
    if (s.size() > 2 && static_cast<unsigned char>(s[0]) == 0xEF &&
        static_cast<unsigned char>(s[1]) == 0xBB && static_cast<unsigned char>(s[2]) == 0xBF)
        s.remove_prefix(3);
    std::wstring w;
    CodePageToWide(std::string(s), kEncodingUtf8, w);
    return w;
}

}  // namespace

CJsonNode::CJsonNode(bool isArray) : value_(isArray ? json::array() : json::object()), isArray_(isArray) {}

// The text decides the final kind: false with the text [1] gives an array node. A null pointer
// keeps the empty value.
CJsonNode::CJsonNode(bool isArray, const char* utf8) : CJsonNode(isArray) {
    if (utf8)
        Parse(std::string_view(utf8));
}

bool CJsonNode::Parse(std::string_view utf8) {
    try {
        // Parsed into a local first, so that an exception leaves both the value and the flag
        // untouched.
        json parsed = json::parse(utf8.begin(), utf8.end(), nullptr, true, true);
        value_ = std::move(parsed);
        isArray_ = value_.is_array();
        return true;
    } catch (...) {
        return false;
    }
}

bool CJsonNode::Parse(const std::wstring& text) {
    return Parse(NodeWideToUtf8(text));
}

std::wstring CJsonNode::ToString(int indent) const {
    // The strict handler makes dump throw the library's type error when a stored string is not
    // valid UTF-8.
    return Utf8ToWideSkipBom(value_.dump(indent, ' ', false, json::error_handler_t::strict));
}

void CJsonNode::RequireObject() const {
    if (isArray_)
        throw CJsonNodeError("No Is ObjJson");
}

void CJsonNode::RequireArray() const {
    if (!isArray_)
        throw CJsonNodeError("No Is ArrayJson");
}

// Copies the whole subtree, so changes to the returned node do not reach the node it came from.
CJsonNode CJsonNode::FromValue(const json& v) {
    CJsonNode node;
    node.value_ = v;
    node.isArray_ = v.is_array();
    return node;
}

bool CJsonNode::HasKey(const std::string& key) const {
    RequireObject();
    return value_.is_object() && value_.contains(key);
}

bool CJsonNode::HasKey(const std::wstring& key) const {
    return HasKey(NodeWideToUtf8(key));
}

void CJsonNode::Set(const std::string& key, const json& value) {
    RequireObject();
    // Adds the key or replaces its value. A null value turns into an object here, while another
    // scalar, such as a parsed 5, makes the library throw.
    value_[key] = value;
}

void CJsonNode::SetInt(const std::string& key, int32_t value) {
    Set(key, nlohmann::json(value));
}

void CJsonNode::SetText(const std::string& key, const char* text) {
    RequireObject();
    value_[key] = text ? text : "";
}

void CJsonNode::SetString(const std::string& key, const std::string& utf8) {
    RequireObject();
    // The bytes are stored unchecked; invalid UTF-8 shows up only later, when ToString throws.
    value_[key] = utf8;
}

void CJsonNode::SetWString(const std::string& key, const std::wstring& text) {
    RequireObject();
    value_[key] = NodeWideToUtf8(text);
}

void CJsonNode::SetWString(const std::string& key, const wchar_t* text) {
    SetWString(key, std::wstring(text ? text : L""));
}

void CJsonNode::SetWString(const std::wstring& key, const std::wstring& text) {
    SetWString(NodeWideToUtf8(key), text);
}

void CJsonNode::SetWString(const std::wstring& key, const wchar_t* text) {
    SetWString(NodeWideToUtf8(key), text);
}

CJsonNode CJsonNode::Get(const std::string& key) const {
    RequireObject();
    if (value_.is_object()) {
        auto it = value_.find(key);
        if (it != value_.end())
            return FromValue(*it);
    }
    // The empty object lets lookups be chained: with "a" absent, Get("a").GetInt("b", 7) gives 7.
    // If "a" holds an array, the second call throws.
    return CJsonNode(false);
}

CJsonNode CJsonNode::Get(const std::wstring& key) const {
    return Get(NodeWideToUtf8(key));
}

int32_t CJsonNode::GetInt(const std::string& key, int32_t def) const {
    RequireObject();
    if (!value_.is_object() || !value_.contains(key))
        return def;
    // The default covers a missing key only: a member holding null or a text throws. Reals lose
    // their fraction (3.9 gives 3), and integers beyond 32 bits wrap, so 3000000000 gives
    // -1294967296.
    return value_.at(key).get<int32_t>();
}

int32_t CJsonNode::GetInt(const std::wstring& key, int32_t def) const {
    return GetInt(NodeWideToUtf8(key), def);
}

uint64_t CJsonNode::GetUInt64(const std::string& key, uint64_t def) const {
    RequireObject();
    if (!value_.is_object() || !value_.contains(key))
        return def;
    // A negative integer wraps as well: -1 gives 18446744073709551615.
    return value_.at(key).get<uint64_t>();
}

std::string CJsonNode::GetString(const std::string& key, const std::string& def) const {
    RequireObject();
    if (!value_.is_object() || !value_.contains(key))
        return def;
    // A member that is not a string throws, null included; an empty string is returned as it is,
    // not replaced by the default.
    return value_.at(key).get<std::string>();
}

std::wstring CJsonNode::GetWString(const std::string& key, const std::wstring& def) const {
    // The empty fallback folds a missing key and an empty text into one case, answered by the
    // caller's default.
    const std::string text = GetString(key, std::string());
    if (text.empty())
        return def;
    return Utf8ToWideSkipBom(text);
}

std::wstring CJsonNode::GetWString(const std::string& key, const wchar_t* def) const {
    return GetWString(key, std::wstring(def ? def : L""));
}

std::wstring CJsonNode::GetWString(const std::wstring& key, const std::wstring& def) const {
    return GetWString(NodeWideToUtf8(key), def);
}

std::wstring CJsonNode::GetWString(const std::wstring& key, const wchar_t* def) const {
    return GetWString(NodeWideToUtf8(key), std::wstring(def ? def : L""));
}

CJsonNode CJsonNode::At(size_t index) const {
    RequireArray();
    if (index < value_.size())
        return FromValue(value_.at(index));
    return CJsonNode(false);
}

void CJsonNode::PushBack(const json& value) {
    RequireArray();
    value_.push_back(value);
}

void CJsonNode::PushBackWString(const std::wstring& text) {
    RequireArray();
    value_.push_back(NodeWideToUtf8(text));
}

std::wstring MapToJsonText(const std::map<std::wstring, std::wstring>& map) {
    CJsonNode node(false);
    // The node sorts the members itself. An empty map gives {}, and a=1, b=2 gives
    // {"a":"1","b":"2"}.
    for (const auto& [key, text] : map)
        node.SetWString(key, text);
    return node.ToString(-1);
}
