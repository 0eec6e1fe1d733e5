// The online container and its main page on the container's layout: the
// event table of every page, events from outside the container, the error
// kinds and text forwarders, the status steps, and the accessors the
// download page reads.
#include <gtest/gtest.h>

#include <memory>

#include "UI/common/IPartHost.h"
#include "uikit/CModalWndStack.h"
#include "UI/online/OnlineRenewHandler.h"
#include "shipped/soui/SApplication.h"
#include "shipped/soui/SHostWnd.h"
#include "shipped/soui/STabCtrl.h"
#include "tests/uikit/UiKitTestApp.h"
#include "Utility/Folders.h"

namespace {

// Adapts a plain host window to the container's host interface. Start-up counts as done from the
// beginning. Timers are accepted but none is set, so a test that wants a timer message has to pass
// it by hand.
class TestPartHost : public IPartHost {
public:
    explicit TestPartHost(SOUI::SHostWnd& host) : host_(host) {}
    HWND GetMainHwnd() override { return host_.m_hWnd; }
    SOUI::SWindow* GetMainRoot() override { return host_.GetRoot(); }
    bool SetMainTimer(UINT_PTR, UINT) override { return true; }
    void KillMainTimer(UINT_PTR) override {}
    bool IsDeferredInitDone() const override { return true; }

private:
    SOUI::SHostWnd& host_;
};

// Closes every modal dialog (through the modal stack) once one is open.
void CALLBACK CloseModals(HWND, UINT, UINT_PTR id, DWORD) {
    // While no dialog is open the timer keeps running and tries again 50 ms later, so it can be
    // armed before the click that opens the dialog. Once one is open, the timer is stopped first
    // and the closing happens a single time.
    if (CModalWndStack::Instance()->IsEmpty())
        return;
    ::KillTimer(nullptr, id);
    CModalWndStack::Instance()->CloseAll();
}
// With a null window Windows chooses the timer id and passes it to the callback, which needs it
// for KillTimer. The callback runs only when this thread dispatches messages, which the dialog's
// modal loop does while the click is still waiting.
void CloseModalsSoon() {
    ::SetTimer(nullptr, 0, 50, &CloseModals);
}

// Builds the window, the page and the extra controls, and creates the container without calling
// Init. Each test calls Init itself, so the state before it can be tested too. Clicks go straight
// to the container's handler, with no mouse input or message loop between.
class OnlineWiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        uikittest::TheApp();
        host_ = std::make_unique<SOUI::SHostWnd>(L"LAYOUT:TEST_ONLINE_CONTAINER");
        ASSERT_TRUE(host_->Create(nullptr, WS_POPUP, 0, 0, 0, 900, 600));
        SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
        pugi::xml_document page;
        ASSERT_TRUE(app->LoadXmlDocument(page, L"LAYOUT", L"XML_PAGE_ONLINE_RENEW"));
        SOUI::SWindow* online = host_->GetRoot()->FindChildByName(L"page_online_renew");
        ASSERT_TRUE(online);
        // The work pages come into the tree here; the loop below looks them up by name inside the
        // online page and would find nothing earlier.
        online->CreateChildren(page.child("include"));
        pugi::xml_document controls;
        ASSERT_TRUE(app->LoadXmlDocument(controls, L"LAYOUT", L"TEST_ONLINE_WORK_CONTROLS"));
        // Each child of "pages" carries the name of a work page, and its own children become
        // controls inside that page. A name that matches no page stops the set-up and is printed.
        for (pugi::xml_node pageNode : controls.child("pages").children()) {
            SOUI::SWindow* workPage =
                online->FindChildByName(SOUI::SStringW(Utf8ToWide(pageNode.name())).c_str());
            ASSERT_TRUE(workPage) << pageNode.name();
            workPage->CreateChildren(pageNode);
        }
        host_->UpdateLayout();
        // The adapter keeps a reference to the host window, so it is made after the window and
        // must not be used once host_ is gone.
        partHost_ = std::make_unique<TestPartHost>(*host_);
        container_ = std::make_unique<OnlineRenewHandler>();
    }
    void TearDown() override {
        // The container is destroyed while the window and the adapter it was given in Init still
        // exist.
        container_.reset();
        host_->DestroyWindow();
    }
    // Widens each char on its own, so it is meant for ASCII names such as the node names of the
    // test layout.
    static std::wstring Utf8ToWide(const char* s) { return std::wstring(s, s + strlen(s)); }
    SOUI::SWindow* Online() { return host_->GetRoot()->FindChildByName(L"page_online_renew"); }
    SOUI::SWindow* Find(const wchar_t* name) { return Online()->FindChildByName(name); }
    SOUI::STabCtrl* Tab(const wchar_t* name) {
        return host_->GetRoot()->FindChildByName2<SOUI::STabCtrl>(name);
    }
    // A click of the control as the window kit delivers it.
    BOOL Click(SOUI::SWindow* sender, const wchar_t* name) {
        SOUI::EventCmd e(sender);
        // The name is set apart from the sender, so a test can pair a window with a name that is
        // not its own, or send a name with no window at all.
        e.nameFrom = name;
        BOOL handled = container_->_HandleEvent(&e);
        // Kept because the return value alone does not show whether the event would travel on to
        // other handlers.
        lastBubbled_ = e.bubbleUp;
        return handled;
    }

    std::unique_ptr<SOUI::SHostWnd> host_;
    std::unique_ptr<TestPartHost> partHost_;
    std::unique_ptr<OnlineRenewHandler> container_;
    bool lastBubbled_ = true;
};

