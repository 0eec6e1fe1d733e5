/*
 * Lists the boot menu entries in a dialog and deletes the chosen one, with the bcdedit work done
 * on a pool thread. StartTask empties the view and items_, then queues a task that runs an
 * optional delete followed by LoadTask. LoadTask stores the entries and has InsertItems fill the
 * view on the UI thread. Lines and items_ must keep the same order, since the handlers look an
 * entry up by its selected index.
 */
#include "BLL/BcdMenuLogic.h"

#include <exception>
#include <optional>

#include "BLL/Bcdedit.h"
#include "Share/CodePage.h"
#include "log/QMLog.h"

namespace {

std::wstring ExceptionText(const std::exception& e) {
    return Utf8ToWide(e.what());
}

}  // namespace

// The lambdas fill the struct by position, so they must follow the order of its members: display
// order, description, delete.
BcdMenuOperations BcdMenuOperations::Bcdedit() {
    return {[](const Stop& stop) { return Bcdedit::GetDisplayOrder(stop); },
            [](const std::string& id, const Stop& stop) { return Bcdedit::GetDescription(id, stop); },
            [](const std::string& id, const Stop& stop) { Bcdedit::DeleteEntry(id, stop); }};
}

BcdMenuLogic::BcdMenuLogic(IBcdMenuView& view, BcdMenuOperations operations)
    : view_(view), operations_(std::move(operations)), pool_(task_scheduler::ThreadPool::Create()) {}

BcdMenuLogic::~BcdMenuLogic() {
    Shutdown();
}

void BcdMenuLogic::Shutdown() {
    if (pool_)
        pool_->Shutdown();
}

int BcdMenuLogic::OnInitDialog() {
    QMLOG_TRACE(L"===BEGIN=== U盘重装 启动菜单管理弹窗 开始 ===BEGIN=== ");
    UpdateItems();
    return 0;
}

bool BcdMenuLogic::IsLoading() {
    bool finished = true;
    pool_->IsTaskFinished(kTaskId, finished);
    return !finished;
}

void BcdMenuLogic::UpdateItems() {
    if (IsLoading())
        return;
    StartTask(std::string());
}

void BcdMenuLogic::StartTask(const std::string& deleteId) {
    view_.ClearList();
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        items_.clear();
    }
    // deleteId is captured by value because the task can outlast this call. Delete and load share
    // one task, so the new list is read only after the delete has ended.
    pool_->AddTaskById(kTaskId, [this, deleteId](const std::shared_ptr<task_scheduler::Context>& context) {
        if (!deleteId.empty() && !task_scheduler::IsCancelled(context))
            operations_.deleteEntry(deleteId, [&context] { return task_scheduler::IsCancelled(context); });
        return LoadTask(context);
    });
}

int32_t BcdMenuLogic::LoadTask(const std::shared_ptr<task_scheduler::Context>& context) {
    // The runs take no lock: the UI thread stays free while bcdedit works,
    // and a dialog that goes away stops them.
    const BcdMenuOperations::Stop stop = [&context] { return task_scheduler::IsCancelled(context); };
    // Entries gather here first, so a failed description or a stop leaves items_ as empty as
    // StartTask made it, never half filled.
    std::vector<BcdMenuItem> loaded;
    std::vector<std::string> ids;
    try {
        ids = operations_.getDisplayOrder(stop);
    } catch (const std::exception& e) {
        QMLOG_ERROR(L"获取启动菜单列表失败，异常信息：{}", ExceptionText(e));
        return static_cast<int32_t>(::GetLastError());
    }
    for (const std::string& id : ids) {
        if (stop())
            return 0;
        try {
            loaded.push_back({id, operations_.getDescription(id, stop), false});
        } catch (const std::exception& e) {
            QMLOG_ERROR(L"获取启动项信息失败，Id：{}，异常信息：{}", Utf8ToWide(id), ExceptionText(e));
            return static_cast<int32_t>(::GetLastError());
        }
    }
    for (BcdMenuItem& item : loaded)
        item.inUse = item.id == "{current}";
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        items_ = std::move(loaded);
    }
    if (task_scheduler::IsCancelled(context))
        return 0;
    // SendToUi waits for InsertItems, which takes lock_ on the UI thread. The lock above must be
    // released before this, or the two threads would wait for each other forever.
    view_.SendToUi("MSG_ID_INSERT_ITEM", [this] { InsertItems(); });
    return 0;
}

void BcdMenuLogic::InsertItems() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (const BcdMenuItem& item : items_) {
        std::wstring line = AnsiToWide(item.description);
        if (item.inUse)
            line += L"(正在使用,不可删除)";
        view_.AppendLine(line);
    }
    // Selecting raises the selection event while the lock is held; OnSelectionChanged takes it
    // again on the same thread and sets the delete button for the first entry.
    view_.SelectLine(0);
}

void BcdMenuLogic::OnSelectionChanged() {
    const int index = view_.GetSelectedIndex();
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // An index of -1, as after ClearList, leaves the button in its present state.
    if (index >= 0 && static_cast<size_t>(index) < items_.size())
        view_.EnableDeleteButton(!items_[static_cast<size_t>(index)].inUse);
}

int BcdMenuLogic::OnConfirm() {
    const int index = view_.GetSelectedIndex();
    // The entry is copied so that the lock is free while the question box is open, and a reload in
    // the meantime cannot change which id gets deleted.
    std::optional<BcdMenuItem> item;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (index >= 0 && static_cast<size_t>(index) < items_.size())
            item = items_[static_cast<size_t>(index)];
    }
    // This stays empty without a selection and for the box's codes 1 and 8. A running load is then
    // left alone, and with none running the list is simply read again.
    std::string deleteId;
    if (item) {
        const std::wstring line = L"确定删除" + AnsiToWide(item->description) + L"开机启动菜单吗?";
        // The box's buttons are labelled the other way round: its cancel
        // button (code 2) reads "确定" and is the one that deletes.
        if (view_.AskDelete(line) == 2)
            deleteId = item->id;
    }
    if (IsLoading()) {
        if (deleteId.empty())
            return 0;
        // The load that listed the item has handed it over already: it only
        // ends now.
        pool_->WaitTask(kTaskId);
    }
    StartTask(deleteId);
    return 0;
}

int BcdMenuLogic::OnClose() {
    QMLOG_TRACE(L"===END===  U盘重装 启动菜单管理弹窗 结束 ===END=== ");
    return 1;
}

std::vector<BcdMenuItem> BcdMenuLogic::Items() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return items_;
}
