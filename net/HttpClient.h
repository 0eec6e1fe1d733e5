#pragma once
// The synchronous HTTP(S) client: one easy handle and one base URL; each
// request blocks until the transfer has ended and returns an HttpResult.
// Set-up faults throw RuntimeError / LibcurlRuntimeError; transfer faults and
// HTTP error statuses come back in the result.
//
// Certificates and host names are verified against the system's trusted roots
// unless SetCaInfo names a bundle, which then replaces them.
#include "net/CurlHandle.h"
#include "net/HttpTypes.h"
#include "net/RequestForms.h"

#include <memory>
#include <string>
#include <vector>

namespace async_http_client {

class CurlClient {
public:
    // Copies the URL, makes the easy handle and refuses an unacceptable URL
    // ("Error Invalid url!"). With a port, CURLOPT_PORT overrides the URL's.
    explicit CurlClient(const std::string& url);
    CurlClient(const std::string& url, long port);

    // The next request asks for the resource from this byte on.
    // No caller in the program: kept as a named interface.
    void SetResumeFrom(int64_t offset);
    // Ends the running request and refuses every later one (libcurl code 42,
    // CURLE_ABORTED_BY_CALLBACK) within about a second, also while the server
    // sends nothing. For the owner's other threads: a page that goes away, a
    // user's cancel, the program's end.
    void Cancel() { handle_->Cancel(); }
    bool IsCancelled() const { return handle_->IsCancelled(); }
    const std::string& GetUrl() const { return url_; }
    // The HTTP status of the answer being received; for a body sink, which
    // runs before the request returns its result. 0 before any status line.
    int32_t CurrentStatus() const;

protected:
    void SetCaInfoImpl(const std::string& caPath);
    std::string GetPrimaryIpImpl();
    long GetPrimaryPortImpl();

    std::string url_;
    std::unique_ptr<internal::CurlHandle> handle_;
};

class HttpClient : public CurlClient, public RequestForms<HttpClient, HttpResult> {
public:
    explicit HttpClient(const std::string& url) : CurlClient(url) {}
    HttpClient(const std::string& url, long port) : CurlClient(url, port) {}
    virtual ~HttpClient() = default;

    // Verifies the peer against this CA bundle (instead of the system's roots).
    void SetCaInfo(const std::string& caPath) { SetCaInfoImpl(caPath); }
    void SetTimeoutMs(int64_t ms);
    void SetConnectTimeoutMs(int64_t ms);
    void SetLowSpeedLimit(int32_t bytesPerSecond);
    void SetLowSpeedTime(int32_t seconds);
    std::string GetPrimaryIp() { return GetPrimaryIpImpl(); }
    long GetPrimaryPort() { return GetPrimaryPortImpl(); }

    using RequestForms::Get;
    using RequestForms::Post;
    using RequestForms::PostForm;
    using RequestForms::PostMultipart;

private:
    friend class RequestForms<HttpClient, HttpResult>;

    HttpResult DoGet(const ParamMap& params, const HeaderMap& headers, ResponseSink sink,
                     ProgressCallback progress);
    HttpResult DoPost(const HeaderMap& headers, const char* body, size_t length, const std::string& type,
                      ResponseSink sink, ProgressCallback progress);
    HttpResult DoPostText(const HeaderMap& headers, const std::string& body, const std::string& type,
                          ResponseSink sink, ProgressCallback progress) {
        return DoPost(headers, body.data(), body.size(), type, std::move(sink), std::move(progress));
    }
    HttpResult DoPostMultipart(const HeaderMap& headers, const std::vector<FormField>& fields,
                               std::vector<StreamedPart> parts, ResponseSink sink, ProgressCallback progress);
};

}  // namespace async_http_client
