// The making page on the USB container's layout: the four panels (rendered
// at 100 and 150 percent), timer 61's sum of halves, the buttons by panel,
// the disk test against a given disk list, and a whole making run started by
// selecting the page whose reports reach the panels on the UI thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "UI/common/IPartHost.h"
#include "UI/udisk/UDiskRenewStartRenewHandler.h"
#include "frame/RunOnUiThread.h"
#include "shipped/soui/SEvents.h"
#include "shipped/soui/SHostWnd.h"
#include "shipped/soui/SRender.h"
#include "shipped/soui/STabCtrl.h"
#include "tests/uikit/UiKitTestApp.h"
#include "uikit/SUiUtil.h"
#include "uikit/UiKitMediaWidgets.h"

namespace {

// Serves as both the window that holds the layout and the IPartHost the page talks to. It writes
// timer requests down instead of starting timers, so a test decides itself when a tick happens.
class Host : public SOUI::SHostWnd, public IPartHost {
public:
    Host() : SOUI::SHostWnd(L"LAYOUT:TEST_UDISK_MAKING_HOST") {}
    ~Host() override {
        // The window is missing when Create failed in SetUp, and then there is nothing to destroy.
        if (m_hWnd)
            DestroyWindow();
    }
    HWND GetMainHwnd() override { return m_hWnd; }
    SOUI::SWindow* GetMainRoot() override { return GetRoot(); }
    // No real timer starts and the period is dropped. Returning true tells the page that its timer
    // runs, while the tests deliver the ticks through OnTimer or a WM_TIMER message.
    bool SetMainTimer(UINT_PTR id, UINT) override {
        timers.push_back(static_cast<int>(id));
        return true;
    }
    void KillMainTimer(UINT_PTR id) override { killed.push_back(static_cast<int>(id)); }
    bool IsDeferredInitDone() const override { return true; }
    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId = 0) override {
        // Calls queued for the UI thread arrive as this message and run here, inside PumpMessages.
        // Without this branch the reports of a making thread would not reach the panels and the
        // waiting loops below would run to their limit.
        if (msg == UM_RUN_ON_UI) {
            RunQueuedUiCall(hWnd, msg, wParam);
            result = 0;
            return TRUE;
        }
        return SOUI::SHostWnd::ProcessWindowMessage(hWnd, msg, wParam, lParam, result, mapId);
    }
    std::vector<int> timers;
    std::vector<int> killed;
};

class MakingPage : public ::testing::Test {
protected:
    void SetUp() override {
        // The app object is shared by all tests of the process, so the widgets are registered
        // once: a function's static is initialised on the first SetUp and skipped afterwards.
        static bool ready = [] {
            RegisterUiKitMediaWidgets(uikittest::TheApp());
            return true;
        }();
        (void)ready;
        // A failed ASSERT leaves SetUp at once, so InitPage is not reached with a host that has no
        // window.
        ASSERT_TRUE(host_.Create(nullptr));
        page_.InitPage(&host_);
        // No run of the making task in these tests unless one asks for it.
        page_.SetInputsProvider([] { return UDiskMakeInputs{}; });
    }
    SOUI::SWindow* Find(const wchar_t* name) { return host_.GetRoot()->FindChildByName(name); }
    // TRUE makes IsVisible look at the parents too, so a panel on a hidden tab page counts as not
    // visible. Tests that check panels therefore show or select tab item 2 first.
    bool Visible(const wchar_t* panel) {
        SOUI::SWindow* w = Find(panel);
        return w && w->IsVisible(TRUE);
    }
    std::wstring TextIn(const wchar_t* panel, const wchar_t* name) {
        SOUI::SWindow* w = Find(panel);
        SOUI::SWindow* t = w ? w->FindChildByName(name) : nullptr;
        return t ? std::wstring(t->GetWindowText().c_str()) : L"<none>";
    }
    // Hands a command event straight to the page, with no mouse input, so the handler has finished
    // when this returns. The panel and the button must exist. The panel also picks the right
    // btn_back_home, which two panels have.
    BOOL Click(const wchar_t* panel, const wchar_t* name) {
        SOUI::SWindow* button = Find(panel)->FindChildByName(name);
        SOUI::EventCmd e(button);
        e.nameFrom = name;
        return page_.HandleEvent(&e);
    }
    // Layout comes first so that the picture matches the scale just set. The result is false when
    // there is no render target or the PNG could not be saved.
    bool Render(const std::wstring& name) {
        host_.UpdateLayout();
        SOUI::SRenderTarget* rt = host_.Render();
        return rt && SOUI::SaveRenderTargetPng(*rt, uikittest::PngPath(L"udisk_making_" + name));
    }
    SOUI::STabCtrl* WorkTab() {
        return host_.GetRoot()->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_work");
    }

