/*
 * Loads the TvHotPlug library and starts its export with a JSON description of the machine, user
 * and configuration. GetExport falls back to a do-nothing object when the library or its export is
 * absent, so callers need no null test. StartPlug creates the loader in the holder on first use,
 * builds the JSON and the service address, and passes both to Start. Unload gives the export back
 * before it frees the library.
 */
#include "UI/promo/CTvHotPlugLoader.h"

#include <json/json.h>

#include "Share/ProcAddress.h"
#include "Share/CodePage.h"
#include "UI/promo/PromoAccount.h"
#include "UI/promo/PromoLibrary.h"
#include "uikit/AccountModule.h"
#include "log/QMLog.h"
#include "net/ServiceConfig.h"

TvHotPlugExportFake* TvHotPlugExportFake::Instance() {
    static TvHotPlugExportFake fake;
    return &fake;
}

CTvHotPlugLoader::CTvHotPlugLoader(bool showMessage) {
    module_ = promo::LoadProgramLibrary(L"TvHotPlug.dll");
    if (!module_) {
        // The trailing point keeps the loader from appending ".dll": the file
        // on disk is "TvHotPlug.node".
        module_ = promo::LoadProgramLibrary(L"TvHotPlug.node.");
    }
    if (module_) {
        // Either pointer may be null although the library has loaded. GetExport and Unload test
        // them, and no message is shown for it.
        getExport_ = GetProcAs<GetExportFn>(module_, "GetHotPlugExport");
        freeExport_ = GetProcAs<FreeExportFn>(module_, "FreeHotPlugExport");
        return;
    }
    if (showMessage)
        promo::ShowSystemModalBox(L"can't load TvHotPlug", L"Tip");
}

CTvHotPlugLoader::~CTvHotPlugLoader() {
    Unload();
}

ITvHotPlugExport* CTvHotPlugLoader::GetExport() {
    if (export_)
        return export_;
    if (getExport_)
        export_ = getExport_();
    if (!export_)
        export_ = TvHotPlugExportFake::Instance();
    return export_;
}

// Can run twice, once by a direct call and again from the destructor: the second time module_ is
// null, and only the do-nothing export gets Release.
void CTvHotPlugLoader::Unload() {
    ITvHotPlugExport* plug = GetExport();
    plug->Release();
    if (!module_)
        return;
    // Has to come before FreeLibrary, since the function lies in the library. The do-nothing
    // export was not made there and is not handed to it.
    if (freeExport_ && plug != TvHotPlugExportFake::Instance())
        freeExport_(plug);
    ::FreeLibrary(module_);
    module_ = nullptr;
    getExport_ = nullptr;
    freeExport_ = nullptr;
    // The export was the library's: from now on the do-nothing one answers.
    export_ = TvHotPlugExportFake::Instance();
}

// "C:\App\config.ini" gives "C:\App\Plug"; a path without a backslash gives the relative "Plug".
std::wstring CTvHotPlugLoader::PlugFolder(const std::wstring& configPath) {
    size_t slash = configPath.rfind(L'\\');
    if (slash == std::wstring::npos)
        return L"Plug";
    return configPath.substr(0, slash) + L"\\Plug";
}

std::wstring CTvHotPlugLoader::BuildStartJson(const std::wstring& configPath) {
    Json::Value start(Json::objectValue);
    start["m_id"] = WideToUtf8(promo::MachineId());
    start["package_name"] = WideToUtf8(promo::ConfigStoreText(kStorePackageName));
    start["u_id"] = WideToUtf8(promo::CurrentUserId());
    start["version_information"] = WideToUtf8(promo::VersionInformation());
    start["key"] = WideToUtf8(promo::ClientKey());
    start["savedir"] = WideToUtf8(PlugFolder(configPath));
    std::string config = WideToUtf8(promo::PlugConfig());
    Json::CharReaderBuilder reader;
    std::unique_ptr<Json::CharReader> parser(reader.newCharReader());
    Json::Value parsed;
    std::string errors;
    // When the configuration is empty, does not parse or has no "res", the "doloadinfo" key is
    // left out and the rest is still sent.
    if (!config.empty() && parser->parse(config.data(), config.data() + config.size(), &parsed, &errors) &&
        parsed.isObject() && parsed.isMember("res"))
        start["doloadinfo"] = parsed["res"];
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    return Utf8ToWide(Json::writeString(writer, start));
}

std::wstring CTvHotPlugLoader::ContentServiceAddress() {
    std::wstring url = Utf8ToWide(service_config::GetPlugContentHost());
    // Searching backwards from position 0 tests just the start of the text. The test is
    // case-sensitive, and an empty host is refused without a log entry.
    if (url.rfind(L"https://", 0) != 0) {
        if (!url.empty())
            QMLOG_ERROR(L"plug content host is not https: {}", url);
        return {};
    }
    if (url.back() != L'/')
        url += L'/';
    return url;
}

void CTvHotPlugLoader::StartPlug(CHotPlugHolder& holder, const std::wstring& configPath) {
    // A loader already in the holder is used again, so the message about a library that does not
    // load can appear only when one is created.
    if (!holder.Get())
        holder.Set(std::make_unique<CTvHotPlugLoader>(true));
    std::wstring json = BuildStartJson(configPath);
    std::wstring base = ContentServiceAddress();
    holder.Get()->GetExport()->Start(base.c_str(), json.c_str(), 0);
}

void CTvHotPlugLoader::StartDefaultPlug(CHotPlugHolder& holder) {
    StartPlug(holder, promo::ConfigPath());
}

void CTvHotPlugLoader::Install() {
    SetHotPlugStarter(&CTvHotPlugLoader::StartDefaultPlug);
}
