/*
 * Queues downloads and runs each one in a task of its own, reporting to a single sink. The AddTask
 * calls put a file object into waitFiles_; the dispatcher loop takes it out, starts runTask for it
 * and lists it in runFiles_. runTask performs the download, repeats it after a failure and calls
 * onFinish. Each list has its own lock, and callbackLock_ lets only one sink call run at a time.
 * Finished objects stay in runFiles_ until takeFile reuses them or Stop clears the list.
 */
#include "net/CCurlHttpFileMgr.h"

#include "Share/CodePage.h"

CCurlHttpFileMgr::CCurlHttpFileMgr() = default;

CCurlHttpFileMgr::~CCurlHttpFileMgr() {
    Stop();
}

int CCurlHttpFileMgr::onProgress(CCurlHttpFile* file, uint64_t downloaded, uint64_t total) {
    if (!sink_)
        return 0;
    // Downloads share this lock, so a slow sink holds up the others too. A non-zero answer aborts
    // this file's transfer.
    CAutoCriticalSection lock(callbackLock_);
    return sink_->onProgress(this, file, downloaded, total);
}

// Reuses an idle object or makes a new one. The object leaves runFiles_ under the lock, so two
// callers cannot get the same one.
std::shared_ptr<CCurlHttpFile> CCurlHttpFileMgr::takeFile(const std::string& url) {
    std::shared_ptr<CCurlHttpFile> file;
    {
        CAutoCriticalSection lock(runFilesLock_);
        for (auto it = runFiles_.begin(); it != runFiles_.end(); ++it) {
            if (!(*it)->IsBusy()) {
                file = *it;
                runFiles_.erase(it);
                break;
            }
        }
    }
    if (!file) {
        file = std::make_shared<CCurlHttpFile>();
        file->SetCAFile(caFile_);
    }
    file->SetUrl(url);
    file->SetInterface(this);
    return file;
}

CCurlHttpFile* CCurlHttpFileMgr::queue(const std::shared_ptr<CCurlHttpFile>& file) {
    CAutoCriticalSection lock(waitLock_);
    waitFiles_.push_back(file);
    // The manager keeps ownership. Once the download has finished, the same object may be reused
    // for another URL, so callers should not rely on the pointer after that.
    return file.get();
}

CCurlHttpFile* CCurlHttpFileMgr::AddTask(const std::string& url, const std::wstring& localFile,
                                         uintptr_t userData) {
    auto file = takeFile(url);
    file->SetUserData(userData);
    file->SetLocalFile(localFile);
    return queue(file);
}

CCurlHttpFile* CCurlHttpFileMgr::AddTask(const std::string& url, const std::wstring& saveDir,
                                         const std::wstring& headerLine, uintptr_t userData) {
    auto file = takeFile(url);
    // A reused object may still carry the header of its former task.
    file->freeHeader();
    file->SetUserData(userData);
    // Comes before SetSaveDir, whose name lookup already sends this header.
    file->appendHeader(WideToUtf8(headerLine));
    // On failure the object is in neither list and is simply released.
    if (!saveDir.empty() && !file->SetSaveDir(url, saveDir))
        return nullptr;
    return queue(file);
}

CCurlHttpFile* CCurlHttpFileMgr::AddTaskToDir(const std::string& url, const std::wstring& saveDir,
                                              uintptr_t userData) {
    auto file = takeFile(url);
    file->SetUserData(userData);
    if (!saveDir.empty() && !file->SetSaveDir(url, saveDir))
        return nullptr;
    return queue(file);
}

bool CCurlHttpFileMgr::Start() {
    if (dispatcher_ && dispatcher_->isRunning(0))
        return true;
    dispatcher_ = std::make_unique<threadtask<bool>>([this] { return threadProc(); });
    dispatcher_->setStopFlag(&stopFlag_);
    dispatcher_->start();
    return true;
}

