#pragma once
// The request steps both HTTP clients share: URL checks, query texts, header
// lists, the callbacks given to libcurl and the parsing of response headers.
#include "net/CurlHandle.h"
#include "net/HttpTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace async_http_client {

// False for an empty URL and for one whose first byte is LF, CR, tab, blank,
// '?', '#', '&' or '%'.
bool IsUrlAcceptable(const std::string& url);
// Letters, digits and - _ . ! ~ * ' ( ) stay; every other byte becomes %XX (upper case).
std::string PercentEncode(const std::string& value);
// name=encoded-value pairs in name order joined by '&'; names are not encoded.
std::string MakeQueryString(const ParamMap& params);
// The base URL, then '&' when it already holds a query ('?'), else '?', then the query.
std::string MakeRequestUrl(const std::string& baseUrl, const ParamMap& params);
// Parses the first header block of libcurl's raw header text into the response.
void ParseHeaderBlock(const std::string& rawHeaders, HttpResponse& response);

namespace internal {

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using MimeBody = std::unique_ptr<curl_mime, MimeDeleter>;

// "name: value" lines in map order; "Expect:" last when asked. Null for nothing.
HeaderList BuildHeaderList(const HeaderMap& headers, bool addExpect);
// Headers of a POST: a copy with "Content-Type" added when the type is not empty.
HeaderMap WithContentType(const HeaderMap& headers, const std::string& contentType);

// Body into `body` (no sink) or through `sink`; raw headers into `rawHeaders`.
void SetReceiveOptions(CurlHandle& handle, ResponseSink* sink, std::string* body, std::string* rawHeaders);
// The progress relay: it ends the transfer once the handle is cancelled and
// passes progress on to the function when one is set.
void SetProgressOptions(CurlHandle& handle, ProgressCallback* progress);
// The URL, header list and method of a request.
void SetGetOptions(CurlHandle& handle, const std::string& url, curl_slist* headers);
void SetPostOptions(CurlHandle& handle, const std::string& url, curl_slist* headers, const char* body,
                    size_t length);
// A multipart body of the fields and parts in the order given; null when both are empty.
MimeBody BuildMime(CurlHandle& handle, const std::vector<FormField>& fields,
                   std::vector<StreamedPart>& parts);

size_t BodyWriter(char* data, size_t size, size_t count, void* target);
size_t SinkWriter(char* data, size_t size, size_t count, void* sink);
size_t HeaderWriter(char* data, size_t size, size_t count, void* target);
int ProgressRelay(void* handle, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);
size_t PartReader(char* buffer, size_t size, size_t count, void* part);

}  // namespace internal
}  // namespace async_http_client
