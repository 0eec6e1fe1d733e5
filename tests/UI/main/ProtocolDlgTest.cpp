// The reinstall confirmation: item numbering and panel height over the
// notebook and BitLocker items (BitLocker drives are disk images), the
// running Windows and the system drive, the countdown, the tip bubble and
// the end codes; renderings at 100 % and 150 %.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <stdexcept>

#include "UI/common/ProtocolDlg.h"
#include "Utility/Folders.h"
#include "shipped/soui/SLayoutSize.h"
#include "tests/UI/main/MainTestApp.h"
#include "tests/disk/DiskTestWorld.h"

using namespace SOUI;

namespace {

// A disk that is neither removable nor hot-pluggable, for AddDrives to put its partitions on.
diskimage::DiskSpec InternalDisk() {
    diskimage::DiskSpec spec;
    spec.removable = false;
    spec.hotplug = false;
    return spec;
}

// One row of a CheckItems table. A null number means that the item must be hidden, and a null png
// skips the renderings.
struct ItemCase {
    const char* what;
    int laptop;  // 0 desktop, 1 notebook, 2 power status unreadable
    // Height of dlg_main at 100 %. The shadow is not listed, because CheckItems derives it as 10
    // more.
    int panel;
    const wchar_t* notebookNumber;
    const wchar_t* bitlockerNumber;
    // Base name of the pictures; Look appends _100 and _150.
    const wchar_t* png;
};

// A test first shapes the world with AddDrives and the laptop probe, then runs a dialog through
// Look, which returns a snapshot to compare. The caption provider and the probe are static hooks
// of ProtocolDlg rather than part of one dialog, so they must be set before the dialog runs and
// cleared after the test.
class ProtocolDlgTest : public disktest::DiskWorldTest {
protected:
    void CheckItems(const std::vector<ItemCase>& cases);
    void SetUp() override {
        maintest::TheApp();
        // The leading space is deliberate test data: WindowsTargetAndSystemDrive expects the
        // dialog to show the caption with it.
        ProtocolDlg::SetOsCaptionProvider([] { return std::wstring(L" Windows 10 专业版"); });
    }
    // The hooks outlive the test body. The probe set by CheckItems holds a reference to a loop
    // variable that is gone by now, so it must not stay installed for a later test.
    void TearDown() override {
        ProtocolDlg::SetOsCaptionProvider(nullptr);
        ProtocolDlg::SetLaptopProbe(nullptr);
    }
    // One internal disk whose partitions get the letters; encrypted ones
    // carry the BitLocker signature.
    void AddDrives(const std::vector<std::pair<char, bool>>& drives) {
        // The 64 MiB disk has room for seven of the 8 MiB partitions laid out below: the seventh
        // ends at 57 MiB, an eighth would end at 65.
        int d = AddDisk(64 * disktest::MiB, InternalDisk());
        std::vector<disktest::GptPart> parts;
        // Partitions lie back to back from 1 MiB on: D at 1, E at 9 and F at 17 MiB for a list of
        // three.
        for (size_t i = 0; i < drives.size(); ++i)
            parts.push_back({disktest::kBasic, (1 + 8 * i) * disktest::MiB, 8 * disktest::MiB, nullptr});
        WriteGpt(d, parts);
        // The signature and the letter are both tied to the partition's offset, which is how a
        // drive letter leads to the right boot sector. The table is written first, so the
        // partitions exist by then.
        for (size_t i = 0; i < drives.size(); ++i) {
            WriteBootSector(d, parts[i].offset, drives[i].second ? "BitLocker" : "NTFS");
            world.AssignLetter(drives[i].first, d, parts[i].offset);
        }
    }