// Pins the tables row by row: a reordered, renamed or rebound row fails here even if clicks still
// happen to work. The handlers are compared as member pointers, so nothing is called.
TEST_F(OnlineWiringTest, EventTablesOfThePages) {
    using S = OnlineRenewSelectWorkHandler;
    const auto& select = S::EventRows();
    // The size is asserted, not just expected, because the indexing below would read past the end
    // of a shorter table.
    ASSERT_EQ(select.size(), 4u);
    EXPECT_EQ(std::wstring(select[0].sender), L"btn_renew");
    EXPECT_TRUE(select[0].handler == &S::OnBtnRenew);
    EXPECT_EQ(std::wstring(select[1].sender), L"wnd_info_refresh");
    EXPECT_TRUE(select[1].handler == &S::OnBtnRefresh);
    EXPECT_EQ(std::wstring(select[2].sender), L"btn_select_system");
    EXPECT_TRUE(select[2].handler == &S::OnBtnSelectSystem);
    EXPECT_EQ(std::wstring(select[3].sender), L"link_tutorial");
    EXPECT_TRUE(select[3].handler == &S::OnLinkTutorial);
    using R = OnlineRenewStartRenewHandler;
    const auto& start = R::EventRows();
    ASSERT_EQ(start.size(), 2u);
    EXPECT_EQ(std::wstring(start[0].sender), L"btn_restart_late");
    EXPECT_TRUE(start[0].handler == &R::OnBtnRestartLate);
    EXPECT_EQ(std::wstring(start[1].sender), L"btn_restart");
    EXPECT_TRUE(start[1].handler == &R::OnBtnRestartImmediately);
    using E = OnlineRenewErrorHandler;
    const auto& error = E::EventRows();
    ASSERT_EQ(error.size(), 4u);
    EXPECT_EQ(std::wstring(error[0].sender), L"btn_error_back_home");
    EXPECT_TRUE(error[0].handler == &E::OnBtnBackHome);
    EXPECT_EQ(std::wstring(error[1].sender), L"btn_error_retry");
    EXPECT_TRUE(error[1].handler == &E::OnBtnRetry);
    EXPECT_EQ(std::wstring(error[2].sender), L"btn_ad");
    EXPECT_TRUE(error[2].handler == &E::OnBtnAd);
    EXPECT_EQ(std::wstring(error[3].sender), L"link_error_tutorial");
    EXPECT_TRUE(error[3].handler == &E::OnLinkTutorial);
    // The command event is the one Click sends; a row bound to another event would not answer the
    // clicks of the tests below.
    for (const auto& row : select)
        EXPECT_EQ(row.event, SOUI::EVT_CMD);
    for (const auto& row : start)
        EXPECT_EQ(row.event, SOUI::EVT_CMD);
    for (const auto& row : error)
        EXPECT_EQ(row.event, SOUI::EVT_CMD);
}

