#pragma once
// Feeds the hardware dialog's cards to its tile view; keeps its own copy of
// the cards.
#include <vector>

#include "hwinfo/HardwareInfoRow.h"
#include "shipped/soui/SAdapter.h"

class HardwareInfoTileViewAdapter : public SOUI::SAdapterBase {
public:
    // Copies the cards and tells the view that the data changed.
    void SetData(const std::vector<HardwareInfoRow>& rows);

    int getCount() override { return static_cast<int>(rows_.size()); }
    void getView(int position, SOUI::SWindow* item, pugi::xml_node xmlTemplate) override;

private:
    std::vector<HardwareInfoRow> rows_;
};
