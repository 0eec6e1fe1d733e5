#pragma once
// A download of one URL into one local file over the request objects: resume
// from a partial file's size, progress, pause, resume and cancel, and the local
// name from the server's Content-Disposition header or from the URL.
#include "net/CCurlHttpBase.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class CCurlHttpFile;

class CCurlHttpFileInterface {
public:
    // Non-zero aborts the transfer.
    virtual int onProgress(CCurlHttpFile* file, uint64_t downloaded, uint64_t total) = 0;

protected:
    ~CCurlHttpFileInterface() = default;
};

class CCurlHttpFile : public CCurlHttpBase {
public:
    CCurlHttpFile();
    CCurlHttpFile(const std::wstring& localFile, const std::string& url, const std::string& caFile,
                  int connectTimeoutMs, int timeoutMs, bool verbose);
    ~CCurlHttpFile() override;

    void initMember() override;
    bool curPerform() override;
    bool curSetOptPre() override;
    bool onPerformEnd(CURLcode code) override;
    void resetState() override;
    size_t onWrite(char* data, size_t size, size_t count) override;
    // Opens the local file (the download's sink); failures are the caller's.
    virtual bool localFileInit();
    virtual bool localFileResume();
    virtual int onProgress(curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);

    void SetLocalFile(const std::wstring& path) { localFile_ = path; }
    const std::wstring& GetLocalFile() const { return localFile_; }
    void SetResume(bool resume) { resume_ = resume; }
    bool IsResume() const { return resume_; }
    void SetUserData(uintptr_t data) { userData_ = data; }
    uintptr_t GetUserData() const { return userData_; }
    void SetStop(bool stop) { stop_ = stop; }
    bool IsStop() const { return stop_; }
    void SetInterface(CCurlHttpFileInterface* sink) { progressSink_ = sink; }
    uint64_t GetDownloaded() const { return downloaded_; }
    uint64_t GetTotal() const { return total_; }

    // Chooses the local file in `dir` (the current folder when empty) by the
    // remote name, creating the folder; false without a usable name.
    bool SetSaveDir(const std::string& url, const std::wstring& dir);
    // For use while a transfer runs (from its progress sink).
    bool Pause();
    bool Resume();
    // No caller in the program: kept as a named interface.
    double GetDownloadSpeed();
    bool downloadChkFinish();

    // The name the server gives (Content-Disposition), else the URL's last
    // part. Folder parts are dropped; empty, ".", "..", names with ':' and
    // device names are refused (false, empty name).
    static bool GetRemoteFileName(const std::string& url, curl_slist* headers, std::wstring& name,
                                  const std::string& caFile = std::string());
    // The size the server announces for a header-only GET; 0 when unknown or
    // when `cancel` is set meanwhile.
    static int64_t GetRemoteFileSize(const std::string& url, curl_slist* headers,
                                     const std::string& caFile = std::string(),
                                     const std::atomic<bool>* cancel = nullptr);
    static std::wstring GetLocalPathByUrl(const std::string& url, curl_slist* headers,
                                          const std::wstring& dir, const std::string& caFile = std::string());
    // The file-name part of a remote name, or empty when it is not a safe local name.
    static std::wstring SafeFileName(const std::wstring& remoteName);

protected:
    // The stream the body is written to (tests give one whose close fails).
    virtual FILE* openLocalFile(const std::wstring& path, const wchar_t* mode);
    // Closes the local file; false when the close (its last flush) fails.
    bool closeLocalFile();

private:
    static int progressCallback(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                                curl_off_t ulNow);

    uint64_t downloaded_ = 0;
    uint64_t total_ = 0;
    std::atomic<bool> stop_{false};
    uint64_t startOffset_ = 0;
    std::wstring localFile_;
    FILE* file_ = nullptr;
    bool complete_ = false;
    bool resume_ = false;
    bool paused_ = false;
    CCurlHttpFileInterface* progressSink_ = nullptr;
    uintptr_t userData_ = 0;
};
