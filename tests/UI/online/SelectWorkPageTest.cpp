// The choose-image page in a test main window with the online container and
// the program's page layout: the facts panel, the catalogue match proposed
// only after the main window's start-up, and the image chooser answered with
// its buttons (a confirmed image is shown and saved, a cancel changes
// nothing). The page is rendered at 100 % and 150 %.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "BLL/ImageCatalogue.h"
#include "BLL/WindowsIdentity.h"
#include "Share/CodePage.h"
#include "Share/StringUtil.h"
#include "UI/common/IPartHost.h"
#include "UI/online/OnlineRenewHandler.h"
#include "UI/online/OnlineRenewSelectWorkHandler.h"
#include "frame/CSrvProduct.h"
#include "frame/IAccountSettings.h"
#include "frame/RunOnUiThread.h"
#include "net/DownloadServiceHosts.h"
#include "net/ServiceConfig.h"
#include "shipped/soui/SApplication.h"
#include "shipped/soui/SGifPlayer.h"
#include "shipped/soui/SHostWnd.h"
#include "shipped/soui/STabCtrl.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"
#include "tests/UI/online/OnlinePageHost.h"
#include "tests/UI/online/OnlineTestSupport.h"
#include "tests/shipped/soui/RenderToPng.h"
#include "tests/support/TestSupport.h"
#include "tests/uikit/UiKitTestApp.h"

