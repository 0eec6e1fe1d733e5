/*
 * Supplies the tile view with the images of one Windows family and keeps the selection. SetGroups
 * stores the catalogue, SetFamily copies one group into currentGroup_, and getView fills a tile
 * for each position from that copy. Handlers on the tiles change selectedIndex_ and ask for a
 * redraw; the redraw marks the chosen tile and reports it through onSelect_. A selection therefore
 * reaches the owner only when its tile is drawn. In restricted mode, images this PC cannot install
 * are disabled and passed over.
 */
#include "UI/common/SystemInfoTileViewAdapter.h"

#include <algorithm>

#include "BLL/MachineFacts.h"
#include "BLL/WindowsIdentity.h"
#include "Share/ByteSize.h"
#include "Share/CodePage.h"
#include "shipped/soui/SEvents.h"
#include "shipped/soui/STileView.h"
#include "shipped/soui/SWindow.h"

namespace {

// Announced by a tile window whose controls carry the adapter's handlers.
constexpr int kTileSubscribed = 0x56540001;

constexpr wchar_t kClassDefault[] = L"cls_btn_system_image_default";
constexpr wchar_t kClassSelected[] = L"cls_btn_system_image_selected";

constexpr wchar_t kReasonGpt[] = L"当前系统所在硬盘是GPT，无法安装32位系统和win7系统";
constexpr wchar_t kReasonSse42[] = L"检测到当前电脑缺少必要指令集，无法安装win11系统";
constexpr wchar_t kReasonWin7Cpu[] = L"检测到当前电脑CPU大于Intel 6th，无法安装win7系统";

// Only A to Z change; the bytes of UTF-8 characters stay as they are.
std::string LowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    return LowerAscii(a) == LowerAscii(b);
}

SOUI::SWindow* Child(SOUI::SWindow* parent, const wchar_t* name) {
    return parent ? parent->FindChildByName(name) : nullptr;
}

