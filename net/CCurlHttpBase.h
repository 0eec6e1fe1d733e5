#pragma once
// The older family of request objects over one libcurl easy handle. Each step
// of the request cycle is a virtual operation; failures leave a text in the
// error text (CUniteBase) and return false, never throw.
//
// Certificates and host names are always verified: against the system's
// trusted roots, or against the CA file when one is set (it then replaces them).
#include "Share/CUniteBase.h"

#include <curl/curl.h>

#include <atomic>
#include <string>

class CCurlHttpGlobal {
public:
    virtual ~CCurlHttpGlobal() = default;
    // curl_global_init(CURL_GLOBAL_WIN32) once per process; a failure is retried
    // by the next call. True when libcurl is initialised.
    static bool GlobalInit();
    // No caller in the program: kept as a named interface.
    static bool GlobalCleanup();
};

class CCurlHttpBase : public CUniteBase {
public:
    CCurlHttpBase();
    CCurlHttpBase(const std::string& url, const std::string& caFile, int connectTimeoutMs, int timeoutMs,
                  bool verbose);
    ~CCurlHttpBase() override;

    void Init() override { initMember(); }
    virtual void initMember();
    virtual bool curPrepare();
    // Runs one request; true when libcurl completed the transfer (any status).
    virtual bool Perform();
    virtual bool curPerform();
    virtual bool unInitCurl(bool keepHandle);
    virtual bool curSetOptPre();
    virtual bool curSetOpt();
    virtual bool curSetOptAfter();
    virtual bool onPerformEnd(CURLcode code);
    virtual bool freeHeader();
    virtual bool appendHeader(const std::string& line);
    virtual void resetState();
    virtual bool initCurl();
    virtual bool initHeader();
    virtual int onDebug(CURL* handle, curl_infotype type, char* data, size_t size);
    virtual size_t onWrite(char* data, size_t size, size_t count);

    void SetUrl(const std::string& url) { url_ = url; }
    const std::string& GetUrl() const { return url_; }
    void SetRealUrl(const std::string& url) { realUrl_ = url; }
    const std::string& GetRealUrl() const { return realUrl_; }
    const std::string& GetRequestUrl() const { return realUrl_.empty() ? url_ : realUrl_; }
    void SetCAFile(const std::string& file) { caFile_ = file; }
    const std::string& GetCAFile() const { return caFile_; }
    void SetProxy(const std::string& proxy) { proxy_ = proxy; }
    const std::string& GetProxy() const { return proxy_; }
    void SetConnectTimeout(int ms) { connectTimeoutMs_ = ms; }
    int GetConnectTimeout() const { return connectTimeoutMs_; }
    void SetTimeout(int ms) { timeoutMs_ = ms; }
    int GetTimeout() const { return timeoutMs_; }
    void SetVerbose(bool verbose) { verbose_ = verbose; }
    bool IsVerbose() const { return verbose_; }

    const char* GetResponseData() const { return response_.data(); }
    size_t GetResponseSize() const { return response_.size(); }
    void GetResponse(std::string& out) const { out = response_; }
    int GetCurlCode() const { return curlCode_; }
    void SetCurlCode(int code) { curlCode_ = code; }
    bool IsFinished() const { return finished_; }
    void SetBusy(bool busy) { busy_ = busy; }
    bool IsBusy() const { return busy_ || performing_; }
    // Ends the running transfer and every later one on this object within
    // about a second, also while the server sends nothing (libcurl code 42).
    // For the owner's other threads: a page that goes away, a cancel, the end.
    void Cancel() { cancel_ = true; }
    bool IsCancelled() const { return cancel_; }

    // The text of a debug record as it may be shown: request header values that
    // carry credentials, query strings and request bodies are left out.
    static std::string RedactDebugRecord(curl_infotype type, const std::string& text);

protected:
    // Thrown by setOpt to leave a step at its first refused option.
    struct OptionError {
        CURLcode code;
    };
    template <typename T>
    void setOpt(CURLoption option, T value) {
        CURLcode code = curl_easy_setopt(handle_, option, value);
        if (code != CURLE_OK)
            throw OptionError{code};
    }
    // curlCode := code; error text := libcurl's message for it.
    void setCurlError(CURLcode code);
    // curlCode := code; error text := [current text + "\r\n"] + libcurl's message.
    void appendCurlError(CURLcode code);
    void setErrText(const std::wstring& text) { FormatErrText(text.c_str()); }

    static size_t writeCallback(char* data, size_t size, size_t count, void* self);
    static int cancelCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static int debugCallback(CURL* handle, curl_infotype type, char* data, size_t size, void* self);

    CURL* handle_ = nullptr;
    curl_slist* headers_ = nullptr;
    std::atomic<bool> cancel_{false};
    int connectTimeoutMs_ = 0;
    int timeoutMs_ = 0;
    bool verbose_ = false;
    std::string url_;
    std::string realUrl_;
    std::string caFile_;
    std::string response_;
    std::string proxy_;
    std::atomic<bool> performing_{false};
    bool finished_ = false;
    std::atomic<bool> busy_{false};
    int curlCode_ = 0;
};

class CCurlHttpQuery : public CCurlHttpBase {
public:
    using CCurlHttpBase::CCurlHttpBase;
    ~CCurlHttpQuery() override = default;
};

class CCurlHttpPost : public CCurlHttpBase {
public:
    using CCurlHttpBase::CCurlHttpBase;
    ~CCurlHttpPost() override = default;
    // The body: a text without NUL bytes (libcurl sends it up to the first NUL).
    void SetPostData(const std::string& data) { postData_ = data; }
    bool curSetOpt() override;

private:
    std::string postData_;
};

// printf-style wide line with the local time in front, to the debugger output.
// No caller in the program: kept as a named interface.
void DebugOutput(const wchar_t* format, ...);
// The same, followed by a line break.
void DebugOutputLine(const wchar_t* format, ...);