    // Values copied out while the dialog is open, since its windows can't be asked once DoModal
    // has returned.
    struct Seen {
        int panel = 0, shadow = 0;
        bool notebook = false, bitlocker = false;
        std::wstring notebookNumber, bitlockerNumber, letters, origin, target, confirm;
        std::wstring drives[4];
        // Starts as true so that the expectation of a disabled button can pass only if the state
        // was really read.
        bool confirmEnabled = true;
    };
    // Runs the dialog, looks at it once initialised, then presses `press`.
    Seen Look(ProtocolDlg& dlg, const wchar_t* press, INT_PTR expect, const wchar_t* png = nullptr) {
        Seen s;
        // No test expects -1, so a run that never stores a result fails the comparison at the end.
        INT_PTR code = -1;
        // DoModal blocks until the dialog ends, so the looking has to happen in the second
        // callback. The name it returns is the button to press, which ends the dialog and yields
        // the code.
        maintest::AnswerBoxes(
            [&] { code = dlg.DoModal(nullptr); },
            [&](const maintest::BoxSeen&) -> std::wstring {
                SHostDialog* d = maintest::TopDialog();
                // Positions are read right after this, so the layout has to be settled first.
                d->UpdateLayout();
                s.panel = d->FindChildByName(L"dlg_main")->GetWindowRect().Height();
                s.shadow = d->FindChildByName(L"dlg_main_shadow")->GetWindowRect().Height();
                // Both items contain a child called text_number. The search for the number
                // therefore starts at the item, as a search from the dialog could not tell the two
                // apart.
                SWindow* nb = d->FindChildByName(L"text_notebook_tip");
                SWindow* bl = d->FindChildByName(L"text_bitlocker_tip");
                s.notebook = nb->IsVisible();
                s.bitlocker = bl->IsVisible();
                s.notebookNumber = nb->FindChildByName(L"text_number")->GetWindowText();
                s.bitlockerNumber = bl->FindChildByName(L"text_number")->GetWindowText();
                s.letters = d->FindChildByName(L"text_bitlocker_letters")->GetWindowText();
                s.origin = d->FindChildByName(L"text_origin_sys_version")->GetWindowText();
                s.target = d->FindChildByName(L"text_dst_sys_version")->GetWindowText();
                SWindow* confirm = d->FindChildByName(L"btn_confirm");
                s.confirm = confirm->GetWindowText();
                // TRUE takes disabled parents into account too.
                s.confirmEnabled = !confirm->IsDisabled(TRUE);
                // The system drive letter appears in four places, text_sysdrive1 to
                // text_sysdrive4.
                for (int i = 0; i < 4; ++i)
                    s.drives[i] = d->FindChildByName((L"text_sysdrive" + std::to_wstring(i + 1)).c_str())
                                      ->GetWindowText();
                // The pictures come after the measurements, as the 150 % pass changes the sizes.
                // The scale goes back to 100 before the button is pressed.
                if (png) {
                    SaveRenderTargetPng(*d->Render(), maintest::PngPath(std::wstring(png) + L"_100"));
                    d->SetScale(150);
                    SaveRenderTargetPng(*d->Render(), maintest::PngPath(std::wstring(png) + L"_150"));
                    d->SetScale(100);
                }
                return press;
            });
        EXPECT_EQ(code, expect);
        return s;
    }
};

}  // namespace

// Runs a new dialog for each row, cancels it and compares the snapshot. The probe is set before
// the dialog is constructed, so the dialog gets this row's answer whenever it asks.
void ProtocolDlgTest::CheckItems(const std::vector<ItemCase>& cases) {
    for (const ItemCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProtocolDlg::SetLaptopProbe([&]() -> bool {
            // A failing probe must not stop the dialog: the tables expect the same result as for a
            // desktop, for example height 380 in both rows.
            if (c.laptop == 2)
                throw std::runtime_error("no power status");
            return c.laptop == 1;
        });
        ProtocolDlg dlg(L"Windows 11 专业版");
        // Cancelling ends the dialog with 2, closing it with 8 and confirming with 1.
        Seen s = Look(dlg, L"btn_cancel", 2, c.png);
        EXPECT_EQ(s.panel, c.panel);
        EXPECT_EQ(s.shadow, c.panel + 10);
        EXPECT_EQ(s.notebook, c.notebookNumber != nullptr);
        if (c.notebookNumber) {
            EXPECT_EQ(s.notebookNumber, c.notebookNumber);
        }
        EXPECT_EQ(s.bitlocker, c.bitlockerNumber != nullptr);
        if (c.bitlockerNumber) {
            EXPECT_EQ(s.bitlockerNumber, c.bitlockerNumber);
            // Each letter is followed by its separator, the last one too, and the unencrypted F is
            // left out. The text is fixed here, so a table that shows the BitLocker item needs
            // exactly D and E encrypted.
            EXPECT_EQ(s.letters, L"D盘、E盘、");
        }
    }
}

// With no encrypted drive only the notebook item can be added. It takes 60 of height (380 to 440)
// and number 5.
TEST_F(ProtocolDlgTest, ItemsWithoutEncryptedDrives) {
    AddDrives({{'D', false}, {'F', false}});
    CheckItems({
        {"desktop", 0, 380, nullptr, nullptr, L"protocol_380"},
        {"notebook", 1, 440, L"5", nullptr, L"protocol_440"},
        {"power status unreadable", 2, 380, nullptr, nullptr, nullptr},
    });
}

