#pragma once
// The image chooser's tiles: one tile per image of the family on show, filled
// from its catalogue record, with the images that match the running Windows
// first and badged, the images this PC may not install marked with the
// reason (only when made with restrictions: the online flow), and the
// selected image reported to the dialog.
#include <functional>
#include <string>
#include <vector>

#include "BLL/ImageCatalogue.h"
#include "shipped/soui/SAdapter.h"

namespace SOUI {
class SWindow;
}

class SystemInfoTileViewAdapter : public SOUI::SAdapterBase {
public:
    using OnSelect = std::function<void(const SelectedSystemImageInfo&)>;

    // Takes the facts of this PC (system disk style, SSE4.2, the Windows
    // keywords) on the UI thread.
    explicit SystemInfoTileViewAdapter(bool restricted);

    // A copy of the catalogue; clears the default match key; refreshes.
    void SetGroups(const std::vector<SystemImageGroup>& groups);
    // Shows the family whose system_val equals the text (ASCII case ignored);
    // none found: no tiles and no selection.
    void SetFamily(const std::string& family);
    // Shows the image's family and selects the image.
    void SelectImage(const SelectedSystemImageInfo& image);
    // Sets the selected position without a refresh.
    void SetSelectedIndex(int index) { selectedIndex_ = index; }
    void SetOnSelect(OnSelect callback) { onSelect_ = std::move(callback); }
    // No caller in the program: kept as a named interface.
    void SetDefaultMatchKey(const std::string& key);
    const SystemImageGroup& GetCurrentGroup() const { return currentGroup_; }

    int getCount() override { return static_cast<int>(currentGroup_.data.size()); }
    void getView(int position, SOUI::SWindow* item, pugi::xml_node xmlTemplate) override;

    int GetSelectedIndex() const { return selectedIndex_; }
    const std::string& GetDefaultMatchKey() const { return defaultMatchKey_; }
    const std::vector<std::string>& GetKeywords() const { return keywords_; }

    // The reason this PC may not install the image of the current group, or
    // an empty text (restrictions off, or none applies).
    std::wstring RestrictionReason(const SystemImageMirror& image) const;
    // The icon skin of an image of the family (without "_disable").
    static std::wstring IconSkinOf(const std::string& mirrorVal, const std::string& family);
    // Hides a control of the layout by name ("visible" and "display" "0");
    // nothing when no control has the name.
    static void HideWindowByName(SOUI::SWindow* root, const wchar_t* name);

private:
    bool MatchesHost(const SystemImageMirror& image) const;
    bool IsWin10Or11() const;
    void SubscribeTile(SOUI::SWindow* item);
    bool OnButtonCommand(SOUI::SWindow* button);
    bool OnCheckPressed(SOUI::SWindow* check);
    bool OnCheckStateChanged(SOUI::SWindow* check);
    static void MarkSelected(SOUI::SWindow* button, bool selected);

    std::vector<SystemImageGroup> groups_;
    SystemImageGroup currentGroup_;
    std::string family_;
    int selectedIndex_ = 0;
    SOUI::SWindow* selectedButton_ = nullptr;
    bool systemDiskGpt_ = false;
    bool restricted_ = false;
    OnSelect onSelect_;
    std::string defaultMatchKey_;
    std::vector<std::string> keywords_;
    bool sse42_ = false;
    // The position whose reason the mouse is on: showing the reason lays the
    // view out again, and that drawing keeps it shown.
    int reasonShownFor_ = -1;
};
