// The image chooser's tiles on PCs described by the test: machine facts
// through the facts interface, the system disk in the image world and the
// Windows caption through recorded WMI rows. Shows the restriction reasons,
// the disabled icons, the badges, the order of the matching images and the
// moves of the selection, and renders the tiles at 100 % and 150 %.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "BLL/WindowsIdentity.h"
#include "UI/common/SystemInfoTileViewAdapter.h"
#include "hwinfo/CHardwareInfoCollector.h"
#include "shipped/soui/SHostWnd.h"
#include "shipped/soui/SImageWnd.h"
#include "shipped/soui/SRender.h"
#include "shipped/soui/STileView.h"
#include "tests/BLL/FakeMachineFacts.h"
#include "tests/disk/DiskTestWorld.h"
#include "tests/hwinfo/WmiFake.h"
#include "tests/support/TestSupport.h"
#include "tests/uikit/UiKitTestApp.h"

namespace {

constexpr wchar_t kGpt[] = L"当前系统所在硬盘是GPT，无法安装32位系统和win7系统";
constexpr wchar_t kSse[] = L"检测到当前电脑缺少必要指令集，无法安装win11系统";
constexpr wchar_t kCpu[] = L"检测到当前电脑CPU大于Intel 6th，无法安装win7系统";

SystemImageMirror Image(const char* val, const char* name, const char* arch, int64_t build,
                        int32_t index = 1) {
    SystemImageMirror m;
    m.mirror_val = val;
    m.mirror_name = name;
    m.arch = arch;
    m.mirror_version = build;
    m.mirror_index = index;
    m.mirror_size = 3145728 + static_cast<uint64_t>(index) * 1048576;
    m.update_time = "2024-10-08";
    return m;
}

std::vector<SystemImageGroup> Catalogue() {
    return {
        {"win7",
         "Windows 7",
         "",
         {Image("win7_ultimate_x64", "Windows 7 旗舰版 64位", "amdx64", 7601, 4),
          Image("win7_ultimate_x86", "Windows 7 旗舰版 32位", "x86", 7601, 4),
          Image("win7_next", "Windows 7 新内核", "amdx64", 26100, 1)}},
        {"win10",
         "Windows 10",
         "",
         {Image("win10_home_x64", "Windows 10 家庭版", "amdx64", 19045, 1),
          Image("win10_education_x64", "Windows 10 教育版", "amdx64", 19045, 3),
          Image("win10_professional_x64", "Windows 10 专业版", "amdx64", 19045, 6),
          Image("win10_pro_x86", "Windows 10 专业版 32位", "x86", 19045, 6)}},
        {"win11",
         "Windows 11",
         "",
         {Image("win11_pro_24h2_x64", "Windows 11 专业版 24H2", "amdx64", 26100, 6),
          Image("win11_pro_23h2_x64", "Windows 11 专业版 23H2", "amdx64", 22631, 6),
          Image("win11_enterprise_x64", "Windows 11 企业版", "amdx64", 22631, 3)}},
    };
}

void NoSleep(DWORD) {}

// One PC: its facts, its system disk, its Windows caption, and a tile host.
class TilesTest : public disktest::DiskWorldTest {
protected:
    TilesTest() {
        uikittest::TheApp();
        previousSleep_ = SetWmiRetrySleep(&NoSleep);
        Caption(L"Microsoft Windows 10 专业版");
    }
    ~TilesTest() override {
        CloseHost();
        SetWmiRetrySleep(previousSleep_);
        BLLUtil::ForgetKeptWindowsFacts();
    }
    void Caption(const wchar_t* caption) {
        wmi.machine.tables[L"SELECT Caption FROM Win32_OperatingSystem"] = {
            {{L"Caption", wmifake::Text(caption)}}};
        BLLUtil::ForgetKeptWindowsFacts();
    }
    // The system disk C: on a fresh image disk of that style.
    void SystemDisk(bool gpt) {
        diskimage::DiskSpec fixed;
        fixed.removable = false;
        fixed.hotplug = false;
        int d = AddDisk(64 * disktest::MiB, fixed);
        if (gpt)
            WriteGpt(d, {{disktest::kBasic, 1 * disktest::MiB, 32 * disktest::MiB, L"Windows"}});
        else
            WriteMbr(d, 0x1234, {{0x07, 2048, 2048 * 20}});
        WriteBootSector(d, 1 * disktest::MiB, "NTFS");
        ASSERT_TRUE(world.AssignLetter('C', d, 1 * disktest::MiB));
    }
    // A host with the tile view and an adapter made now (it takes the facts).
    void OpenHost(bool restricted) {
        CloseHost();
        host_.emplace(L"LAYOUT:TEST_SYSTEM_TILES");
        ASSERT_TRUE(host_->Create(nullptr, WS_POPUP, 0, 0, 0, 760, 430));
        view_ = host_->GetRoot()->FindChildByName2<SOUI::STileView>(L"tv_system_image");
        ASSERT_TRUE(view_);
        adapter_ = new SystemInfoTileViewAdapter(restricted);
        adapter_->SetOnSelect([this](const SelectedSystemImageInfo& s) {
            selected.push_back(s.mirror.mirror_val);
            lastSelected = s;
        });
        ASSERT_TRUE(view_->SetAdapter(adapter_));
        adapter_->SetGroups(Catalogue());
    }
    void CloseHost() {
        if (host_) {
            host_->DestroyWindow();
            host_.reset();
        }
        if (adapter_) {
            adapter_->Release();
            adapter_ = nullptr;
        }
    }
    void Show(const char* family) {
        selected.clear();
        adapter_->SetFamily(family);
        host_->UpdateLayout();
    }
    SOUI::SWindow* Tile(int position) { return view_->GetItemPanel(position); }
    SOUI::SWindow* Control(int position, const wchar_t* name) {
        SOUI::SWindow* tile = Tile(position);
        return tile ? tile->FindChildByName(name) : nullptr;
    }
    std::wstring Reason(int position) {
        SOUI::SWindow* notSupported = Control(position, L"wnd_not_supported");
        if (!notSupported || !notSupported->IsVisible())
            return L"";
        return Control(position, L"text_reason")->GetWindowText().c_str();
    }
    std::wstring Skin(int position) {
        auto* icon = static_cast<SOUI::SImageWnd*>(Control(position, L"icon_system_image"));
        return icon && icon->GetSkin() ? std::wstring(icon->GetSkin()->GetName().c_str()) : L"?";
    }
    // The button's class shows as the skin the class gives it.
    bool ButtonSelected(int position) {
        SOUI::SWindow* button = Control(position, L"btn_system_image");
        return button && button->GetBkgndSkin() && button->GetBkgndSkin()->GetName() == L"skin_tile_selected";
    }
    bool Badge(int position) {
        SOUI::SWindow* badge = Control(position, L"icon_system_image_recommended");
        return badge && badge->IsVisible();
    }
    // Every drawing of the selected tile reports it again: all reports name it.
    bool AllSelected(const std::string& val) {
        if (selected.empty())
            return false;
        for (const std::string& s : selected) {
            if (s != val)
                return false;
        }
        return true;
    }
    std::vector<std::string> Order() {
        std::vector<std::string> vals;
        for (const auto& m : adapter_->GetCurrentGroup().data)
            vals.push_back(m.mirror_val);
        return vals;
    }
    // Renders at 100 % and 150 %; then runs after each layout (a layout
    // draws the tiles afresh).
    void Render(const std::wstring& name, const std::function<void()>& then = {}) {
        for (int scale : {100, 150}) {
            host_->SetScale(scale);
            host_->UpdateLayout();
            if (then)
                then();
            const std::wstring png =
                (testsupport::ExeDir() / (L"online_tiles_" + name + L"_" + std::to_wstring(scale) + L".png"))
                    .wstring();
            EXPECT_TRUE(SOUI::SaveRenderTargetPng(*host_->Render(), png)) << png.c_str();
        }
        host_->SetScale(100);
        host_->UpdateLayout();
    }

