/*
 * Runs the toolbox page: a pool worker loads the tool list, the UI thread builds banners, groups
 * and tiles from it, and clicks become pool tasks. InitPage has to come first, since it finds the
 * page and starts the first load. LoadTask fills tools_ and passes the building to ShowToolList
 * through RunUi. From then on a window's ID is the tool's id, by which clicks and hovers find the
 * record in tools_. toolWindows_ maps the same id to the tool's banner and tile, so the progress
 * the actions report through SetTileState reaches both.
 */
#include "UI/toolbox/ToolboxHandler.h"

#include <cstdio>

#include "Share/CodePage.h"
#include "Share/WinApi.h"
#include "UI/common/IPartHost.h"
#include "UI/toolbox/ToolFiles.h"
#include "UI/toolbox/ToolMarkup.h"
#include "UI/common/AppHelpers.h"
#include "frame/RunOnUiThread.h"
#include "log/QMLog.h"
#include "shipped/soui/SProgress.h"
#include "shipped/soui/SWindow.h"

namespace {

SOUI::SWindow* SenderWindow(SOUI::EventArgs* e) {
    return e ? dynamic_cast<SOUI::SWindow*>(e->sender) : nullptr;
}

// Null when the window has no such bar, so callers must test the result. The cast of a null
// pointer is null again, so a missing child needs no test of its own.
SOUI::SProgress* ProgressOf(SOUI::SWindow* w) {
    return w ? dynamic_cast<SOUI::SProgress*>(w->FindChildByName(L"pg_download")) : nullptr;
}

}  // namespace

ToolboxHandler::ToolboxHandler() : pool_(task_scheduler::ThreadPool::Create()) {}

// The tasks capture `this`, so the pool has to be shut down before the members they use are
// destroyed.
ToolboxHandler::~ToolboxHandler() {
    // The pool's shutdown serves the sends of workers that wind down meanwhile.
    if (pool_)
        pool_->Shutdown();
    pool_.reset();
}

void ToolboxHandler::InitPage(IPartHost* host) {
    host_ = host;
    page_ = host ? host->FindMainChild(L"page_toolbox") : nullptr;
    if (!page_) {
        QMLOG_ERROR(L"toolbox page not found");
        return;
    }
    auto hover = [this](SOUI::EventArgs* e) { return OnPageHover(e); };
    page_->SubscribeEvent(SOUI::EVT_MOUSE_HOVER, hover);
    if (SOUI::SWindow* view = page_->FindChildByName(L"scrollview"))
        view->SubscribeEvent(SOUI::EVT_MOUSE_HOVER, hover);
    // Last, because OnStart does nothing until page_ is set.
    OnStart();
}

// After a successful load this only brings the banner area back, because LoadTask finds loaded_
// set; after a failed one it requests the list again.
void ToolboxHandler::Reload() {
    OnStart();
}

void ToolboxHandler::OnStart() {
    if (!page_)
        return;
    // Hides the message of an earlier failure, so that it does not stay up during the new attempt.
    if (SOUI::SWindow* status = page_->FindChildByName(L"wnd_status"))
        status->SetVisible(FALSE, TRUE);
    pool_->AddTask([this](const TaskContext& context) { return LoadTask(context); });
}

// False means fn was not run, for instance because the task is cancelled or there is no main
// window. Callers pass lambdas that refer to their own locals, which works only because the call
// returns after fn has finished. Cancelling is checked before the hand-over, not while fn runs.
bool ToolboxHandler::RunUi(const TaskContext& context, const std::function<void()>& fn) {
    if (task_scheduler::IsCancelled(context))
        return false;
    HWND window = host_ ? host_->GetMainHwnd() : nullptr;
    return window && RunOnUiThread(window, fn);
}

