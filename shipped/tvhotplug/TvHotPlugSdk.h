#pragma once

// The export interface of the hot-plug plug-in "TvHotPlug.dll". Its slot order
// is what the plug-in implements; it carries no virtual destructor.
class ITvHotPlugExport {
public:
    virtual void Release() = 0;
    // Service base address (https, ending in "/"), start JSON, 0.
    virtual int Start(const wchar_t* serviceBase, const wchar_t* json, int reserved) = 0;
    // The signed-in user as a compact JSON text (the caption bar sends it).
    virtual void SetUserInfo(const wchar_t* userJson) = 0;
    virtual void OnEvent(int code, const wchar_t* text) = 0;
};
