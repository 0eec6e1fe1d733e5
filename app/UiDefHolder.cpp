/*
 * Fills the UI toolkit's shared pools and the application's tables from XML resources, and swaps
 * the interface language while the program runs. LoadGlobal creates one loader record per kind of
 * definition and passes each to UiDefLoader::Load, which parses the resource and lets HandOn
 * choose the destination. Everything goes through the single object that SOUI::App() returns, so
 * it must exist first; without it, loading and language switching answer false. The records keep
 * their resource providers until the holder resets them or is destroyed.
 */
#include "app/UiDefHolder.h"

#include <pugixml.hpp>

#include "frame/UiTheme.h"
#include "shipped/soui/SApplication.h"
#include "res/UiTables.h"
#include "uikit/ThemeStyle.h"

namespace {

// The record's kind selects both the element read and the place it goes to. An unknown kind
// changes nothing, yet Load still answers true for it.
void HandOn(int32_t kind, const pugi::xml_document& doc) {
    SOUI::SApplication* app = SOUI::App();
    switch (kind) {
        case kUiDefStyle:
            SOUI::SStylePoolMgr::Instance().GetGlobalStylePool()->Init(doc.child("style"));
            break;
        case kUiDefThemeStyle:
            uikit::LoadThemeStyle(doc.child("themeStyle"), GetUiTheme(), nullptr);
            break;
        case kUiDefSkin:
            SOUI::SSkinPoolMgr::Instance().GetUserSkinPool()->LoadSkins(doc.child("skin"));
            break;
        case kUiDefColor:
            app->LoadColors(doc.child("color"));
            break;
        case kUiDefString:
            app->LoadStrings(doc.child("string"));
            break;
        default:
            break;
    }
}

}  // namespace

bool UiDefLoader::Load(UiDefLoader& record, HINSTANCE module, const wchar_t* resId, int providerType) {
    SOUI::SApplication* app = SOUI::App();
    if (!app)
        return false;
    // Only a record's first load makes a provider; later loads reuse it and ignore providerType.
    if (!record.provider) {
        SOUI::IResProvider* made = SOUI::CreateResProvider(providerType);
        if (made) {
            record.provider.Attach(made);
            app->AddResProvider(made, nullptr);
        }
    }
    // Runs on every load, so a provider kept from an earlier call is set to the module given now.
    if (record.provider)
        record.provider->Init(reinterpret_cast<WPARAM>(module), 0);
    SOUI::SStringW type, name;
    if (!resId || !SOUI::SplitResId(resId, type, name))
        return false;
    pugi::xml_document doc;
    if (!app->LoadXmlDocument(doc, type.c_str(), name.c_str()))
        return false;
    HandOn(record.kind, doc);
    return true;
}

void UiDefHolder::Init(UiDefHolder& holder) {
    for (auto& slot : holder.slots)
        slot.reset();
}

// A slot's index is not its kind: index 0 holds kind 2 (skin) and index 1 holds kind 0 (style).
// Index 3 stays empty.
void UiDefHolder::LoadGlobal(UiDefHolder& holder, HINSTANCE module, const wchar_t*) {
    holder.slots[0] = std::make_shared<UiDefLoader>(kUiDefSkin);
    holder.slots[1] = std::make_shared<UiDefLoader>(kUiDefStyle);
    holder.slots[4] = std::make_shared<UiDefLoader>(kUiDefColor);
    holder.slots[2] = std::make_shared<UiDefLoader>(kUiDefThemeStyle);
    const auto& global = ResourcePathTable.UIDEFGLOBAL;
    UiDefLoader::Load(*holder.slots[0], module, global.global_skin, SOUI::RES_PE);
    UiDefLoader::Load(*holder.slots[1], module, global.global_style, SOUI::RES_PE);
    UiDefLoader::Load(*holder.slots[4], module, global.global_color, SOUI::RES_PE);
    UiDefLoader::Load(*holder.slots[2], module, global.global_theme_style, SOUI::RES_PE);
}

void UiDefHolder::Reset(UiDefHolder& holder) {
    for (auto& slot : holder.slots)
        if (slot)
            slot.reset();
}

UiDefHolder::~UiDefHolder() {
    // Releases from index 4 down to 0, so the colour record goes first and the skin record last.
    for (auto it = slots.rbegin(); it != slots.rend(); ++it)
        it->reset();
}

SOUI::IResProvider* CreateExeResProvider() {
    SOUI::IResProvider* provider = SOUI::CreateResProvider(SOUI::RES_PE);
    if (provider)
        provider->Init(reinterpret_cast<WPARAM>(GetModuleHandleW(nullptr)), 0);
    return provider;
}

bool SwitchLanguage(const wchar_t* name1, const wchar_t* type1, const wchar_t* name2, const wchar_t* type2) {
    SOUI::SApplication* app = SOUI::App();
    if (!app)
        return false;
    auto install = [app](const wchar_t* name, const wchar_t* type) {
        pugi::xml_document doc;
        if (!name || !type || !app->LoadXmlDocument(doc, type, name))
            return false;
        auto translator = std::make_shared<SOUI::STranslator>();
        if (translator->Load(doc.child("language"))) {
            app->GetTranslatorMgr().InstallTranslator(translator);
        }
        return true;
    };
    bool first = install(name1, type1);
    // The program file's provider is registered only for the second document and the text refresh,
    // then removed. Attach takes over the fresh reference, which the smart pointer releases on
    // return.
    SOUI::SAutoRefPtr<SOUI::IResProvider> exe;
    exe.Attach(CreateExeResProvider());
    if (exe)
        app->AddResProvider(exe, nullptr);
    bool second = install(name2, type2);
    app->RefreshTexts();
    if (exe)
        app->RemoveResProvider(exe);
    // Both results were stored beforehand, so a failed first language does not keep the second
    // from being installed.
    return first && second;
}