namespace {

using Clock = std::chrono::steady_clock;
using onlinetest::PageHost;
using onlinetest::PumpUntil;

class Settings : public IAccountSettingsProvider {
public:
    std::wstring GetValue(const std::wstring&) const override { return L""; }
};

// The image chooser of this thread, once open: found by its size.
HWND ChooserWindow() {
    HWND found = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND w, LPARAM out) -> BOOL {
            RECT rc;
            if (::IsWindowVisible(w) && ::GetWindowRect(w, &rc) && rc.right - rc.left == 870 &&
                rc.bottom - rc.top == 600) {
                *reinterpret_cast<HWND*>(out) = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Clicks a point of the chooser 1.5 s after it opened (its catalogue comes
// from the local stand-in and is shown by then).
struct ChooserClick {
    static inline POINT point{};
    static inline Clock::time_point seen{};
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
        HWND dlg = ChooserWindow();
        if (!dlg)
            return;
        if (seen == Clock::time_point{})
            seen = Clock::now();
        if (Clock::now() - seen < std::chrono::milliseconds(1500))
            return;
        ::KillTimer(nullptr, id);
        const LPARAM at = MAKELPARAM(point.x, point.y);
        ::PostMessageW(dlg, WM_MOUSEMOVE, 0, at);
        ::PostMessageW(dlg, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::PostMessageW(dlg, WM_LBUTTONUP, 0, at);
    }
    static void Arm(POINT p) {
        point = p;
        seen = {};
        ::SetTimer(nullptr, 0, 50, &Tick);
    }
};
constexpr POINT kConfirm{677, 549};
constexpr POINT kCancel{789, 549};

class SelectWorkPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        uikittest::TheApp();
        const char* dir = std::getenv("VELMORA_NET_SERVER_DIR");
        ASSERT_TRUE(dir) << "VELMORA_NET_SERVER_DIR is not set (run through ctest)";
        service_config::SetConfigPath((testsupport::FromHostPath(dir) / L"service.ini").wstring());
        prefix_ = nettest::UniquePath("selectwork");
        service_hosts::SetApiHost(nettest::HttpUrl(prefix_));
        account_settings::SetProvider(&settings_);
        host_ = std::make_unique<PageHost>();
        ASSERT_TRUE(onlinetest::CreatePageHost(*host_, 900, 660));
        container_ = std::make_unique<OnlineRenewHandler>();
        std::filesystem::create_directories(std::filesystem::path(AppSetIni::Path()).parent_path());
        ::DeleteFileW(AppSetIni::Path().c_str());
    }
    void TearDown() override {
        container_.reset();
        if (host_)
            host_->DestroyWindow();
        account_settings::SetProvider(nullptr);
        service_hosts::SetApiHost("");
        service_config::SetConfigPath(L"");
    }
    // Controls of the online page (the test window has namesakes outside it).
    SOUI::SWindow* Find(const wchar_t* name) {
        return host_->GetRoot()->FindChildByName(L"page_online_renew")->FindChildByName(name);
    }
    std::wstring TextOf(const wchar_t* name) {
        SOUI::SWindow* w = Find(name);
        return w ? std::wstring(w->GetWindowText().c_str()) : L"?";
    }
    bool RenewEnabled() { return !Find(L"btn_renew")->IsDisabled(); }
    void Click(const wchar_t* name) {
        SOUI::EventCmd e(Find(name));
        e.nameFrom = name;
        container_->_HandleEvent(&e);
    }
    std::wstring SavedImage() {
        wchar_t value[256] = {};
        ::GetPrivateProfileStringW(L"OnlineRenew", L"last_selected_image", L"", value, 256,
                                   AppSetIni::Path().c_str());
        return value;
    }
    void Render(const std::wstring& name) {
        // The facts are in and the panel has blinked.
        ASSERT_TRUE(PumpUntil([&] { return !container_->GetSelectWorkHandler()->IsReadingFacts(); },
                              std::chrono::seconds(30)));
        for (int scale : {100, 150}) {
            host_->SetScale(scale);
            host_->UpdateLayout();
            EXPECT_TRUE(SaveRenderTargetPng(
                *host_->Render(),
                uikittest::PngPath(L"online_select_work_" + name + L"_" + std::to_wstring(scale))));
        }
        host_->SetScale(100);
        host_->UpdateLayout();
    }

    Settings settings_;
    nettest::ScopedIdentity identity_;
    std::string prefix_;
    std::unique_ptr<PageHost> host_;
    std::unique_ptr<OnlineRenewHandler> container_;
};

TEST_F(SelectWorkPageTest, FactsAndTheMatchProposedAfterStartUp) {
    container_->Init(host_.get());
    // The facts of the running system, read beside the UI thread.
    ASSERT_TRUE(PumpUntil([&] { return !TextOf(L"text_system_letter").empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(TextOf(L"text_system_letter").substr(0, 2), L"C:");
    // The WMI caption without "Microsoft" and the blank after it.
    const std::wstring caption = TextOf(L"text_system");
    ASSERT_FALSE(caption.empty());
    EXPECT_EQ(caption, Trim(BLLUtil::GetOsCaption()));
    EXPECT_NE(caption.front(), L' ');
    const std::wstring style = TextOf(L"text_parition_type");
    EXPECT_TRUE(style.rfind(L"MBR", 0) == 0 || style.rfind(L"GPT", 0) == 0 || style.rfind(L"RAW", 0) == 0)
        << style;
    EXPECT_EQ(Find(L"wnd_partition_gpt_tip")->IsVisible(), style.rfind(L"GPT", 0) == 0);
    // Before the start-up is done nothing is proposed.
    PumpUntil([] { return false; }, std::chrono::milliseconds(400));
    EXPECT_EQ(TextOf(L"text_select_system"), L"");
    EXPECT_FALSE(RenewEnabled());
    host_->started = true;
    ASSERT_TRUE(PumpUntil([&] { return !TextOf(L"text_select_system").empty(); }, std::chrono::seconds(15)));
    const SelectedSystemImageInfo& chosen = container_->GetSelectWorkHandler()->GetSelectedImage();
    auto expected = BLLUtil::FindImageForCurrentSystem();
    ASSERT_TRUE(expected);
    EXPECT_EQ(chosen.mirror.mirror_val, expected->mirror.mirror_val);
    EXPECT_EQ(TextOf(L"text_select_system"),
              Utf8ToWide(chosen.system_name + " " + chosen.mirror.mirror_name));
    EXPECT_EQ(RenewEnabled(), Find(L"wnd_bitlocker_tip")->IsVisible() == FALSE);
    Render(L"proposed");
    // "AI一键重装" moves to the environment test.
    Click(L"btn_renew");
    EXPECT_EQ(
        host_->GetRoot()->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_work")->GetCurSel(),
        1);
    EXPECT_TRUE(SavedImage().empty());  // only a confirmed choice is saved
}

TEST_F(SelectWorkPageTest, TheChooserConfirmsAndSavesOrCancelsAndKeeps) {
    container_->Init(host_.get());
    OnlineRenewSelectWorkHandler* page = container_->GetSelectWorkHandler();
    // Cancelled: nothing changes.
    ChooserClick::Arm(kCancel);
    Click(L"btn_select_system");
    EXPECT_TRUE(page->GetSelectedImage().system_name.empty());
    EXPECT_EQ(TextOf(L"text_select_system"), L"");
    EXPECT_FALSE(RenewEnabled());
    EXPECT_TRUE(SavedImage().empty());
    // Confirmed: the chooser's image is the page's, shown and saved.
    ChooserClick::Arm(kConfirm);
    Click(L"btn_select_system");
    const SelectedSystemImageInfo& chosen = page->GetSelectedImage();
    ASSERT_FALSE(chosen.system_name.empty());
    EXPECT_EQ(TextOf(L"text_select_system"),
              Utf8ToWide(chosen.system_name + " " + chosen.mirror.mirror_name));
    EXPECT_TRUE(RenewEnabled());
    EXPECT_EQ(SavedImage(), Utf8ToWide(chosen.mirror.mirror_val));
    Render(L"chosen");
}

// A catalogue that cannot be loaded (an error answer, a body that is no
// JSON) or holds no image for this PC is said on the select button instead
// of nothing; the refresh turns
// its icon once and asks for the catalogue again.
class CatalogueFailureTest : public SelectWorkPageTest, public ::testing::WithParamInterface<const char*> {
protected:
    void TearDown() override {
        Variant("");
        SelectWorkPageTest::TearDown();
    }
    // Switched for this test's own requests only.
    void Variant(const std::string& name) const {
        nettest::Control("/_variant?route=getMirrorList&name=" + name + "&under=" + prefix_ + "/");
    }
    size_t CatalogueRequests() const {
        return nettest::AllRequests(prefix_ + "/Index/Winre/getMirrorList").size();
    }
};

TEST_P(CatalogueFailureTest, ItIsSaidAndTheRefreshAsksAgain) {
    Variant(GetParam());
    container_->Init(host_.get());
    host_->started = true;
    ASSERT_TRUE(PumpUntil(
        [&] { return TextOf(L"text_select_system") == OnlineRenewSelectWorkHandler::kCatalogueFailedText; },
        std::chrono::seconds(20)))
        << "no word of the failed catalogue: " << WideToUtf8(TextOf(L"text_select_system"));
    EXPECT_EQ(CatalogueRequests(), 1u);
    EXPECT_FALSE(RenewEnabled());
    // The button's label comes from the theme style.
    SOUI::SWindow* select = Find(L"btn_select_system");
    ASSERT_EQ(select->GetChildrenCount(), 2);
    EXPECT_EQ(std::wstring(select->GetChild(1)->GetWindowText().c_str()), L"选择");

    Variant("");
    auto* icon = dynamic_cast<SOUI::SGifPlayer*>(Find(L"animate_icon_refresh"));
    ASSERT_NE(icon, nullptr);
    ASSERT_GT(icon->GetFrameCount(), 1);
    // The turn of the first showing of the facts is over.
    ASSERT_TRUE(PumpUntil([&] { return !icon->IsPlaying(); }, std::chrono::seconds(5)));
    if (std::string(GetParam()) == "code500")
        Render(L"catalogue_failed");
    Click(L"wnd_info_refresh");
    EXPECT_TRUE(icon->IsPlaying()) << "the refresh icon does not turn";
    ASSERT_TRUE(
        PumpUntil([&] { return !container_->GetSelectWorkHandler()->GetSelectedImage().system_name.empty(); },
                  std::chrono::seconds(20)))
        << "the refresh did not ask for the catalogue again";
    EXPECT_EQ(CatalogueRequests(), 2u);
    const SelectedSystemImageInfo& chosen = container_->GetSelectWorkHandler()->GetSelectedImage();
    EXPECT_EQ(TextOf(L"text_select_system"),
              Utf8ToWide(chosen.system_name + " " + chosen.mirror.mirror_name));
    // The icon turned once and rests on its last frame, the first one's twin.
    ASSERT_TRUE(PumpUntil([&] { return !icon->IsPlaying(); }, std::chrono::seconds(5)));
    EXPECT_EQ(icon->GetCurFrame(), icon->GetFrameCount() - 1);
    // Once an image is there, a refresh asks for nothing more.
    Click(L"wnd_info_refresh");
    PumpUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(CatalogueRequests(), 2u);
}

// "x86only": a catalogue that loads but holds no image for this PC.
INSTANTIATE_TEST_SUITE_P(Replies, CatalogueFailureTest, ::testing::Values("code500", "notjson", "x86only"));

// The proposal's task has ended (its last log line is written).
bool ProposalEnded(const onlinetest::ScopedFileLog& log) {
    return log.Text().find("===END===  在线重装 系统选择 结束") != std::string::npos;
}

// Without the network nothing can be proposed: that is said as a failed
// catalogue is, and a refresh asks again.
TEST_F(SelectWorkPageTest, WithoutTheNetworkTheFailureIsSaid) {
    onlinetest::ScopedServiceIni offline(onlinetest::ProbeUrl(false));
    onlinetest::ScopedFileLog log;
    container_->Init(host_.get());
    host_->started = true;
    ASSERT_TRUE(PumpUntil([&] { return ProposalEnded(log); }, std::chrono::seconds(20)));
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(TextOf(L"text_select_system"), OnlineRenewSelectWorkHandler::kCatalogueFailedText);
    EXPECT_FALSE(RenewEnabled());
}

// An image the user chose while the proposal was on its way stands: the
// proposal that arrives later changes nothing.
TEST_F(SelectWorkPageTest, ALateProposalLeavesTheUsersChoice) {
    onlinetest::ScopedFileLog log;
    container_->Init(host_.get());
    SelectedSystemImageInfo& chosen = container_->GetSelectWorkHandler()->GetSelectedImage();
    chosen.system_val = "win7";
    chosen.system_name = "Windows 7";
    chosen.mirror.mirror_val = "win7_by_the_user";
    chosen.mirror.mirror_name = "用户选择的版本";
    host_->started = true;
    ASSERT_TRUE(PumpUntil([&] { return ProposalEnded(log); }, std::chrono::seconds(20)));
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    ASSERT_TRUE(BLLUtil::FindImageForCurrentSystem()) << "the catalogue proposes nothing for this PC";
    EXPECT_EQ(chosen.mirror.mirror_val, "win7_by_the_user");
    EXPECT_EQ(chosen.system_name, "Windows 7");
    EXPECT_NE(TextOf(L"text_select_system"), OnlineRenewSelectWorkHandler::kCatalogueFailedText);
}

// A catalogue server that accepts and then sends next to nothing: a refresh
// while the request still runs ends it and asks again at once, and the
// request that is left ends at its limit with the failure said on the page.
TEST_F(CatalogueFailureTest, AStallingCatalogueIsSaidAtItsLimitAndARefreshAsksAgainMeanwhile) {
    Variant("padded");
    const std::string path = prefix_ + "/Index/Winre/getMirrorList";
    nettest::Control("/_fault?path=" + path + "&trickle=60000");
    container_->Init(host_.get());
    host_->started = true;
    ASSERT_TRUE(PumpUntil([&] { return CatalogueRequests() == 1; }, std::chrono::seconds(20)));
    PumpUntil([] { return false; }, std::chrono::milliseconds(1000));
    EXPECT_EQ(TextOf(L"text_select_system"), L"");
    Click(L"wnd_info_refresh");
    ASSERT_TRUE(PumpUntil([&] { return CatalogueRequests() == 2; }, std::chrono::seconds(5)))
        << "the refresh did not ask again while the first request ran";
    const auto asked = Clock::now();
    ASSERT_TRUE(PumpUntil(
        [&] { return TextOf(L"text_select_system") == OnlineRenewSelectWorkHandler::kCatalogueFailedText; },
        std::chrono::milliseconds(BLLUtil::kCatalogueTimeoutMs + 6000)))
        << "no word of the stalled catalogue";
    EXPECT_GE(Clock::now() - asked, std::chrono::milliseconds(BLLUtil::kCatalogueTimeoutMs - 2000))
        << "the failure came before the request's limit";
    EXPECT_EQ(CatalogueRequests(), 2u);
    Render(L"catalogue_stalled");
    // Once the server answers again, the refresh brings the image.
    nettest::Control("/_fault?path=" + path + "&clear=1");
    Variant("");
    Click(L"wnd_info_refresh");
    ASSERT_TRUE(
        PumpUntil([&] { return !container_->GetSelectWorkHandler()->GetSelectedImage().system_name.empty(); },
                  std::chrono::seconds(20)));
    EXPECT_EQ(CatalogueRequests(), 3u);
}

}  // namespace
