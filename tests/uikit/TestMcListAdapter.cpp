/*
 * Serves rows of numbered items to a list view and records each selection or move call as a text
 * in a log, so that tests can compare the order of the view's calls. Selection and anchor are row
 * positions, while each row stores its item's original number, which lets a test see how a move
 * reordered them. Toggling or selecting a single row sets the anchor, and the range and band calls
 * select from it without moving it.
 */
#include "tests/uikit/TestMcListAdapter.h"

#include <algorithm>

#include "shipped/soui/SWindow.h"

namespace uikittest {

TestMcListAdapter::TestMcListAdapter(int rows) {
    for (int i = 0; i < rows; ++i)
        rows_.push_back(i);
}

void TestMcListAdapter::getView(int position, SOUI::SWindow* pItem, pugi::xml_node) {
    ++binds_;
    int item = rows_[position];
    if (SOUI::SWindow* c = pItem->FindChildByName(L"col_name", 1))
        c->SetWindowText((L"镜像 " + std::to_wstring(item)).c_str());
    if (SOUI::SWindow* c = pItem->FindChildByName(L"col_size", 1))
        c->SetWindowText((std::to_wstring(100 + item) + L" MB").c_str());
}

SOUI::SStringW TestMcListAdapter::GetColumnName(int iCol) const {
    return iCol == 0 ? L"col_name" : (iCol == 1 ? L"col_size" : L"");
}

bool TestMcListAdapter::OnSort(int, SOUI::SHDSORTFLAG*, int) {
    return false;
}

void TestMcListAdapter::ToggleItemSelect(int iItem) {
    log_.push_back("toggle:" + std::to_string(iItem));
    // erase returns 0 if the row was not selected, and only then is it added.
    if (!selected_.erase(iItem))
        selected_.insert(iItem);
    anchor_ = iItem;
}

void TestMcListAdapter::SelectItemRange(int iItem) {
    log_.push_back("range:" + std::to_string(iItem));
    // Without an anchor the range is the one row.
    int from = anchor_ < 0 ? iItem : anchor_;
    selected_.clear();
    for (int i = std::min(from, iItem); i <= std::max(from, iItem); ++i)
        selected_.insert(i);
}

void TestMcListAdapter::OnCurItemChanged(int iItem) {
    log_.push_back("cur:" + std::to_string(iItem));
}

void TestMcListAdapter::SelectItemOnly(int iItem) {
    log_.push_back("only:" + std::to_string(iItem));
    selected_.clear();
    // A negative row clears the selection and the anchor.
    if (iItem >= 0)
        selected_.insert(iItem);
    anchor_ = iItem;
}

void TestMcListAdapter::SelectItemsInBand(int iItem) {
    log_.push_back("band:" + std::to_string(iItem));
    int from = anchor_ < 0 ? iItem : anchor_;
    selected_.clear();
    for (int i = std::min(from, iItem); i <= std::max(from, iItem); ++i)
        selected_.insert(i);
}

void TestMcListAdapter::MoveSelectedItems(int iInsert) {
    log_.push_back("move:" + std::to_string(iInsert));
    if (iInsert < 0 || selected_.empty())
        return;
    // The selected rows, in order, go before the row now at iInsert.
    std::vector<int> moved, rest;
    int before = 0;
    for (int i = 0; i < getCount(); ++i) {
        if (selected_.count(i)) {
            moved.push_back(rows_[i]);
            if (i < iInsert)
                ++before;
        } else {
            rest.push_back(rows_[i]);
        }
    }
    // Taking out selected rows above the target shifts it up. Moving rows 0 and 1 of five to 4
    // gives 4 - 2 = 2, so the order becomes 2, 3, 0, 1, 4.
    int at = iInsert - before;
    rest.insert(rest.begin() + at, moved.begin(), moved.end());
    rows_ = rest;
    selected_.clear();
    for (int i = 0; i < static_cast<int>(moved.size()); ++i)
        selected_.insert(at + i);
    notifyDataSetChanged();
}

}  // namespace uikittest
