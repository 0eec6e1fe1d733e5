/*
 * Gives one libcurl easy handle an owner that turns failed libcurl calls into exceptions and frees
 * the handle on destruction.
 */
#include "net/CurlHandle.h"

#include <cstring>

namespace async_http_client {

void Check(bool condition, const char* message) {
    if (!condition)
        throw RuntimeError(message);
}

void CheckCurlCode(CURLcode code, const char* message) {
    if (code != CURLE_OK)
        throw LibcurlRuntimeError(message, code);
}

namespace internal {

CurlHandle::CurlHandle() : CurlHandle(curl_easy_init()) {}

CurlHandle::CurlHandle(CURL* handle) : handle_(handle) {
    Check(handle_ != nullptr, "Error when trying to curl_easy_init() a handle");
    SetErrorBuffer(errorBuffer_);
}

CurlHandle::~CurlHandle() {
    curl_easy_cleanup(handle_);
}

void CurlHandle::Throw(CURLcode code) const {
    if (code != CURLE_OK)
        throw LibcurlRuntimeError(std::string(errorBuffer_), code);
}

// curl_easy_reset also drops the error buffer option, so it is set again; the cancel flag is
// untouched, and a cancelled handle stays cancelled.
void CurlHandle::Reset() {
    curl_easy_reset(handle_);
    std::memset(errorBuffer_, 0, sizeof(errorBuffer_));
    SetErrorBuffer(errorBuffer_);
}

// The adopting constructor registers the copy's own error buffer; its cancel flag starts false.
std::unique_ptr<CurlHandle> CurlHandle::Duplicate() const {
    CURL* copy = curl_easy_duphandle(handle_);
    Check(copy != nullptr, "Error when trying to curl_easy_duphandle() a handle");
    return std::make_unique<CurlHandle>(copy);
}

}  // namespace internal
}  // namespace async_http_client