    // Declared before page_, since members are destroyed in reverse order: the page goes first,
    // while the host it was given in InitPage still exists.
    Host host_;
    UDiskRenewStartRenewHandler page_;
};

TEST_F(MakingPage, PanelsSwitchAndRender) {
    // The page's tab shown without selecting it, so that no making task runs.
    WorkTab()->GetItem(2)->SetVisible(TRUE, TRUE);
    // state says whether the panel ends the making: 0 for the making panel, other values for the
    // three end panels. The loop tests it only as zero or not zero.
    const struct {
        const wchar_t* panel;
        std::function<void(UDiskRenewStartRenewHandler&)> show;
        int32_t state;
    } cases[] = {
        {L"wnd_udisk_install", [](UDiskRenewStartRenewHandler& p) { p.ShowMaking(); }, 0},
        {L"wnd_udisk_missing_error", [](UDiskRenewStartRenewHandler& p) { p.ShowDiskMissing(); }, 1},
        {L"wnd_udisk_error", [](UDiskRenewStartRenewHandler& p) { p.ShowError(L"修改PE内部数据失败！"); }, 2},
        {L"wnd_udisk_finish", [](UDiskRenewStartRenewHandler& p) { p.ShowFinish(); }, 3},
    };
    for (const auto& c : cases) {
        c.show(page_);
        uikittest::PumpMessages();
        // Checks all four panels after each switch, so a panel that appears without hiding the one
        // before it fails here too.
        for (const auto& other : cases)
            EXPECT_EQ(Visible(other.panel), other.panel == c.panel) << c.panel << " / " << other.panel;
        EXPECT_EQ(page_.IsTaskFinished() != 0, c.state != 0) << c.panel;
        host_.SetScale(100);
        EXPECT_TRUE(Render(std::wstring(c.panel) + L"_100")) << c.panel;
        host_.SetScale(150);
        EXPECT_TRUE(Render(std::wstring(c.panel) + L"_150")) << c.panel;
        host_.SetScale(100);
    }
    // The loop ended on the finish panel, so both error panels are hidden by now. TextIn reads a
    // text whether or not it shows.
    EXPECT_EQ(TextIn(L"wnd_udisk_error", L"text_error_reason"), L"修改PE内部数据失败！");
    EXPECT_EQ(TextIn(L"wnd_udisk_missing_error", L"text_error_reason"), L"检测不到U盘设备");
}

TEST_F(MakingPage, TimerShowsTheSumOfHalvesAndStopsOnlyAtHundred) {
    page_.ShowMaking();
    // Each percent counts half. 51 and 0 show 25, the fraction dropped; 100 and 99 show 99. The
    // timer may be killed only in the last case, where both parts are complete.
    const struct {
        int prepare, copy, shown;
        bool killed;
    } cases[] = {{0, 0, 0, false},
                 {100, 99, 99, false},
                 {99, 100, 99, false},
                 {51, 0, 25, false},
                 {100, 100, 100, true}};
    for (const auto& c : cases) {
        // Forgets the kills of earlier cases, so the comparison below means exactly one kill of 61
        // by this tick.
        host_.killed.clear();
        page_.PreparePercent() = c.prepare;
        page_.CopyPercent() = c.copy;
        page_.OnTimer(61);
        EXPECT_EQ(TextIn(L"wnd_udisk_install", L"text_install_progress"), std::to_wstring(c.shown));
        EXPECT_EQ(host_.killed == std::vector<int>{61}, c.killed) << c.prepare << "+" << c.copy;
    }
    // Other ids change nothing, also one whose low byte is 61 (317): the
    // whole id counts, so no other timer of the main window passes for 61.
    page_.PreparePercent() = 20;
    // 20 and 0 would show 10. The text still says 100 from the last case, so it reveals whether a
    // tick was accepted.
    page_.CopyPercent() = 0;
    page_.OnTimer(62);
    EXPECT_EQ(TextIn(L"wnd_udisk_install", L"text_install_progress"), L"100");
    LRESULT result = 0;
    page_.ProcessWindowMessage(host_.m_hWnd, WM_TIMER, 317, 0, result);
    EXPECT_EQ(TextIn(L"wnd_udisk_install", L"text_install_progress"), L"100");
    // The same percents with the right id now show 10, which proves that the id alone held the two
    // earlier ticks back.
    page_.ProcessWindowMessage(host_.m_hWnd, WM_TIMER, 61, 0, result);
    EXPECT_EQ(TextIn(L"wnd_udisk_install", L"text_install_progress"), L"10");
}

