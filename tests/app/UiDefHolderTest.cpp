/*
 * Checks that UI definitions load into the application's shared skin, style and colour stores, and
 * that two translators can be installed together. Tests with made-up definitions put XML into a
 * memory provider under a type and a name, load it through a "type:name" identifier and then look
 * for the result in the shared stores. The application and the theme names outlive a single test,
 * so providers, translators and changed themes are undone before the next one.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/UiDefHolder.h"
#include "frame/UiTheme.h"
#include "tests/app/AppTestApp.h"

namespace {

using SOUI::SStringW;

// Resources of one test, in front of the program's own.
class MemResources {
public:
    MemResources() {
        // Attach takes over the reference that new starts with and adds none, so the object is not
        // leaked.
        mem_.Attach(new SOUI::SResProviderMem());
        apptest::TheApp()->AddResProvider(mem_, nullptr);
    }
    ~MemResources() { apptest::TheApp()->RemoveResProvider(mem_); }
    void Add(const wchar_t* type, const wchar_t* name, const std::string& xml) {
        mem_->Add(type, name, xml.data(), xml.size());
    }

private:
    SOUI::SAutoRefPtr<SOUI::SResProviderMem> mem_;
};

// A style counts as loaded when the pool returns non-empty text for its name.
bool HasGlobalStyle(const wchar_t* name) {
    return !SOUI::SStylePoolMgr::Instance().GetGlobalStylePool()->GetStyle(name).empty();
}

TEST(UiDefHolderTest, LoadGlobalFillsFourSlotsAndLoadsTheProgramsDefinitions) {
    apptest::TheApp();
    SetUiThemes(L"default", L"velmora");
    UiDefHolder holder;
    UiDefHolder::Init(holder);
    UiDefHolder::LoadGlobal(holder, ::GetModuleHandleW(nullptr), L"ignored");

    // Expected kind by slot index; -1 marks the slot that must stay empty, so i = 3 checks "slot
    // 4" and moves on.
    const int kinds[] = {kUiDefSkin, kUiDefStyle, kUiDefThemeStyle, -1, kUiDefColor};
    for (int i = 0; i < 5; ++i) {
        if (kinds[i] < 0) {
            EXPECT_FALSE(holder.slots[i]) << "slot " << i + 1;
            continue;
        }
        ASSERT_TRUE(holder.slots[i]) << "slot " << i + 1;
        EXPECT_EQ(holder.slots[i]->kind, kinds[i]);
        EXPECT_TRUE(holder.slots[i]->provider) << "each record keeps its own provider";
    }
    EXPECT_NE(SOUI::SSkinPoolMgr::Instance().GetSkin(L"skin_btn_strong", 100), nullptr);
    EXPECT_TRUE(HasGlobalStyle(L"cls_btn_strong"));
    EXPECT_TRUE(HasGlobalStyle(L"gts_mask_bkgnd")) << "the theme style's default block";
    COLORREF blue = 0;
    EXPECT_TRUE(apptest::TheApp()->GetColor(L"blue", blue));

    UiDefHolder::Reset(holder);
    for (const auto& slot : holder.slots)
        EXPECT_FALSE(slot);
}

TEST(UiDefHolderTest, MalformedIdentifiersAndMissingResourcesLoadNothing) {
    apptest::TheApp();
    MemResources res;
    res.Add(L"UIDEFGLOBAL", L"t_color", "<color><loaded value=\"#010203\"/></color>");
    // In order: no name part, one part too many, a well-formed identifier whose resource does not
    // exist, and empty text.
    for (const wchar_t* id : {L"UIDEFGLOBAL", L"UIDEFGLOBAL:t_color:x", L"UIDEFGLOBAL:absent", L""}) {
        UiDefLoader record(kUiDefColor);
        EXPECT_FALSE(UiDefLoader::Load(record, ::GetModuleHandleW(nullptr), id, SOUI::RES_PE))
            << std::string(id, id + wcslen(id));
    }
    COLORREF c = 0;
    // The three-part identifier begins with a valid type and name, so this shows it was not cut
    // down to them. It has to come before the good load below, which defines the same colour.
    EXPECT_FALSE(apptest::TheApp()->GetColor(L"loaded", c));
    UiDefLoader record(kUiDefColor);
    EXPECT_TRUE(UiDefLoader::Load(record, ::GetModuleHandleW(nullptr), L"UIDEFGLOBAL:t_color", SOUI::RES_PE));
    EXPECT_TRUE(apptest::TheApp()->GetColor(L"loaded", c));
}

TEST(UiDefHolderTest, ThemeStyleTakesOnlyTheFirstBlockOfTheUiTheme) {
    apptest::TheApp();
    MemResources res;
    // No block fits the "default" theme here, yet Load still answers true: a missing theme block
    // is not a failure.
    res.Add(L"UIDEFGLOBAL", L"t_dark_only",
            "<themeStyle><style theme=\"dark\"><class name=\"t_dark\"/></style></themeStyle>");
    // The first child has the right theme but the wrong element name, so it is passed over;
    // t_first is taken and t_second, an equal match, is not.
    res.Add(L"UIDEFGLOBAL", L"t_twice",
            "<themeStyle><other theme=\"default\"><class name=\"t_other\"/></other>"
            "<style theme=\"default\"><class name=\"t_first\"/></style>"
            "<style theme=\"default\"><class name=\"t_second\"/></style></themeStyle>");
    SetUiThemes(L"default", L"");
    EXPECT_EQ(GetStyleTheme(), L"default");
    UiDefLoader dark(kUiDefThemeStyle), twice(kUiDefThemeStyle);
    EXPECT_TRUE(UiDefLoader::Load(dark, nullptr, L"UIDEFGLOBAL:t_dark_only", SOUI::RES_PE));
    EXPECT_TRUE(UiDefLoader::Load(twice, nullptr, L"UIDEFGLOBAL:t_twice", SOUI::RES_PE));
    EXPECT_FALSE(HasGlobalStyle(L"t_dark"));
    EXPECT_FALSE(HasGlobalStyle(L"t_other"));
    EXPECT_TRUE(HasGlobalStyle(L"t_first"));
    EXPECT_FALSE(HasGlobalStyle(L"t_second"));
    // Theme names are global state; this restores the pair the first test uses.
    SetUiThemes(L"default", L"velmora");
}

TEST(UiDefHolderTest, SwitchLanguageInstallsBothTranslatorsOrAnswersFalse) {
    apptest::TheApp();
    MemResources res;
    res.Add(L"LANG", L"t_one",
            "<language name=\"t_one\"><context name=\"text\"><item src=\"提示\" "
            "dst=\"Notice\"/></context></language>");
    res.Add(L"LANG", L"t_two",
            "<language name=\"t_two\"><context name=\"text\"><item src=\"取消\" "
            "dst=\"Cancel\"/></context></language>");
    // One missing language is enough for false, although t_one exists.
    EXPECT_FALSE(SwitchLanguage(L"t_one", L"LANG", L"absent", L"LANG"));
    EXPECT_TRUE(SwitchLanguage(L"t_one", L"LANG", L"t_two", L"LANG"));
    // Each source text occurs in only one of the two languages, so both lookups succeed only while
    // both translators are installed.
    EXPECT_EQ(apptest::TheApp()->TrText(L"提示", L"text"), L"Notice");
    EXPECT_EQ(apptest::TheApp()->TrText(L"取消", L"text"), L"Cancel");
    apptest::TheApp()->GetTranslatorMgr().UninstallTranslator(L"t_one");
    apptest::TheApp()->GetTranslatorMgr().UninstallTranslator(L"t_two");
}

}  // namespace