TEST_F(OnlineWiringTest, ClicksInsideTheContainerReachTheirPagesAndNothingFromOutside) {
    // Before Init nothing is handled.
    EXPECT_FALSE(Click(Find(L"btn_renew"), L"btn_renew"));
    // The same button that was refused a moment ago is the first one clicked in the loop, so Init
    // is what makes the difference.
    container_->Init(partHost_.get());
    for (const wchar_t* name : {L"btn_renew", L"wnd_info_refresh", L"btn_select_system", L"btn_restart_late",
                                L"btn_restart", L"btn_error_back_home", L"btn_error_retry", L"btn_ad"}) {
        // The image chooser opens modally: the modal stack closes it again.
        if (std::wstring(name) == L"btn_select_system")
            CloseModalsSoon();
        // A handled click must also clear the bubble flag, so that it does not travel further up.
        // The result and the flag are checked separately.
        EXPECT_TRUE(Click(Find(name), name)) << name;
        EXPECT_FALSE(lastBubbled_) << name;
    }
    // Controls of the same names outside the container are not the flow's.
    for (const wchar_t* name : {L"btn_renew", L"btn_error_retry"}) {
        // The depth of 1 limits the search to direct children of the root. Without it the search
        // could return the page's own control of the same name.
        SOUI::SWindow* outside = host_->GetRoot()->FindChildByName(name, 1);
        // Confirms that the control really lies outside the page; otherwise the refusal below
        // would prove nothing about the sender check.
        ASSERT_TRUE(outside && !outside->IsDescendant(Online())) << name;
        EXPECT_FALSE(Click(outside, name)) << name;
        EXPECT_TRUE(lastBubbled_) << name;
    }
    // Other events and other names pass on; an event without a sender window is the flow's.
    SOUI::EventSwndMouseHover hover(Find(L"btn_renew"));
    // Sender and name are those of a click that was handled above. Only the event type differs, so
    // the refusal has to come from the type.
    hover.nameFrom = L"btn_renew";
    EXPECT_FALSE(container_->_HandleEvent(&hover));
    EXPECT_FALSE(Click(Find(L"btn_renew"), L"btn_other"));
    EXPECT_TRUE(Click(nullptr, L"btn_restart"));
}

