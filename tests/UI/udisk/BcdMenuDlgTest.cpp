// The boot-menu dialog's window under Wine: the list filled from a seeded
// bcdedit store, the delete button following the selection, the question
// box's answers (posted as its buttons' commands), the dialog's own buttons,
// renderings at 100 % and 150 %, and a close while the load still runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "UI/udisk/BcdMenuDlg.h"
#include "tests/BLL/StoreFixture.h"
#include "shipped/soui/SComboBase.h"
#include "shipped/soui/SRender.h"
#include "tests/uikit/TestWindows.h"
#include "tests/uikit/UiKitTestApp.h"
#include "uikit/CModalWndStack.h"
#include "uikit/RegisterUiKitListWidgets.h"
#include "res/UiTables.h"

using uikittest::PostTask;

namespace {

// The test application with the UI kit's list widgets (the dialog's drop-down list).
void App() {
    static bool registered = (uikit::RegisterUiKitListWidgets(uikittest::TheApp()), true);
    (void)registered;
}

struct Seen {
    std::vector<std::wstring> lines;
    int selected = -1;
    bool deleteEnabled = false;
};

SOUI::SComboBase* ListOf(BcdMenuDlg& d) {
    return d.GetDialog()->FindChildByName2<SOUI::SComboBase>(BcdMenuDlg::kListName);
}

Seen Look(BcdMenuDlg& d) {
    Seen s;
    SOUI::SComboBase* list = ListOf(d);
    for (int i = 0; i < list->GetCount(); ++i)
        s.lines.push_back(list->GetLBText(i));
    s.selected = list->GetCurSel();
    s.deleteEnabled = !d.GetDialog()->FindChildByName(ControlNameTable.btn_confirm)->IsDisabled(TRUE);
    return s;
}

// Runs fn inside the dialog's loop once no load is running; ends the dialog
// when the load never ends.
void WhenLoaded(BcdMenuDlg& d, std::function<void()> fn, int triesLeft = 3000) {
    PostTask([&d, fn, triesLeft] {
        if (!d.Logic().IsLoading()) {
            fn();
        } else if (triesLeft == 0) {
            ADD_FAILURE() << "the list never loaded";
            d.GetDialog()->EndDialog(IDABORT);
        } else {
            ::Sleep(10);
            WhenLoaded(d, fn, triesLeft - 1);
        }
    });
}

void Press(SOUI::SHostWnd& host, const wchar_t* name) {
    uikittest::FireCommandOf(host, name);
}

// What the question box showed before it was answered.
struct Question {
    HWND box = nullptr;
    std::vector<HWND> owners;  // the box's owner, its owner and so on
    std::wstring title, body, confirmText, cancelText;
};

// Presses the given button of the question box that the next step opens.
void AnswerNextQuestion(const wchar_t* button, Question& q) {
    PostTask([button, &q] {
        q.box = CModalWndStack::Instance()->GetTopOwner();
        for (HWND w = ::GetWindow(q.box, GW_OWNER); w; w = ::GetWindow(w, GW_OWNER))
            q.owners.push_back(w);
        auto* host = dynamic_cast<SOUI::SHostWnd*>(
            static_cast<SOUI::SNativeWnd*>(::GetPropW(q.box, L"SOUI.SNativeWnd")));
        if (!host) {
            ADD_FAILURE() << "no question box";
            return;
        }
        q.title = host->FindChildByName(ControlNameTable.text_title)->GetWindowText();
        q.body = host->FindChildByName(ControlNameTable.text_content)->GetWindowText();
        q.confirmText = host->FindChildByName(ControlNameTable.btn_confirm)->GetWindowText();
        q.cancelText = host->FindChildByName(ControlNameTable.btn_cancel)->GetWindowText();
        Press(*host, button);
    });
}

TEST(BcdMenuDlg, ListsTheSeededStoreAndDeletesTheChosenEntry) {
    App();
    blltest::BcdStore store;
    BcdMenuDlg d;
    SOUI::SHostWnd& host = *d.GetDialog();
    Seen loaded, onOther, onCurrent, reloaded;
    Question q;
    HWND dialogWnd = nullptr;
    WhenLoaded(d, [&] {
        dialogWnd = host.m_hWnd;
        loaded = Look(d);
        host.UpdateLayout();
        EXPECT_TRUE(SOUI::SaveRenderTargetPng(*host.Render(), uikittest::PngPath(L"bcd_menu_100")));
        ListOf(d)->SetCurSel(1);
        onOther = Look(d);
        host.SetScale(150);
        host.UpdateLayout();
        {
            // The entry's text stops short of the drop arrow and shortens
            // with an ellipsis rather than running under it.
            SOUI::CRect text;
            ListOf(d)->GetTextRect(&text);
            EXPECT_GE(ListOf(d)->GetDropBtnRect().left - text.right, 8 * 150 / 100);
            EXPECT_TRUE(ListOf(d)->GetTextAlign() & DT_END_ELLIPSIS);
        }
        EXPECT_TRUE(SOUI::SaveRenderTargetPng(*host.Render(), uikittest::PngPath(L"bcd_menu_150")));
        host.SetScale(100);
        ListOf(d)->SetCurSel(0);
        onCurrent = Look(d);
        ListOf(d)->SetCurSel(1);
        AnswerNextQuestion(ControlNameTable.btn_cancel, q);  // the box's cancel button reads "确定"
        Press(host, ControlNameTable.btn_confirm);
        WhenLoaded(d, [&] {
            reloaded = Look(d);
            Press(host, ControlNameTable.btn_close);
        });
    });
    EXPECT_EQ(d.DoModal(nullptr), IDCLOSE);
    EXPECT_EQ(loaded.lines,
              (std::vector<std::wstring>{L"Windows 10(正在使用,不可删除)", L"Qamor 旧的 PE", L"Windows 7"}));
    EXPECT_EQ(loaded.selected, 0);
    EXPECT_FALSE(loaded.deleteEnabled);
    EXPECT_TRUE(onOther.deleteEnabled);
    EXPECT_FALSE(onCurrent.deleteEnabled);
    EXPECT_EQ(q.title, L"提示");
    EXPECT_EQ(q.body, L"确定删除Qamor 旧的 PE开机启动菜单吗?\n");
    EXPECT_EQ(q.confirmText, L"取消");
    EXPECT_EQ(q.cancelText, L"确定");
    // Owned by the top owner, the dialog (through the mask laid over it).
    EXPECT_NE(std::find(q.owners.begin(), q.owners.end(), dialogWnd), q.owners.end());
    EXPECT_EQ(reloaded.lines, (std::vector<std::wstring>{L"Windows 10(正在使用,不可删除)", L"Windows 7"}));
    EXPECT_EQ(reloaded.selected, 0);
    EXPECT_EQ(store.Text().find(blltest::kOldPe), std::string::npos);
    EXPECT_NE(store.Text().find(blltest::kOtherOs), std::string::npos);
}

// A store in memory; the logic's one task uses it (a delete, then the load
// that follows it, on the same worker).
struct FakeBcd {
    std::vector<std::pair<std::string, std::string>> entries{{"{current}", "Win10"}, {"{a1}", "PE"}};
    std::vector<std::string> deleted;
    std::atomic<int> loads{0};
    std::atomic<bool> hold{false};     // the load waits while set
    std::atomic<bool> waiting{false};  // the load is waiting

