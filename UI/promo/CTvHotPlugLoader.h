#pragma once
// The hot-plug plug-in "TvHotPlug.dll" (or "TvHotPlug.node") from the
// program's folder. Without the library a do-nothing export takes its place
// and the program goes on.
#include <string>

#include "Share/WinApi.h"
#include "uikit/PromoServices.h"

// The export used while the plug-in is missing: every operation does nothing.
class TvHotPlugExportFake final : public ITvHotPlugExport {
public:
    static TvHotPlugExportFake* Instance();
    void Release() override {}
    int Start(const wchar_t*, const wchar_t*, int) override { return 0; }
    void SetUserInfo(const wchar_t*) override {}
    void OnEvent(int, const wchar_t*) override {}
};

class CTvHotPlugLoader final : public IHotPlugLoader {
public:
    using GetExportFn = ITvHotPlugExport* (*)();
    using FreeExportFn = void (*)(ITvHotPlugExport*);

    // Loads the plug-in; when neither file loads and showMessage is set, a
    // system-modal box says so and the loader stays empty.
    explicit CTvHotPlugLoader(bool showMessage);
    // Unload.
    ~CTvHotPlugLoader() override;
    CTvHotPlugLoader(const CTvHotPlugLoader&) = delete;
    CTvHotPlugLoader& operator=(const CTvHotPlugLoader&) = delete;

    // The plug-in's export (asked for once), else the do-nothing export.
    ITvHotPlugExport* GetExport() override;
    // Releases the export and, when the library was loaded, gives the export
    // back and frees the library.
    void Unload();
    bool IsLoaded() const { return module_ != nullptr; }

    // Starts the plug-in with the account session's configuration path.
    static void StartDefaultPlug(CHotPlugHolder& holder);
    // Creates the loader when the holder is empty, then Start(service address,
    // start JSON, 0) on its export.
    static void StartPlug(CHotPlugHolder& holder, const std::wstring& configPath);
    // The start JSON, compact, members in name order.
    static std::wstring BuildStartJson(const std::wstring& configPath);
    // "Plug" joined with one backslash to the part of the path before its
    // last backslash ("Plug" alone when there is none).
    static std::wstring PlugFolder(const std::wstring& configPath);
    // The makers' content service for the plug-in (setting "plug_content_host"
    // of service.ini, https, ending in "/"); empty when not set or not https.
    static std::wstring ContentServiceAddress();

    // Installs StartDefaultPlug as the UI kit's hot-plug starter.
    static void Install();

private:
    HMODULE module_ = nullptr;
    GetExportFn getExport_ = nullptr;
    FreeExportFn freeExport_ = nullptr;
    ITvHotPlugExport* export_ = nullptr;
};
