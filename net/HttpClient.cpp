#include "net/HttpClient.h"

#include "net/CurlRequest.h"

namespace async_http_client {

using internal::CurlHandle;

namespace {
constexpr long kReceiveBufferSize = 512L * 1024;
}

CurlClient::CurlClient(const std::string& url) : url_(url), handle_(std::make_unique<CurlHandle>()) {
    Check(IsUrlAcceptable(url_), "Error Invalid url!");
    // Peer and host-name checks stay on (libcurl's default); say so explicitly
    // so that nothing upstream can leave them off.
    handle_->SetOpt(CURLOPT_SSL_VERIFYPEER, 1L);
    handle_->SetOpt(CURLOPT_SSL_VERIFYHOST, 2L);
    // Large receive buffer: fewer socket reads per megabyte for file downloads.
    handle_->SetOpt(CURLOPT_BUFFERSIZE, kReceiveBufferSize);
}

CurlClient::CurlClient(const std::string& url, long port) : CurlClient(url) {
    handle_->SetOpt(CURLOPT_PORT, port);
}

void CurlClient::SetResumeFrom(int64_t offset) {
    handle_->SetOpt(CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
}

int32_t CurlClient::CurrentStatus() const {
    long status = 0;
    if (curl_easy_getinfo(handle_->GetHandle(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        return 0;
    return static_cast<int32_t>(status);
}

void CurlClient::SetCaInfoImpl(const std::string& caPath) {
    handle_->SetOpt(CURLOPT_SSL_VERIFYPEER, 1L);
    handle_->SetOpt(CURLOPT_SSL_VERIFYHOST, 2L);
    handle_->SetOpt(CURLOPT_CAINFO, caPath);
}

std::string CurlClient::GetPrimaryIpImpl() {
    char* ip = nullptr;
    handle_->GetInfo(CURLINFO_PRIMARY_IP, &ip);
    return ip ? std::string(ip) : std::string();
}

long CurlClient::GetPrimaryPortImpl() {
    long port = 0;
    handle_->GetInfo(CURLINFO_PRIMARY_PORT, &port);
    return port;
}

void HttpClient::SetTimeoutMs(int64_t ms) {
    handle_->SetOpt(CURLOPT_TIMEOUT_MS, static_cast<long>(ms));
}

void HttpClient::SetConnectTimeoutMs(int64_t ms) {
    handle_->SetOpt(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ms));
}

void HttpClient::SetLowSpeedLimit(int32_t bytesPerSecond) {
    handle_->SetOpt(CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(bytesPerSecond));
}

void HttpClient::SetLowSpeedTime(int32_t seconds) {
    handle_->SetOpt(CURLOPT_LOW_SPEED_TIME, static_cast<long>(seconds));
}

HttpResult HttpClient::DoGet(const ParamMap& params, const HeaderMap& headers, ResponseSink sink,
                             ProgressCallback progress) {
    internal::HeaderList list = internal::BuildHeaderList(headers, false);
    const std::string url = MakeRequestUrl(url_, params);
    auto response = std::make_unique<HttpResponse>();
    std::string rawHeaders;

    internal::SetGetOptions(*handle_, url, list.get());
    internal::SetReceiveOptions(*handle_, &sink, &response->body, &rawHeaders);
    internal::SetProgressOptions(*handle_, &progress);
    CURLcode code = handle_->Perform();
    // The handle must not keep pointers to this call's locals.
    handle_->SetOpt(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    ParseHeaderBlock(rawHeaders, *response);
    return HttpResult(std::move(response), code);
}

HttpResult HttpClient::DoPost(const HeaderMap& headers, const char* body, size_t length,
                              const std::string& type, ResponseSink sink, ProgressCallback progress) {
    internal::HeaderList list = internal::BuildHeaderList(internal::WithContentType(headers, type), true);
    auto response = std::make_unique<HttpResponse>();
    std::string rawHeaders;

    internal::SetPostOptions(*handle_, url_, list.get(), body, length);
    internal::SetReceiveOptions(*handle_, &sink, &response->body, &rawHeaders);
    internal::SetProgressOptions(*handle_, &progress);
    CURLcode code = handle_->Perform();
    handle_->SetOpt(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    ParseHeaderBlock(rawHeaders, *response);
    return HttpResult(std::move(response), code);
}

HttpResult HttpClient::DoPostMultipart(const HeaderMap& headers, const std::vector<FormField>& fields,
                                       std::vector<StreamedPart> parts, ResponseSink sink,
                                       ProgressCallback progress) {
    internal::HeaderList list = internal::BuildHeaderList(headers, true);
    auto response = std::make_unique<HttpResponse>();
    std::string rawHeaders;

    handle_->SetOpt(CURLOPT_URL, url_);
    handle_->SetOpt(CURLOPT_HTTPHEADER, list.get());
    internal::SetReceiveOptions(*handle_, &sink, &response->body, &rawHeaders);
    internal::MimeBody mime = internal::BuildMime(*handle_, fields, parts);
    handle_->SetOpt(CURLOPT_MIMEPOST, mime.get());
    internal::SetProgressOptions(*handle_, &progress);
    CURLcode code = handle_->Perform();
    handle_->SetOpt(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    handle_->SetOpt(CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
    ParseHeaderBlock(rawHeaders, *response);
    return HttpResult(std::move(response), code);
}

}  // namespace async_http_client