// The BitLocker item adds 75 to the height, and with the notebook item the sum is 380 + 60 + 75 =
// 515. Numbers close up: BitLocker is 5 when alone and 6 when the notebook item stands before it.
TEST_F(ProtocolDlgTest, ItemsWithEncryptedDrives) {
    AddDrives({{'D', true}, {'E', true}, {'F', false}});
    CheckItems({
        {"desktop", 0, 455, nullptr, L"5", L"protocol_455"},
        {"notebook", 1, 515, L"5", L"6", L"protocol_515"},
        {"power status unreadable", 2, 455, nullptr, L"5", nullptr},
    });
}

// The items keep a margin on the right as wide as the one on their left at
// 100 % and 150 % (text at 150 % may be wider than half as wide again, so
// the panel widens with it), and the buttons keep their place from the
// panel's right edge.
TEST_F(ProtocolDlgTest, TheMarginsHoldAtEachScale) {
    // One encrypted drive and a notebook make both optional items visible, so their texts are
    // measured too.
    AddDrives({{'D', true}, {'F', false}});
    ProtocolDlg::SetLaptopProbe([] { return true; });
    ProtocolDlg dlg(L"Windows 11 专业版 23H2");
    INT_PTR code = -1;
    maintest::AnswerBoxes(
        [&] { code = dlg.DoModal(nullptr); },
        [&](const maintest::BoxSeen&) -> std::wstring {
            SHostDialog* d = maintest::TopDialog();
            for (int scale : {100, 150}) {
                SCOPED_TRACE(scale);
                d->SetScale(scale);
                d->UpdateLayout();
                const CRect panel = d->FindChildByName(L"dlg_main")->GetWindowRect();
                // The items' column holds the first item's first line.
                SWindow* column =
                    d->FindChildByName(L"text_sysdrive1")->GetParent()->GetParent()->GetParent();
                // Extreme starting values, so the first text found replaces both. The walk then
                // keeps the leftmost and rightmost text edges.
                int left = INT_MAX, right = 0;
                // The lambda calls itself for the children, which needs a named std::function.
                std::function<void(SWindow*)> walk = [&](SWindow* w) {
                    // A hidden window ends the walk for its whole subtree, so texts of items not
                    // shown don't count.
                    if (!w->IsVisible(TRUE))
                        return;
                    // Containers have no text and may span the full column, which would hide the
                    // real margin of the words.
                    if (!w->GetWindowText().IsEmpty()) {
                        left = std::min<int>(left, w->GetWindowRect().left);
                        right = std::max<int>(right, w->GetWindowRect().right);
                    }
                    for (SWindow* c = w->GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING))
                        walk(c);
                };
                walk(column);
                // The left margin is exact: 40 at 100 % and 60 at 150 %. The right one may be
                // wider, hence the inequality below.
                EXPECT_EQ(left - panel.left, ScaleInt(40, scale));
                EXPECT_GE(panel.right - right, left - panel.left)
                    << "the right margin is narrower than the left";
                // 526 is the least width, 789 at 150 %; longer text may push the panel beyond it.
                EXPECT_GE(panel.Width(), ScaleInt(526, scale));
                const CRect cancel = d->FindChildByName(L"btn_cancel")->GetWindowRect();
                // 18 becomes 27 at 150 %. One pixel of tolerance allows for rounding.
                EXPECT_NEAR(panel.right - cancel.right, ScaleInt(18, scale), 1);
                EXPECT_NEAR(d->FindChildByName(L"dlg_main_shadow")->GetWindowRect().Width(),
                            panel.Width() + ScaleInt(10, scale), 1);
            }
            d->SetScale(100);
            return L"btn_cancel";
        });
    EXPECT_EQ(code, 2);
}

TEST_F(ProtocolDlgTest, WindowsTargetAndSystemDrive) {
    ProtocolDlg::SetLaptopProbe([] { return false; });
    ProtocolDlg dlg(L"Windows 11 专业版");
    Seen s = Look(dlg, L"btn_close", 8);
    EXPECT_EQ(s.origin, L" Windows 10 专业版");
    EXPECT_EQ(s.target, L"Windows 11 专业版");
    // The expected letter is asked from the running system, so the test also holds where Windows
    // is not on C.
    std::wstring drive(1, static_cast<wchar_t>(Utility::GetWindowsDriveLetter()));
    for (const auto& d : s.drives)
        EXPECT_EQ(d, drive);
    // The button starts at five seconds and disabled; CountdownTipBubbleAndConfirm covers the
    // ticks that follow.
    EXPECT_EQ(s.confirm, L"继续重装(5s)");
    EXPECT_FALSE(s.confirmEnabled);

    // A provider that throws must lead to the fallback text, with the dialog still opening and
    // closing normally.
    ProtocolDlg::SetOsCaptionProvider([]() -> std::wstring { throw std::runtime_error("WMI unreachable"); });
    ProtocolDlg failing(L"x");
    EXPECT_EQ(Look(failing, L"btn_close", 8).origin, L"未识别");
}