// The step and its percent read as one line, "拷贝主程序中(12%)...": the
// four texts stand side by side, each as wide as what it shows (no blanks
// inside the brackets), and the line stays centred on the page whatever the
// step and the figure, at 100 % and 150 %.
TEST_F(MakingPage, TheStepAndItsPercentReadAsOneLine) {
    WorkTab()->GetItem(2)->SetVisible(TRUE, TRUE);
    page_.ShowMaking();
    // prepare also encodes the copy part: up to 100 it is the prepare percent with copy at 0,
    // above 100 both become 100. So 24 shows 12, and 200 shows 50 + 50 = 100.
    const struct {
        const wchar_t* step;
        int prepare;
        const wchar_t* shown;
    } cases[] = {{L"拷贝主程序中", 24, L"12"}, {L"U盘启动器制作中", 0, L"0"}, {L"提取WinPE中", 200, L"100"}};
    for (const auto& c : cases) {
        Find(L"text_install_status")->SetWindowText(c.step);
        page_.PreparePercent() = std::min(c.prepare, 100);
        page_.CopyPercent() = c.prepare > 100 ? 100 : 0;
        page_.OnTimer(61);
        for (int scale : {100, 150}) {
            SCOPED_TRACE(testing::Message() << c.shown << " at " << scale);
            host_.SetScale(scale);
            host_.UpdateLayout();
            SOUI::SWindow* percent = Find(L"text_install_progress");
            ASSERT_EQ(std::wstring(percent->GetWindowText().c_str()), c.shown);
            SOUI::SWindow* step = Find(L"text_install_status");
            // The brackets are reached as the neighbours of the number, so this test relies on the
            // four texts being siblings in that order in the layout.
            SOUI::SWindow* open = percent->GetWindow(SOUI::GSW_PREVSIBLING);
            SOUI::SWindow* close = percent->GetWindow(SOUI::GSW_NEXTSIBLING);
            ASSERT_TRUE(open && close);
            EXPECT_EQ(std::wstring(open->GetWindowText().c_str()), L"(");
            EXPECT_EQ(std::wstring(close->GetWindowText().c_str()), L"%)...");
            const SOUI::CRect parts[] = {step->GetWindowRect(), open->GetWindowRect(),
                                         percent->GetWindowRect(), close->GetWindowRect()};
            // Equal edges rule out both a gap and an overlap between neighbouring parts.
            for (int i = 1; i < 4; ++i)
                EXPECT_EQ(parts[i].left, parts[i - 1].right) << "a gap before part " << i;
            // A control wider than its text would pass the edge check above and still show blanks,
            // so each width is compared with the measured text.
            for (SOUI::SWindow* w : {step, open, percent, close})
                EXPECT_EQ(w->GetWindowRect().Width(),
                          SUiUtil::MeasureTextSize(w, w->GetWindowText().c_str()).cx)
                    << std::wstring(w->GetWindowText().c_str()).size();
            const SOUI::CRect panel = Find(L"wnd_udisk_install")->GetWindowRect();
            // Both centres are halved in whole pixels, so they may differ by one.
            EXPECT_NEAR((parts[0].left + parts[3].right) / 2, panel.CenterPoint().x, 1);
        }
        host_.SetScale(100);
    }
}

TEST_F(MakingPage, ButtonsByPanel) {
    int tables = 0;
    // The table's owner must be the main window. The counter shows later that the home buttons do
    // not open the table.
    page_.SetBootKeyTable([&](HWND owner) {
        EXPECT_EQ(owner, host_.m_hWnd);
        ++tables;
    });
    // Starts on tab 1 so that the later 0 is a real change. Tab 2 would start a making run.
    WorkTab()->SetCurSel(1);
    page_.ShowFinish();
    EXPECT_TRUE(Click(L"wnd_udisk_finish", L"btn_help"));
    EXPECT_EQ(tables, 1);
    page_.ShowDiskMissing();
    EXPECT_TRUE(Click(L"wnd_udisk_missing_error", L"btn_back_home"));
    EXPECT_EQ(WorkTab()->GetCurSel(), 0);
    // The work tab already stands at 0 here, so this second click only checks that the button is
    // handled and opens no table.
    page_.ShowError(L"x");
    EXPECT_TRUE(Click(L"wnd_udisk_error", L"btn_back_home"));
    EXPECT_EQ(tables, 1);
    EXPECT_EQ(
        UDiskRenewStartRenewHandler::HelpPageUrl().find(L"/support/course/duvezodu") != std::wstring::npos,
        true);
}