    bltest::FakeMachineFacts facts;
    wmifake::Connector wmi;
    std::vector<std::string> selected;
    SelectedSystemImageInfo lastSelected;
    std::optional<SOUI::SHostWnd> host_;
    SOUI::STileView* view_ = nullptr;
    SystemInfoTileViewAdapter* adapter_ = nullptr;
    WmiRetrySleep previousSleep_ = nullptr;
};

TEST_F(TilesTest, AGptSystemDiskRefusesWindows7AndX86Images) {
    SystemDisk(true);
    OpenHost(true);
    Show("win7");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Reason(i), kGpt) << i;
        EXPECT_TRUE(Control(i, L"btn_system_image")->IsDisabled()) << i;
        EXPECT_FALSE(Control(i, L"chk_system_image")->IsVisible()) << i;
    }
    EXPECT_EQ(Skin(0), L"skin_icon_system_ultimate_disable");
    EXPECT_EQ(Skin(2), L"skin_icon_system_image_win7_disable");
    // Every tile restricted: the selection walks off the end.
    EXPECT_EQ(adapter_->GetSelectedIndex(), -1);
    EXPECT_TRUE(selected.empty());
    Render(L"gpt_win7");

    Show("win10");
    // The matching images (caption Windows 10 专业版: "专业", "pro") come first.
    EXPECT_EQ(Order(), (std::vector<std::string>{"win10_professional_x64", "win10_pro_x86", "win10_home_x64",
                                                 "win10_education_x64"}));
    EXPECT_EQ(Reason(0), L"");
    EXPECT_TRUE(Badge(0));
    EXPECT_EQ(Reason(1), kGpt);
    EXPECT_FALSE(Badge(1));  // matches, but restricted
    EXPECT_EQ(Skin(1), L"skin_icon_system_professional_disable");
    EXPECT_EQ(Reason(2), L"");
    EXPECT_FALSE(Badge(2));
    EXPECT_EQ(Skin(2), L"skin_icon_system_home");
    Render(L"gpt_win10");

    // Without restrictions (the USB flow) nothing is refused.
    OpenHost(false);
    Show("win7");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Reason(i), L"") << i;
    EXPECT_EQ(Skin(0), L"skin_icon_system_ultimate");
    EXPECT_EQ(adapter_->GetSelectedIndex(), 0);
    EXPECT_TRUE(AllSelected("win7_ultimate_x64"));
}