int32_t ToolboxHandler::LoadTask(const TaskContext& context) {
    // Held for the whole request, so loads run one after another: a Reload during a running load
    // waits here, then finds loaded_ set and sends no second request.
    std::lock_guard<std::mutex> guard(lock_);
    if (loaded_) {
        RunUi(context, [this] {
            if (SOUI::SWindow* top = page_->FindChildByName(L"wnd_adv_top"))
                top->SetVisible(TRUE, TRUE);
        });
        return 0;
    }
    tools_.clear();
    groupIds_.clear();
    toolWindows_.clear();
    const ToolListResult result = GetToolList([&context] { return task_scheduler::IsCancelled(context); });
    tools_ = result.tools;
    // An empty list counts as a failure even with status 200, as when the service answers with
    // just a "code" and a "msg". The failure page depends on the empty list alone; another status
    // is only logged.
    if (result.status != 200 || tools_.empty()) {
        QMLOG_ERROR(L"GetToolList请求状态码: {}, 消息: {}", result.status, Utf8ToWide(result.msg));
        if (tools_.empty()) {
            // Tested here on the worker and not inside the lambda, so the UI thread does not wait
            // for the answer.
            const bool reachable = app_helpers::IsInternetReachable();
            RunUi(context, [this, reachable] {
                if (reachable)
                    ShowLoadFailure(L"skin_icon_system_image_load_failed", L"加载失败，请稍后重试");
                else
                    ShowLoadFailure(L"skin_icon_system_image_network_unusable",
                                    L"加载失败，请检查电脑网络状态");
            });
            // loaded_ stays false on this path, which is what lets the next Reload try again.
            return 0;
        }
    }
    loaded_ = true;
    std::vector<ToolInfo> recommended;
    for (const ToolInfo& tool : tools_) {
        if (tool.is_recommend == 1)
            recommended.push_back(tool);
    }
    RunUi(context, [this, &result, &recommended] { ShowToolList(result, recommended); });
    return 0;
}

void ToolboxHandler::ShowLoadFailure(const wchar_t* skin, const wchar_t* text) {
    if (SOUI::SWindow* status = page_->FindChildByName(L"wnd_status"))
        status->SetVisible(TRUE, TRUE);
    if (SOUI::SWindow* top = page_->FindChildByName(L"wnd_adv_top"))
        top->SetVisible(FALSE, TRUE);
    if (SOUI::SWindow* icon = page_->FindChildByName(L"icon_status"))
        icon->SetAttribute(L"skin", skin, FALSE);
    if (SOUI::SWindow* label = page_->FindChildByName(L"text_status"))
        label->SetWindowText(text);
}

// Runs on the UI thread. The groups must all exist before the first tile, because CreateTile looks
// up its grid through the groupIds_ entries that CreateGroup makes.
void ToolboxHandler::ShowToolList(const ToolListResult& result, const std::vector<ToolInfo>& recommended) {
    auto click = [this](SOUI::EventArgs* e) { return OnToolClick(e); };
    for (size_t i = 0; i < recommended.size(); ++i) {
        // The third recommended tool, i = 2, goes into "wnd_adv_top2"; an index without such a
        // window is skipped.
        const std::wstring name = L"wnd_adv_top" + std::to_wstring(i);
        SOUI::SWindow* banner = page_->FindChildByName(name.c_str());
        if (!banner)
            continue;
        const ToolInfo& tool = recommended[i];
        if (SOUI::SWindow* title = banner->FindChildByName(L"text_title"))
            title->SetWindowText(Utf8ToWide(tool.tool_name).c_str());
        if (SOUI::SWindow* content = banner->FindChildByName(L"text_content"))
            content->SetWindowText(Utf8ToWide(tool.description).c_str());
        if (SOUI::SWindow* icon = banner->FindChildByName(L"img_icon"))
            icon->SetAttribute(L"url", Utf8ToWide(tool.logo_url).c_str(), FALSE);
        // The ID is what OnToolClick passes to FindTool. A recommended tool may have a tile as
        // well, which then carries the same ID.
        banner->SetID(tool.id);
        toolWindows_.emplace(tool.id, banner);
        banner->SubscribeEvent(SOUI::EVT_CMD, click);
    }
    if (SOUI::SWindow* top = page_->FindChildByName(L"wnd_adv_top"))
        top->SetVisible(TRUE, TRUE);
    for (const ToolType& type : result.types)
        CreateGroup(Utf8ToWide(type.name));
    for (const ToolInfo& tool : result.tools) {
        for (const ToolType& type : result.types) {
            // The first category with a matching id takes the tool, so a repeated id does not give
            // it two tiles. A tool whose category is not in the list gets no tile, but can still
            // have a banner.
            if (type.id == tool.tool_type) {
                CreateTile(Utf8ToWide(type.name), tool);
                break;
            }
        }
    }
}

