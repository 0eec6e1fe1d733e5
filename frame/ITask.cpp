#include "frame/ITask.h"

ITask::~ITask() {
    if (thread_ != INVALID_HANDLE_VALUE)
        ::CloseHandle(thread_);
}

bool ITask::CancelWait(DWORD) {
    return true;
}

void ITask::SuspendThread() {
    if (thread_ != INVALID_HANDLE_VALUE)
        ::SuspendThread(thread_);
}

bool ITask::ResumeThread() {
    if (GetState() != 0 && thread_ != INVALID_HANDLE_VALUE)
        ::ResumeThread(thread_);
    return true;
}
