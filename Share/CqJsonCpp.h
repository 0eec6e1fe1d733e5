#pragma once
// A general JSON document of texts, text lists, nested documents and document
// lists, written through jsoncpp as compact UTF-8. Keys of the four maps are
// ordered by UTF-16 code units; the written object follows jsoncpp's order
// (byte order of the UTF-8 keys).
//
// A document that jsoncpp cannot represent (a key used both for a text and for
// a list, or root-array elements beside named members) is not written: its
// value is null and its text is empty, and the conflict is logged.
#include <map>
#include <string>
#include <vector>

#include <json/json.h>

// <windows.h> renames GetObject; every unit must see the same name.
#include "Share/WinApi.h"

class CqJsonCpp {
public:
    CqJsonCpp() = default;
    CqJsonCpp(const CqJsonCpp&) = default;
    CqJsonCpp& operator=(const CqJsonCpp&) = default;
    virtual ~CqJsonCpp() = default;

    // The document as compact UTF-8 JSON; "null" for an empty document, the empty
    // text for a document jsoncpp cannot represent.
    virtual std::string ToJsonString();

    void SetString(const std::wstring& key, const std::wstring& text);
    // No caller in the program: kept as a named interface.
    void SetStrings(const std::map<std::wstring, std::wstring>& texts);
    void AppendString(const std::wstring& key, const std::wstring& text);
    void SetStringArray(const std::wstring& key, const std::vector<std::wstring>& list);
    void SetObject(const std::wstring& key, const CqJsonCpp& document);
    // Under the empty key the documents become the elements of a root array.
    void SetObjectArray(const std::wstring& key, const std::vector<CqJsonCpp>& list);

    // References to the entries, created empty when missing.
    std::wstring& GetString(const std::wstring& key);
    // No caller in the program: kept as a named interface.
    std::vector<std::wstring>& GetStringArray(const std::wstring& key);
    CqJsonCpp& GetObject(const std::wstring& key);

    // The jsoncpp value: null for an empty document and for one it cannot represent.
    // No caller in the program: kept as a named interface.
    Json::Value ToJsonValue() const;
    // ToJsonString (through the virtual slot) as UTF-16.
    std::wstring ToWString();
    // key=text pairs of the texts joined by "&", in key order, nothing escaped.
    // No caller in the program: kept as a named interface.
    std::wstring ToQueryString() const;

protected:
    // Throws jsoncpp's logic error for a document it cannot represent.
    Json::Value BuildValue() const;

    std::map<std::wstring, CqJsonCpp> objects_;
    std::map<std::wstring, std::wstring> strings_;
    std::map<std::wstring, std::vector<std::wstring>> stringLists_;
    std::map<std::wstring, std::vector<CqJsonCpp>> objectLists_;
};
