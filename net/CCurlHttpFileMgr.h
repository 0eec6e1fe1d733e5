#pragma once
// Queues downloads (CCurlHttpFile), runs each on a thread of its own, retries
// failures and reports progress and completion to one callback object.
#include "Share/CCriticalLock.h"
#include "net/CCurlHttpFile.h"
#include "net/threadtask.h"

#include <atomic>
#include <list>
#include <memory>
#include <string>

class CCurlHttpFileMgr;

class CCurlHttpFileMgrInterface {
public:
    // Passed back to the transfer: non-zero aborts it.
    virtual int onProgress(CCurlHttpFileMgr* mgr, CCurlHttpFile* file, uint64_t downloaded,
                           uint64_t total) = 0;
    virtual void onFinish(CCurlHttpFileMgr* mgr, CCurlHttpFile* file, bool ok) = 0;

protected:
    ~CCurlHttpFileMgrInterface() = default;
};

// A sink that also wants to hear about retries.
class CCurlHttpFileMgrInterface2 : public CCurlHttpFileMgrInterface {
public:
    // Non-zero: no further attempt.
    virtual int onRetry(CCurlHttpFileMgr* mgr, CCurlHttpFile* file, uint64_t attempt) = 0;

protected:
    ~CCurlHttpFileMgrInterface2() = default;
};

class CCurlHttpFileMgr : public CCurlHttpFileInterface {
public:
    CCurlHttpFileMgr();
    virtual ~CCurlHttpFileMgr();
    CCurlHttpFileMgr(const CCurlHttpFileMgr&) = delete;
    CCurlHttpFileMgr& operator=(const CCurlHttpFileMgr&) = delete;

    int onProgress(CCurlHttpFile* file, uint64_t downloaded, uint64_t total) override;

    void SetInterface(CCurlHttpFileMgrInterface* sink) { sink_ = sink; }
    void SetRetryCount(uint64_t count) { retryCount_ = count; }
    uint64_t GetRetryCount() const { return retryCount_; }
    void SetConnectTimeout(int ms) { connectTimeoutMs_ = ms; }
    int GetConnectTimeout() const { return connectTimeoutMs_; }
    void SetTimeout(int ms) { timeoutMs_ = ms; }
    int GetTimeout() const { return timeoutMs_; }
    // Certificate bundle for new downloads (empty: the system's trusted roots).
    void SetCAFile(const std::string& caFile) { caFile_ = caFile; }

    CCurlHttpFile* AddTask(const std::string& url, const std::wstring& localFile, uintptr_t userData);
    // Only `headerLine` is sent; null when no local name can be chosen in saveDir.
    CCurlHttpFile* AddTask(const std::string& url, const std::wstring& saveDir,
                           const std::wstring& headerLine, uintptr_t userData);
    // The name is chosen in saveDir as above; the header list a reused file had stays.
    // (Its own name: the same parameter types as the local-file form.)
    CCurlHttpFile* AddTaskToDir(const std::string& url, const std::wstring& saveDir, uintptr_t userData);

    bool Start();
    bool Stop();
    size_t getWaitFileCount();
    size_t getRunFileCount();
    void clearBusy();

private:
    bool threadProc();
    bool runTask(const std::shared_ptr<CCurlHttpFile>& file);
    std::shared_ptr<CCurlHttpFile> takeFile(const std::string& url);
    CCurlHttpFile* queue(const std::shared_ptr<CCurlHttpFile>& file);

    std::list<std::shared_ptr<CCurlHttpFile>> waitFiles_;
    CCriticalLock waitLock_;
    std::list<std::shared_ptr<CCurlHttpFile>> runFiles_;
    CCriticalLock runFilesLock_;
    CCurlHttpFileMgrInterface* sink_ = nullptr;
    std::unique_ptr<threadtask<bool>> dispatcher_;
    std::atomic<bool> stopFlag_{false};
    std::list<std::shared_ptr<threadtask<bool>>> runTasks_;
    CCriticalLock runTasksLock_;
    CCriticalLock callbackLock_;
    uint64_t retryCount_ = 0;
    int connectTimeoutMs_ = 0;
    int timeoutMs_ = 0;
    std::string caFile_;
};