// Timer ticks are delivered by calling OnTimer directly, so the test does not wait for real
// seconds.
TEST_F(ProtocolDlgTest, CountdownTipBubbleAndConfirm) {
    ProtocolDlg::SetLaptopProbe([] { return false; });
    ProtocolDlg dlg(L"Windows 11");
    std::vector<std::wstring> texts;
    // Each flag starts at the value its expectation rejects, so a step that was skipped shows up
    // as a failure.
    bool enabledAfter = false, tipAfterRefusal = false, tipAfterTick = true, refusedStaysOpen = false;
    INT_PTR code = -1;
    int step = 0;
    maintest::AnswerBoxes([&] { code = dlg.DoModal(nullptr); },
                          [&](const maintest::BoxSeen&) -> std::wstring {
                              // The callback may be called again; only its first call drives the
                              // dialog, so the ticks are not repeated.
                              if (step++ != 0)
                                  return L"";
                              SHostDialog* d = maintest::TopDialog();
                              SWindow* confirm = d->FindChildByName(L"btn_confirm");
                              SWindow* tip = d->FindChildByName(L"window_tip");
                              // Starting from 5, the ticks show 4, 3, 2 and 1, and the fifth
                              // removes the number. The button must be enabled after that one.
                              for (int i = 0; i < 5; ++i) {
                                  dlg.OnTimer(ProtocolDlg::kCountdownTimer);
                                  texts.push_back(std::wstring(confirm->GetWindowText()));
                              }
                              enabledAfter = !confirm->IsDisabled(TRUE);
                              // Unticked: the dialog stays and the bubble shows.
                              confirm->FireCommand();
                              refusedStaysOpen = d->IsModalRunning();
                              // The bubble must outlast a tick while the box is still unticked,
                              // which shows that the tick below hides it because of the box and
                              // not because of its age.
                              dlg.OnTimer(ProtocolDlg::kTipTimer);
                              tipAfterRefusal = tip->IsVisible();
                              // Ticked: the bubble hides at the next tick; confirm ends with 1.
                              d->FindChildByName(L"chk_protocol")->SetCheck(TRUE);
                              dlg.OnTimer(ProtocolDlg::kTipTimer);
                              tipAfterTick = tip->IsVisible();
                              // With the box ticked the same command is accepted and ends the
                              // dialog, so no button remains to be pressed.
                              confirm->FireCommand();
                              return L"";
                          });
    std::vector<std::wstring> want = {L"继续重装(4s)", L"继续重装(3s)", L"继续重装(2s)", L"继续重装(1s)",
                                      L"继续重装"};
    EXPECT_EQ(texts, want);
    EXPECT_TRUE(enabledAfter);
    EXPECT_TRUE(refusedStaysOpen);
    EXPECT_TRUE(tipAfterRefusal);
    EXPECT_FALSE(tipAfterTick);
    EXPECT_EQ(code, 1);
}

TEST_F(ProtocolDlgTest, TipBubbleHidesAfterTwoSeconds) {
    ProtocolDlg::SetLaptopProbe([] { return false; });
    ProtocolDlg dlg(L"Windows 11");
    int visibleTicks = 0;
    bool hiddenAtEnd = false;
    int step = 0;
    maintest::AnswerBoxes([&] { dlg.DoModal(nullptr); },
                          [&](const maintest::BoxSeen&) -> std::wstring {
                              if (step++ != 0)
                                  return L"";
                              SHostDialog* d = maintest::TopDialog();
                              SWindow* tip = d->FindChildByName(L"window_tip");
                              // Called directly, which skips the countdown. The box is unticked,
                              // so the request is refused and the bubble appears.
                              dlg.OnConfirm();
                              // The bubble is seen after ticks 1 to 20 and gone from tick 21. The
                              // remaining ticks show that it does not come back.
                              for (int i = 0; i < 25; ++i) {
                                  dlg.OnTimer(ProtocolDlg::kTipTimer);
                                  if (tip->IsVisible())
                                      ++visibleTicks;
                              }
                              hiddenAtEnd = !tip->IsVisible();
                              return L"btn_cancel";
                          });
    EXPECT_EQ(visibleTicks, 20) << "2000 ms in steps of 100 ms";
    EXPECT_TRUE(hiddenAtEnd);
}