TEST_F(MakingPage, ChosenDiskByInstanceIdAndDriveIndex) {
    disk::CUsbDiskInfo chosen;
    chosen.instanceId = "USBSTOR\\DISK&VEN_A\\1";
    chosen.driveIndex = 129;
    chosen.letters = {'E', 'F'};
    page_.SetChosenDeviceProvider([&] { return chosen; });
    std::vector<disk::CUsbDiskInfo> listed;
    // Both providers capture by reference, so assigning to listed changes what the next check sees
    // without setting the lister again.
    page_.SetDiskLister([&] { return listed; });
    EXPECT_FALSE(page_.IsChosenDiskPresent());  // nothing listed
    disk::CUsbDiskInfo other = chosen;
    other.driveIndex = 130;
    listed = {other};
    EXPECT_FALSE(page_.IsChosenDiskPresent());  // same id, other drive index
    disk::CUsbDiskInfo same = chosen;
    // The listed disk has other letters than the chosen one, E and F. Presence ignores that, and
    // the letter check goes by the listed disk: G and E pass in either case, F is refused.
    same.letters = {'G', 'E'};
    listed = {other, same};
    EXPECT_TRUE(page_.IsChosenDiskPresent());
    // Before a write the disk must also be of its size and hold both letters.
    EXPECT_TRUE(page_.ChosenDiskHoldsLetters(L'g', L'E'));
    EXPECT_FALSE(page_.ChosenDiskHoldsLetters(L'G', L'F'));
    disk::CUsbDiskInfo resized = same;
    // A different size leaves the disk present, because presence compares id and drive index, but
    // fails the check made before a write.
    resized.size = chosen.size + 512;
    listed = {resized};
    EXPECT_TRUE(page_.IsChosenDiskPresent());
    EXPECT_FALSE(page_.ChosenDiskHoldsLetters(L'G', L'E'));
}

// A panel that shows while the making task still winds down leaves the page
// busy: the main window counts the USB flow as working until the task ended.
TEST_F(MakingPage, ThePageStaysBusyUntilTheTaskHasEnded) {
    // Atomic because the body runs on the task's thread while the test thread reads and sets them.
    std::atomic<bool> shown{false}, release{false};
    page_.SetMakeTaskBody(
        [&](const UDiskMakeInputs&, const std::shared_ptr<task_scheduler::Context>&, IUDiskMakeSite& site) {
            site.ShowError(L"复制PE程序失败！");
            shown = true;
            // Holds the task open after its error report, which gives the test a stretch where the
            // panel shows and the task still runs.
            while (!release)
                ::Sleep(5);
            return 0;
        });
    WorkTab()->SetCurSel(2);
    // Waits at most about 5 seconds (500 turns of 10 ms) and pumps messages meanwhile, since
    // reports are carried out on this thread.
    for (int i = 0; i < 500 && !shown; ++i) {
        uikittest::PumpMessages();
        ::Sleep(10);
    }
    ASSERT_TRUE(shown.load());
    uikittest::PumpMessages();
    EXPECT_TRUE(Visible(L"wnd_udisk_error"));
    EXPECT_TRUE(page_.IsTaskRunning());
    EXPECT_EQ(page_.IsTaskFinished(), 0) << "the task still runs";
    release = true;
    for (int i = 0; i < 500 && page_.IsTaskFinished() == 0; ++i) {
        uikittest::PumpMessages();
        ::Sleep(10);
    }
    // The body returned 0, yet the outcome is kFailed: the error it reported decides, not its
    // return value.
    EXPECT_EQ(page_.IsTaskFinished(), UDiskRenewStartRenewHandler::kFailed);
    EXPECT_FALSE(page_.IsTaskRunning());
}

