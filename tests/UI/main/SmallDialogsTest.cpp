// The boot-key table (rows, skins, the remembered tab), the network-driver
// and welcome notices and the cache-cleaning overlay: behaviour and
// renderings at 100 % and 150 %.
#include <gtest/gtest.h>

#include "UI/common/CleanCacheDlg.h"
#include "UI/common/SDlgErrorNetwork.h"
#include "UI/common/SDlgRunListKey.h"
#include "UI/common/WelcomeDlg.h"
#include "shipped/soui/STabCtrl.h"
#include "tests/UI/main/MainTestApp.h"
#include "tests/support/FakeAccountModule.h"

using namespace SOUI;

namespace {

// Saves one picture per scale and leaves the host at 100 %, so a caller can go on using the window
// afterwards. It must run while the window is open, that is inside the AnswerBoxes callback.
void Render(SHostWnd& host, const std::wstring& name) {
    host.UpdateLayout();
    SaveRenderTargetPng(*host.Render(), maintest::PngPath(name + L"_100"));
    host.SetScale(150);
    // The new scale needs a new layout before the second picture is drawn.
    host.UpdateLayout();
    SaveRenderTargetPng(*host.Render(), maintest::PngPath(name + L"_150"));
    host.SetScale(100);
}

// What a table row shows, copied as text so that it can be compared after the dialog has closed.
struct Row {
    std::wstring skin, brand, key;
};

// The data rows of a column (its first child is the header row).
std::vector<Row> RowsOf(SWindow* column) {
    std::vector<Row> rows;
    // Starts at 1 to skip the header, so a column with nine children gives eight rows.
    for (int i = 1; i < column->GetChildrenCount(); ++i) {
        SWindow* r = column->GetChild(i);
        Row row;
        // A row may have no background skin; it then gets an empty name instead of a null access.
        row.skin = r->GetBkgndSkin() ? std::wstring(r->GetBkgndSkin()->GetName()) : std::wstring();
        // Child 1 is the stretching spacer between the texts, so the key is child 2. This follows
        // the order in BuildRowXml and has to change with it.
        row.brand = r->GetChild(0)->GetWindowText();
        row.key = r->GetChild(2)->GetWindowText();
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

TEST(RunListKey, TabIndexFromStoredText) {
    // The leading number counts and the rest is ignored, so 1x gives 1, while x has no digits and
    // gives 0. Numbers outside 0 to 2, such as -1, 3 and 12, fall back to tab 2.
    struct Case {
        const wchar_t* text;
        int index;
    } cases[] = {{L"", 2},   {L"0", 0}, {L"1", 1},  {L"2", 2}, {L"3", 2},
                 {L"-1", 2}, {L"x", 0}, {L"1x", 1}, {L"12", 2}};
    for (const Case& c : cases)
        EXPECT_EQ(SDlgRunListKey::TabIndexFromText(c.text), c.index)
            << testing::PrintToString(std::wstring(c.text));
}

// Compares the whole string, so even a changed space or attribute order fails. The three children
// are the brand, a spacer with weight 1 that pushes the key to the right, and the key.
TEST(RunListKey, RowXml) {
    EXPECT_EQ(
        SDlgRunListKey::BuildRowXml(L"bg_list_1", L"华硕主板", L"F8"),
        L"<window layout=\"hbox\" gravity=\"center\" size=\"-2,40\" skin=\"bg_list_1\">"
        L"<text extend_left=\"15\" size=\"-1,-1\" class=\"ls_left_text\" text=\"华硕主板\"/>"
        L"<window size=\"0,0\" weight=\"1\" />"
        L"<text extend_right=\"3\" size=\"67,-1\" class=\"ls_right_text\" align=\"center\" text=\"F8\"/>"
        L"</window>");
}

// Opens the dialog three times over one fake store: with nothing remembered, to choose a tab, and
// to see that tab restored. The order matters, as each opening relies on what the one before left
// in the store.
TEST(RunListKey, RowsSkinsAndTheRememberedTab) {
    maintest::TheApp();
    auto& fake = accounttest::FakeAccountModule::Install();
    // An earlier test may have left a tab index in the fake; without this the first opening might
    // not show the default tab.
    fake.texts.erase(L"RunListKeyIndex");

    // First opening: the desktop tab; its rows and the notebook tab's rows.
    {
        SDlgRunListKey dlg;
        INT_PTR code = 0;
        int selected = -1;
        bool desktopChecked = false;
        std::vector<Row> notebook3, desktop1, desktop2, desktop3, diy1;
        maintest::AnswerBoxes([&] { code = dlg.DoModal(nullptr); },
                              [&](const maintest::BoxSeen&) -> std::wstring {
                                  // Index 0 is the DIY tab, 1 the notebook tab and 2 the desktop
                                  // tab. The selected page and the checked button are separate
                                  // states, so both are read.
                                  selected = dlg.FindChildByName2<STabCtrl>(L"tab_moudle")->GetCurSel();
                                  desktopChecked = dlg.FindChildByName(L"btn_brand_computer")->IsChecked();
                                  // Rows are read from all three tabs although one is selected:
                                  // the tables are filled on opening, not when a tab is chosen.
                                  notebook3 = RowsOf(dlg.FindChildByName(L"wd_notebook_3"));
                                  diy1 = RowsOf(dlg.FindChildByName(L"wd_diy_1"));
                                  desktop1 = RowsOf(dlg.FindChildByName(L"wd_brand_1"));
                                  desktop2 = RowsOf(dlg.FindChildByName(L"wd_brand_2"));
                                  desktop3 = RowsOf(dlg.FindChildByName(L"wd_brand_3"));
                                  Render(dlg, L"run_list_key_desktop");
                                  return L"btn_close";
                              });
        EXPECT_EQ(code, 8);
        EXPECT_EQ(selected, 2);
        EXPECT_TRUE(desktopChecked);
        // The sizes are asserted, not just expected, because the lines below index into the
        // vectors.
        ASSERT_EQ(diy1.size(), 8u);
        EXPECT_EQ(diy1[0].brand, L"华硕主板");
        // Items fill a row before the next one starts, so item 2 heads the second column and not
        // the second row of the first.
        EXPECT_EQ(diy1[1].brand, L"映泰主板") << "items go across the columns";
        // Column 1 holds items 1, 4, 7 and so on; its eighth row is item 3 * 7 + 1 = 22.
        EXPECT_EQ(diy1[7].brand, L"磐英主板");
        ASSERT_EQ(notebook3.size(), 8u);
        // Index 6 in column 3 is item 3 * 6 + 3 = 21.
        EXPECT_EQ(notebook3[6].brand, L"苹果笔记本") << "item 21 ends row 7";
        EXPECT_EQ(notebook3[6].key, L"长按“Option”");
        EXPECT_EQ(notebook3[7].brand, L"") << "row 8 has an empty third column";
        // The three columns have equal length even when the items don't fill the last row, so the
        // striped background runs across the full width.
        ASSERT_EQ(desktop1.size(), 4u);
        ASSERT_EQ(desktop2.size(), 4u);
        ASSERT_EQ(desktop3.size(), 4u);
        // The fourth row of column 1 is item 3 * 3 + 1 = 10, the last desktop entry.
        EXPECT_EQ(desktop1[3].brand, L"明基台式机");
        EXPECT_EQ(desktop2[3].brand, L"");
        EXPECT_EQ(desktop3[3].key, L"");
        // The stripes alternate within a column: rows 0 and 2 use bg_list_1, rows 1 and 3 use
        // bg_list_2.
        for (size_t r = 0; r < desktop1.size(); ++r)
            EXPECT_EQ(desktop1[r].skin, r % 2 == 0 ? L"bg_list_1" : L"bg_list_2") << r;
    }

    // Choosing the notebook tab is remembered for the next opening.
    {
        SDlgRunListKey dlg;
        maintest::AnswerBoxes([&] { dlg.DoModal(nullptr); },
                              [&](const maintest::BoxSeen&) -> std::wstring {
                                  // FireCommand stands in for a click, so the choice takes the
                                  // same path as a user's.
                                  dlg.FindChildByName(L"btn_notebook")->FireCommand();
                                  return L"btn_close";
                              });
        EXPECT_EQ(fake.texts[L"RunListKeyIndex"], L"1");
    }
    {
        SDlgRunListKey dlg;
        int selected = -1;
        // Both start opposite to what is expected, so they must really be read.
        bool notebookChecked = false, desktopChecked = true;
        maintest::AnswerBoxes([&] { dlg.DoModal(nullptr); },
                              [&](const maintest::BoxSeen&) -> std::wstring {
                                  // A new dialog object has no memory of the last one, so index 1
                                  // can come only from the store.
                                  selected = dlg.FindChildByName2<STabCtrl>(L"tab_moudle")->GetCurSel();
                                  notebookChecked = dlg.FindChildByName(L"btn_notebook")->IsChecked();
                                  desktopChecked = dlg.FindChildByName(L"btn_brand_computer")->IsChecked();
                                  Render(dlg, L"run_list_key_notebook");
                                  // Chosen after the picture, which should show the restored
                                  // notebook tab.
                                  dlg.FindChildByName(L"btn_computer_diy")->FireCommand();
                                  // One flag joins two checks: the button was checked on opening
                                  // and lost its check when another tab was chosen.
                                  notebookChecked =
                                      notebookChecked && !dlg.FindChildByName(L"btn_notebook")->IsChecked();
                                  return L"btn_close";
                              });
        EXPECT_EQ(selected, 1);
        EXPECT_TRUE(notebookChecked) << "checked on opening, unchecked after another tab";
        EXPECT_FALSE(desktopChecked);
        // The later choice overwrites the stored 1.
        EXPECT_EQ(fake.texts[L"RunListKeyIndex"], L"0");
    }
}

TEST(SmallDialogs, NetworkDriverNoticeClosesWithEight) {
    maintest::TheApp();
    SDlgErrorNetwork dlg;
    // Starts at 0, which differs from the 8 that closing must return.
    INT_PTR code = 0;
    std::wstring heading;
    maintest::AnswerBoxes([&] { code = dlg.DoModal(nullptr); },
                          [&](const maintest::BoxSeen& b) -> std::wstring {
                              // The heading is taken from what AnswerBoxes saw of the box, not
                              // from a child window.
                              heading = b.title;
                              Render(dlg, L"error_network");
                              return L"btn_close";
                          });
    EXPECT_EQ(code, 8);
    EXPECT_EQ(heading, L"提示");
}

// Produces pictures of two dialogs one after the other; the welcome dialog is confirmed before the
// cleaning overlay opens.
TEST(SmallDialogs, WelcomeAndCleaningRenderings) {
    maintest::TheApp();
    WelcomeDlg welcome;
    maintest::AnswerBoxes([&] { welcome.DoModal(nullptr); },
                          [&](const maintest::BoxSeen&) -> std::wstring {
                              Render(*maintest::TopDialog(), L"welcome");
                              return L"btn_confirm";
                          });
    CleanCacheDlg clean;
    bool rendered = false;
    maintest::AnswerBoxes([&] { clean.DoModal(nullptr); },
                          [&](const maintest::BoxSeen&) -> std::wstring {
                              // The callback may come before the overlay is the top dialog, or
                              // several times. The picture is taken once, at the first call that
                              // finds a dialog.
                              if (!rendered && maintest::TopDialog()) {
                                  Render(*maintest::TopDialog(), L"clean_cache");
                                  rendered = true;
                              }
                              return L"";
                          });
    SUCCEED();
}
