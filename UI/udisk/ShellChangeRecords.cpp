/*
 * Takes the shared-memory record behind a shell change message, keeps its event number and frees
 * the record, through an interface that SetRecords can replace.
 */
#include "UI/udisk/ShellChangeRecords.h"

#include <atomic>

#include "log/QMLog.h"

namespace shell_change {

namespace {

class ShellRecords : public IShellChangeRecords {
public:
    HANDLE Lock(HANDLE change, DWORD processId, PIDLIST_ABSOLUTE** items, LONG* event) override {
        return ::SHChangeNotification_Lock(change, processId, items, event);
    }
    BOOL Unlock(HANDLE lock) override { return ::SHChangeNotification_Unlock(lock); }
};

std::atomic<IShellChangeRecords*> g_records{nullptr};

IShellChangeRecords& Records() {
    static ShellRecords shell;
    // Loaded once, so that the test and the use see the same pointer even if SetRecords runs in
    // between. The object is not owned here and has to outlive its use.
    IShellChangeRecords* records = g_records.load();
    return records ? *records : shell;
}

}  // namespace

void SetRecords(IShellChangeRecords* records) {
    g_records = records;
}

LONG TakeEvent(WPARAM wParam, LPARAM lParam) {
    if (wParam == 0)
        return 0;
    IShellChangeRecords& records = Records();
    PIDLIST_ABSOLUTE* items = nullptr;
    LONG event = 0;
    HANDLE lock = records.Lock(reinterpret_cast<HANDLE>(wParam), static_cast<DWORD>(lParam), &items, &event);
    if (!lock) {
        QMLOG_WARN(L"the shell's change record cannot be read: {}", ::GetLastError());
        return 0;
    }
    // The event number is already in a local variable; the item list points into the locked record
    // and must not be used after this.
    records.Unlock(lock);
    return event;
}

}  // namespace shell_change
