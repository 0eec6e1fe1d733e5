#pragma once
// The global UI definitions loaded before any window exists: skins, styles,
// colours and the theme style of the current UI theme, each from an XML
// resource of the program ("TYPE:name") through a loader record that keeps
// its own resource provider.
#include <array>
#include <cstdint>
#include <memory>

#include "Share/WinApi.h"
#include "shipped/soui/SResProvider.h"

// What a loader record takes from its document and where it puts it.
enum UiDefKind : int32_t {
    kUiDefStyle = 0,       // "style" -> the global style pool
    kUiDefThemeStyle = 1,  // "themeStyle" -> the block of the UI theme, into the global style pool
    kUiDefSkin = 2,        // "skin" -> the UI definition's skin pool
    kUiDefColor = 3,       // "color" -> the application's colour table
    kUiDefString = 4,      // "string" -> the application's string table
};

struct UiDefLoader {
    explicit UiDefLoader(int32_t kind) : kind(kind) {}
    int32_t kind;
    SOUI::SAutoRefPtr<SOUI::IResProvider> provider;  // made on the first load

    // Loads the resource "TYPE:name" (exactly one colon) through the
    // application and hands its element of this record's kind on. Without a
    // provider yet, one of providerType is made over the module, added to the
    // application and kept. False when the identifier is malformed or the
    // resource does not load.
    static bool Load(UiDefLoader& record, HINSTANCE module, const wchar_t* resId, int providerType);
};

struct UiDefHolder {
    // Slots 1 to 5 (index 0 to 4): skin, style, theme style, unused, colour.
    std::array<std::shared_ptr<UiDefLoader>, 5> slots;

    static void Init(UiDefHolder& holder);
    // Fills and loads the skin, style, colour and theme-style slots, in that
    // order, from the UIDEFGLOBAL resources; a failed load leaves the others
    // to run. The theme text is not used: the theme style follows the UI theme.
    static void LoadGlobal(UiDefHolder& holder, HINSTANCE module, const wchar_t* theme);
    static void Reset(UiDefHolder& holder);
    ~UiDefHolder();
};

// A provider over the running program file's resources (a fresh reference).
SOUI::IResProvider* CreateExeResProvider();

// Installs the translators of two LANG resources and refreshes the windows'
// texts; true only when both load.
// No caller in the program: kept as a named interface.
bool SwitchLanguage(const wchar_t* name1, const wchar_t* type1, const wchar_t* name2, const wchar_t* type2);