TEST_F(TilesTest, NoSse42RefusesBuild26100EvenInWindows7) {
    SystemDisk(false);
    facts.sets[L"SSE4.2"] = false;
    OpenHost(true);
    Show("win11");
    EXPECT_EQ(Reason(0), kSse);  // 26100
    EXPECT_EQ(Reason(1), L"");   // 22631
    EXPECT_EQ(Reason(2), L"");
    EXPECT_EQ(Skin(0), L"skin_icon_system_professional_disable");
    EXPECT_EQ(Skin(2), L"skin_icon_system_enterprise");
    // The restricted first tile hands the selection on.
    EXPECT_EQ(adapter_->GetSelectedIndex(), 1);
    EXPECT_TRUE(AllSelected("win11_pro_23h2_x64"));
    Render(L"nosse42_win11");

    Show("win7");
    EXPECT_EQ(Reason(0), L"");  // a capable processor (i7-6700K), an MBR disk
    EXPECT_EQ(Reason(1), L"");
    EXPECT_EQ(Reason(2), kSse);
}

TEST_F(TilesTest, TheProcessorRuleOfWindows7) {
    SystemDisk(false);
    struct Row {
        const char* brand;
        bool hasBrand;
        const wchar_t* reason;
    } rows[] = {{"Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", true, kCpu},
                {"Intel(R) Core(TM) i7-6700K CPU @ 4.00GHz", true, L""},
                {"AMD Ryzen 5 3600 6-Core Processor", true, kCpu},
                {"Intel(R) Celeron(R) J4125 CPU @ 2.00GHz", true, kCpu},
                {"", false, L""},                           // "Unknown"
                {"Intel Core i9-99999999999", true, L""}};  // the rule fails: no restriction
    for (const Row& r : rows) {
        facts.brand = r.brand;
        facts.hasBrand = r.hasBrand;
        OpenHost(true);
        Show("win7");
        EXPECT_EQ(Reason(0), r.reason) << r.brand;
        Show("win10");
        EXPECT_EQ(Reason(0), L"") << r.brand;
    }
    facts.brand = "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz";
    OpenHost(true);
    Show("win7");
    Render(L"cpu_win7");
}