// The id is used up even when the body is missing, and groupIds_ gets an entry only after the grid
// with that id has been requested.
void ToolboxHandler::CreateGroup(const std::wstring& name) {
    const int32_t id = nextGroupId_++;
    SOUI::SWindow* body = page_->FindChildByName(L"wnd_adv_body");
    if (!body)
        return;
    body->CreateChildren(tool_markup::GroupMarkup(name, id).c_str());
    groupIds_[name] = id;
}

void ToolboxHandler::CreateTile(const std::wstring& categoryName, const ToolInfo& tool) {
    auto group = groupIds_.find(categoryName);
    // A category without an entry is looked up as -1; when no grid is found for it, the tool is
    // left without a tile.
    const int32_t groupId = group == groupIds_.end() ? -1 : group->second;
    // Only among the groups' grids (each a child of its group, directly under
    // the body): banners and tiles carry tool ids, which may equal a group id.
    SOUI::SWindow* body = page_->FindChildByName(L"wnd_adv_body");
    // Depth 2 covers the group (1) and its grid (2); the tiles would be at 3.
    SOUI::SWindow* grid = body ? body->FindChildByID(groupId, 2) : nullptr;
    if (!grid)
        return;
    SOUI::SWindow* tile = grid->CreateChildren(tool_markup::TileMarkup(tool).c_str());
    if (!tile)
        return;
    toolWindows_.emplace(tool.id, tile);
    tile->SetID(tool.id);
    SOUI::SWindow* button = tile->FindChildByName(L"btn_open");
    auto click = [this](SOUI::EventArgs* e) { return OnToolClick(e); };
    if (button) {
        // The button carries the tool's id as well, so a click on it finds the same record as a
        // click on the tile.
        button->SetID(tool.id);
        button->SubscribeEvent(SOUI::EVT_CMD, click);
    }
    tile->SubscribeEvent(SOUI::EVT_CMD, click);
    tile->SubscribeEvent(SOUI::EVT_MOUSE_HOVER, [this](SOUI::EventArgs* e) { return OnToolHover(e); });
    tile->SubscribeEvent(SOUI::EVT_MOUSE_LEAVE, [this](SOUI::EventArgs* e) { return OnToolLeave(e); });
}

bool ToolboxHandler::OnToolClick(SOUI::EventArgs* e) {
    SOUI::SWindow* clicked = e ? dynamic_cast<SOUI::SWindow*>(e->sender) : nullptr;
    if (!clicked)
        return true;
    const std::optional<ToolInfo> tool = FindTool(clicked->GetID());
    if (!tool)
        return true;
    // Tile, button and banner of one tool give the same task id: name "Disk" with id 12 becomes
    // "Disk12".
    const std::string taskId = tool->tool_name + std::to_string(tool->id);
    // The task runs on a worker after this handler has returned, so it takes a record of its own
    // along.
    const ToolInfo copy = *tool;
    pool_->AddTaskById(taskId, [this, copy, clicked](const TaskContext& context) {
        return toolbox_actions::RunToolTask(*this, copy, clicked, context);
    });
    FocusScrollView();
    return true;
}

// Answers a copy of the first record with this id, or nothing for a window whose ID belongs to no
// tool of the list.
std::optional<ToolInfo> ToolboxHandler::FindTool(int32_t id) const {
    for (const ToolInfo& tool : tools_) {
        if (tool.id == id)
            return tool;
    }
    return std::nullopt;
}

void ToolboxHandler::FocusScrollView() {
    if (SOUI::SWindow* view = page_ ? page_->FindChildByName(L"scrollview") : nullptr)
        view->SetFocus();
}

bool ToolboxHandler::OnPageHover(SOUI::EventArgs*) {
    FocusScrollView();
    return true;
}

