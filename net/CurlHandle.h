#pragma once
// Owner of one libcurl easy handle with its error buffer.
#include "net/HttpTypes.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <string>
#include <type_traits>

namespace async_http_client::internal {

class CurlHandle {
public:
    // curl_easy_init; throws RuntimeError when libcurl gives no handle.
    CurlHandle();
    // Adopts an existing handle; throws RuntimeError for a null one.
    explicit CurlHandle(CURL* handle);
    virtual ~CurlHandle();
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;

    CURL* GetHandle() const { return handle_; }

    // curl_easy_setopt; a refusal throws LibcurlRuntimeError with the error
    // buffer's text and libcurl's code.
    void SetOpt(CURLoption option, long value) { Throw(curl_easy_setopt(handle_, option, value)); }
    void SetOpt(CURLoption option, curl_off_t value) { Throw(curl_easy_setopt(handle_, option, value)); }
    void SetOpt(CURLoption option, const char* value) { Throw(curl_easy_setopt(handle_, option, value)); }
    void SetOpt(CURLoption option, const std::string& value) { SetOpt(option, value.c_str()); }
    void SetOpt(CURLoption option, void* value) { Throw(curl_easy_setopt(handle_, option, value)); }
    void SetOpt(CURLoption option, curl_slist* value) { Throw(curl_easy_setopt(handle_, option, value)); }
    void SetOpt(CURLoption option, curl_mime* value) { Throw(curl_easy_setopt(handle_, option, value)); }
    template <typename R, typename... A>
    void SetOpt(CURLoption option, R (*callback)(A...)) {
        Throw(curl_easy_setopt(handle_, option, callback));
    }

    template <typename T>
    void GetInfo(CURLINFO info, T* out) {
        Throw(curl_easy_getinfo(handle_, info, out));
    }

    // curl_easy_perform; never throws.
    CURLcode Perform() { return curl_easy_perform(handle_); }

    // Ends the running transfer and every later one on this handle with
    // CURLE_ABORTED_BY_CALLBACK, at the next progress call (at least once a
    // second, also while a server sends nothing). Any thread may call it.
    void Cancel() { cancel_ = true; }
    bool IsCancelled() const { return cancel_; }
    // The caller's progress function of the current request (may be null).
    void SetProgress(ProgressCallback* progress) { progress_ = progress; }
    ProgressCallback* GetProgress() const { return progress_; }
    // curl_easy_reset, with the error buffer cleared and registered again.
    void Reset();
    // curl_easy_duphandle; throws RuntimeError when no copy is made.
    // No caller in the program: kept as a named interface.
    std::unique_ptr<CurlHandle> Duplicate() const;
    void SetErrorBuffer(char* buffer) { SetOpt(CURLOPT_ERRORBUFFER, static_cast<void*>(buffer)); }
    const char* GetErrorText() const { return errorBuffer_; }

private:
    void Throw(CURLcode code) const;

    CURL* handle_ = nullptr;
    char errorBuffer_[CURL_ERROR_SIZE + 1] = {};
    std::atomic<bool> cancel_{false};
    ProgressCallback* progress_ = nullptr;
};

}  // namespace async_http_client::internal
