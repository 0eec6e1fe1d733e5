#pragma once
// Request and response types shared by the synchronous and the asynchronous
// HTTP clients. Texts are byte strings (UTF-8 where they are text).
#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace async_http_client {

// Orders header names by their bytes after plain ASCII lower-casing, so that a
// lookup by name ignores case; equal names keep their insertion order.
struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

using HeaderMap = std::multimap<std::string, std::string, CaseInsensitiveLess>;
// Query parameters and form fields: names in byte order.
using ParamMap = std::map<std::string, std::string>;
// Receives each piece of the body; false stops the transfer (libcurl code 23).
using ResponseSink = std::function<bool(const char* data, size_t length)>;
// (current, total); a total of 0 means the size is not known yet. Its result is not used.
using ProgressCallback = std::function<bool(int64_t current, int64_t total)>;

struct HttpResponse {
    std::string version;
    int32_t status = -1;
    // The rest of the status line as received: leading blank and trailing CR included.
    std::string reason;
    HeaderMap headers;
    // The body when no sink was given.
    std::string body;
    // Value of the last header named exactly "Location" or "location".
    std::string location;

    size_t GetHeaderCount(const std::string& name) const;
    bool HasHeader(const std::string& name) const { return GetHeaderCount(name) != 0; }
    // The index-th value of the name in arrival order, or an empty text.
    std::string GetHeaderValue(const std::string& name, size_t index = 0) const;
    // That value read as a decimal number (leading blanks skipped, stops at the
    // first non-digit); 0 when there is no such value.
    uint64_t GetHeaderValueUInt64(const std::string& name, size_t index = 0) const;
};

// What every request returns: the parsed response and libcurl's result code.
class HttpResult {
public:
    HttpResult(std::unique_ptr<HttpResponse> response, CURLcode code)
        : response_(std::move(response)), code_(code) {}
    HttpResult(HttpResult&&) noexcept = default;
    HttpResult& operator=(HttpResult&&) noexcept = default;
    HttpResult(const HttpResult&) = delete;
    HttpResult& operator=(const HttpResult&) = delete;

    HttpResponse& GetResponse() { return *response_; }
    const HttpResponse& GetResponse() const { return *response_; }
    std::unique_ptr<HttpResponse> TakeResponse() { return std::move(response_); }
    bool HasResponse() const { return response_ != nullptr; }
    CURLcode GetCurlCode() const { return code_; }

private:
    std::unique_ptr<HttpResponse> response_;
    CURLcode code_;
};

class RuntimeError : public std::runtime_error {
public:
    explicit RuntimeError(const char* message) : std::runtime_error(message) {}
    explicit RuntimeError(const std::string& message) : std::runtime_error(message) {}
};

class LibcurlRuntimeError : public RuntimeError {
public:
    LibcurlRuntimeError(const char* message, CURLcode code) : RuntimeError(message), code_(code) {}
    LibcurlRuntimeError(const std::string& message, CURLcode code) : RuntimeError(message), code_(code) {}
    CURLcode GetCode() const { return code_; }

private:
    CURLcode code_;
};

// Throws RuntimeError(message) when the condition is false.
void Check(bool condition, const char* message);
// Throws LibcurlRuntimeError(message, code) when the code is not 0.
void CheckCurlCode(CURLcode code, const char* message);

// ---- Request bodies --------------------------------------------------------

// A plain multipart field; an empty file name sends none.
struct FormField {
    std::string name;
    std::string data;
    std::string file_name;
    std::string mime_type;
};

// What a part provider writes into while the request runs. The sink takes at
// most the room of libcurl's current read buffer; bytes beyond it are dropped.
class DataSink {
public:
    class data_sink_streambuf : public std::streambuf {
    public:
        explicit data_sink_streambuf(DataSink& sink) : sink_(sink) {}

    protected:
        std::streamsize xsputn(const char* s, std::streamsize n) override;
        int_type overflow(int_type ch) override;

    private:
        DataSink& sink_;
    };

    explicit DataSink(std::function<size_t(const char*, size_t)> write)
        : write(std::move(write)), sb_(*this), os(&sb_) {}
    DataSink(const DataSink&) = delete;
    DataSink& operator=(const DataSink&) = delete;

    std::function<size_t(const char* data, size_t length)> write;

private:
    data_sink_streambuf sb_;

public:
    std::ostream os;
};

// Writes the part's bytes from `offset` on into the sink; its result is not used.
using PartProvider = std::function<bool(uint64_t offset, DataSink& sink)>;

// A multipart part whose bytes are produced during the transfer.
struct StreamedPart {
    std::string name;
    PartProvider provider;
    std::string file_name;
    std::string mime_type;
    uint64_t size = 0;
    // Position of the next byte to deliver; advanced by every delivery.
    uint64_t offset = 0;
};

}  // namespace async_http_client
