// The image chooser against the API stand-in: the loaded catalogue with its
// tabs in reply order, the preset and the default image, the answers of the
// buttons, the recorded failure replies, a missing network, and closing while
// a slow reply is still arriving. Each state is rendered at 100 % and 150 %.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "BLL/ImageCatalogue.h"
#include "Share/CodePage.h"
#include "UI/common/SelectSystemDlg.h"
#include "UI/common/SystemInfoTileViewAdapter.h"
#include "frame/IAccountSettings.h"
#include "net/DownloadServiceHosts.h"
#include "net/ServiceConfig.h"
#include "shipped/soui/SImageWnd.h"
#include "shipped/soui/STileView.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"
#include "tests/shipped/soui/RenderToPng.h"
#include "tests/support/FastFlowClock.h"
#include "tests/support/TestSupport.h"
#include "tests/uikit/TestWindows.h"
#include "tests/uikit/UiKitTestApp.h"

namespace {

using Clock = std::chrono::steady_clock;

class Settings : public IAccountSettingsProvider {
public:
    std::wstring GetValue(const std::wstring& key) const override {
        if (key == L"downloadUA")
            return L"velmora-ua";
        if (key == L"downloadToken")
            return L"token-42";
        return L"";
    }
};

using uikittest::WhenReady;

SOUI::SWindow* Find(SelectSystemDlg& dlg, const wchar_t* name) {
    return dlg.GetDialog()->FindChildByName(name);
}
bool Visible(SelectSystemDlg& dlg, const wchar_t* name) {
    SOUI::SWindow* w = Find(dlg, name);
    return w && w->IsVisible();
}
std::wstring TextOf(SelectSystemDlg& dlg, const wchar_t* name) {
    SOUI::SWindow* w = Find(dlg, name);
    return w ? std::wstring(w->GetWindowText().c_str()) : L"?";
}
std::wstring SkinOf(SelectSystemDlg& dlg, const wchar_t* name) {
    auto* w = static_cast<SOUI::SImageWnd*>(Find(dlg, name));
    return w && w->GetSkin() ? std::wstring(w->GetSkin()->GetName().c_str()) : L"";
}

// The shown tabs, in the order they stand in the header's box.
std::vector<std::wstring> ShownTabs(SelectSystemDlg& dlg) {
    std::vector<std::wstring> names;
    SOUI::SWindow* header = Find(dlg, L"wnd_header");
    SOUI::SWindow* box = header ? header->FindChildByName(L"wnd_header") : nullptr;
    if (!box)
        return names;
    for (int i = 0; i < box->GetChildrenCount(); ++i) {
        SOUI::SWindow* c = box->GetChild(i);
        if (c->IsVisible() && c->IsDisplay())
            names.push_back(c->GetName().c_str());
    }
    return names;
}

void Render(SelectSystemDlg& dlg, const std::wstring& name) {
    CommonDialog* d = dlg.GetDialog();
    for (int scale : {100, 150}) {
        d->SetScale(scale);
        d->UpdateLayout();
        EXPECT_TRUE(SaveRenderTargetPng(
            *d->Render(), uikittest::PngPath(L"select_system_" + name + L"_" + std::to_wstring(scale))));
    }
    d->SetScale(100);
    d->UpdateLayout();
}

class SelectSystemDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        uikittest::TheApp();
        const char* dir = std::getenv("VELMORA_NET_SERVER_DIR");
        ASSERT_TRUE(dir) << "VELMORA_NET_SERVER_DIR is not set (run through ctest)";
        serviceIni_ = testsupport::FromHostPath(dir) / L"service.ini";
        service_config::SetConfigPath(serviceIni_.wstring());
        prefix_ = nettest::UniquePath("chooser");
        service_hosts::SetApiHost(nettest::HttpsUrl(prefix_));
        account_settings::SetProvider(&settings_);
    }
    void TearDown() override {
        Variant("");
        nettest::Control("/_fault?path=" + Path() + "&clear=1");
        account_settings::SetProvider(nullptr);
        service_hosts::SetApiHost("");
        service_config::SetConfigPath(L"");
        if (!offlineIni_.empty())
            std::filesystem::remove(offlineIni_);
    }
    std::string Path() const { return prefix_ + "/Index/Winre/getMirrorList"; }
    // Switched for this test's own requests only.
    void Variant(const std::string& name) const {
        nettest::Control("/_variant?route=getMirrorList&name=" + name + "&under=" + prefix_ + "/");
    }
    // The service settings with the probe page on a port nobody listens on.
    void Offline() {
        offlineIni_ = testsupport::ExeDir() / L"select_system_offline_service.ini";
        std::filesystem::copy_file(serviceIni_, offlineIni_,
                                   std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(::WritePrivateProfileStringW(L"service", L"probe_url", L"http://127.0.0.1:9/",
                                                 offlineIni_.wstring().c_str()));
        service_config::SetConfigPath(offlineIni_.wstring());
    }
    // Opens the dialog, waits for its answer to the loading, runs inside
    // (rendering under name), then presses the named button.
    INT_PTR Run(SelectSystemDlg& dlg, const std::wstring& name, const wchar_t* button,
                std::function<void()> inside = {}) {
        WhenReady([&] { return dlg.Messages().size() >= 2; },
                  [&, name, button, inside] {
                      if (inside)
                          inside();
                      if (!name.empty())
                          Render(dlg, name);
                      uikittest::FireCommandOf(*dlg.GetDialog(), button);
                  });
        return dlg.DoModal(nullptr);
    }

    Settings settings_;
    nettest::ScopedIdentity identity_;
    std::filesystem::path serviceIni_;
    std::filesystem::path offlineIni_;
    std::string prefix_;
};

