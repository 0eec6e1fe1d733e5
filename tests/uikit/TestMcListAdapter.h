#pragma once
// A multi-column adapter for the list view's tests: rows of texts in two
// columns, the selection kept in a set, a log of the gesture calls the view
// makes, and moves that reorder the rows.
#include <set>
#include <string>
#include <vector>

#include "uikit/IMcListAdapterEx.h"

namespace uikittest {

class TestMcListAdapter : public SOUI::SMcListAdapterExBase {
public:
    explicit TestMcListAdapter(int rows);

    int getCount() override { return static_cast<int>(rows_.size()); }
    void getView(int position, SOUI::SWindow* pItem, pugi::xml_node xmlTemplate) override;
    SOUI::SStringW GetColumnName(int iCol) const override;
    bool OnSort(int iCol, SOUI::SHDSORTFLAG* stFlags, int nCols) override;

    void ToggleItemSelect(int iItem) override;
    void SelectItemRange(int iItem) override;
    void OnCurItemChanged(int iItem) override;
    bool IsItemSelected(int iItem) override { return selected_.count(iItem) != 0; }
    void SelectItemOnly(int iItem) override;
    void SelectItemsInBand(int iItem) override;
    void OnSelectFinished() override { log_.push_back("finished"); }
    void MoveSelectedItems(int iInsert) override;
    SOUI::McListSelectState GetSelectState() override { return {anchor_}; }
    void OnItemPressHold(SOUI::SItemPanel*) override { log_.push_back("hold"); }

    std::vector<std::string>& Log() { return log_; }
    std::set<int>& Selected() { return selected_; }
    const std::vector<int>& Rows() const { return rows_; }
    int BindCount() const { return binds_; }
    void ResetBindCount() { binds_ = 0; }

private:
    std::vector<int> rows_;  // row -> the item's original number
    std::set<int> selected_;
    std::vector<std::string> log_;
    int anchor_ = -1;
    int binds_ = 0;
};

}  // namespace uikittest