bool CCurlHttpFileMgr::threadProc() {
    while (!stopFlag_) {
        std::shared_ptr<CCurlHttpFile> file;
        {
            CAutoCriticalSection lock(waitLock_);
            if (!waitFiles_.empty()) {
                file = waitFiles_.front();
                waitFiles_.pop_front();
                // Marked before the file enters runFiles_, so takeFile does not see it as idle
                // while its task is still starting.
                file->SetBusy(true);
            }
        }
        if (!file) {
            ::Sleep(200);
            continue;
        }
        // 0 leaves the file's own timeout as it is.
        if (connectTimeoutMs_ != 0)
            file->SetConnectTimeout(connectTimeoutMs_);
        if (timeoutMs_ != 0)
            file->SetTimeout(timeoutMs_);
        // The task holds its own reference, so the file outlives a cleared runFiles_.
        auto task = std::make_shared<threadtask<bool>>([this, file] { return runTask(file); });
        task->start();
        {
            CAutoCriticalSection lock(runFilesLock_);
            runFiles_.push_back(file);
        }
        CAutoCriticalSection lock(runTasksLock_);
        // Drops ended tasks at each new start; otherwise the list would grow with every download.
        runTasks_.remove_if([](const std::shared_ptr<threadtask<bool>>& t) { return !t->isRunning(0); });
        runTasks_.push_back(task);
    }
    return true;
}

bool CCurlHttpFileMgr::runTask(const std::shared_ptr<CCurlHttpFile>& file) {
    bool ok = file->Perform();
    if (!ok && retryCount_ > 0) {
        auto* retrySink = dynamic_cast<CCurlHttpFileMgrInterface2*>(sink_);
        // retryCount_ counts repeats after the first try: 3 allows up to four runs. The sink gets
        // the index from 0, and a non-zero answer ends the repeats.
        for (uint64_t i = 0; i < retryCount_ && !stopFlag_; ++i) {
            if (retrySink) {
                CAutoCriticalSection lock(callbackLock_);
                if (retrySink->onRetry(this, file.get(), i) != 0)
                    break;
            }
            ok = file->Perform();
            if (ok)
                break;
        }
    }
    // The dispatcher marked the file busy when it took it; Perform cleared it.
    file->SetBusy(false);
    if (sink_) {
        CAutoCriticalSection lock(callbackLock_);
        sink_->onFinish(this, file.get(), ok);
    }
    return ok;
}

// Ends running downloads, waits for their tasks and drops waiting files without an onFinish. Do
// not call it from a sink callback: that runs inside a task which join would wait for.
bool CCurlHttpFileMgr::Stop() {
    if (dispatcher_)
        dispatcher_->stop();
    stopFlag_ = true;
    {
        CAutoCriticalSection lock(runFilesLock_);
        for (auto& file : runFiles_)
            file->SetStop(true);
    }
    std::list<std::shared_ptr<threadtask<bool>>> tasks;
    {
        CAutoCriticalSection lock(runTasksLock_);
        // Taken out under the lock and joined outside it, so the lock is not held during a long
        // wait.
        tasks.swap(runTasks_);
    }
    for (auto& task : tasks)
        task->join();
    {
        CAutoCriticalSection lock(runFilesLock_);
        runFiles_.clear();
    }
    {
        CAutoCriticalSection lock(waitLock_);
        waitFiles_.clear();
    }
    return true;
}

size_t CCurlHttpFileMgr::getWaitFileCount() {
    CAutoCriticalSection lock(waitLock_);
    return waitFiles_.size();
}

// Includes finished files still kept for reuse, so it is not the number of active transfers.
size_t CCurlHttpFileMgr::getRunFileCount() {
    CAutoCriticalSection lock(runFilesLock_);
    return runFiles_.size();
}

// Clears only the mark set by SetBusy; IsBusy stays true while a transfer is performing.
void CCurlHttpFileMgr::clearBusy() {
    CAutoCriticalSection lock(runFilesLock_);
    for (auto& file : runFiles_)
        file->SetBusy(false);
}
