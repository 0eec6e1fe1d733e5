/*
 * Collects texts, lists and objects under wide-string keys and writes them as one JSON text. Each
 * keyed kind has its own store, with a lock that is taken only while the store's lockOn flag is
 * set. ToJsonString asks Empty first, lets BuildValue merge the stores into one JsonCpp value and
 * has ValueToWString write it. Keys and texts become UTF-8 on the way in, and the finished text is
 * widened again at the end.
 */
#include "Share/CJsonCppData.h"

#include <exception>
#include <memory>
#include <sstream>

#include "Share/CodePage.h"
#include "log/QMLog.h"

namespace {

// An empty map leaves the value null, for which empty() is true; BuildValue uses that to leave
// such objects out.
Json::Value ObjectOf(const CJsonCppData::TextMap& texts) {
    Json::Value object;
    for (const auto& [key, text] : texts)
        object[Unicode2Utf8(key)] = Unicode2Utf8(text);
    return object;
}

// An absent, null or empty member of a list kind is written as [].
void EnsureArray(Json::Value& member) {
    // Indexing a new key creates a null member, so a list without usable elements would otherwise
    // be written as null.
    if (member.isNull() || member.empty())
        member = Json::Value(Json::arrayValue);
}

}  // namespace

void CJsonCppData::SetString(const std::wstring& key, const std::wstring& text) {
    CAutoCriticalSection guard(strings_.lock, strings_.lockOn);
    strings_.map[key] = text;
}

void CJsonCppData::AppendString(const std::wstring& key, const std::wstring& text) {
    CAutoCriticalSection guard(stringLists_.lock, stringLists_.lockOn);
    // The first append to a key creates its list; later ones keep the order of the calls.
    stringLists_.map[key].push_back(text);
}

void CJsonCppData::SetObject(const std::wstring& key, const TextMap& object) {
    CAutoCriticalSection guard(objects_.lock, objects_.lockOn);
    objects_.map[key] = object;
}

void CJsonCppData::AppendObject(const std::wstring& key, const TextMap& object) {
    CAutoCriticalSection guard(objectLists_.lock, objectLists_.lockOn);
    objectLists_.map[key].push_back(object);
}

void CJsonCppData::AddRootObject(const TextMap& object) {
    rootObjects_.push_back(object);
}

bool CJsonCppData::Empty() const {
    // The four guards are held together, so the keyed stores are judged at one moment. The setters
    // and BuildValue hold one store lock at a time, so this order cannot deadlock with them.
    CAutoCriticalSection g1(strings_.lock, strings_.lockOn);
    CAutoCriticalSection g2(objectLists_.lock, objectLists_.lockOn);
    CAutoCriticalSection g3(stringLists_.lock, stringLists_.lockOn);
    CAutoCriticalSection g4(objects_.lock, objects_.lockOn);
    return strings_.map.empty() && objectLists_.map.empty() && stringLists_.map.empty() &&
           rootObjects_.empty() && objects_.map.empty();
}

Json::Value CJsonCppData::BuildValue() const {
    Json::Value root;
    {
        // Each store is locked only while it is copied, so a change made by another thread between
        // two blocks can appear in the later one.
        CAutoCriticalSection guard(strings_.lock, strings_.lockOn);
        for (const auto& [key, text] : strings_.map)
            root[Unicode2Utf8(key)] = Unicode2Utf8(text);
    }
    {
        CAutoCriticalSection guard(objectLists_.lock, objectLists_.lockOn);
        for (const auto& [key, list] : objectLists_.map) {
            // If the key already holds a text, append below throws, and ToJsonString catches it.
            Json::Value& member = root[Unicode2Utf8(key)];
            for (const auto& texts : list) {
                Json::Value object = ObjectOf(texts);
                if (!object.empty())
                    member.append(object);
            }
            EnsureArray(member);
        }
    }
    {
        CAutoCriticalSection guard(stringLists_.lock, stringLists_.lockOn);
        for (const auto& [key, list] : stringLists_.map) {
            // A key used in both list kinds gives one array, with the objects first and the texts
            // after them.
            Json::Value& member = root[Unicode2Utf8(key)];
            for (const auto& text : list)
                member.append(Unicode2Utf8(text));
            EnsureArray(member);
        }
    }
    // Appending turns a still null root into an array, so root objects alone give [{...},{...}].
    // If named members have made the root an object, append throws.
    for (const auto& texts : rootObjects_) {
        Json::Value object = ObjectOf(texts);
        if (!object.empty())
            root.append(object);
    }
    {
        CAutoCriticalSection guard(objects_.lock, objects_.lockOn);
        for (const auto& [key, texts] : objects_.map) {
            // Unlike a list, an empty object drops its key. A filled one replaces whatever an
            // earlier block stored under the same key.
            Json::Value object = ObjectOf(texts);
            if (!object.empty())
                root[Unicode2Utf8(key)] = object;
        }
    }
    return root;
}

std::wstring CJsonCppData::ToJsonString() const {
    // Without this an unused object would be written as the text null.
    if (Empty())
        return std::wstring();
    try {
        return ValueToWString(BuildValue(), false);
    } catch (const std::exception& e) {
        // The caller gets the same empty text as for no data; only the log tells the two apart.
        QMLOG_ERROR(
            "json parameters not written (a key holds two kinds of member, or root objects stand beside "
            "named "
            "members): {}",
            e.what());
        return std::wstring();
    }
}

std::wstring CJsonCppData::ValueToWString(const Json::Value& value, bool indented) {
    Json::StreamWriterBuilder builder;
    builder["emitUTF8"] = true;
    // An empty indentation puts everything on one line; otherwise the builder's default
    // indentation applies.
    if (!indented)
        builder["indentation"] = "";
    std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    std::ostringstream out;
    writer->write(value, &out);
    return Utf82Unicode(out.str());
}
