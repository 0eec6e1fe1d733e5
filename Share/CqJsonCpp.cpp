#include "Share/CqJsonCpp.h"

#include <exception>
#include <memory>
#include <sstream>

#include "frame/log/QMLog.h"

namespace {

// Local UTF-8 conversions (the text ends at its first zero character), until the
// shared code-page routines are available here.
std::string Utf8Of(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string s(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
    s.resize(static_cast<size_t>(n) - 1);
    return s;
}
std::wstring WideOf(const std::string& s) {
    if (s.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    if (n <= 1) return {};
    std::wstring w(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
    w.resize(static_cast<size_t>(n) - 1);
    return w;
}

// Compact UTF-8: no blanks between tokens, non-ASCII as raw UTF-8.
std::string WriteCompact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    std::ostringstream out;
    writer->write(value, &out);
    return out.str();
}

}  // namespace

void CqJsonCpp::SetString(const std::wstring& key, const std::wstring& text) { strings_[key] = text; }

void CqJsonCpp::SetStrings(const std::map<std::wstring, std::wstring>& texts) {
    for (const auto& [key, text] : texts) strings_[key] = text;
}

void CqJsonCpp::AppendString(const std::wstring& key, const std::wstring& text) { stringLists_[key].push_back(text); }

void CqJsonCpp::SetStringArray(const std::wstring& key, const std::vector<std::wstring>& list) {
    stringLists_[key] = list;
}

void CqJsonCpp::SetObject(const std::wstring& key, const CqJsonCpp& document) { objects_[key] = document; }

void CqJsonCpp::SetObjectArray(const std::wstring& key, const std::vector<CqJsonCpp>& list) {
    objectLists_[key] = list;
}

std::wstring& CqJsonCpp::GetString(const std::wstring& key) { return strings_[key]; }

std::vector<std::wstring>& CqJsonCpp::GetStringArray(const std::wstring& key) { return stringLists_[key]; }

CqJsonCpp& CqJsonCpp::GetObject(const std::wstring& key) { return objects_[key]; }

Json::Value CqJsonCpp::BuildValue() const {
    Json::Value root;  // null until something is stored
    for (const auto& [key, text] : strings_) root[Utf8Of(key)] = Utf8Of(text);
    for (const auto& [key, list] : stringLists_) {
        if (list.empty()) continue;
        Json::Value& member = root[Utf8Of(key)];
        for (const auto& text : list) member.append(Utf8Of(text));
    }
    for (const auto& [key, document] : objects_) root[Utf8Of(key)] = document.BuildValue();
    for (const auto& [key, list] : objectLists_) {
        if (list.empty()) continue;
        Json::Value& target = key.empty() ? root : root[Utf8Of(key)];
        for (const auto& document : list) target.append(document.BuildValue());
    }
    return root;
}

Json::Value CqJsonCpp::ToJsonValue() const {
    try {
        return BuildValue();
    } catch (const std::exception& e) {
        QMLOG_ERROR("json document not written (a key holds two kinds of member, or a root array stands beside named members): {}", e.what());
        return Json::Value();
    }
}

std::string CqJsonCpp::ToJsonString() {
    try {
        return WriteCompact(BuildValue());
    } catch (const std::exception& e) {
        QMLOG_ERROR("json document not written (a key holds two kinds of member, or a root array stands beside named members): {}", e.what());
        return std::string();
    }
}

std::wstring CqJsonCpp::ToWString() { return WideOf(ToJsonString()); }

std::wstring CqJsonCpp::ToQueryString() const {
    std::wstring query;
    for (const auto& [key, text] : strings_) {
        if (!query.empty()) query += L'&';
        query += key + L'=' + text;
    }
    return query;
}