TEST_F(TilesTest, KeywordsOrderBadgesOnlyInWindows10And11) {
    SystemDisk(false);
    Caption(L"Microsoft Windows 11 企业版");
    OpenHost(true);
    // The caption loses its "Microsoft": the rest of it is the first keyword.
    EXPECT_EQ(adapter_->GetKeywords(), (std::vector<std::string>{"企业版", "企业", "enterprise"}));
    Show("win11");
    EXPECT_EQ(Order(),
              (std::vector<std::string>{"win11_enterprise_x64", "win11_pro_24h2_x64", "win11_pro_23h2_x64"}));
    EXPECT_TRUE(Badge(0));
    EXPECT_FALSE(Badge(1));
    Show("win10");
    EXPECT_EQ(Order()[0], "win10_home_x64");  // nothing matches: the order stays
    // The Windows 7 family is never re-sorted nor badged.
    Caption(L"Microsoft Windows 7 旗舰版");
    OpenHost(true);
    Show("win7");
    EXPECT_EQ(Order()[0], "win7_ultimate_x64");
    EXPECT_FALSE(Badge(0));
    // An unknown family: no tiles, no selection.
    Show("vista");
    EXPECT_EQ(adapter_->getCount(), 0);
    EXPECT_EQ(adapter_->GetSelectedIndex(), -1);
}

