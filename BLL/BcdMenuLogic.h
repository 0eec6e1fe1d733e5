#pragma once
// What the boot-menu dialog "启动菜单管理" does, apart from drawing: it loads
// the boot manager's display order with the descriptions on its own task pool
// (task "UPDATE_BCDEDIT_ITEMS"), fills the drop-down list on the UI thread,
// keeps "删除菜单" disabled on the running system's entry ("{current}"), and
// deletes the chosen entry after the question box has been answered.
//
// The dialog's window (layout "LAYOUT:XML_DLG_BCD_MENU", in the UI layer)
// implements IBcdMenuView and forwards its handlers: OnInitDialog, the list's
// selection-change event, OnConfirm and OnClose.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame/ThreadPool.h"

struct BcdMenuItem {
    std::string id;           // as bcdedit prints it, braces included
    std::string description;  // ANSI code page
    bool inUse = false;       // id is exactly "{current}"
};

// The dialog's window as the logic sees it. Everything but SendToUi is called
// on the UI thread.
class IBcdMenuView {
public:
    virtual ~IBcdMenuView() = default;
    // The drop-down list "cbx_bcdmenu_select_system": no items, no selection,
    // drop-down closed. Like every change of the selection it raises the
    // selection-change event, which the window passes to OnSelectionChanged.
    virtual void ClearList() = 0;
    virtual void AppendLine(const std::wstring& text) = 0;
    virtual void SelectLine(int index) = 0;
    // -1 when nothing is selected.
    virtual int GetSelectedIndex() = 0;
    // The button "btn_confirm" ("删除菜单").
    virtual void EnableDeleteButton(bool enable) = 0;
    // The question box (CustomTextDlg "提示", confirm button "取消", cancel
    // button "确定", 320 x 204) with the one body line; its end code: 1 the
    // button "取消", 2 the button "确定", 8 the close button.
    virtual int AskDelete(const std::wstring& line) = 0;
    // From the pool worker: runs the step on the UI thread under the message
    // name and returns once it has run.
    virtual void SendToUi(const std::string& message, const std::function<void()>& step) = 0;
};

// The bcdedit operations the dialog uses (Bcdedit.h unless replaced). Each
// runs on the dialog's worker and gives up once `stop` answers true (the
// dialog goes away).
struct BcdMenuOperations {
    using Stop = std::function<bool()>;
    std::function<std::vector<std::string>(const Stop& stop)> getDisplayOrder;
    std::function<std::string(const std::string&, const Stop& stop)> getDescription;
    std::function<void(const std::string&, const Stop& stop)> deleteEntry;
    static BcdMenuOperations Bcdedit();
};

class BcdMenuLogic {
public:
    explicit BcdMenuLogic(IBcdMenuView& view, BcdMenuOperations operations = BcdMenuOperations::Bcdedit());
    // Shuts the pool down (a load still running then hands nothing to the UI).
    ~BcdMenuLogic();
    BcdMenuLogic(const BcdMenuLogic&) = delete;
    BcdMenuLogic& operator=(const BcdMenuLogic&) = delete;

    // Logs the dialog's start and starts the first load; 0.
    int OnInitDialog();
    // Starts a load unless one is running.
    void UpdateItems();
    void OnSelectionChanged();
    // "删除菜单": asks, then deletes on "确定" and reloads on the worker (a
    // load running then goes first); 0 so that the dialog stays.
    int OnConfirm();
    // Logs the dialog's end; 1 so that it closes.
    int OnClose();

    std::vector<BcdMenuItem> Items();
    bool IsLoading();
    // Joins the pool (tests).
    void Shutdown();

    static constexpr const char* kTaskId = "UPDATE_BCDEDIT_ITEMS";

private:
    // Empties the list and starts the worker's task: the delete of `deleteId`
    // when it is not empty, then the load.
    void StartTask(const std::string& deleteId);
    int32_t LoadTask(const std::shared_ptr<task_scheduler::Context>& context);
    void InsertItems();

    IBcdMenuView& view_;
    BcdMenuOperations operations_;
    // Guards items_ only, never across a bcdedit run: the UI thread takes it
    // on every selection. Re-entrant: clearing the list raises the selection
    // event, whose handler takes the lock again on the same thread.
    std::recursive_mutex lock_;
    std::vector<BcdMenuItem> items_;
    std::unique_ptr<task_scheduler::ThreadPool> pool_;
};
