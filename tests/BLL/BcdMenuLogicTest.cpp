/*
 * Drives the boot-menu dialog's logic without a real window and checks what it shows, asks and
 * deletes. Dialog joins a BcdMenuLogic to a FakeView, which records the calls made on it and
 * queues the steps a load hands over. A load runs on another thread and blocks in SendToUi, so a
 * test has to call PumpUntilIdle after a call that starts a load and before it looks at the list.
 * Some tests run bcdedit against a seeded store; others pass in their own BcdMenuOperations to
 * block or fail a read at a chosen point.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>

#include "BLL/Bcdedit.h"
#include "BLL/BcdMenuLogic.h"
#include "StoreFixture.h"

namespace {

// The dialog's window as a test sees it: the list's lines and selection, the
// delete button, the answers to the question box, and the steps handed to
// the "UI thread" (the test's thread, which runs them in Pump).
class FakeView : public IBcdMenuView {
public:
    // Null until the constructor body of Dialog sets it; RaiseSelection tests for that.
    BcdMenuLogic* logic = nullptr;
    std::vector<std::wstring> lines;
    int selected = -1;
    bool deleteEnabled = false;  // disabled in the layout
    std::vector<std::wstring> questions;
    // Taken from the front, one for each question. With none left AskDelete returns 8, the code of
    // the close button.
    std::deque<int> answers;  // end codes of the question box
    int selectionEvents = 0;
    std::vector<std::string> messages;

    // Raises a selection event after the reset, so the logic sees the change to "nothing selected"
    // as well.
    void ClearList() override {
        lines.clear();
        selected = -1;
        RaiseSelection();
    }
    void AppendLine(const std::wstring& text) override { lines.push_back(text); }
    // An index past the end becomes -1: on an empty list SelectLine(0) compares 0 < 0 and selects
    // nothing. The event is raised even when the selection stays the same.
    void SelectLine(int index) override {
        selected = index < static_cast<int>(lines.size()) ? index : -1;
        RaiseSelection();
    }
    int GetSelectedIndex() override { return selected; }
    void EnableDeleteButton(bool enable) override { deleteEnabled = enable; }
    int AskDelete(const std::wstring& line) override {
        questions.push_back(line);
        const int code = answers.empty() ? 8 : answers.front();
        if (!answers.empty())
            answers.pop_front();
        return code;
    }
    // Blocks the calling thread until PumpUntilIdle has run the step, which keeps the references
    // captured below valid. Called on the pumping thread itself it would wait forever, as nobody
    // would be left to run the queue.
    void SendToUi(const std::string& message, const std::function<void()>& step) override {
        std::promise<void> done;
        {
            std::lock_guard<std::mutex> hold(lock_);
            messages.push_back(message);
            queue_.push_back([&] {
                step();
                done.set_value();
            });
        }
        wake_.notify_all();
        done.get_future().wait();
    }

    // Runs the steps handed over until the logic is idle with nothing queued.
    bool PumpUntilIdle(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        // The limit is looked at between steps; a step that has begun is run to its end.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            std::function<void()> step;
            {
                std::unique_lock<std::mutex> hold(lock_);
                // Waits at most 20 ms at a time, because the end of a load does not signal wake_
                // and has to be polled through IsLoading below.
                wake_.wait_for(hold, std::chrono::milliseconds(20), [&] { return !queue_.empty(); });
                if (!queue_.empty()) {
                    step = std::move(queue_.front());
                    queue_.pop_front();
                }
            }
            // Runs with lock_ released, so other threads can queue further steps meanwhile.
            if (step)
                step();
            else if (!logic->IsLoading())
                return true;
        }
        // Time ran out while the logic was still loading or steps kept coming; the tests'
        // ASSERT_TRUE reports it.
        return false;
    }

private:
    void RaiseSelection() {
        ++selectionEvents;
        if (logic)
            logic->OnSelectionChanged();
    }
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
};

// The view is declared before the logic, so it exists when the logic's constructor takes it and is
// destroyed after the logic.
struct Dialog {
    FakeView view;
    BcdMenuLogic logic;
    explicit Dialog(BcdMenuOperations ops = BcdMenuOperations::Bcdedit()) : logic(view, std::move(ops)) {
        view.logic = &logic;
    }
};

TEST(BcdMenuLogic, ListsTheSeededStoreAndProtectsTheRunningSystem) {
    blltest::BcdStore store;
    Dialog d;
    EXPECT_EQ(d.logic.OnInitDialog(), 0);
    ASSERT_TRUE(d.view.PumpUntilIdle());
    EXPECT_EQ(d.view.lines,
              (std::vector<std::wstring>{L"Windows 10(正在使用,不可删除)", L"Qamor 旧的 PE", L"Windows 7"}));
    // A single message carries the whole list of three lines, not one message for each line.
    EXPECT_EQ(d.view.messages, (std::vector<std::string>{"MSG_ID_INSERT_ITEM"}));
    EXPECT_EQ(d.view.selected, 0);
    EXPECT_FALSE(d.view.deleteEnabled);
    const auto items = d.logic.Items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[0].inUse);
    EXPECT_FALSE(items[1].inUse);

    // Deleting depends on the selected line: entry 1 enables the button, and going back to the
    // running system at 0 disables it again.
    d.view.SelectLine(1);
    EXPECT_TRUE(d.view.deleteEnabled);
    d.view.SelectLine(0);
    EXPECT_FALSE(d.view.deleteEnabled);
    EXPECT_EQ(d.logic.OnClose(), 1);
}

TEST(BcdMenuLogic, DeletesTheChosenEntryOnTheButtonLabelledOk) {
    blltest::BcdStore store;
    Dialog d;
    d.logic.OnInitDialog();
    ASSERT_TRUE(d.view.PumpUntilIdle());
    d.view.SelectLine(1);
    d.view.answers = {2};  // the box's cancel button, labelled "确定"
    EXPECT_EQ(d.logic.OnConfirm(), 0);
    ASSERT_EQ(d.view.questions.size(), 1u);
    EXPECT_EQ(d.view.questions[0], L"确定删除Qamor 旧的 PE开机启动菜单吗?");
    ASSERT_TRUE(d.view.PumpUntilIdle());
    // The confirmation reloaded the list, so the lines come from the store after the deletion.
    EXPECT_EQ(d.view.lines, (std::vector<std::wstring>{L"Windows 10(正在使用,不可删除)", L"Windows 7"}));
    EXPECT_EQ(store.Text().find(blltest::kOldPe), std::string::npos);
}

TEST(BcdMenuLogic, OtherAnswersAndNoSelectionDeleteNothingButReload) {
    blltest::BcdStore store;
    Dialog d;
    d.logic.OnInitDialog();
    ASSERT_TRUE(d.view.PumpUntilIdle());
    // Compared with the store at the end, to show that none of the three confirmations wrote to
    // it.
    const std::string before = store.Text();
    for (int answer : {1, 8}) {  // "取消" (the confirm button) and the close button
        d.view.SelectLine(2);
        d.view.answers = {answer};
        d.logic.OnConfirm();
        ASSERT_TRUE(d.view.PumpUntilIdle());
        EXPECT_EQ(d.view.lines.size(), 3u);
    }
    EXPECT_EQ(d.view.questions.size(), 2u);
    // Set directly rather than through SelectLine, so no selection event is raised; the logic can
    // learn of it by asking GetSelectedIndex.
    d.view.selected = -1;
    d.logic.OnConfirm();
    EXPECT_EQ(d.view.questions.size(), 2u);  // nothing asked
    ASSERT_TRUE(d.view.PumpUntilIdle());
    // One load from OnInitDialog, two from the answers 1 and 8, and one from the confirmation
    // without a selection make 4.
    EXPECT_EQ(d.view.messages.size(), 4u);  // every confirmation reloaded
    EXPECT_EQ(store.Text(), before);
}

TEST(BcdMenuLogic, SecondUpdateWhileLoadingDoesNothing) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    int loads = 0;
    BcdMenuOperations ops;
    // Holds the load open until the test sets the promise. Were it run on the test's thread,
    // OnInitDialog would never return.
    ops.getDisplayOrder = [&](const BcdMenuOperations::Stop&) {
        ++loads;
        released.wait();
        return std::vector<std::string>{"{current}", "{a}"};
    };
    ops.getDescription = [](const std::string& id, const BcdMenuOperations::Stop&) {
        return id == "{a}" ? std::string("A") : std::string("Cur");
    };
    ops.deleteEntry = [](const std::string&, const BcdMenuOperations::Stop&) {};
    Dialog d(ops);
    d.logic.OnInitDialog();
    d.logic.UpdateItems();
    EXPECT_TRUE(d.logic.IsLoading());
    // Has to come before the pump: while the load is held, PumpUntilIdle finds neither a step nor
    // an idle logic and would use up its limit.
    release.set_value();
    ASSERT_TRUE(d.view.PumpUntilIdle());
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(d.view.lines, (std::vector<std::wstring>{L"Cur(正在使用,不可删除)", L"A"}));
}

// The first description succeeds and the second throws. The entry already read is dropped with the
// rest, so not even "Cur" appears and no step reaches the view.
TEST(BcdMenuLogic, FailedReadShowsNothing) {
    BcdMenuOperations ops;
    ops.getDisplayOrder = [](const BcdMenuOperations::Stop&) {
        return std::vector<std::string>{"{current}", "{a}"};
    };
    ops.getDescription = [](const std::string& id, const BcdMenuOperations::Stop&) -> std::string {
        if (id == "{a}")
            throw std::runtime_error("bcdedit broke");
        return "Cur";
    };
    ops.deleteEntry = [](const std::string&, const BcdMenuOperations::Stop&) {};
    Dialog d(ops);
    d.logic.OnInitDialog();
    ASSERT_TRUE(d.view.PumpUntilIdle());
    EXPECT_TRUE(d.view.lines.empty());
    EXPECT_TRUE(d.view.messages.empty());
    // The delete button keeps its state and pressing it asks nothing.
    EXPECT_FALSE(d.view.deleteEnabled);
    d.logic.OnConfirm();
    EXPECT_TRUE(d.view.questions.empty());
    // A confirmation reloads even when it asks nothing, so that load is pumped to its end too.
    ASSERT_TRUE(d.view.PumpUntilIdle());
}

// A bcdedit that hangs while the list loads (held here until the test lets
// it go): the UI thread's handlers never wait for it (the load holds no lock
// across a bcdedit run), and a dialog that goes away stops the load without
// waiting for bcdedit.
TEST(BcdMenuLogic, AHangingBcdeditHoldsNeitherTheWindowNorTheClose) {
    blltest::BcdStore store;
    blltest::ToolRecord record;
    testsupport::TempDir dir(L"hold");
    // Both variables have to be set before the load starts bcdedit. The release file does not
    // exist yet, so a run with /enum hangs until the test writes it.
    blltest::ScopedEnv holdOn(L"VELMORA_BCDEDIT_HOLD_ON", L"/enum");
    blltest::ScopedEnv hold(L"VELMORA_TOOLS_HOLD", (dir / L"release").wstring());
    Dialog d;
    d.logic.OnInitDialog();
    // Counts the recorded runs whose first argument is /enum; the size test keeps run[1] within
    // range for a run without arguments.
    const auto enumRuns = [&] {
        int n = 0;
        for (const testsupport::ToolRun& run : record.Runs())
            n += run.size() > 1 && run[1] == L"/enum";
        return n;
    };
    // Waits up to 3000 times 20 ms, a minute, for bcdedit to be started, so that the checks below
    // really meet a hanging run.
    for (int i = 0; i < 3000 && enumRuns() == 0; ++i)
        ::Sleep(20);
    ASSERT_EQ(enumRuns(), 1);
    // The handlers of the UI thread, while bcdedit hangs.
    auto handlers = std::async(std::launch::async, [&] {
        // Called on a thread of its own, so a handler that blocks shows up as a timeout instead of
        // hanging the test.
        d.logic.OnSelectionChanged();
        return d.logic.Items().size();
    });
    const bool answered = handlers.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // The dialog goes away while bcdedit still hangs.
    auto closed = std::async(std::launch::async, [&] { d.logic.Shutdown(); });
    const bool closedAtOnce = closed.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Lets bcdedit go before anything is checked, so both threads can finish even when one of them
    // did wait for it.
    blltest::WriteBytes(dir / L"release", "");
    // Keeps pumping while the close is under way: a load blocked in SendToUi needs this thread to
    // run its step before it can end.
    while (closed.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        d.view.PumpUntilIdle(std::chrono::milliseconds(50));
    EXPECT_TRUE(answered) << "a handler of the UI thread waited for bcdedit";
    EXPECT_TRUE(closedAtOnce) << "the close waited for bcdedit";
    // No items, since the load was stopped before it had a list.
    EXPECT_EQ(handlers.get(), 0u);
    EXPECT_TRUE(d.view.messages.empty()) << "a stopped load handed its list over";
    EXPECT_EQ(enumRuns(), 1) << "the stopped load ran bcdedit again";
}

TEST(BcdMenuLogic, NoBcdeditGivesAnEmptyList) {
    testsupport::TempDir dir(L"bcd");
    // Names a file the test never creates, so the reads find no store and the load ends with an
    // empty list instead of an error.
    blltest::ScopedEnv env(L"VELMORA_BCD_STORE", (dir / L"none.store").wstring());
    Dialog d;
    d.logic.OnInitDialog();
    ASSERT_TRUE(d.view.PumpUntilIdle());
    EXPECT_TRUE(d.view.lines.empty());
    EXPECT_EQ(d.view.selected, -1);
    EXPECT_FALSE(d.view.deleteEnabled);
}

}  // namespace
