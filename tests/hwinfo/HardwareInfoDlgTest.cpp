// The hardware dialog over recorded WMI rows: loading, loaded and failed
// states (rendered at 100 % and 150 %), and closing during a slow collection.
#include <gtest/gtest.h>

#include <chrono>

#include "UI/common/HardwareInfoDlg.h"
#include "tests/hwinfo/WmiFake.h"
#include "tests/shipped/soui/RenderToPng.h"
#include "tests/uikit/TestWindows.h"
#include "tests/uikit/UiKitTestApp.h"
#include "uikit/CModalWndStack.h"

namespace {

using namespace wmifake;
using Clock = std::chrono::steady_clock;

// Gives an answer to each of the ten queries that one collection sends. Memory and disks have two
// rows and the others one; the tests rely on these numbers when they expect 10 queries and 11
// cards.
void FillMachine(Machine& m) {
    m.tables[L"select Manufacturer, Product from Win32_BaseBoard"] = {
        {{L"Manufacturer", Text(L"ASUSTeK COMPUTER INC.")}, {L"Product", Text(L"PRIME B450M-A")}}};
    m.tables[L"select Manufacturer, Model from Win32_ComputerSystem"] = {
        {{L"Manufacturer", Text(L"LENOVO")}, {L"Model", Text(L"ThinkPad T14")}}};
    m.tables[L"select ChassisTypes FROM Win32_SystemEnclosure"] = {{{L"ChassisTypes", IntArray({10})}}};
    m.tables[L"SELECT SMBIOSBIOSVersion, ReleaseDate FROM Win32_BIOS"] = {
        {{L"SMBIOSBIOSVersion", Text(L"N2XET29W")}, {L"ReleaseDate", Text(L"20190514000000.000000+000")}}};
    m.tables[L"SELECT Name, MaxClockSpeed, NumberOfCores FROM Win32_Processor"] = {
        {{L"Name", Text(L"AMD Ryzen 5 3600 6-Core Processor")},
         {L"MaxClockSpeed", I4(3600)},
         {L"NumberOfCores", I4(6)}}};
    m.tables[L"SELECT Capacity FROM Win32_PhysicalMemory"] = {{{L"Capacity", Text(L"8589934592")}},
                                                              {{L"Capacity", Text(L"8589934592")}}};
    m.tables[L"SELECT Caption, BuildNumber, OSArchitecture FROM Win32_OperatingSystem"] = {
        {{L"Caption", Text(L"Microsoft Windows 10 专业版")},
         {L"BuildNumber", Text(L"19045")},
         {L"OSArchitecture", Text(L"64 位")}}};
    // 4293918720 bytes, or 4095 MiB, do not fit a signed 32-bit value and are stored as -1048576,
    // the way WMI delivers them.
    m.tables[L"SELECT Name, AdapterRAM FROM Win32_VideoController where PNPDeviceID like 'PCI\\\\%'"] = {
        {{L"Name", Text(L"AMD Radeon RX 580")}, {L"AdapterRAM", I4(static_cast<int32_t>(4293918720u))}}};
    m.tables
        [L"SELECT NetConnectionID, MACAddress, Speed FROM Win32_NetworkAdapter where PNPDeviceID like "
         L"'PCI\\\\%'"] = {{{L"NetConnectionID", Text(L"以太网")},
                            {L"MACAddress", Text(L"00:E0:4C:68:01:02")},
                            {L"Speed", Text(L"1000000000")}}};
    m.tables[L"SELECT Name, VolumeName, Size, FileSystem FROM Win32_LogicalDisk WHERE DriveType = 3"] = {
        {{L"Name", Text(L"C:")},
         {L"VolumeName", Text(L"")},
         {L"Size", Text(L"500107862016")},
         {L"FileSystem", Text(L"NTFS")}},
        {{L"Name", Text(L"D:")},
         {L"VolumeName", Text(L"资料")},
         {L"Size", Text(L"1000202039296")},
         {L"FileSystem", Text(L"NTFS")}}};
}

void NoSleep(DWORD) {}

using uikittest::WhenReady;

// A name that is not found counts as hidden, so a true result also proves that the window exists.
bool Visible(HardwareInfoDlg& dlg, const wchar_t* name) {
    SOUI::SWindow* w = dlg.GetDialog()->FindChildByName(name);
    return w && w->IsVisible();
}

// The question mark keeps a missing window apart from one whose text is empty.
std::wstring TextOf(HardwareInfoDlg& dlg, const wchar_t* name) {
    SOUI::SWindow* w = dlg.GetDialog()->FindChildByName(name);
    return w ? std::wstring(w->GetWindowText().c_str()) : L"?";
}

// The layout has to be brought up to date after each change of scale, before the picture is taken.
// The scale goes back to 100 because the dialog is still running and the test goes on using it.
void Render(HardwareInfoDlg& dlg, const std::wstring& name) {
    CommonDialog* d = dlg.GetDialog();
    d->UpdateLayout();
    SaveRenderTargetPng(*d->Render(), uikittest::PngPath(L"hwinfo_" + name + L"_100"));
    d->SetScale(150);
    d->UpdateLayout();
    SaveRenderTargetPng(*d->Render(), uikittest::PngPath(L"hwinfo_" + name + L"_150"));
    d->SetScale(100);
}

class HardwareInfoDlgTest : public ::testing::Test {
protected:
    HardwareInfoDlgTest() {
        uikittest::TheApp();
        previousSleep_ = SetWmiRetrySleep(&NoSleep);
    }
    ~HardwareInfoDlgTest() override { SetWmiRetrySleep(previousSleep_); }
    Connector fake;
    WmiRetrySleep previousSleep_ = nullptr;
};

TEST_F(HardwareInfoDlgTest, LoadedStateShowsTheVersionAndTheCards) {
    FillMachine(fake.machine);
    HardwareInfoDlg dlg;
    // The starting values are the opposite of what is expected below, so the test fails if the
    // second lambda never runs.
    bool closeEnabled = false, statusShown = true, contentShown = false;
    std::wstring version;
    int tiles = -1;
    // Registered before DoModal, which blocks until the dialog ends: the condition is polled while
    // the dialog runs. Two messages mean that loading has begun and has reached its outcome.
    WhenReady([&] { return dlg.LoadMessages().size() >= 2; },
              [&] {
                  tiles = dlg.Adapter() ? dlg.Adapter()->getCount() : -1;
                  // Window states must be read in here, while the dialog is open, and kept in
                  // locals for the checks after DoModal.
                  version = TextOf(dlg, L"text_system_version");
                  statusShown = Visible(dlg, L"wnd_status");
                  contentShown = Visible(dlg, L"wnd_content");
                  closeEnabled = !dlg.GetDialog()->FindChildByName(L"btn_close")->IsDisabled();
                  Render(dlg, L"loaded");
                  // This command ends the dialog; without it DoModal would not return.
                  uikittest::FireCommandOf(*dlg.GetDialog(), L"btn_back");
              });
    EXPECT_EQ(dlg.DoModal(nullptr), 8);
    ASSERT_EQ(dlg.LoadMessages(), (std::vector<std::string>{"MSG_ID_LOADING", "MSG_ID_LOAD_SUCCESS"}));
    EXPECT_EQ(version, L"系统版本：Microsoft Windows 10 专业版 Build 19045 64 位");
    EXPECT_FALSE(statusShown);
    EXPECT_TRUE(contentShown);
    EXPECT_TRUE(closeEnabled);
    EXPECT_EQ(tiles, 11);  // the tile view's adapter holds the cards
    ASSERT_EQ(dlg.Rows().size(), 11u);
    // An empty volume name is shown as 本地磁盘. The size is divided by 1024 three times: 500107862016
    // / 1073741824 is 465.76.
    EXPECT_EQ(dlg.Rows()[9].value, L"C: [本地磁盘]\n465.76GB (NTFS)");
    EXPECT_EQ(dlg.Rows()[10].title, L"硬盘2");
    EXPECT_EQ(dlg.Dots(), L"");
}

TEST_F(HardwareInfoDlgTest, FailedStateAfterTheConnectionAttempts) {
    fake.machine.failConnects = 100;
    HardwareInfoDlg dlg;
    std::wstring status;
    bool contentShown = true;
    // A failed load also ends with a second message, so the same condition serves here; which
    // message it was is checked afterwards.
    WhenReady([&] { return dlg.LoadMessages().size() >= 2; },
              [&] {
                  status = TextOf(dlg, L"text_status");
                  contentShown = Visible(dlg, L"wnd_content");
                  Render(dlg, L"failed");
                  uikittest::FireCommandOf(*dlg.GetDialog(), L"wnd_blank");
              });
    EXPECT_EQ(dlg.DoModal(nullptr), 8);
    // The dialog goes through the collector's full series of attempts before it reports failure.
    EXPECT_EQ(fake.machine.connectAttempts.load(), 11);
    ASSERT_EQ(dlg.LoadMessages(), (std::vector<std::string>{"MSG_ID_LOADING", "MSG_ID_LOAD_FAILED"}));
    EXPECT_EQ(status, L"加载硬件信息失败");
    EXPECT_FALSE(contentShown);
    EXPECT_TRUE(dlg.Rows().empty());
}

TEST_F(HardwareInfoDlgTest, ClosingDuringASlowCollection) {
    FillMachine(fake.machine);
    // The collection stands still at its first row until the dialog is closed,
    // however slowly the machine runs the dialog's animation.
    fake.machine.held = true;
    // The collecting thread adds to the list while this thread reads it, hence the lock.
    auto queries = [&] {
        std::lock_guard<std::mutex> lock(fake.machine.mutex);
        return fake.machine.queries.size();
    };
    // Held by pointer so that the test chooses when the destructor runs and can count the queries
    // right after it.
    auto dlg = std::make_unique<HardwareInfoDlg>();
    std::vector<std::wstring> dots;
    std::wstring status;
    bool closeDisabled = false;
    size_t messagesAtClose = 0, queriesAtClose = 0;
    WhenReady(
        [&] {
            // Each poll adds a sample. The test goes on after more than five of them, at a moment
            // when dots are showing, so the loading picture has some.
            dots.push_back(dlg->Dots());
            return dots.size() > 5 && !dlg->Dots().empty();
        },
        [&] {
            status = TextOf(*dlg, L"text_status");
            // The close button is disabled during loading, yet the wnd_blank command below still
            // ends the dialog.
            closeDisabled = dlg->GetDialog()->FindChildByName(L"btn_close")->IsDisabled();
            messagesAtClose = dlg->LoadMessages().size();
            queriesAtClose = queries();
            Render(*dlg, L"loading");
            uikittest::FireCommandOf(*dlg->GetDialog(), L"wnd_blank");
        });
    EXPECT_EQ(dlg->DoModal(nullptr), 8);
    // Must come before the dialog is destroyed: the destructor waits for the collection, which
    // cannot end while it is held. It also precedes the assertion, whose early return would
    // destroy the dialog too.
    fake.machine.held = false;
    ASSERT_EQ(messagesAtClose, 1u) << "the collection ended before the dialog was closed";
    EXPECT_LT(queriesAtClose, 10u);
    EXPECT_EQ(status, L"正在加载硬件信息");
    EXPECT_TRUE(closeDisabled);
    EXPECT_FALSE(dots.back().empty());
    // The animation shows between none and three dots.
    for (const auto& d : dots)
        EXPECT_LE(d.size(), 3u);
    // The destructor returns only once the running collection has finished.
    dlg.reset();
    // Closing the window does not cancel the collection; all ten queries have been sent by the
    // time the destructor returns.
    EXPECT_EQ(queries(), 10u);
    uikittest::PumpMessages();
}

TEST_F(HardwareInfoDlgTest, AReportAfterTheWindowWentIsDropped) {
    FillMachine(fake.machine);
    fake.machine.held = true;  // nothing is collected before the window has gone
    HardwareInfoDlg dlg;
    // Queued before DoModal and run by its message loop, so the dialog closes while the collection
    // is still held.
    uikittest::PostTask([&] { uikittest::FireCommandOf(*dlg.GetDialog(), L"wnd_blank"); });
    EXPECT_EQ(dlg.DoModal(nullptr), 8);
    fake.machine.held = false;
    // Let the collection finish while the dialog object lives on without its window.
    auto deadline = Clock::now() + std::chrono::seconds(20);
    auto queries = [&] {
        std::lock_guard<std::mutex> lock(fake.machine.mutex);
        return fake.machine.queries.size();
    };
    // Rows are complete only after the last query, so both counts are awaited. The deadline keeps
    // a stuck collection from hanging the test; the row check below then fails instead.
    while ((queries() < 10 || dlg.Rows().size() < 11) && Clock::now() < deadline)
        ::Sleep(20);
    ::Sleep(200);  // the report, had it been sent, would come now
    // Delivers whatever was posted to this thread, so a report that had been sent would now be in
    // LoadMessages.
    uikittest::PumpMessages();
    EXPECT_EQ(dlg.Rows().size(), 11u);
    // The rows were stored but success was not announced: the result reaches the dialog object,
    // while the message needs the window.
    EXPECT_EQ(dlg.LoadMessages(), std::vector<std::string>{"MSG_ID_LOADING"});
}

}  // namespace