    BcdMenuOperations Ops() {
        BcdMenuOperations ops;
        ops.getDisplayOrder = [this](const BcdMenuOperations::Stop&) {
            ++loads;
            waiting = true;
            while (hold)
                ::Sleep(5);
            waiting = false;
            std::vector<std::string> ids;
            for (const auto& e : entries)
                ids.push_back(e.first);
            return ids;
        };
        ops.getDescription = [this](const std::string& id, const BcdMenuOperations::Stop&) {
            for (const auto& e : entries)
                if (e.first == id)
                    return e.second;
            return std::string();
        };
        ops.deleteEntry = [this](const std::string& id, const BcdMenuOperations::Stop&) {
            deleted.push_back(id);
            std::erase_if(entries, [&](const auto& e) { return e.first == id; });
        };
        return ops;
    }
};

TEST(BcdMenuDlg, QuestionAnswersAndDialogButtons) {
    App();
    struct Case {
        const char* what;
        const wchar_t* answer;  // button of the question box
        bool deletes;
        const wchar_t* closeWith;  // button of the dialog
        INT_PTR code;
    } cases[] = {
        {"\"确定\" deletes; 取消 closes the dialog", ControlNameTable.btn_cancel, true,
         ControlNameTable.btn_cancel, IDCANCEL},
        {"\"取消\" deletes nothing", ControlNameTable.btn_confirm, false, ControlNameTable.btn_close,
         IDCLOSE},
        {"closing the box deletes nothing", ControlNameTable.btn_close, false, ControlNameTable.btn_cancel,
         IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBcd bcd;
        BcdMenuDlg d(bcd.Ops());
        Seen reloaded;
        Question q;
        WhenLoaded(d, [&] {
            ListOf(d)->SetCurSel(1);
            AnswerNextQuestion(c.answer, q);
            Press(*d.GetDialog(), ControlNameTable.btn_confirm);
            WhenLoaded(d, [&] {
                reloaded = Look(d);
                Press(*d.GetDialog(), c.closeWith);
            });
        });
        EXPECT_EQ(d.DoModal(nullptr), c.code);
        EXPECT_EQ(q.body, L"确定删除PE开机启动菜单吗?\n");
        EXPECT_EQ(bcd.deleted, c.deletes ? std::vector<std::string>{"{a1}"} : std::vector<std::string>{});
        EXPECT_EQ(bcd.loads, 2);  // answered either way, the list reloads
        const std::vector<std::wstring> kept{L"Win10(正在使用,不可删除)", L"PE"};
        const std::vector<std::wstring> afterDelete{L"Win10(正在使用,不可删除)"};
        EXPECT_EQ(reloaded.lines, c.deletes ? afterDelete : kept);
    }
}

TEST(BcdMenuDlg, EmptyStoreLeavesNothingToDelete) {
    App();
    FakeBcd bcd;
    bcd.entries.clear();
    BcdMenuDlg d(bcd.Ops());
    Seen loaded;
    bool asked = false;
    WhenLoaded(d, [&] {
        loaded = Look(d);
        const HWND dialogWnd = d.GetDialog()->m_hWnd;
        // Answers a question box should one open; runs later and finds none otherwise.
        PostTask([&, dialogWnd] {
            const HWND top = CModalWndStack::Instance()->GetTopOwner();
            if (top == dialogWnd)
                return;
            asked = true;
            if (auto* box = dynamic_cast<SOUI::SHostWnd*>(
                    static_cast<SOUI::SNativeWnd*>(::GetPropW(top, L"SOUI.SNativeWnd"))))
                Press(*box, ControlNameTable.btn_close);
        });
        Press(*d.GetDialog(), ControlNameTable.btn_confirm);
        WhenLoaded(d, [&] { Press(*d.GetDialog(), ControlNameTable.btn_close); });
    });
    EXPECT_EQ(d.DoModal(nullptr), IDCLOSE);
    EXPECT_TRUE(loaded.lines.empty());
    EXPECT_EQ(loaded.selected, -1);
    EXPECT_FALSE(loaded.deleteEnabled);  // as the layout starts it
    EXPECT_FALSE(asked);
    EXPECT_EQ(bcd.loads, 2);  // the press reloads the list
    EXPECT_TRUE(bcd.deleted.empty());
}

TEST(BcdMenuDlg, ClosingDuringASlowLoadDoesNotWaitForTheWindow) {
    App();
    FakeBcd bcd;
    bcd.hold = true;
    auto d = std::make_unique<BcdMenuDlg>(bcd.Ops());
    bool emptyWhileLoading = false;
    PostTask([&] {
        while (!bcd.waiting)
            ::Sleep(5);
        emptyWhileLoading = ListOf(*d)->GetCount() == 0 && d->Logic().IsLoading();
        Press(*d->GetDialog(), ControlNameTable.btn_close);
    });
    EXPECT_EQ(d->DoModal(nullptr), IDCLOSE);
    EXPECT_TRUE(emptyWhileLoading);
    // The load goes on to hand its items over to a window that is gone: the
    // hand-over answers at once instead of waiting for this thread.
    bcd.hold = false;
    const auto start = std::chrono::steady_clock::now();
    while (d->Logic().IsLoading() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
        ::Sleep(10);
    EXPECT_FALSE(d->Logic().IsLoading());
    d.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(bcd.loads, 1);
}

TEST(BcdMenuDlg, DestroyedWhileTheLoadWaitsJoinsWithoutTheWindow) {
    App();
    FakeBcd bcd;
    bcd.hold = true;
    auto d = std::make_unique<BcdMenuDlg>(bcd.Ops());
    PostTask([&] {
        while (!bcd.waiting)
            ::Sleep(5);
        Press(*d->GetDialog(), ControlNameTable.btn_cancel);
    });
    EXPECT_EQ(d->DoModal(nullptr), IDCANCEL);
    // Released while the destructor is joining the worker.
    std::thread release([&] {
        ::Sleep(200);
        bcd.hold = false;
    });
    const auto start = std::chrono::steady_clock::now();
    d.reset();
    release.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
