#pragma once
// The toolbox page: the page `page_toolbox` of the main window's
// `tabctrl_main` (layout "LAYOUT:XML_PAGE_TOOLBOX"). It loads the service's
// tool list once, shows up to three recommended tools on the top banners and
// every tool as a tile in the group of its category, keeps one state per tool
// on all windows that show it (idle, downloading, installing, done), shows why
// the list is missing when loading fails, and runs the tools' actions.
//
// All window work happens on the UI thread; the loading task and the actions
// run on the page's own task pool and reach the UI through RunOnUiThread to
// the host's window.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "UI/toolbox/ToolList.h"
#include "UI/toolbox/ToolboxActions.h"
#include "frame/ThreadPool.h"
#include "shipped/soui/SEventMap.h"
#include "shipped/soui/SMsgMap.h"
#include "shipped/soui/SWindow.h"

class IPartHost;

class ToolboxHandler : public IToolTiles {
public:
    // The first group's grid id; each further group takes the next number.
    static constexpr int32_t kFirstGroupId = 1888;

    ToolboxHandler();
    ~ToolboxHandler() override;
    ToolboxHandler(const ToolboxHandler&) = delete;
    ToolboxHandler& operator=(const ToolboxHandler&) = delete;

    // Binds the page to `page_toolbox` of the host's tree, subscribes the page's
    // hover and starts the first load.
    void InitPage(IPartHost* host);
    // The page window (null before InitPage).
    SOUI::SWindow* GetPageWindow() const { return page_; }
    IPartHost* GetHost() const { return host_; }
    // Called when the user switches to the toolbox tab: loads again unless a
    // list is shown.
    void Reload();
    // Hides the status panel and queues the loading task.
    void OnStart();

    // A copy of the first tool of the last load with that id.
    std::optional<ToolInfo> FindTool(int32_t id) const;
    // Applies one tool state to every tile and banner of the tool.
    void SetTileState(const ToolInfo& tool, int32_t percent, bool installing, bool done) override;
    // Runs fn on the UI thread unless the task is cancelled; waits for it.
    bool RunUi(const TaskContext& context, const std::function<void()>& fn) override;
    // Shows the tools of a load: banners, groups and tiles (UI thread).
    void ShowToolList(const ToolListResult& result, const std::vector<ToolInfo>& recommended);

    // Presence of a tool on this PC (see toolbox_files).
    std::wstring GetInstalledPath(const ToolInfo& tool);
    bool IsInstalled(const ToolInfo& tool);
    void OpenInstalled(const ToolInfo& tool);

    // Event handlers (UI thread); each answers true.
    bool OnPageHover(SOUI::EventArgs* e);
    bool OnToolHover(SOUI::EventArgs* e);
    bool OnToolLeave(SOUI::EventArgs* e);
    // Queues the clicked tool's action (toolbox_actions) on the page's pool.
    bool OnToolClick(SOUI::EventArgs* e);

    // The page takes no window message.
    BEGIN_MSG_MAP_EX(ToolboxHandler)
    END_MSG_MAP()

    // Events of windows outside the page are not the page's; inside, the
    // subscriptions made on the controls handle them.
    EVENT_MAP_BEGIN_NO_OVERRIDE()
    if (!page_)
        return FALSE;
    EVENT_CHECK_SENDER_ROOT(page_)
    EVENT_MAP_END()

private:
    int32_t LoadTask(const TaskContext& context);
    void ShowLoadFailure(const wchar_t* skin, const wchar_t* text);
    void CreateGroup(const std::wstring& name);
    void CreateTile(const std::wstring& categoryName, const ToolInfo& tool);
    void FocusScrollView();

    IPartHost* host_ = nullptr;
    SOUI::SWindow* page_ = nullptr;
    int32_t nextGroupId_ = kFirstGroupId;
    std::atomic<bool> loaded_{false};
    std::mutex lock_;
    std::vector<ToolInfo> tools_;
    std::map<std::wstring, int32_t> groupIds_;
    std::multimap<int32_t, SOUI::SWindow*> toolWindows_;
    std::unique_ptr<task_scheduler::ThreadPool> pool_;
};