// Goes through the plain kinds, then the kinds ShowError must ignore, then the operations that
// carry texts. The order matters, because each part relies on the error kind or the panel left by
// the one before.
TEST_F(OnlineWiringTest, ErrorKindsAndTextsReachTheirPanels) {
    container_->Init(partHost_.get());
    SOUI::STabCtrl* work = Tab(L"tabctrl_page_online_renew_work");
    OnlineRenewErrorHandler* error = container_->GetErrorHandler();
    struct Row {
        int kind;
        const wchar_t* panel;
    } rows[] = {{1, L"wnd_env_error_workspace"},        {2, L"wnd_env_error_sys_drive_space"},
                {3, L"wnd_env_error_removable_device"}, {4, L"wnd_env_error_necessary_tools"},
                {5, L"wnd_env_error_no_network"},       {7, L"wnd_env_error_cancel"},
                {11, L"wnd_download_error_network"}};
    SOUI::SWindow* previous = nullptr;
    for (const Row& r : rows) {
        // Leaves the error page first, so that page 4 afterwards can only be the work of
        // ShowError.
        work->SetCurSel(0);
        container_->ShowError(r.kind);
        EXPECT_EQ(work->GetCurSel(), 4) << r.kind;
        EXPECT_EQ(error->GetErrorKind(), r.kind);
        SOUI::SWindow* panel = Find(r.panel);
        EXPECT_TRUE(panel->IsVisible()) << r.kind;
        // Only one panel may show at a time: when kind 2 is raised, the panel of kind 1 must be
        // hidden. The first row has no panel before it to check.
        if (previous) {
            EXPECT_FALSE(previous->IsVisible()) << r.kind;
        }
        previous = panel;
    }
    // This constructor takes a count and a character and gives a string of one letter, so the
    // panel must show the letter without a colon.
    const std::wstring drive(1, Utility::GetWindowsDriveLetterW());
    // Besides filling in the drive letter, this leaves the error kind at 1, the value the next
    // loop expects to find unchanged after each ignored kind.
    container_->ShowError(1);
    EXPECT_EQ(Find(L"wnd_env_error_workspace")->FindChildByName(L"text_sys_drive")->GetWindowText(),
              drive.c_str());
    // Kinds carried only by the text operations, and unknown kinds, do nothing.
    for (int kind : {0, 6, 8, 9, 10, 12, 13, -1}) {
        // Page 1 is neither the error page nor the first page, so a move to either of them would
        // show.
        work->SetCurSel(1);
        container_->ShowError(kind);
        EXPECT_EQ(work->GetCurSel(), 1) << kind;
        EXPECT_EQ(error->GetErrorKind(), 1) << kind;
    }
    // The four text operations, texts unchanged.
    container_->ShowEnvCommonError(L"处理器不支持");
    EXPECT_EQ(error->GetErrorKind(), 9);
    // A text_common_error is looked up in two panels, this one and wnd_download_error_common, so
    // each search starts from its own panel and not from the whole page.
    EXPECT_EQ(Find(L"wnd_env_error_common")->FindChildByName(L"text_common_error")->GetWindowText(),
              L"处理器不支持");
    container_->ShowSysDriveTotalSpaceError(L"40GB", L"49GB");
    EXPECT_EQ(error->GetErrorKind(), 8);
    EXPECT_EQ(Find(L"text_current_total_space")->GetWindowText(), L"40GB");
    EXPECT_EQ(Find(L"text_need_total_space")->GetWindowText(), L"49GB");
    container_->ShowDownloadNeedSpaceError(L"D", L"5.20GB");
    EXPECT_EQ(error->GetErrorKind(), 10);
    EXPECT_EQ(Find(L"wnd_download_error_need_space")->FindChildByName(L"text_drive")->GetWindowText(), L"D");
    EXPECT_EQ(Find(L"wnd_download_error_need_space")->FindChildByName(L"text_need_space")->GetWindowText(),
              L"5.20GB");
    EXPECT_TRUE(Find(L"wnd_download_error_need_space")->IsVisible());
    // This panel was raised by the call just before, so it shows that the text operations hide the
    // previous panel as ShowError does.
    EXPECT_FALSE(Find(L"wnd_env_error_sys_drive_total_space")->IsVisible());
    container_->ShowErrorText(L"资源下载失败，请重试！");
    EXPECT_EQ(error->GetErrorKind(), 12);
    EXPECT_EQ(Find(L"wnd_download_error_common")->FindChildByName(L"text_common_error")->GetWindowText(),
              L"资源下载失败，请重试！");
}

