/*
 * Supplies a tile view with one item per hardware card: SetData replaces the cards and notifies
 * the view, and getView fills the item window it is handed for a position.
 */
#include "UI/common/HardwareInfoTileViewAdapter.h"

#include "shipped/soui/SWindow.h"

void HardwareInfoTileViewAdapter::SetData(const std::vector<HardwareInfoRow>& rows) {
    rows_ = rows;
    notifyDataSetChanged();
}

void HardwareInfoTileViewAdapter::getView(int position, SOUI::SWindow* item, pugi::xml_node xmlTemplate) {
    if (position < 0 || position >= getCount() || !item)
        return;
    // Children are made from the template only for an item that has none; an item handed in again
    // keeps them and just gets new contents.
    if (item->GetChildrenCount() == 0)
        item->CreateChildren(xmlTemplate);
    const HardwareInfoRow& row = rows_[static_cast<size_t>(position)];
    if (!row.skin.empty()) {
        if (SOUI::SWindow* icon = item->FindChildByName(L"img_icon"))
            icon->SetAttribute(L"skin", row.skin.c_str());
    }
    if (SOUI::SWindow* title = item->FindChildByName(L"text_title"))
        title->SetWindowText(row.title.c_str());
    if (SOUI::SWindow* content = item->FindChildByName(L"text_content"))
        content->SetWindowText(row.value.c_str());
}
