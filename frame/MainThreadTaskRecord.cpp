/*
 * Numbers managers and tasks from one atomic counter and calls a record's function or object, or
 * nothing when that is empty.
 */
#include "frame/MainThreadTaskRecord.h"

#include <atomic>

namespace {
std::atomic<int32_t> g_nextId{0};
}

int32_t NextMainThreadTaskId() {
    return ++g_nextId;
}

void MainThreadTaskRecord::Run() const {
    if (kind == kFunction && function)
        function(message, wParam, lParam);
    else if (kind == kObject && object)
        object->OnMainThreadTask(message, wParam, lParam);
}
