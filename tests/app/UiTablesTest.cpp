/*
 * Checks the two static text tables the interface is built on, the named ids and the resource
 * paths, together with the struct of control names that goes with the first. The named ids must
 * stand in strict ordinal order with no id used twice, and the control name struct must point at
 * the same texts, row for row. The path struct is walked as one flat array through Fields, so its
 * nested groups have to follow each other in the expected order and size. The tests only read the
 * tables, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "res/UiTables.h"

namespace {

// Both field tables are plain runs of text pointers; seen as arrays they give
// the fields in declaration order.
template <class Table>
std::vector<const wchar_t*> Fields(const Table& table) {
    // Catches a member that leaves a partial pointer at the end; the row counts asserted by the
    // callers catch a missing or added field.
    static_assert(sizeof(Table) % sizeof(const wchar_t*) == 0);
    auto* first = reinterpret_cast<const wchar_t* const*>(&table);
    return {first, first + sizeof(Table) / sizeof(const wchar_t*)};
}

TEST(UiTablesTest, NamedIdsAreSortedOrdinallyWithTheSentinelFirst) {
    ASSERT_EQ(kNamedIdTableRows, 260);
    EXPECT_STREQ(NamedIdTable[0].strName, L"_name_start");
    EXPECT_EQ(NamedIdTable[0].value, 65535);
    // Strictly less also rules out two rows with the same name.
    for (int i = 1; i < kNamedIdTableRows; ++i)
        EXPECT_LT(std::wcscmp(NamedIdTable[i - 1].strName, NamedIdTable[i].strName), 0)
            << "row " << i << " breaks the order the registration is promised";
}

TEST(UiTablesTest, OrdinalOrderPutsUpperCaseBeforeUnderscoreBeforeLowerCase) {
    // Gives the index of the exact name, or -1 when no row has it.
    auto row = [](const wchar_t* name) {
        for (int i = 0; i < kNamedIdTableRows; ++i)
            if (std::wcscmp(NamedIdTable[i].strName, name) == 0)
                return i;
        return -1;
    };
    // The names part at index 3, where L (0x4C) comes before the underscore (0x5F). A comparison
    // that ignores case would turn them round.
    EXPECT_LT(row(L"imgLogo"), row(L"img_head"));
    EXPECT_LT(row(L"btn_ad"), row(L"btn_ad1"));
    EXPECT_LT(row(L"btn_ad1"), row(L"btn_ad2"));
    EXPECT_EQ(row(L"wnd_udisk_missing_error"), kNamedIdTableRows - 1);
}

TEST(UiTablesTest, LayoutIdsAreKeptAndEveryOtherRowHasItsOwnIdFrom65536) {
    const struct {
        const wchar_t* name;
        int id;
    } given[] = {{L"btn_computer_diy", 10}, {L"btn_notebook", 11}, {L"btn_brand_computer", 12}};
    std::set<int> ids;
    for (int i = 0; i < kNamedIdTableRows; ++i) {
        const SOUI::SNamedID& rowData = NamedIdTable[i];
        EXPECT_TRUE(ids.insert(rowData.value).second) << "id " << rowData.value << " is shared";
        // Row 0 holds 65535, just below the generated range, so it is exempt from the lower bound
        // like the three given ids.
        bool explicitId = i == 0;
        for (const auto& g : given) {
            if (std::wcscmp(rowData.strName, g.name) == 0) {
                EXPECT_EQ(rowData.value, g.id);
                explicitId = true;
            }
        }
        if (!explicitId) {
            EXPECT_GE(rowData.value, 65536) << "row " << i;
        }
    }
}

TEST(UiTablesTest, ControlNameFieldsShareTheNamedIdTexts) {
    std::vector<const wchar_t*> fields = Fields(ControlNameTable);
    ASSERT_EQ(fields.size(), 260u);
    // Compares addresses, not characters: an equal text stored a second time would fail here.
    for (size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(fields[i], NamedIdTable[i].strName) << "field " << i;
    EXPECT_STREQ(ControlNameTable.btn_renew, L"btn_renew");
    EXPECT_STREQ(ControlNameTable.tabctrl_main, L"tabctrl_main");
}

TEST(UiTablesTest, ResourcePathsComeInTheirGroupsAndCounts) {
    const struct {
        const wchar_t* type;
        size_t rows;
    } groups[] = {{L"UIDEF", 1},         {L"LAYOUT", 33},    {L"SMENUEX", 3},     {L"values", 4},
                  {L"PNG", 149},         {L"XML", 3},        {L"UIDEFGLOBAL", 4}, {L"LANGGLOBAL", 1},
                  {L"LAYOUTGLOBAL", 19}, {L"PNGGLOBAL", 89}, {L"PNGSYSTEM", 34}};
    std::vector<const wchar_t*> fields = Fields(ResourcePathTable);
    ASSERT_EQ(fields.size(), 340u);
    ASSERT_EQ(kResourcePathTableRows, 340);
    // Runs on across the groups, whose counts add up to 340. One row too many in a group shifts
    // the following ones and shows up as a wrong prefix.
    size_t at = 0;
    for (const auto& g : groups) {
        // The colon belongs to the prefix, so that a UIDEFGLOBAL row cannot pass as UIDEF.
        const std::wstring prefix = std::wstring(g.type) + L":";
        for (size_t i = 0; i < g.rows; ++i, ++at) {
            ASSERT_NE(fields[at], nullptr);
            std::wstring path = fields[at];
            EXPECT_EQ(path.compare(0, prefix.size(), prefix), 0)
                << "row " << at << ": " << std::string(path.begin(), path.end());
            EXPECT_GT(path.size(), prefix.size());
        }
    }
}

TEST(UiTablesTest, FieldsHoldTypeColonName) {
    EXPECT_STREQ(ResourcePathTable.UIDEF.XML_INIT, L"UIDEF:XML_INIT");
    EXPECT_STREQ(ResourcePathTable.LAYOUT.XML_DLG_SUCCESS, L"LAYOUT:XML_DLG_SUCCESS");
    EXPECT_STREQ(ResourcePathTable.SMENUEX.menu, L"SMENUEX:menu");
    EXPECT_STREQ(ResourcePathTable.values.style, L"values:style");
    EXPECT_STREQ(ResourcePathTable.UIDEFGLOBAL.global_theme_style, L"UIDEFGLOBAL:global_theme_style");
    EXPECT_STREQ(ResourcePathTable.LAYOUTGLOBAL.menu_caption_ovs, L"LAYOUTGLOBAL:menu_caption_ovs");
    EXPECT_STREQ(ResourcePathTable.PNGSYSTEM.SYS_SPIN_UP, L"PNGSYSTEM:SYS_SPIN_UP");
}

}  // namespace
