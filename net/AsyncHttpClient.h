#pragma once
// The asynchronous client: a request method prepares the client's easy handle
// and registers the client with a CurlMultiLoop, which drives every registered
// transfer on one thread and hands each result to the client's completion
// callback. Requests are started on the loop's thread (before Run, or from a
// completion callback). Certificates are verified as in HttpClient.
#include "net/CurlRequest.h"
#include "net/HttpClient.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace async_http_client {

class AsyncHttpClient;
class CurlMultiLoop;

using CompletionCallback = std::function<void(std::shared_ptr<AsyncHttpClient> client, HttpResult result)>;

class CurlMultiLoop {
public:
    CurlMultiLoop();
    ~CurlMultiLoop();
    CurlMultiLoop(const CurlMultiLoop&) = delete;
    CurlMultiLoop& operator=(const CurlMultiLoop&) = delete;

    void Add(std::shared_ptr<AsyncHttpClient> client);
    // Drives the transfers until none is left or Stop is called.
    void Run();
    // May be called from any thread; Run leaves at its next test.
    void Stop() { stop_.exchange(true); }
    bool IsRunning() const { return running_; }

private:
    bool running_ = false;
    std::atomic<bool> stop_{false};
    std::map<CURL*, std::shared_ptr<AsyncHttpClient>> clients_;
    std::mutex mutex_;
    CURLM* multi_ = nullptr;
};

class AsyncHttpClient : public CurlClient,
                        public std::enable_shared_from_this<AsyncHttpClient>,
                        public RequestForms<AsyncHttpClient, std::shared_ptr<AsyncHttpClient>> {
public:
    AsyncHttpClient(CurlMultiLoop& loop, const std::string& url);
    AsyncHttpClient(CurlMultiLoop& loop, const std::string& url, long port);
    virtual ~AsyncHttpClient() = default;

    void SetCaInfo(const std::string& caPath) { SetCaInfoImpl(caPath); }
    void SetTimeoutMs(int64_t ms);
    void SetConnectTimeoutMs(int64_t ms);
    std::string GetPrimaryIp() { return GetPrimaryIpImpl(); }
    long GetPrimaryPort() { return GetPrimaryPortImpl(); }
    void SetCompletionCallback(CompletionCallback callback) { completion_ = std::move(callback); }
    // The completion step: parses the headers and hands the result to the callback.
    void OnTransferDone(CURLcode code);

    CurlMultiLoop* GetLoop() const { return loop_; }
    HttpResponse* GetResponse() const { return response_.get(); }
    CURL* GetCurlHandle() const { return handle_->GetHandle(); }

    using RequestForms::Get;
    using RequestForms::Post;
    using RequestForms::PostForm;
    using RequestForms::PostMultipart;

private:
    using Self = std::shared_ptr<AsyncHttpClient>;
    friend class RequestForms<AsyncHttpClient, Self>;

    Self DoGet(const ParamMap& params, const HeaderMap& headers, ResponseSink sink,
               ProgressCallback progress);
    Self DoPost(const HeaderMap& headers, const char* body, size_t length, const std::string& type,
                ResponseSink sink, ProgressCallback progress);
    Self DoPostText(const HeaderMap& headers, const std::string& body, const std::string& type,
                    ResponseSink sink, ProgressCallback progress) {
        return DoPost(headers, body.data(), body.size(), type, std::move(sink), std::move(progress));
    }
    Self DoPostMultipart(const HeaderMap& headers, const std::vector<FormField>& fields,
                         std::vector<StreamedPart> parts, ResponseSink sink, ProgressCallback progress);
    Self Register();

    internal::MimeBody mime_;
    std::string body_;
    std::unique_ptr<HttpResponse> response_;
    std::string rawHeaders_;
    internal::HeaderList headerList_;
    std::vector<StreamedPart> parts_;
    ResponseSink sink_;
    ProgressCallback progress_;
    CompletionCallback completion_;
    CurlMultiLoop* loop_;
};

}  // namespace async_http_client
