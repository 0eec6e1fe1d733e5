/*
 * Keeps on disk whether a boot entry is armed and whether its page was shown, so that the next
 * start can decide what to do with an entry left behind. The record is two characters, armed then
 * shown; a separate note file stands in when the shown mark cannot be written. Public calls take
 * the lock and then use the Locked helpers, which expect it held. At start-up TakeOutUnannounced
 * reads the state and takes the entry out, asks for a question or does nothing; Settle stores the
 * answer to that question.
 */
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
// Left when the page showed and the record could not say so (another program
// held the record, say): a file of its own, made new.
constexpr wchar_t kShownNoteName[] = L"boot-entry.shown";

// Guards the folder override and each read-change-write of the record; it is not recursive, so a
// function holding it must not call Read, MarkShown or Clear.
std::mutex g_lock;
std::wstring g_folder;

std::wstring DefaultFolder() {
    const std::wstring config = CSrvProduct::GetConfigPath();
    const size_t cut = config.find_last_of(L'\\');
    // A config path C:\\A\\b.ini gives C:\\A\\runstate; a path without a backslash gives an empty
    // folder.
    return cut == std::wstring::npos ? std::wstring() : config.substr(0, cut) + L"\\runstate";
}

State ReadLocked() {
    State state;
    const protected_folder::HeldFolder folder =
        protected_folder::Open(Folder(), protected_folder::FolderUse::kExisting);
    if (!folder)
        return state;
    // Looked up before the record, so the note still counts when the record cannot be opened or
    // read.
    state.shownUnrecorded = static_cast<bool>(protected_folder::OpenFile(folder, kShownNoteName));
    const handles::UniqueHandle file = protected_folder::OpenFile(folder, kRecordName);
    if (!file)
        return state;
    char text[16] = {};
    DWORD got = 0;
    if (!::ReadFile(file.get(), text, sizeof(text) - 1, &got, nullptr)) {
        QMLOG_ERROR(L"启动项记录无法读取：{}", ::GetLastError());
        return state;
    }
    // "10" reads as armed but not shown, and a lone "1" reads the same; an empty file reads as
    // neither.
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
    // A short write counts as a failure, and the flush pushes the record to disk before success is
    // reported, since a restart may follow.
    if (!::WriteFile(file.get(), text, sizeof text, &written, nullptr) || written != sizeof text ||
        !::FlushFileBuffers(file.get())) {
        QMLOG_ERROR(L"启动项记录无法写入：{} {}", path, ::GetLastError());
        return false;
    }
    return true;
}

void LeaveShownNote() {
    const protected_folder::HeldFolder folder = protected_folder::Open(
        Folder(), protected_folder::FolderUse::kPrepare, protected_folder::Readers::kAdministratorsOnly);
    if (!folder || !protected_folder::CreateOwnedFile(folder, kShownNoteName, GENERIC_WRITE, true))
        QMLOG_ERROR(L"开始重装页面已显示，但无法记录：下次启动时将删除该启动项");
}

void DropShownNote() {
    const protected_folder::HeldFolder folder =
        protected_folder::Open(Folder(), protected_folder::FolderUse::kExisting);
    if (!folder || !protected_folder::OpenFile(folder, kShownNoteName))
        return;
    const handles::UniqueHandle note = protected_folder::OpenFileToRemove(folder, kShownNoteName);
    if (note)
        protected_folder::RemoveOpenFile(note.get(), folder.PathOf(kShownNoteName));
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
    if (!WriteLocked(state)) {
        LeaveShownNote();
        return false;
    }
    // The record now says shown itself, so the note is dropped only after that write succeeded.
    if (state.shownUnrecorded)
        DropShownNote();
    return true;
}

bool MarkUnannounced() {
    std::lock_guard<std::mutex> hold(g_lock);
    const State state = ReadLocked();
    if (state.shownUnrecorded)
        DropShownNote();
    // Writes "10" whatever was there before. With the note gone too, the next TakeOutUnannounced
    // takes the entry out without asking.
    return WriteLocked(State{true, false});
}

bool Clear() {
    std::lock_guard<std::mutex> hold(g_lock);
    const State state = ReadLocked();
    if (state.shownUnrecorded)
        DropShownNote();
    // Nothing is recorded, so no file is written; a missing record is not created just to say so.
    if (!state.armed && !state.shown)
        return true;
    return WriteLocked(State{});
}

LeftEntry TakeOutUnannounced() {
    // The lock is released again once Read returns, so it is not held during the take-out and
    // Clear can take it below.
    const State state = Read();
    if (!state.armed || state.shown)
        return LeftEntry::kNone;
    if (state.shownUnrecorded) {
        QMLOG_INFO(L"上次运行显示了开始重装页面但未能记录，询问是否删除该启动项");
        return LeftEntry::kAsk;
    }
    QMLOG_INFO(L"上次运行设置了启动项但未显示开始重装页面，删除该启动项");
    if (online_boot_entry::TakeOutEarlierEntries() != online_boot_entry::TakeOutResult::kDone) {
        QMLOG_ERROR(L"上次运行留下的启动项未能删除");
        return LeftEntry::kFailed;
    }
    Clear();
    return LeftEntry::kTakenOut;
}

void Settle(bool keep) {
    if (keep) {
        // Called before the lock is taken, because MarkShown locks for itself.
        MarkShown();
        return;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    // The record stays armed and not shown, so the look started after this answer goes straight to
    // the take-out instead of asking again.
    DropShownNote();
}

}  // namespace armed_entry