// A case-sensitive substring search. Empty keywords are skipped because find would report them in
// every text.
bool ContainsKeyword(const std::string& text, const std::vector<std::string>& keywords) {
    for (const std::string& k : keywords) {
        if (!k.empty() && text.find(k) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

SystemInfoTileViewAdapter::SystemInfoTileViewAdapter(bool restricted)
    : systemDiskGpt_(BLLUtil::IsSystemDiskGpt()),
      restricted_(restricted),
      keywords_(BLLUtil::GetHostSystemProfile().keywords) {
    // An instruction set missing from the map counts as unsupported.
    const auto sets = machine_facts::Facts().InstructionSets();
    auto it = sets.find(L"SSE4.2");
    sse42_ = it != sets.end() && it->second;
}

// Replaces the catalogue only. currentGroup_ keeps the old family's images until SetFamily is
// called.
void SystemInfoTileViewAdapter::SetGroups(const std::vector<SystemImageGroup>& groups) {
    groups_ = groups;
    defaultMatchKey_.clear();
    notifyDataSetChanged();
}

void SystemInfoTileViewAdapter::SetDefaultMatchKey(const std::string& key) {
    defaultMatchKey_ = key;
    notifyDataSetChanged();
}

bool SystemInfoTileViewAdapter::IsWin10Or11() const {
    return EqualsIgnoringCase(currentGroup_.system_val, "win10") ||
           EqualsIgnoringCase(currentGroup_.system_val, "win11");
}

// The match text is built from the current group together with the image, so currentGroup_ must be
// set before this is called.
bool SystemInfoTileViewAdapter::MatchesHost(const SystemImageMirror& image) const {
    return ContainsKeyword(BLLUtil::GetImageMatchText(currentGroup_, image), keywords_);
}

void SystemInfoTileViewAdapter::SetFamily(const std::string& family) {
    family_ = family;
    auto found = std::find_if(groups_.begin(), groups_.end(), [&family](const SystemImageGroup& g) {
        return EqualsIgnoringCase(g.system_val, family);
    });
    // An unknown family leaves no tiles and no selection.
    if (found == groups_.end()) {
        currentGroup_ = SystemImageGroup();
        selectedIndex_ = -1;
        notifyDataSetChanged();
        return;
    }
    // Works on a copy, so the reordering below leaves groups_ in the catalogue's order.
    currentGroup_ = *found;
    if (!keywords_.empty() && IsWin10Or11()) {
        // Images that match this PC's keywords move to the front, and both parts keep their order:
        // A, B, C, D with B and D matching becomes B, D, A, C. Positions and selectedIndex_ refer
        // to this new order.
        std::stable_partition(currentGroup_.data.begin(), currentGroup_.data.end(),
                              [this](const SystemImageMirror& m) { return MatchesHost(m); });
    }
    notifyDataSetChanged();
}

// Switches to the image's family first, so the search runs over the reordered list that the tiles
// show. An empty family changes nothing.
void SystemInfoTileViewAdapter::SelectImage(const SelectedSystemImageInfo& image) {
    if (image.system_val.empty())
        return;
    SetFamily(LowerAscii(image.system_val));
    const auto& images = currentGroup_.data;
    int found = -1;
    // Exactly one criterion is used: mirror_val if given, else a non-negative mirror_index, else
    // the match text. A mirror_val that is not found does not fall back to the index.
    if (!image.mirror.mirror_val.empty()) {
        for (size_t i = 0; i < images.size() && found < 0; ++i) {
            if (EqualsIgnoringCase(images[i].mirror_val, image.mirror.mirror_val))
                found = static_cast<int>(i);
        }
    } else if (image.mirror.mirror_index >= 0) {
        for (size_t i = 0; i < images.size() && found < 0; ++i) {
            if (images[i].mirror_index == image.mirror.mirror_index)
                found = static_cast<int>(i);
        }
    } else {
        const std::string key = BLLUtil::GetImageMatchText(image);
        for (size_t i = 0; i < images.size() && found < 0 && !key.empty(); ++i) {
            if (BLLUtil::GetImageMatchText(currentGroup_, images[i]) == key)
                found = static_cast<int>(i);
        }
    }
    // Without a match the first image is selected, provided the family has one.
    if (found >= 0)
        selectedIndex_ = found;
    else if (!images.empty())
        selectedIndex_ = 0;
    notifyDataSetChanged();
}

// Looks for an edition word between underscores, and the first hit decides. "Win10_Pro_x64"
// contains "_pro_" once lowered and gets the professional icon. A value ending in "_pro" has no
// closing underscore and gets the family's icon, such as skin_icon_system_image_win10.
std::wstring SystemInfoTileViewAdapter::IconSkinOf(const std::string& mirrorVal, const std::string& family) {
    const std::string val = LowerAscii(mirrorVal);
    auto has = [&val](const char* part) { return val.find(part) != std::string::npos; };
    if (has("_pro_") || has("_professional_"))
        return L"skin_icon_system_professional";
    if (has("_enterprise_"))
        return L"skin_icon_system_enterprise";
    if (has("_home_"))
        return L"skin_icon_system_home";
    if (has("_education_"))
        return L"skin_icon_system_education";
    if (has("_ultimate_"))
        return L"skin_icon_system_ultimate";
    return L"skin_icon_system_image_" + Utf8ToWide(family);
}

// Returns the text to show on a tile that cannot be installed, or an empty string when nothing
// forbids it. The checks run in order and the first reason wins, so win7 on a GPT disk names the
// disk and never reaches the processor check.
std::wstring SystemInfoTileViewAdapter::RestrictionReason(const SystemImageMirror& image) const {
    if (!restricted_)
        return std::wstring();
    const bool win7 = EqualsIgnoringCase(currentGroup_.system_val, "win7");
    if (systemDiskGpt_ && (EqualsIgnoringCase(image.arch, "x86") || win7))
        return kReasonGpt;
    // Applies from version 26100 upwards: 26100 needs SSE4.2, while 22631 passes without it.
    if (image.mirror_version >= 26100 && !sse42_)
        return kReasonSse42;
    if (win7) {
        try {
            const std::string name = BLLUtil::GetProcessorDisplayName();
            // An unknown, empty processor name does not restrict the image.
            if (!name.empty() && !BLLUtil::IsProcessorWin7Capable(name))
                return kReasonWin7Cpu;
        } catch (...) {
            // A name the rule cannot read restricts nothing.
        }
    }
    return std::wstring();
}

void SystemInfoTileViewAdapter::HideWindowByName(SOUI::SWindow* root, const wchar_t* name) {
    if (SOUI::SWindow* w = Child(root, name)) {
        w->SetAttribute(L"visible", L"0");
        w->SetAttribute(L"display", L"0");
    }
}

// Keeps the button's class and its check box in step. Null is accepted because there may be no
// previously selected button.
void SystemInfoTileViewAdapter::MarkSelected(SOUI::SWindow* button, bool selected) {
    if (!button)
        return;
    button->SetAttribute(L"class", selected ? kClassSelected : kClassDefault);
    if (SOUI::SWindow* check = Child(button, L"chk_system_image"))
        check->SetCheck(selected);
}

// Fills one tile window for a position. The window may have shown another image before, so every
// state is reset before the new one is applied.
void SystemInfoTileViewAdapter::getView(int position, SOUI::SWindow* item, pugi::xml_node xmlTemplate) {
    if (!item)
        return;
    if (item->GetChildrenCount() == 0)
        item->CreateChildren(xmlTemplate);
    // A tile window is drawn again and again (and reused for other
    // positions): its controls get their handlers once, and the tile's event
    // set remembers that they have them.
    if (!item->GetEventSet()->isEventPresent(kTileSubscribed)) {
        item->GetEventSet()->addEvent(kTileSubscribed);
        SubscribeTile(item);
    }
    // A position outside the current family leaves the tile's content untouched.
    if (position < 0 || position >= getCount())
        return;
    const SystemImageMirror& m = currentGroup_.data[static_cast<size_t>(position)];
    const bool matches = !keywords_.empty() && IsWin10Or11() && MatchesHost(m);

    SOUI::SWindow* button = Child(item, L"btn_system_image");
    SOUI::SWindow* check = Child(item, L"chk_system_image");
    SOUI::SWindow* reasonPanel = Child(item, L"wnd_not_supported_reason");
    SOUI::SWindow* notSupported = Child(item, L"wnd_not_supported");
    // The position goes into the user data of the check box and the button, where the event
    // handlers read it back. A window that showed a disabled image at position 2 must be enabled
    // again when it is reused for position 7.
    if (check) {
        check->SetUserData(static_cast<ULONG_PTR>(position));
        check->SetVisible(TRUE);
        check->SetCheck(FALSE);
    }
    if (button) {
        button->SetUserData(static_cast<ULONG_PTR>(position));
        button->EnableWindow(TRUE);
        button->SetAttribute(L"class", kClassDefault);
    }
    // The open reason panel is remembered by position, so it survives a redraw and does not follow
    // the window to another image.
    if (reasonPanel)
        reasonPanel->SetVisible(position == reasonShownFor_ ? TRUE : FALSE);
    if (notSupported)
        notSupported->SetVisible(FALSE);

    std::wstring skin = IconSkinOf(m.mirror_val, family_);
    const std::wstring reason = RestrictionReason(m);
    // A restricted tile loses its button and check box, shows the reason and takes the "_disable"
    // variant of its icon, for example skin_icon_system_home_disable.
    if (!reason.empty()) {
        if (button)
            button->EnableWindow(FALSE);
        if (check)
            check->SetVisible(FALSE);
        if (notSupported)
            notSupported->SetVisible(TRUE);
        if (SOUI::SWindow* text = Child(item, L"text_reason"))
            text->SetWindowText(reason.c_str());
        skin += L"_disable";
    }
    // The badge needs both a keyword match and an image that can be installed.
    if (SOUI::SWindow* badge = Child(item, L"icon_system_image_recommended"))
        badge->SetAttribute(L"visible", matches && reason.empty() ? L"1" : L"0");

    // A restricted image cannot stay selected, so the index moves on by one for a later drawn tile
    // to take. With three images, a restricted 0 becomes 1, while a restricted 2 becomes -1,
    // meaning no selection.
    if (position == selectedIndex_) {
        if (!reason.empty()) {
            selectedIndex_ = position + 1 < getCount() ? position + 1 : -1;
        } else {
            if (check)
                check->SetCheck(TRUE);
            if (button)
                button->SetAttribute(L"class", kClassSelected);
            selectedButton_ = button;
            // Called on every draw of the selected tile, so the receiver must cope with repeated
            // reports of the same image.
            if (onSelect_)
                onSelect_({currentGroup_.system_val, currentGroup_.system_name, currentGroup_.logo_url, m});
        }
    }

    // Set only now because the restriction check may have extended the skin name.
    if (SOUI::SWindow* icon = Child(item, L"icon_system_image"))
        icon->SetAttribute(L"skin", skin.c_str());
    if (SOUI::SWindow* name = Child(item, L"text_display_name"))
        name->SetWindowText(Utf8ToWide(m.mirror_name).c_str());
    if (SOUI::SWindow* size = Child(item, L"text_system_image_size"))
        size->SetWindowText(ScaleByteSize(m.mirror_size, ByteSize::kB).ToWString(2).c_str());
    if (SOUI::SWindow* time = Child(item, L"text_system_image_update_time"))
        time->SetWindowText(Utf8ToWide(m.update_time).c_str());
}

// Runs once for each tile window. The handlers capture the windows and not a position, because the
// window is reused; the position is read from the user data when the event arrives.
void SystemInfoTileViewAdapter::SubscribeTile(SOUI::SWindow* item) {
    SOUI::SWindow* button = Child(item, L"btn_system_image");
    SOUI::SWindow* check = Child(item, L"chk_system_image");
    if (check) {
        check->GetEventSet()->subscribeEvent(
            SOUI::EVT_LBUTTONDOWN, [this, check](SOUI::EventArgs*) { return OnCheckPressed(check); });
        check->GetEventSet()->subscribeEvent(
            SOUI::EVT_STATECHANGED, [this, check](SOUI::EventArgs*) { return OnCheckStateChanged(check); });
    }
    if (button) {
        button->GetEventSet()->subscribeEvent(
            SOUI::EVT_CMD, [this, button](SOUI::EventArgs*) { return OnButtonCommand(button); });
        button->GetEventSet()->subscribeEvent(SOUI::EVT_MOUSE_HOVER, [button](SOUI::EventArgs*) {
            // Walks up the parents to the enclosing tile view and gives it the focus.
            for (SOUI::SWindow* w = button; w; w = w->GetParent()) {
                if (w->IsClass(SOUI::STileView::GetClassName())) {
                    w->SetFocus();
                    break;
                }
            }
            return false;
        });
    }
    if (SOUI::SWindow* tip = Child(item, L"wnd_tip_reason")) {
        SOUI::SWindow* reasonPanel = Child(item, L"wnd_not_supported_reason");
        tip->GetEventSet()->subscribeEvent(SOUI::EVT_MOUSE_HOVER,
                                           [this, reasonPanel, button](SOUI::EventArgs*) {
                                               // Records the position whose panel is open so that
                                               // getView keeps it open; leaving the tip sets it
                                               // back to -1.
                                               if (button)
                                                   reasonShownFor_ = static_cast<int>(button->GetUserData());
                                               if (reasonPanel)
                                                   reasonPanel->SetVisible(TRUE, TRUE);
                                               return false;
                                           });
        tip->GetEventSet()->subscribeEvent(SOUI::EVT_MOUSE_LEAVE, [this, reasonPanel](SOUI::EventArgs*) {
            reasonShownFor_ = -1;
            if (reasonPanel)
                reasonPanel->SetVisible(FALSE, TRUE);
            return false;
        });
    }
}

bool SystemInfoTileViewAdapter::OnButtonCommand(SOUI::SWindow* button) {
    // The index moves before the old tile is unmarked, since OnCheckStateChanged sets a cleared
    // box again while its position is still the selected one.
    selectedIndex_ = static_cast<int>(button->GetUserData());
    if (selectedButton_ && selectedButton_ != button)
        MarkSelected(selectedButton_, false);
    selectedButton_ = button;
    MarkSelected(button, true);
    // The redraw is what reports the new image, through getView and onSelect_.
    notifyDataSetChanged();
    return true;
}

// Pressing the box selects the tile just as its button does. A box that is already checked leaves
// the index alone, so pressing it does not change the selection.
bool SystemInfoTileViewAdapter::OnCheckPressed(SOUI::SWindow* check) {
    SOUI::SWindow* button = check->GetParent();
    if (!check->IsChecked() && selectedButton_) {
        MarkSelected(selectedButton_, false);
        selectedIndex_ = static_cast<int>(check->GetUserData());
        if (button)
            button->SetAttribute(L"class", kClassSelected);
    }
    selectedButton_ = button;
    notifyDataSetChanged();
    return false;
}

// Stops the selected tile from being unchecked by a click: its box is set again at once. The
// nested state change ends there because the box is then checked. Disabled tiles are exempt, so a
// restricted image stays unchecked.
bool SystemInfoTileViewAdapter::OnCheckStateChanged(SOUI::SWindow* check) {
    SOUI::SWindow* button = check->GetParent();
    if (static_cast<int>(check->GetUserData()) == selectedIndex_ && !check->IsChecked() && button &&
        !button->IsDisabled())
        check->SetCheck(TRUE);
    return false;
}
