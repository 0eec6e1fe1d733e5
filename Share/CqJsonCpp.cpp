/*
 * Collects members in four maps, one for each kind, and turns them into a jsoncpp value only when
 * output is asked for. BuildValue does this recursively for nested documents and lets jsoncpp's
 * exceptions through; the public JSON functions catch and log them.
 */
#include "Share/CqJsonCpp.h"

#include <exception>
#include <memory>
#include <sstream>

#include "Share/CodePage.h"
#include "log/QMLog.h"

namespace {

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

void CqJsonCpp::SetString(const std::wstring& key, const std::wstring& text) {
    strings_[key] = text;
}

void CqJsonCpp::SetStrings(const std::map<std::wstring, std::wstring>& texts) {
    for (const auto& [key, text] : texts)
        strings_[key] = text;
}

void CqJsonCpp::AppendString(const std::wstring& key, const std::wstring& text) {
    stringLists_[key].push_back(text);
}

void CqJsonCpp::SetStringArray(const std::wstring& key, const std::vector<std::wstring>& list) {
    stringLists_[key] = list;
}

// Stores a copy, so later changes to the passed document do not show up here.
void CqJsonCpp::SetObject(const std::wstring& key, const CqJsonCpp& document) {
    objects_[key] = document;
}

void CqJsonCpp::SetObjectArray(const std::wstring& key, const std::vector<CqJsonCpp>& list) {
    objectLists_[key] = list;
}

// Looking up a missing key adds it, and it is then written as an empty text.
std::wstring& CqJsonCpp::GetString(const std::wstring& key) {
    return strings_[key];
}

std::vector<std::wstring>& CqJsonCpp::GetStringArray(const std::wstring& key) {
    return stringLists_[key];
}

// A document created by this lookup and left empty is written as null.
CqJsonCpp& CqJsonCpp::GetObject(const std::wstring& key) {
    return objects_[key];
}

Json::Value CqJsonCpp::BuildValue() const {
    // The first named member makes root an object and the first append to it makes it an array;
    // jsoncpp throws when both are tried.
    Json::Value root;  // null until something is stored
    for (const auto& [key, text] : strings_)
        root[WideToUtf8(key)] = WideToUtf8(text);
    for (const auto& [key, list] : stringLists_) {
        // Skipped before root is indexed, since indexing alone would create a null member.
        if (list.empty())
            continue;
        Json::Value& member = root[WideToUtf8(key)];
        for (const auto& text : list)
            member.append(WideToUtf8(text));
    }
    // This assignment replaces a text or list already written under the same key, whereas the list
    // passes append to what they find.
    for (const auto& [key, document] : objects_)
        root[WideToUtf8(key)] = document.BuildValue();
    for (const auto& [key, list] : objectLists_) {
        if (list.empty())
            continue;
        // For two documents under the empty key, the result is an array of two elements with no
        // name around it.
        Json::Value& target = key.empty() ? root : root[WideToUtf8(key)];
        for (const auto& document : list)
            target.append(document.BuildValue());
    }
    return root;
}

Json::Value CqJsonCpp::ToJsonValue() const {
    try {
        return BuildValue();
    } catch (const std::exception& e) {
        QMLOG_ERROR(
            "json document not written (a key holds two kinds of member, or a root array stands beside named "
            "members): {}",
            e.what());
        return Json::Value();
    }
}

std::string CqJsonCpp::ToJsonString() {
    try {
        return WriteCompact(BuildValue());
    } catch (const std::exception& e) {
        QMLOG_ERROR(
            "json document not written (a key holds two kinds of member, or a root array stands beside named "
            "members): {}",
            e.what());
        return std::string();
    }
}

std::wstring CqJsonCpp::ToWString() {
    return Utf82Unicode(ToJsonString());
}

// Uses the texts alone; lists and nested documents are left out. Texts b=2 and a=1 give a=1&b=2.
std::wstring CqJsonCpp::ToQueryString() const {
    std::wstring query;
    for (const auto& [key, text] : strings_) {
        if (!query.empty())
            query += L'&';
        query += key + L'=' + text;
    }
    return query;
}