namespace {

TEST_F(HardwareInfoDlgTest, TheDashboardOpenerRunsTheDialogUntilClosed) {
    FillMachine(fake.machine);
    // Once the opener's dialog runs, the modal stack ends it (code 100).
    WhenReady([] { return !CModalWndStack::Instance()->IsEmpty(); },
              [] { CModalWndStack::Instance()->CloseAll(); });
    // The opener creates its own dialog, out of the test's reach, so the test closes it through
    // the modal stack. The result 100 tells this apart from the 8 that the dialog's own commands
    // give.
    EXPECT_EQ(OpenHardwareInfoDlg(), 100);
    EXPECT_TRUE(CModalWndStack::Instance()->IsEmpty());
}

// The page's call opens the dialog only with an execution state; both answer.
TEST_F(HardwareInfoDlgTest, TheScriptFunctionOpensTheDialogOnlyWithAnExecutionState) {
    FillMachine(fake.machine);
    int opened = 0;
    WhenReady([] { return !CModalWndStack::Instance()->IsEmpty(); },
              [&opened] {
                  ++opened;
                  CModalWndStack::Instance()->CloseAll();
              });
    // The address of a plain int serves as the state: being non-null is enough to open the dialog,
    // and the function must not use it as a real script state.
    int state = 0;
    // Returns only after the dialog has closed, so opened and the modal stack can be checked at
    // once.
    OnJsDashboardClick(&state, nullptr);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(CModalWndStack::Instance()->IsEmpty());
    // A null state returns without a dialog, so the counter stays at 1.
    OnJsDashboardClick(nullptr, nullptr);
    EXPECT_EQ(opened, 1);
}

}  // namespace