// A stopped making says nothing more: its late error, missing-disk and
// error-page notices leave the making panel and the flow where they are. A
// new making after it shows the making text, not the old "stopping" one.
TEST_F(MakingPage, AStoppedRunSaysNothingMoreAndTheNextOneStartsAsMaking) {
    std::vector<std::wstring> errorPages;
    page_.SetUsbErrorPage([&](const std::wstring& text) { errorPages.push_back(text); });
    std::atomic<bool> said{false};
    page_.SetMakeTaskBody([&](const UDiskMakeInputs&, const std::shared_ptr<task_scheduler::Context>& ctx,
                              IUDiskMakeSite& site) {
        // Waiting for the cancel puts all three notices after CancelTask, whatever the timing of
        // the threads.
        while (!task_scheduler::IsCancelled(ctx))
            ::Sleep(5);
        site.ShowUsbError(L"修改PE内部数据失败！");
        site.ShowError(L"写入产品名失败！");
        site.ShowDiskMissing();
        said = true;
        return 0;
    });
    WorkTab()->SetCurSel(2);
    ASSERT_TRUE(page_.IsTaskRunning());
    page_.CancelTask();
    EXPECT_EQ(TextIn(L"wnd_udisk_install", L"text_install_status"),
              UDiskRenewStartRenewHandler::kStoppingText);
    // Waits for both the notices and the end of the task, because said is set shortly before the
    // body returns.
    for (int i = 0; i < 500 && (!said || page_.IsTaskRunning()); ++i) {
        uikittest::PumpMessages();
        ::Sleep(10);
    }
    ASSERT_TRUE(said.load());
    // Runs whatever is still queued, so that a late notice would have had its chance to change the
    // page before the checks.
    uikittest::PumpMessages();
    EXPECT_EQ(errorPages, std::vector<std::wstring>{}) << "the flow's error page showed";
    EXPECT_TRUE(Visible(L"wnd_udisk_install"));
    EXPECT_FALSE(Visible(L"wnd_udisk_error"));
    EXPECT_FALSE(Visible(L"wnd_udisk_missing_error"));

    page_.SetMakeTaskBody([](const UDiskMakeInputs&, const std::shared_ptr<task_scheduler::Context>&,
                             IUDiskMakeSite&) { return 0; });
    // The work tab is still on the making page, so the second run is started directly instead of
    // by selecting the tab.
    page_.OnStart();
    EXPECT_EQ(TextIn(L"wnd_udisk_install", L"text_install_status"), UDiskRenewStartRenewHandler::kMakingText);
    // Lets the second run end before the fixture takes the page and the host down.
    for (int i = 0; i < 500 && page_.IsTaskRunning(); ++i) {
        uikittest::PumpMessages();
        ::Sleep(10);
    }
}

TEST_F(MakingPage, SelectingThePageRunsTheTaskToItsPanel) {
    // A task without a package ends with its error text, shown on the UI thread.
    disk::CUsbDiskInfo chosen;
    chosen.instanceId = "id";
    chosen.letters = {'C'};
    page_.SetChosenDeviceProvider([&] { return chosen; });
    page_.SetDiskLister([&] { return std::vector<disk::CUsbDiskInfo>{chosen}; });
    const std::filesystem::path root = std::filesystem::temp_directory_path() / L"udisk_making_run";
    // Clears what an interrupted earlier run may have left, so the task starts from empty folders.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / L"prog");
    page_.SetInputsProvider([&] {
        UDiskMakeInputs in;
        // Replaces the first two characters of the path, its drive, with C:, so that the work
        // folder lies on the chosen disk's letter, as peRootDir does.
        in.udiskWorkDir = L"C:" + (root / L"$$QMVelmoraReNew$$").wstring().substr(2);
        in.peRootDir = L"C:\\";
        in.localCacheDir = root.wstring();
        in.programDir = (root / L"prog").wstring();
        return in;
    });
    WorkTab()->SetCurSel(2);
    // Selecting the page must ask for timer 61 exactly once, and before any message is pumped.
    EXPECT_EQ(host_.timers, std::vector<int>{61});
    // No task body is set here, so the page's own making task runs. The limit is therefore longer,
    // about 40 seconds (400 turns of 100 ms).
    for (int i = 0; i < 400 && page_.IsTaskFinished() == 0; ++i) {
        uikittest::PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(Visible(L"wnd_udisk_error"));
    EXPECT_EQ(TextIn(L"wnd_udisk_error", L"text_error_reason"), L"U盘启动盘制作失败！");
    std::filesystem::remove_all(root);
}

}  // namespace