TEST_F(TilesTest, SelectionMoves) {
    SystemDisk(true);
    OpenHost(true);

    // By image code, ignoring case.
    SelectedSystemImageInfo wanted;
    wanted.system_val = "WIN10";
    wanted.mirror.mirror_val = "WIN10_EDUCATION_X64";
    adapter_->SelectImage(wanted);
    host_->UpdateLayout();
    EXPECT_EQ(adapter_->GetSelectedIndex(), 3);
    EXPECT_EQ(lastSelected.mirror.mirror_val, "win10_education_x64");
    EXPECT_EQ(lastSelected.system_val, "win10");
    EXPECT_TRUE(Control(3, L"chk_system_image")->IsChecked());
    EXPECT_TRUE(ButtonSelected(3));
    EXPECT_FALSE(ButtonSelected(0));

    // By edition index when the code is empty.
    wanted.mirror.mirror_val.clear();
    wanted.mirror.mirror_index = 1;
    adapter_->SelectImage(wanted);
    host_->UpdateLayout();
    EXPECT_EQ(adapter_->GetSelectedIndex(), 2);  // win10_home_x64, after the two matching images
    // By match text when neither is given; nothing found selects the first.
    wanted.mirror.mirror_index = -1;
    wanted.system_name = "Windows 10";
    wanted.mirror.mirror_name = "Windows 10 教育版";
    wanted.mirror.arch = "amdx64";
    wanted.mirror.mirror_version = 19045;
    adapter_->SelectImage(wanted);
    EXPECT_EQ(adapter_->GetSelectedIndex(), 3);
    wanted.mirror.mirror_name = "none";
    adapter_->SelectImage(wanted);
    EXPECT_EQ(adapter_->GetSelectedIndex(), 0);
    // An empty family does nothing.
    adapter_->SelectImage(SelectedSystemImageInfo{});
    EXPECT_EQ(adapter_->GetSelectedIndex(), 0);

    // Selected index 2 is restricted on 3 tiles: the selection moves to -1.
    adapter_->SetFamily("win7");
    adapter_->SetSelectedIndex(2);
    host_->UpdateLayout();
    EXPECT_EQ(adapter_->GetSelectedIndex(), -1);

    // A click on another tile's button moves the selection and the classes.
    adapter_->SetFamily("win10");
    adapter_->SetSelectedIndex(0);
    host_->UpdateLayout();
    SOUI::EventCmd click(Control(2, L"btn_system_image"));
    Control(2, L"btn_system_image")->FireEvent(click);
    host_->UpdateLayout();
    EXPECT_EQ(adapter_->GetSelectedIndex(), 2);
    EXPECT_TRUE(Control(2, L"chk_system_image")->IsChecked());
    EXPECT_FALSE(Control(0, L"chk_system_image")->IsChecked());
    EXPECT_TRUE(ButtonSelected(2));
    EXPECT_FALSE(ButtonSelected(0));
    EXPECT_EQ(lastSelected.mirror.mirror_val, "win10_home_x64");

    // The selected tile's check cannot be cleared by the user.
    Control(2, L"chk_system_image")->SetCheck(FALSE);
    EXPECT_TRUE(Control(2, L"chk_system_image")->IsChecked());

    // Pressing another tile's check box selects that tile.
    SOUI::EventSwndLButtonDown press(Control(3, L"chk_system_image"));
    Control(3, L"chk_system_image")->FireEvent(press);
    host_->UpdateLayout();
    EXPECT_EQ(adapter_->GetSelectedIndex(), 3);
    EXPECT_EQ(lastSelected.mirror.mirror_val, "win10_education_x64");
    Render(L"selected_win10");

    // Hovering the reason target shows the reason; leaving hides it.
    auto hoverReason = [this] {
        SOUI::EventSwndMouseHover hover(Control(1, L"wnd_tip_reason"));
        Control(1, L"wnd_tip_reason")->FireEvent(hover);
    };
    hoverReason();
    EXPECT_TRUE(Control(1, L"wnd_not_supported_reason")->IsVisible());
    // Showing it lays the view out again; the drawing keeps it shown.
    host_->UpdateLayout();
    EXPECT_TRUE(Control(1, L"wnd_not_supported_reason")->IsVisible());
    EXPECT_FALSE(Control(0, L"wnd_not_supported_reason")->IsVisible());
    Render(L"reason_win10");
    SOUI::EventSwndMouseLeave leave(Control(1, L"wnd_tip_reason"));
    Control(1, L"wnd_tip_reason")->FireEvent(leave);
    EXPECT_FALSE(Control(1, L"wnd_not_supported_reason")->IsVisible());
}

TEST(TilesHelpers, IconSkinsAndHiding) {
    struct Row {
        const char* val;
        const wchar_t* skin;
    } rows[] = {{"win10_pro_x64", L"skin_icon_system_professional"},
                {"WIN10_PROFESSIONAL_X64", L"skin_icon_system_professional"},
                {"win10_enterprise_ltsc", L"skin_icon_system_enterprise"},
                {"win10_home_x64", L"skin_icon_system_home"},
                {"win10_education_x64", L"skin_icon_system_education"},
                {"win7_ultimate_x64", L"skin_icon_system_ultimate"},
                {"win10pro", L"skin_icon_system_image_win10"},
                {"", L"skin_icon_system_image_win10"}};
    for (const Row& r : rows)
        EXPECT_EQ(SystemInfoTileViewAdapter::IconSkinOf(r.val, "win10"), r.skin) << r.val;

    uikittest::TheApp();
    SOUI::SHostWnd host(L"LAYOUT:TEST_SYSTEM_TILES");
    ASSERT_TRUE(host.Create(nullptr, WS_POPUP, 0, 0, 0, 200, 200));
    SOUI::SWindow* view = host.GetRoot()->FindChildByName(L"tv_system_image");
    ASSERT_TRUE(view && view->IsVisible());
    SystemInfoTileViewAdapter::HideWindowByName(host.GetRoot(), L"tv_system_image");
    EXPECT_FALSE(view->IsVisible());
    SystemInfoTileViewAdapter::HideWindowByName(host.GetRoot(), L"no_such_window");
    host.DestroyWindow();
}

}  // namespace