// Checks where the two buttons of the error page lead for each error kind. Back home goes to page
// 0 in each row, while retry depends on the kind.
TEST_F(OnlineWiringTest, RetryAndBackHomeMoveTheWorkTab) {
    container_->Init(partHost_.get());
    SOUI::STabCtrl* work = Tab(L"tabctrl_page_online_renew_work");
    struct Row {
        int kind;
        // The work page expected after retry: kinds 1, 2, 3 and 5 lead to page 1, kinds 10 and 11
        // to page 2, and the others stay on the error page, 4.
        int afterRetry;
    } rows[] = {{1, 1}, {2, 1}, {3, 1}, {5, 1}, {10, 2}, {11, 2}, {4, 4}, {7, 4}, {8, 4}, {9, 4}, {12, 4}};
    for (const Row& r : rows) {
        // ShowError ignores kinds 8, 9, 10 and 12, which would leave the tab on page 0 from the
        // row before. They are therefore raised through the operations that carry their texts.
        switch (r.kind) {
            case 8:
                container_->ShowSysDriveTotalSpaceError(L"a", L"b");
                break;
            case 9:
                container_->ShowEnvCommonError(L"x");
                break;
            case 10:
                container_->ShowDownloadNeedSpaceError(L"D", L"1GB");
                break;
            case 12:
                container_->ShowDownloadCommonError(L"x");
                break;
            default:
                container_->ShowError(r.kind);
        }
        ASSERT_EQ(work->GetCurSel(), 4);
        EXPECT_TRUE(Click(Find(L"btn_error_retry"), L"btn_error_retry"));
        EXPECT_EQ(work->GetCurSel(), r.afterRetry) << r.kind;
        // Retry may have left the error page, so it is selected again before the second button is
        // tried. For kind 10 the tab goes 4, 2, 4, 0.
        work->SetCurSel(4);
        EXPECT_TRUE(Click(Find(L"btn_error_back_home"), L"btn_error_back_home"));
        EXPECT_EQ(work->GetCurSel(), 0) << r.kind;
    }
}

TEST_F(OnlineWiringTest, PagesSelectTheirStatusStepsAndTheContainerItsMainPage) {
    EXPECT_EQ(container_->GetMainHandler()->GetCurrentWorkPage(), 0);  // before Init
    // Moves the root tab away from 1, so that the 1 found after Init shows that Init selected the
    // main page.
    Tab(L"tabctrl_page_online_renew_root")->SetCurSel(0);
    container_->Init(partHost_.get());
    EXPECT_EQ(Tab(L"tabctrl_page_online_renew_root")->GetCurSel(), 1);
    SOUI::STabCtrl* work = Tab(L"tabctrl_page_online_renew_work");
    SOUI::STabCtrl* status = Tab(L"tabctrl_page_online_renew_status");
    struct Row {
        int page;
        int step;
    } rows[] = {{1, 1}, {3, 3}, {0, 0}, {3, 3}, {4, 3}, {1, 1}};
    // The status tab is never set here; it has to follow the work tab. Pages 0, 1 and 3 go with
    // the step of the same number, while page 4 is expected with step 3, which the row before it
    // has already selected.
    for (const Row& r : rows) {
        work->SetCurSel(r.page);
        EXPECT_EQ(container_->GetMainHandler()->GetCurrentWorkPage(), r.page);
        EXPECT_EQ(status->GetCurSel(), r.step) << r.page;
    }
    // The main tab's page 0 brings the main page back.
    Tab(L"tabctrl_page_online_renew_root")->SetCurSel(0);
    // The main tab goes to page 1 first, so that choosing page 0 is a real change. The first move
    // must leave the root tab at 0, and only the second brings it to 1.
    Tab(L"tabctrl_main")->SetCurSel(1);
    EXPECT_EQ(Tab(L"tabctrl_page_online_renew_root")->GetCurSel(), 0);
    Tab(L"tabctrl_main")->SetCurSel(0);
    EXPECT_EQ(Tab(L"tabctrl_page_online_renew_root")->GetCurSel(), 1);
    // Timers go on past the pages.
    LRESULT result = 0;
    // False means the message was not consumed and stays open to other handlers. It is passed in
    // directly because the adapter sets no real timers.
    EXPECT_FALSE(container_->ProcessWindowMessage(host_->m_hWnd, WM_TIMER, 63, 0, result));
    EXPECT_FALSE(container_->ProcessWindowMessage(host_->m_hWnd, WM_TIMER, 58, 0, result));
}

