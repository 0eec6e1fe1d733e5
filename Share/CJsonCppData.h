#pragma once
// A flat JSON document of texts, text lists, flat objects and lists of flat
// objects, written as the compact UTF-8 text that request signing hashes:
// no blanks, keys in jsoncpp's order (byte order of the UTF-8 keys), non-ASCII
// as raw UTF-8. Every key of a list member is written, as [] at least.
//
// A document jsoncpp cannot represent (a key used both for a text and for a
// list, or root-array objects beside named members) writes as the empty text,
// the same as an empty document, and the conflict is logged.
#include <map>
#include <string>
#include <vector>

#include <json/json.h>

#include "Share/CCriticalLock.h"

class CJsonCppData {
public:
    using TextMap = std::map<std::wstring, std::wstring>;

    CJsonCppData() = default;
    CJsonCppData(const CJsonCppData&) = delete;
    CJsonCppData& operator=(const CJsonCppData&) = delete;
    virtual ~CJsonCppData() = default;

    void SetString(const std::wstring& key, const std::wstring& text);
    void AppendString(const std::wstring& key, const std::wstring& text);
    void SetObject(const std::wstring& key, const TextMap& object);
    // The next two have no caller in the program: kept as a named interface.
    void AppendObject(const std::wstring& key, const TextMap& object);
    void AddRootObject(const TextMap& object);

    // The document as UTF-16 text; empty when all members are empty.
    std::wstring ToJsonString() const;

    // Any value written with non-ASCII kept as UTF-8: compact when indented is false,
    // else jsoncpp's default layout (one tab per level). Returned as UTF-16.
    static std::wstring ValueToWString(const Json::Value& value, bool indented);

private:
    // A map guarded by the library's lock; the lock is taken only while the switch is on.
    template <class T>
    struct LockedMap {
        std::map<std::wstring, T> map;
        mutable CCriticalLock lock;
        bool lockOn = false;
    };

    bool Empty() const;
    // Throws jsoncpp's logic error for a document it cannot represent.
    Json::Value BuildValue() const;

    LockedMap<std::wstring> strings_;
    LockedMap<std::vector<TextMap>> objectLists_;
    LockedMap<std::vector<std::wstring>> stringLists_;
    std::vector<TextMap> rootObjects_;
    LockedMap<TextMap> objects_;
};
