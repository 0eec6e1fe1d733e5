#include "UI/online/ArmedEntryRecord.h"

#include <mutex>

#include "Share/Handles.h"
#include "Share/ProtectedFolder.h"
#include "Share/WinApi.h"
#include "UI/online/OnlineBootEntry.h"
#include "frame/CSrvProduct.h"
#include "log/QMLog.h"

namespace armed_entry {

namespace {

constexpr wchar_t kRecordName[] = L"boot-entry.state";

std::mutex g_lock;
std::wstring g_folder;

std::wstring DefaultFolder() {
    const std::wstring config = CSrvProduct::GetConfigPath();
    const size_t cut = config.find_last_of(L'\\');
    return cut == std::wstring::npos ? std::wstring() : config.substr(0, cut) + L"\\runstate";
}

State ReadLocked() {
    State state;
    const protected_folder::HeldFolder folder =
        protected_folder::Open(Folder(), protected_folder::FolderUse::kExisting);
    if (!folder)
        return state;
    const handles::UniqueHandle file = protected_folder::OpenFile(folder, kRecordName);
    if (!file)
        return state;
    char text[16] = {};
    DWORD got = 0;
    if (!::ReadFile(file.get(), text, sizeof(text) - 1, &got, nullptr)) {
        QMLOG_ERROR(L"启动项记录无法读取：{}", ::GetLastError());
        return state;
    }
    state.armed = got >= 1 && text[0] == '1';
    state.shown = got >= 2 && text[1] == '1';
    return state;
}

bool WriteLocked(const State& state) {
    const protected_folder::HeldFolder folder = protected_folder::Open(
        Folder(), protected_folder::FolderUse::kPrepare, protected_folder::Readers::kAdministratorsOnly);
    if (!folder) {
        QMLOG_ERROR(L"启动项记录的目录不可用：{}", Folder());
        return false;
    }
    const std::wstring path = folder.PathOf(kRecordName);
    // Owned by Administrators from its creation, or not made at all.
    handles::UniqueHandle file =
        protected_folder::CreateOwnedFile(folder, kRecordName, GENERIC_WRITE, /*replace=*/true);
    if (!file) {
        QMLOG_ERROR(L"启动项记录无法写入：{} {}", path, ::GetLastError());
        return false;
    }
    const char text[2] = {state.armed ? '1' : '0', state.shown ? '1' : '0'};
    DWORD written = 0;
    if (!::WriteFile(file.get(), text, sizeof text, &written, nullptr) || written != sizeof text ||
        !::FlushFileBuffers(file.get())) {
        QMLOG_ERROR(L"启动项记录无法写入：{} {}", path, ::GetLastError());
        return false;
    }
    return true;
}

}  // namespace

void SetFolder(const std::wstring& folder) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_folder = folder;
}

std::wstring Folder() {
    return g_folder.empty() ? DefaultFolder() : g_folder;
}

State Read() {
    std::lock_guard<std::mutex> hold(g_lock);
    return ReadLocked();
}

bool MarkArmed() {
    std::lock_guard<std::mutex> hold(g_lock);
    State state = ReadLocked();
    state.armed = true;
    return WriteLocked(state);
}

bool MarkShown() {
    std::lock_guard<std::mutex> hold(g_lock);
    State state = ReadLocked();
    state.shown = true;
    return WriteLocked(state);
}

bool Clear() {
    std::lock_guard<std::mutex> hold(g_lock);
    const State state = ReadLocked();
    if (!state.armed && !state.shown)
        return true;
    return WriteLocked(State{});
}

LeftEntry TakeOutUnannounced() {
    const State state = Read();
    if (!state.armed || state.shown)
        return LeftEntry::kNone;
    QMLOG_INFO(L"上次运行设置了启动项但未显示开始重装页面，删除该启动项");
    if (online_boot_entry::TakeOutEarlierEntries() != online_boot_entry::TakeOutResult::kDone) {
        QMLOG_ERROR(L"上次运行留下的启动项未能删除");
        return LeftEntry::kFailed;
    }
    Clear();
    return LeftEntry::kTakenOut;
}

}  // namespace armed_entry