TEST_F(OnlineWiringTest, TheDashboardTakesWhatTheMainPageLeavesAndLeadsToIt) {
    container_->Init(partHost_.get());
    SOUI::SWindow* dashboard = Find(L"page_online_dashboard");
    SOUI::SWindow* button = dashboard->FindChildByName(L"btn_ai_renew");
    ASSERT_TRUE(button);                           // the container's layout holds the dashboard's
    EXPECT_FALSE(Click(button, L"btn_ai_renew"));  // not bound: nothing takes it
    // Binding the dashboard window is the only step between the refused click and the accepted
    // one, so it is what lets the dashboard take the button.
    container_->GetDashboardHandler()->BindWindows(nullptr, dashboard);
    // Init has left the root tab on 1; it is moved away so that the 1 after the click comes from
    // the button.
    Tab(L"tabctrl_page_online_renew_root")->SetCurSel(0);
    EXPECT_TRUE(Click(button, L"btn_ai_renew"));
    EXPECT_EQ(Tab(L"tabctrl_page_online_renew_root")->GetCurSel(), 1);
}

TEST_F(OnlineWiringTest, AccessorsReachTheEmbeddedPages) {
    container_->Init(partHost_.get());
    OnlineRenewMainHandler* main = container_->GetMainHandler();
    // These compare addresses: the container must hand out the very page objects held by the main
    // handler, since state set on another instance would not reach the flow.
    EXPECT_EQ(container_->GetSelectWorkHandler(), main->GetSelectWorkHandler());
    EXPECT_EQ(container_->GetEnvTestHandler(), main->GetEnvTestHandler());
    EXPECT_EQ(container_->GetDownloadHandler(), main->GetDownloadHandler());
    EXPECT_EQ(container_->GetStartRenewHandler(), main->GetStartRenewHandler());
    EXPECT_EQ(container_->GetErrorHandler(), main->GetErrorHandler());
    EXPECT_EQ(main->GetDownloadHandler()->GetOwner(), container_.get());
    // Each handler must be bound to the window of its own page, so that its lookups and texts do
    // not land in a neighbouring page.
    EXPECT_EQ(container_->GetSelectWorkHandler()->GetPageWindow(), Find(L"page_online_renew_select_work"));
    EXPECT_EQ(container_->GetEnvTestHandler()->GetPageWindow(), Find(L"page_online_renew_env_test"));
    EXPECT_EQ(container_->GetStartRenewHandler()->GetPageWindow(), Find(L"page_online_renew_start_renew"));
    EXPECT_EQ(container_->GetErrorHandler()->GetPageWindow(), Find(L"page_online_renew_error"));

    OnlineRenewEnvTestHandler* env = container_->GetEnvTestHandler();
    ResourceMap resources;
    resources["boot"] = {"boot", "http://h/boot.7z", "boot.7z", 42, "abc"};
    env->SetResources(resources);
    env->SetWorkDir(L"D:\\$$QMVelmoraReNew$$");
    env->SetPeDir(L"C:\\$$QMVelmoraReNewPE$$");
    // The values were stored through the environment test page and are read back through the owner
    // interface, the view of the container that the download page gets from GetOwner.
    IOnlineRenewOwner* owner = container_.get();
    EXPECT_EQ(owner->GetResources().at("boot").file_size, 42u);
    EXPECT_EQ(owner->GetWorkDir(), L"D:\\$$QMVelmoraReNew$$");
    EXPECT_EQ(owner->GetPeDir(), L"C:\\$$QMVelmoraReNewPE$$");
    // Writes through the returned object and reads it back through the owner, so GetSelectedImage
    // has to give access to the stored image and not to a copy.
    container_->GetSelectWorkHandler()->GetSelectedImage().mirror.mirror_val = "win10_pro_x64";
    EXPECT_EQ(owner->GetSelectedImage().mirror.mirror_val, "win10_pro_x64");
    owner->ShowError(5);
    EXPECT_EQ(container_->GetErrorHandler()->GetErrorKind(), 5);
    owner->ShowDownloadCommonError(L"x");
    EXPECT_EQ(container_->GetErrorHandler()->GetErrorKind(), 12);
}

}  // namespace
