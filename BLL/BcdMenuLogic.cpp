#include "BLL/BcdMenuLogic.h"

#include <exception>

#include "BLL/Bcdedit.h"
#include "Share/CodePage.h"
#include "log/QMLog.h"

namespace {

std::wstring ExceptionText(const std::exception& e) {
    return Utf8ToWide(e.what());
}

}  // namespace

BcdMenuOperations BcdMenuOperations::Bcdedit() {
    return {&Bcdedit::GetDisplayOrder, &Bcdedit::GetDescription, &Bcdedit::DeleteEntry};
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
    view_.ClearList();
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        items_.clear();
    }
    pool_->AddTaskById(kTaskId, [this](const std::shared_ptr<task_scheduler::Context>& context) {
        return LoadTask(context);
    });
}

int32_t BcdMenuLogic::LoadTask(const std::shared_ptr<task_scheduler::Context>& context) {
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        std::vector<std::string> ids;
        try {
            ids = operations_.getDisplayOrder();
        } catch (const std::exception& e) {
            QMLOG_ERROR(L"获取启动菜单列表失败，异常信息：{}", ExceptionText(e));
            return static_cast<int32_t>(::GetLastError());
        }
        for (const std::string& id : ids) {
            try {
                items_.push_back({id, operations_.getDescription(id), false});
            } catch (const std::exception& e) {
                QMLOG_ERROR(L"获取启动项信息失败，Id：{}，异常信息：{}", Utf8ToWide(id), ExceptionText(e));
                return static_cast<int32_t>(::GetLastError());
            }
        }
        for (BcdMenuItem& item : items_)
            item.inUse = item.id == "{current}";
    }
    if (task_scheduler::IsCancelled(context))
        return 0;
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
    view_.SelectLine(0);
}

void BcdMenuLogic::OnSelectionChanged() {
    const int index = view_.GetSelectedIndex();
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (index >= 0 && static_cast<size_t>(index) < items_.size())
        view_.EnableDeleteButton(!items_[static_cast<size_t>(index)].inUse);
}

int BcdMenuLogic::OnConfirm() {
    const int index = view_.GetSelectedIndex();
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (index >= 0 && static_cast<size_t>(index) < items_.size()) {
        const BcdMenuItem item = items_[static_cast<size_t>(index)];
        const std::wstring line = L"确定删除" + AnsiToWide(item.description) + L"开机启动菜单吗?";
        // The box's buttons are labelled the other way round: its cancel
        // button (code 2) reads "确定" and is the one that deletes.
        if (view_.AskDelete(line) == 2)
            operations_.deleteEntry(item.id);
    }
    UpdateItems();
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
