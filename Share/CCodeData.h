#pragma once
// The usage-event record: "window", "button" and "type" texts plus an
// "ext_data" document of the event's extra fields, which is always written.
#include <string>
#include <vector>

#include "Share/CqJsonCpp.h"

class CCodeData : public CqJsonCpp {
public:
    void SetWindow(const std::wstring& text) { SetString(L"window", text); }
    void SetButton(const std::wstring& text) { SetString(L"button", text); }
    void SetType(const std::wstring& text) { SetString(L"type", text); }

    void SetExtData(const std::wstring& key, const std::wstring& text) { extData_.SetString(key, text); }
    void SetExtStringArray(const std::wstring& key, const std::vector<std::wstring>& list) {
        extData_.SetStringArray(key, list);
    }
    void SetExtObject(const std::wstring& key, const CqJsonCpp& document) {
        extData_.SetObject(key, document);
    }
    void SetExtObjectArray(const std::wstring& key, const std::vector<CqJsonCpp>& list) {
        extData_.SetObjectArray(key, list);
    }

    // Stores a copy of the extra fields as "ext_data", then writes the record.
    std::string ToJsonString() override;

private:
    CqJsonCpp extData_;
};
