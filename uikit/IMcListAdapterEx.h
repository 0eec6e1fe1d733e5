#pragma once
// The adapter of the program's multi-column list view: the toolkit's
// multi-column adapter plus a selection that the adapter keeps and the
// gestures the view reports to it.
#include "shipped/soui/SAdapter.h"

namespace SOUI {

class SItemPanel;

// What the adapter reports of its selection; the view reads only `value` and
// compares it with -1.
struct McListSelectState {
    int value = -1;
};

class IMcListAdapterEx : public IMcAdapter {
public:
    virtual void ToggleItemSelect(int iItem) = 0;  // Ctrl+click
    virtual void SelectItemRange(int iItem) = 0;   // Shift+click
    virtual void OnCurItemChanged(int iItem) = 0;  // -1: none
    virtual bool IsItemSelected(int iItem) = 0;
    virtual void SelectItemOnly(int iItem) = 0;     // plain press; -1 on empty space
    virtual void SelectItemsInBand(int iItem) = 0;  // the band's moving end is on this row
    virtual void OnSelectFinished() = 0;
    // Move the selected rows before the row now at iInsert (the count: to the
    // end; -1: no row under the pointer).
    virtual void MoveSelectedItems(int iInsert) = 0;
    virtual McListSelectState GetSelectState() = 0;
    virtual void OnItemPressHold(SItemPanel* pItem) = 0;
};

using SMcListAdapterExBase = SAdapterBaseT<IMcListAdapterEx>;

}  // namespace SOUI