TEST_F(SelectSystemDlgTest, TheCatalogueLoadsWithItsTabsAndTheConfirmedImageComesBack) {
    SelectSystemDlg dlg(true, 1);
    std::vector<std::wstring> tabs;
    std::wstring bottom, dots;
    bool content = false, status = true, closeEnabled = false;
    int tiles = -1;
    INT_PTR answer = Run(dlg, L"loaded", L"btn_confirm", [&] {
        tabs = ShownTabs(dlg);
        bottom = TextOf(dlg, L"text_selected_system_image");
        content = Visible(dlg, L"wnd_content") && Visible(dlg, L"wnd_bottom") && Visible(dlg, L"wnd_header");
        status = Visible(dlg, L"wnd_status");
        closeEnabled = !Find(dlg, L"btn_close")->IsDisabled();
        tiles = dlg.Adapter()->getCount();
        dots = TextOf(dlg, L"text_status_ex");
    });
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(dlg.GetFlow(), 1);
    EXPECT_EQ(dlg.Messages().front(), "MSG_ID_LOADING");
    EXPECT_EQ(dlg.Messages()[1], "MSG_ID_LOAD_SUCCESS");
    EXPECT_EQ(tabs, (std::vector<std::wstring>{L"", L"btn_selection_win7", L"btn_selection_win8",
                                               L"btn_selection_win10", L"btn_selection_win11"}));
    EXPECT_TRUE(content);
    EXPECT_FALSE(status);
    EXPECT_TRUE(closeEnabled);
    EXPECT_GT(tiles, 0);
    EXPECT_EQ(dots, L"");
    // The confirmed image is the one the bottom bar names.
    const SelectedSystemImageInfo& chosen = dlg.GetSelection();
    ASSERT_FALSE(chosen.mirror.mirror_val.empty());
    EXPECT_EQ(bottom, Utf8ToWide(chosen.system_name + " " + chosen.mirror.mirror_name));

    // One signed request with the two parameters and the two headers.
    const std::string raw = nettest::LastRequest(Path());
    EXPECT_NE(raw.find("dev=soui"), std::string::npos);
    EXPECT_NE(raw.find("theme=default"), std::string::npos);
    const std::string head = nettest::HeadOf(raw);
    EXPECT_NE(head.find("Chrome/58.0.3029.110 Safari/537.3 velmora-ua\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("X-Tessivo-Token: token-42\r\n"), std::string::npos) << head;
    EXPECT_EQ(nettest::Control("/_verdicts?path=" + Path()), "[\"ok\"]");
}

TEST_F(SelectSystemDlgTest, TabsFollowTheReplyOrderAndAPresetOpensOnItsImage) {
    Variant("familyorder");
    SelectedSystemImageInfo preset;
    preset.system_val = "win10";
    preset.system_name = "Windows 10";
    preset.mirror.mirror_val = "WIN10_ENTERPRISE_X64";  // found without regard to case
    SelectSystemDlg dlg(true, 1);
    dlg.SetSelection(preset);
    std::vector<std::wstring> tabs;
    bool win10Checked = false, win11Checked = true;
    std::wstring bottom, afterSwitch;
    std::string selectedAfterSwitch;
    INT_PTR answer = Run(dlg, L"order", L"btn_cancel", [&] {
        tabs = ShownTabs(dlg);
        win10Checked = Find(dlg, L"btn_selection_win10")->IsChecked();
        win11Checked = Find(dlg, L"btn_selection_win11")->IsChecked();
        dlg.GetDialog()->UpdateLayout();
        bottom = TextOf(dlg, L"text_selected_system_image");
    });
    EXPECT_EQ(answer, 2);
    // "WIN10" gets its tab, "winxp" none, "win8" without images none.
    EXPECT_EQ(tabs, (std::vector<std::wstring>{L"", L"btn_selection_win11", L"btn_selection_win10",
                                               L"btn_selection_win7"}));
    EXPECT_TRUE(win10Checked);
    EXPECT_FALSE(win11Checked);
    EXPECT_EQ(bottom, L"Windows 10 企业版 22H2");
    EXPECT_EQ(dlg.GetSelection().mirror.mirror_val, "win10_enterprise_x64");
}

TEST_F(SelectSystemDlgTest, SwitchingTabsSelectsTheFirstImageOfTheFamily) {
    Variant("familyorder");
    SelectSystemDlg dlg(false, 2);
    std::wstring bottom;
    std::vector<std::string> families;
    INT_PTR answer = Run(dlg, L"switched", L"btn_confirm", [&] {
        uikittest::FireCommandOf(*dlg.GetDialog(), L"btn_selection_win7");
        dlg.GetDialog()->UpdateLayout();
        families.push_back(dlg.Adapter()->GetCurrentGroup().system_val);
        bottom = TextOf(dlg, L"text_selected_system_image");
    });
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(dlg.GetFlow(), 2);
    EXPECT_EQ(families, (std::vector<std::string>{"win7"}));
    EXPECT_EQ(bottom, L"Windows 7 旗舰版 SP1");
    EXPECT_EQ(dlg.GetSelection().mirror.mirror_val, "win7_ultimate_x64");
    EXPECT_EQ(dlg.GetSelection().system_val, "win7");
}

TEST_F(SelectSystemDlgTest, RecordedRepliesEndInTheirStates) {
    struct Row {
        const char* variant;
        const char* message;
        const wchar_t* text;
        const wchar_t* skin;
    } rows[] = {
        {"code500", "MSG_ID_LOAD_FAILED", L"加载失败，请稍后重试", L"skin_icon_system_image_load_failed"},
        {"http500", "MSG_ID_LOAD_FAILED", L"加载失败，请稍后重试", L"skin_icon_system_image_load_failed"},
        {"notjson", "MSG_ID_LOAD_FAILED", L"加载失败，请稍后重试", L"skin_icon_system_image_load_failed"},
        {"noresult", "MSG_ID_LOAD_FAILED", L"加载失败，请稍后重试", L"skin_icon_system_image_load_failed"},
        {"codetext", "MSG_ID_LOAD_FAILED", L"加载失败，请稍后重试", L"skin_icon_system_image_load_failed"},
        {"objectresult", "MSG_ID_LOAD_FAILED", L"加载失败，请稍后重试",
         L"skin_icon_system_image_load_failed"},
        // Every family of it is unreadable: a catalogue without families.
        {"oddmembers", "MSG_ID_LOAD_SUCCESS", L"加载中", L"skin_icon_system_image_loading"},
        {"empty", "MSG_ID_LOAD_SUCCESS", L"加载中", L"skin_icon_system_image_loading"},
    };
    for (const Row& r : rows) {
        Variant(r.variant);
        SelectSystemDlg dlg(true, 1);
        std::wstring text, skin;
        bool status = false, header = true, content = true, bottom = true;
        const std::string variant = r.variant;
        INT_PTR answer = Run(dlg, variant == "code500" || variant == "empty" ? Utf8ToWide(variant) : L"",
                             L"btn_close", [&] {
                                 text = TextOf(dlg, L"text_status");
                                 skin = SkinOf(dlg, L"icon_status");
                                 status = Visible(dlg, L"wnd_status");
                                 header = Visible(dlg, L"wnd_header");
                                 content = Visible(dlg, L"wnd_content");
                                 bottom = Visible(dlg, L"wnd_bottom");
                             });
        EXPECT_EQ(answer, 8) << r.variant;
        ASSERT_EQ(dlg.Messages().size(), 2u) << r.variant;
        EXPECT_EQ(dlg.Messages()[1], r.message) << r.variant;
        EXPECT_EQ(text, r.text) << r.variant;
        EXPECT_EQ(skin, r.skin) << r.variant;
        const bool loaded = std::string(r.message) == "MSG_ID_LOAD_SUCCESS";
        EXPECT_EQ(status, !loaded) << r.variant;
        EXPECT_EQ(header, loaded) << r.variant;
        EXPECT_EQ(content, loaded) << r.variant;
        EXPECT_EQ(bottom, loaded) << r.variant;
        if (loaded) {
            EXPECT_EQ(ShownTabs(dlg), std::vector<std::wstring>{L""});
        }
        EXPECT_TRUE(dlg.GetSelection().mirror.mirror_val.empty()) << r.variant;
    }
}

TEST_F(SelectSystemDlgTest, WithoutANetworkItSaysSoAfterAPause) {
    testsupport::ScopedFlowDivisor realTimes;  // the pause itself is measured
    Offline();
    SelectSystemDlg dlg(true, 1);
    const auto start = Clock::now();
    std::wstring text, skin;
    Clock::duration waited{};
    INT_PTR answer = Run(dlg, L"offline", L"btn_close", [&] {
        waited = Clock::now() - start;
        text = TextOf(dlg, L"text_status");
        skin = SkinOf(dlg, L"icon_status");
    });
    EXPECT_EQ(answer, 8);
    ASSERT_EQ(dlg.Messages().size(), 2u);
    EXPECT_EQ(dlg.Messages()[1], "MSG_ID_NETWORK_UNUSABLE");
    EXPECT_EQ(text, L"加载失败，请检查电脑网络状态");
    EXPECT_EQ(skin, L"skin_icon_system_image_network_unusable");
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    EXPECT_TRUE(nettest::AllRequests(Path()).empty());
}

// Without a signing secret the catalogue request cannot be signed: nothing
// goes out (neither the request nor the token), and the load fails.
TEST_F(SelectSystemDlgTest, WithoutASigningSecretNothingIsSent) {
    testsupport::TempDir dir(L"unsigned");
    const std::filesystem::path ini = dir / L"service.ini";
    std::filesystem::copy_file(serviceIni_, ini);
    ASSERT_TRUE(::WritePrivateProfileStringW(L"service", L"sign_secret", L"", ini.wstring().c_str()));
    service_config::SetConfigPath(ini.wstring());
    SelectSystemDlg dlg(true, 1);
    std::wstring text;
    EXPECT_EQ(Run(dlg, L"", L"btn_close", [&] { text = TextOf(dlg, L"text_status"); }), 8);
    service_config::SetConfigPath(serviceIni_.wstring());
    ASSERT_EQ(dlg.Messages().size(), 2u);
    EXPECT_EQ(dlg.Messages()[1], "MSG_ID_LOAD_FAILED");
    EXPECT_EQ(text, L"加载失败，请稍后重试");
    EXPECT_TRUE(nettest::AllRequests(Path()).empty());
}

TEST_F(SelectSystemDlgTest, LoadingShowsDotsAndClosingEndsASlowReply) {
    // A reply of several pieces with long pauses between them: it would end
    // (at the request's limit) only well after the close below.
    Variant("padded");
    nettest::Control("/_fault?path=" + Path() + "&trickle=5000");
    auto dlg = std::make_unique<SelectSystemDlg>(true, 1);
    std::vector<std::wstring> dots, shown;
    std::wstring status;
    bool closeDisabled = false, dotsTimerRuns = false;
    size_t messagesAtClose = 0;
    // Looked at in the first turn of the dialog's loop, while the reply has
    // only begun. The dots' ticks are the dialog's own timer messages, given
    // here one after another: what each tick shows does not depend on how
    // often a busy machine lets the timer run. That the timer runs is told by
    // taking it away (which fails for a timer that is not set).
    WhenReady([] { return true; },
              [&] {
                  messagesAtClose = dlg->Messages().size();
                  status = TextOf(*dlg, L"text_status");
                  closeDisabled = Find(*dlg, L"btn_close")->IsDisabled();
                  const HWND window = dlg->GetDialog()->m_hWnd;
                  dotsTimerRuns = ::KillTimer(window, SelectSystemDlg::kDotsTimer) != FALSE;
                  for (int tick = 0; tick < 7; ++tick) {
                      ::SendMessageW(window, WM_TIMER, SelectSystemDlg::kDotsTimer, 0);
                      dots.push_back(dlg->Dots());
                      shown.push_back(TextOf(*dlg, L"text_status_ex"));
                  }
                  Render(*dlg, L"loading");
                  dlg->GetDialog()->EndDialog(8);
              });
    const auto opened = Clock::now();
    EXPECT_EQ(dlg->DoModal(nullptr), 8);
    dlg.reset();
    // Without the cancel the reply would hold the dialog's end until the
    // request's limit, counted from the dialog's opening.
    EXPECT_LT(Clock::now() - opened, std::chrono::milliseconds(BLLUtil::kCatalogueTimeoutMs))
        << "closing waited for the reply";
    ASSERT_EQ(messagesAtClose, 1u) << "the reply arrived before the dialog was closed";
    EXPECT_EQ(status, L"加载中");
    EXPECT_TRUE(closeDisabled);
    EXPECT_TRUE(dotsTimerRuns) << "no timer moves the dots while loading";
    // The dots run ".", "..", "...", "." with nothing longer, each tick one
    // more, and the dialog shows them.
    ASSERT_EQ(dots.size(), 7u);
    for (size_t i = 1; i < dots.size(); ++i) {
        const std::wstring& before = dots[i - 1];
        EXPECT_EQ(dots[i], before.size() >= 3 ? L"." : before + L".") << "tick " << i;
    }
    for (size_t i = 0; i < dots.size(); ++i) {
        EXPECT_LE(dots[i].size(), 3u);
        EXPECT_EQ(shown[i], dots[i]) << "tick " << i;
    }
}

// A reply that stalls ends as a failed load at the request's limit, and the
// dialog can be closed again (on a request without a limit it stays loading).
TEST_F(SelectSystemDlgTest, AStallingReplyFailsAtItsLimit) {
    Variant("padded");
    nettest::Control("/_fault?path=" + Path() + "&trickle=60000");
    SelectSystemDlg dlg(true, 1);
    std::wstring text;
    bool closeEnabled = false;
    INT_PTR answer = Run(dlg, L"", L"btn_close", [&] {
        text = TextOf(dlg, L"text_status");
        closeEnabled = !Find(dlg, L"btn_close")->IsDisabled();
    });
    EXPECT_EQ(answer, 8);
    ASSERT_EQ(dlg.Messages().size(), 2u) << "still loading after the request's limit";
    EXPECT_EQ(dlg.Messages()[1], "MSG_ID_LOAD_FAILED");
    EXPECT_EQ(text, L"加载失败，请稍后重试");
    EXPECT_TRUE(closeEnabled);
}

// One element that is no image takes out its family, not the catalogue:
// the other families load, and no blank tile can be chosen.
TEST(SelectSystemDlgReading, AnUnreadableImageDropsItsFamilyOnly) {
    const std::string body =
        R"({"code":200,"result":["no family",{"system_val":"win10","data":[{"mirror_val":"a"},"no image"]},)"
        R"({"system_val":"win11","data":[{"mirror_val":"b","arch":"x86"},{"mirror_val":"c"}]}]})";
    std::vector<SystemImageGroup> groups;
    ASSERT_TRUE(SelectSystemDlg::ReadCatalogue(body, groups));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].system_val, "win11");
    ASSERT_EQ(groups[0].data.size(), 2u);  // x86 images stay in the chooser
    for (const SystemImageMirror& m : groups[0].data)
        EXPECT_FALSE(m.mirror_val.empty());
}

}  // namespace
