#pragma once
// The tool actions of the toolbox page, run on the page's task pool: open an
// installed tool, or do the click type's work (open a web link, or download
// and then run an installer under watch or open a program), then report the
// usage event. They reach the page only through IToolTiles.
#include <cstdint>
#include <functional>
#include <memory>

#include "UI/toolbox/ToolList.h"
#include "frame/ThreadPool.h"

namespace SOUI {
class SWindow;
}

// What the actions need of the page: its one way to the UI thread and the
// state of a tool's tiles.
class IToolTiles {
public:
    using TaskContext = std::shared_ptr<task_scheduler::Context>;

    virtual ~IToolTiles() = default;
    // Runs fn on the UI thread unless the task is cancelled; waits for it.
    virtual bool RunUi(const TaskContext& context, const std::function<void()>& fn) = 0;
    // Applies one tool state to every tile and banner of the tool (UI thread).
    virtual void SetTileState(const ToolInfo& tool, int32_t percent, bool installing, bool done) = 0;
};

namespace toolbox_actions {

// The action of one click (pool worker): open what is installed, otherwise
// hide the clicked tile's button and do the click type's work; then the usage
// event. Answers 0.
int32_t RunToolTask(IToolTiles& tiles, const ToolInfo& tool, SOUI::SWindow* clicked,
                    const IToolTiles::TaskContext& context);
// The click type's work.
void DoToolAction(IToolTiles& tiles, const ToolInfo& tool, const IToolTiles::TaskContext& context);

}  // namespace toolbox_actions
