#include "net/AsyncHttpClient.h"

namespace async_http_client {

// ---- CurlMultiLoop ---------------------------------------------------------

CurlMultiLoop::CurlMultiLoop() : multi_(curl_multi_init()) {
    Check(multi_ != nullptr, "Error when trying to curl_multi_init() a handle");
}

CurlMultiLoop::~CurlMultiLoop() {
    // Detach what is still registered so that each easy handle can be cleaned up.
    for (auto& [easy, client] : clients_)
        curl_multi_remove_handle(multi_, easy);
    curl_multi_cleanup(multi_);
    clients_.clear();
}

void CurlMultiLoop::Add(std::shared_ptr<AsyncHttpClient> client) {
    std::lock_guard<std::mutex> lock(mutex_);
    CURL* easy = client->GetCurlHandle();
    curl_multi_add_handle(multi_, easy);
    clients_.emplace(easy, std::move(client));
}

void CurlMultiLoop::Run() {
    stop_ = false;
    int running = 0;
    curl_multi_perform(multi_, &running);
    running_ = true;
    while (!stop_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (clients_.empty())
                break;
        }
        if (curl_multi_wait(multi_, nullptr, 0, 100, nullptr) != CURLM_OK)
            break;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            CURL* easy = msg->easy_handle;
            CURLcode code = msg->data.result;
            curl_multi_remove_handle(multi_, easy);
            std::shared_ptr<AsyncHttpClient> client;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                auto it = clients_.find(easy);
                if (it != clients_.end())
                    client = it->second;
            }
            if (client)
                client->OnTransferDone(code);
            std::lock_guard<std::mutex> lock(mutex_);
            // A callback may have registered a new client under a reused handle
            // address; erase only the entry of the client that finished.
            auto it = clients_.find(easy);
            if (it != clients_.end() && it->second == client)
                clients_.erase(it);
        }
    }
    running_ = false;
}

// ---- AsyncHttpClient -------------------------------------------------------

AsyncHttpClient::AsyncHttpClient(CurlMultiLoop& loop, const std::string& url)
    : CurlClient(url), response_(std::make_unique<HttpResponse>()), loop_(&loop) {}

AsyncHttpClient::AsyncHttpClient(CurlMultiLoop& loop, const std::string& url, long port)
    : CurlClient(url, port), response_(std::make_unique<HttpResponse>()), loop_(&loop) {}

void AsyncHttpClient::SetTimeoutMs(int64_t ms) {
    handle_->SetOpt(CURLOPT_TIMEOUT_MS, static_cast<long>(ms));
}

void AsyncHttpClient::SetConnectTimeoutMs(int64_t ms) {
    handle_->SetOpt(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ms));
}

AsyncHttpClient::Self AsyncHttpClient::Register() {
    Self self = shared_from_this();
    loop_->Add(self);
    return self;
}

AsyncHttpClient::Self AsyncHttpClient::DoGet(const ParamMap& params, const HeaderMap& headers,
                                             ResponseSink sink, ProgressCallback progress) {
    sink_ = std::move(sink);
    progress_ = std::move(progress);
    headerList_ = internal::BuildHeaderList(headers, false);
    internal::SetGetOptions(*handle_, MakeRequestUrl(url_, params), headerList_.get());
    internal::SetReceiveOptions(*handle_, &sink_, &response_->body, &rawHeaders_);
    internal::SetProgressOptions(*handle_, &progress_);
    return Register();
}

AsyncHttpClient::Self AsyncHttpClient::DoPost(const HeaderMap& headers, const char* body, size_t length,
                                              const std::string& type, ResponseSink sink,
                                              ProgressCallback progress) {
    sink_ = std::move(sink);
    progress_ = std::move(progress);
    // The transfer runs after this call returns: keep a copy of the body.
    body_.assign(body ? body : "", length);
    headerList_.reset();
    headerList_ = internal::BuildHeaderList(internal::WithContentType(headers, type), true);
    internal::SetPostOptions(*handle_, url_, headerList_.get(), body_.data(), body_.size());
    internal::SetReceiveOptions(*handle_, &sink_, &response_->body, &rawHeaders_);
    internal::SetProgressOptions(*handle_, &progress_);
    return Register();
}

AsyncHttpClient::Self AsyncHttpClient::DoPostMultipart(const HeaderMap& headers,
                                                       const std::vector<FormField>& fields,
                                                       std::vector<StreamedPart> parts, ResponseSink sink,
                                                       ProgressCallback progress) {
    sink_ = std::move(sink);
    progress_ = std::move(progress);
    parts_ = std::move(parts);
    headerList_.reset();
    mime_.reset();
    headerList_ = internal::BuildHeaderList(headers, true);
    handle_->SetOpt(CURLOPT_URL, url_);
    handle_->SetOpt(CURLOPT_HTTPHEADER, headerList_.get());
    internal::SetReceiveOptions(*handle_, &sink_, &response_->body, &rawHeaders_);
    mime_ = internal::BuildMime(*handle_, fields, parts_);
    handle_->SetOpt(CURLOPT_MIMEPOST, mime_.get());
    internal::SetProgressOptions(*handle_, &progress_);
    return Register();
}

void AsyncHttpClient::OnTransferDone(CURLcode code) {
    if (!response_)
        response_ = std::make_unique<HttpResponse>();
    ParseHeaderBlock(rawHeaders_, *response_);
    HttpResult result(std::move(response_), code);
    if (completion_)
        completion_(shared_from_this(), std::move(result));
}

}  // namespace async_http_client