bool ToolboxHandler::OnToolHover(SOUI::EventArgs* e) {
    FocusScrollView();
    SOUI::SWindow* tile = SenderWindow(e);
    // SetTileState disables a tile while its installer runs; the button then shows the installing
    // text, which must not be overwritten here.
    if (!tile || tile->IsDisabled())
        return true;
    SOUI::SProgress* progress = ProgressOf(tile);
    // A value other than 0 means a download is under way: at 40 percent the button stays hidden.
    // SetTileState puts the bar back to 0 at the end, which makes the button available again.
    if (progress && progress->GetValue() != 0)
        return true;
    SOUI::SWindow* button = tile->FindChildByName(L"btn_open");
    if (!button)
        return true;
    button->SetVisible(TRUE, TRUE);
    const std::optional<ToolInfo> tool = FindTool(tile->GetID());
    // Asked anew on each hover, so the text follows a tool that was installed or removed since the
    // page was built.
    button->SetWindowText(tool && IsInstalled(*tool) ? L"打开" : L"添加");
    return true;
}

bool ToolboxHandler::OnToolLeave(SOUI::EventArgs* e) {
    SOUI::SWindow* tile = SenderWindow(e);
    if (!tile || tile->IsDisabled())
        return true;
    // The toolkit reports a leave when the mouse moves onto the tile's own
    // button; the mouse has left the tile only when it is outside its rectangle.
    HWND window = host_ ? host_->GetMainHwnd() : nullptr;
    POINT cursor{};
    // The cursor is converted from screen to client coordinates before it is compared with the
    // tile's rectangle. If its position cannot be read, the mouse counts as gone and the button is
    // hidden.
    if (window && ::GetCursorPos(&cursor) && ::ScreenToClient(window, &cursor)) {
        const SOUI::CRect rc = tile->GetWindowRect();
        // Right and bottom edges are outside: for a tile from x = 100 to 360, 359 still keeps the
        // button and 360 hides it.
        if (cursor.x >= rc.left && cursor.x < rc.right && cursor.y >= rc.top && cursor.y < rc.bottom)
            return true;
    }
    if (SOUI::SWindow* button = tile->FindChildByName(L"btn_open"))
        button->SetVisible(FALSE, TRUE);
    return true;
}

// Must run on the UI thread. `installing` takes precedence over the other two values: (40, false,
// false) shows a bar at 40 without the button, (0, true, true) the disabled installing state, and
// (0, false, true) returns the tile to idle.
void ToolboxHandler::SetTileState(const ToolInfo& tool, int32_t percent, bool installing, bool done) {
    auto range = toolWindows_.equal_range(tool.id);
    for (auto it = range.first; it != range.second; ++it) {
        SOUI::SWindow* window = it->second;
        SOUI::SProgress* progress = ProgressOf(window);
        SOUI::SWindow* button = window->FindChildByName(L"btn_open");
        if (installing) {
            if (progress)
                progress->SetValue(0);
            if (button) {
                button->SetWindowText(L"安装中");
                button->SetVisible(TRUE, TRUE);
                button->EnableWindow(FALSE, TRUE);
                // Inside the button test, so a window without that button is not disabled; the
                // branch below enables under the same condition.
                window->EnableWindow(FALSE, TRUE);
            }
            continue;
        }
        if (button) {
            button->SetVisible(FALSE, TRUE);
            button->EnableWindow(TRUE, TRUE);
            window->EnableWindow(TRUE, TRUE);
        }
        // `done` empties the bar whatever `percent` says, and OnToolHover takes 0 as idle.
        if (progress)
            progress->SetValue(done ? 0 : percent);
    }
}

// This method and the two after it only forward to toolbox_files, which the click tasks call
// directly, so the hover text and the click go by the same installed test.
std::wstring ToolboxHandler::GetInstalledPath(const ToolInfo& tool) {
    return toolbox_files::GetInstalledPath(tool);
}

bool ToolboxHandler::IsInstalled(const ToolInfo& tool) {
    return toolbox_files::IsInstalled(tool);
}

void ToolboxHandler::OpenInstalled(const ToolInfo& tool) {
    toolbox_files::OpenInstalled(tool);
}
