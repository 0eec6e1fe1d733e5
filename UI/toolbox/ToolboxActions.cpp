#include "UI/toolbox/ToolboxActions.h"

#include <map>

#include "Share/CodePage.h"
#include "Share/Win32Helpers.h"
#include "Share/WinApi.h"
#include <shellapi.h>
#include "UI/toolbox/ToolDownload.h"
#include "UI/toolbox/ToolFiles.h"
#include "Utility/FileOperations.h"
#include "Utility/Processes.h"
#include "log/QMLog.h"
#include "net/StatEventReport.h"
#include "shipped/soui/SWindow.h"

namespace {

constexpr DWORD kInstallerWaitPeriodMs = 1000;

}  // namespace

namespace toolbox_actions {

int32_t RunToolTask(IToolTiles& tiles, const ToolInfo& tool, SOUI::SWindow* clicked,
                    const IToolTiles::TaskContext& context) {
    std::map<std::wstring, std::wstring> fields{{L"event_type", L"ad"},
                                                {L"ad_app", std::to_wstring(tool.id)}};
    if (toolbox_files::IsInstalled(tool)) {
        toolbox_files::OpenInstalled(tool);
        fields[L"action"] = L"4";
    } else {
        tiles.RunUi(context, [clicked] {
            if (SOUI::SWindow* button = clicked ? clicked->FindChildByName(L"btn_open", 1) : nullptr)
                button->SetVisible(FALSE, TRUE);
        });
        fields[L"action"] = std::to_wstring(tool.click_type);
        DoToolAction(tiles, tool, context);
    }
    ReportStatEvent(L"MainWnd", L"", L"process", fields, L"parameter");
    return 0;
}

void DoToolAction(IToolTiles& tiles, const ToolInfo& tool, const IToolTiles::TaskContext& context) {
    if (tool.click_type == kToolClickWebLink) {
        // The shell runs whatever a link names: only web addresses go to it.
        if (!IsWebAddress(tool.click_url)) {
            QMLOG_WARN("toolbox link refused, not a web address: {}", tool.click_url);
            return;
        }
        win32_helpers::ShellOpen(::GetDesktopWindow(), Utf8ToWide(tool.click_url));
        return;
    }

    const std::wstring name = GetToolFileName(tool.click_url);
    auto cancelled = [&context] { return task_scheduler::IsCancelled(context); };
    // The folder stays held from its check through the download to the start.
    toolbox_files::ToolFolder folder;
    ToolDownloadResult download;
    if (IsHttpsAddress(tool.click_url))
        folder = toolbox_files::OpenToolFolder(toolbox_files::FolderUse::kPrepare);
    if (folder) {
        // A file the program did not write itself is no tool of ours: it
        // goes, and the tool is fetched anew.
        toolbox_files::DropUnsoundFile(folder, name);
        toolbox_files::DropUnsoundFile(folder, name + L".part");
        auto progress = [&tiles, &tool, &context](int32_t percent) {
            tiles.RunUi(context,
                        [&tiles, &tool, percent] { tiles.SetTileState(tool, percent, false, false); });
            return !task_scheduler::IsCancelled(context);
        };
        download = DownloadToolFile(folder.Path(), name, tool.click_url, progress, cancelled);
    } else {
        QMLOG_WARN("toolbox download refused: {}", tool.click_url);
    }
    tiles.RunUi(context, [&tiles, &tool] { tiles.SetTileState(tool, 0, false, true); });
    if (task_scheduler::IsCancelled(context) || !download.complete)
        return;

    // From the size check until the program has started nobody may change
    // the file: the download hands it over still held.
    handles::UniqueHandle hold = std::move(download.file);
    // Written by the program: owned by administrators before it is checked.
    protected_folder::ClaimFile(folder, name);
    if (!hold || toolbox_files::HeldFileSize(hold.get()) != static_cast<int64_t>(download.announcedLength))
        return;
    if (tool.click_type == kToolClickInstaller) {
        toolbox_files::StartedTool started =
            toolbox_files::StartToolFile(folder, name, std::move(hold), toolbox_files::ToolStart::kInstaller);
        if (!started)
            return;
        tiles.RunUi(context, [&tiles, &tool] { tiles.SetTileState(tool, 0, true, true); });
        // The installer's TEMP goes once no process of its job runs (its
        // second processes may still unpack there after it has ended).
        Utility::RunProcessInJob(started.process.release(), kInstallerWaitPeriodMs,
                                 [&context] { return !task_scheduler::IsCancelled(context); });
        started.temp.Remove();
        tiles.RunUi(context, [&tiles, &tool] { tiles.SetTileState(tool, 0, false, true); });
    } else if (tool.click_type == kToolClickPortable) {
        toolbox_files::StartedTool started =
            toolbox_files::StartToolFile(folder, name, std::move(hold), toolbox_files::ToolStart::kProgram);
        started.temp.RemoveWhenEnded(started.process.get());
    }
}

}  // namespace toolbox_actions
