/*
 * Builds the URL, header list, options and body of an HTTP request on a CurlHandle, and turns what
 * libcurl delivers into an HttpResponse. The option setters register the callbacks further down
 * together with pointers to the caller's objects; libcurl calls them during the transfer, and the
 * raw header text they gather is what ParseHeaderBlock takes apart. libcurl keeps those pointers
 * without copying, so receiving strings, sink, header list, POST body and streamed parts must stay
 * in place until the transfer ends.
 */
#include "net/CurlRequest.h"

#include <algorithm>
#include <cstring>
#include <regex>
#include <sstream>

namespace async_http_client {

namespace {
// Folds only A to Z, whatever the locale; bytes from 0x80 up stay as they are.
unsigned char AsciiLower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}
}  // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return AsciiLower(static_cast<unsigned char>(x)) < AsciiLower(static_cast<unsigned char>(y));
    });
}

size_t HttpResponse::GetHeaderCount(const std::string& name) const {
    return headers.count(name);
}

// `index` counts from 0 among the values of one name; past the last one, or for an absent name,
// the answer is an empty string.
std::string HttpResponse::GetHeaderValue(const std::string& name, size_t index) const {
    auto [first, last] = headers.equal_range(name);
    if (index >= static_cast<size_t>(std::distance(first, last)))
        return std::string();
    std::advance(first, static_cast<std::ptrdiff_t>(index));
    return first->second;
}

// Skips leading blanks and tabs, then reads digits up to the first other character: " 1024 bytes"
// gives 1024, while an absent header or "-5" gives 0.
uint64_t HttpResponse::GetHeaderValueUInt64(const std::string& name, size_t index) const {
    std::string value = GetHeaderValue(name, index);
    size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
        ++i;
    uint64_t n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i)
        n = n * 10 + uint64_t(value[i] - '0');
    return n;
}

std::streamsize DataSink::data_sink_streambuf::xsputn(const char* s, std::streamsize n) {
    sink_.write(s, static_cast<size_t>(n));
    return n;
}

DataSink::data_sink_streambuf::int_type DataSink::data_sink_streambuf::overflow(int_type ch) {
    // eof carries no character, so nothing is written; not_eof reports success, where eof itself
    // would mean failure to the stream.
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);
    char c = traits_type::to_char_type(ch);
    sink_.write(&c, 1);
    return ch;
}

bool IsUrlAcceptable(const std::string& url) {
    if (url.empty())
        return false;
    // strchr also finds the terminator, so a URL whose first byte is zero is refused too.
    return std::strchr("\n\r\t ?#&%", url[0]) == nullptr;
}

std::string PercentEncode(const std::string& value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    // As unsigned char, every byte gives table indexes from 0 to 15: '/' (0x2F) gives 2 and 15,
    // hence "%2F". The zero test keeps strchr from matching its terminator, so a zero byte becomes
    // "%00".
    for (unsigned char c : value) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    (c != 0 && std::strchr("-_.!~*'()", c) != nullptr);
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string MakeQueryString(const ParamMap& params) {
    std::string out;
    for (const auto& [name, value] : params) {
        if (!out.empty())
            out += '&';
        out += name;
        out += '=';
        out += PercentEncode(value);
    }
    return out;
}

std::string MakeRequestUrl(const std::string& baseUrl, const ParamMap& params) {
    if (params.empty())
        return baseUrl;
    // The whole URL must match: some text, a '?', then anything, even nothing. With b=2,
    // "host/p?x=1" becomes "host/p?x=1&b=2" and "host/p" becomes "host/p?b=2".
    static const std::regex hasQuery("[^?]+\\?.*", std::regex::ECMAScript);
    const char* separator = std::regex_match(baseUrl, hasQuery) ? "&" : "?";
    return baseUrl + separator + MakeQueryString(params);
}

void ParseHeaderBlock(const std::string& rawHeaders, HttpResponse& response) {
    if (rawHeaders.empty())
        return;
    std::istringstream in(rawHeaders);
    std::string line;
    std::getline(in, line);
    {
        std::istringstream status(line);
        std::string version;
        int32_t code = 0;
        // The fields are filled as far as the line can be read: without a number only the version
        // is set, and the header lines are still parsed.
        if (status >> version) {
            response.version = version;
            if (status >> code) {
                response.status = code;
                std::getline(status, response.reason);
            }
        }
    }
    while (std::getline(in, line)) {
        // getline removes only the LF, so the blank line that ends the block reads as a lone CR.
        if (line == "\r")
            break;
        size_t colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 2);
        if (!value.empty() && value.back() == '\r')
            value.pop_back();
        // Must come before the emplace, which moves the value away; with several such lines the
        // last one wins.
        if (name == "Location" || name == "location")
            response.location = value;
        response.headers.emplace(std::move(name), std::move(value));
    }
}

namespace internal {

HeaderList BuildHeaderList(const HeaderMap& headers, bool addExpect) {
    curl_slist* list = nullptr;
    auto append = [&list](const std::string& line) {
        // A failed append returns null and leaves the old list alive, so it is kept apart in
        // `grown` and the old list freed before throwing.
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (!grown) {
            curl_slist_free_all(list);
            throw RuntimeError("Error when trying to curl_slist_append() a header");
        }
        list = grown;
    };
    for (const auto& [name, value] : headers)
        append(name + ": " + value);
    // A header with nothing after the colon makes libcurl leave out its own, here the "Expect:
    // 100-continue" that can delay a POST body.
    if (addExpect)
        append("Expect:");
    return HeaderList(list);
}

HeaderMap WithContentType(const HeaderMap& headers, const std::string& contentType) {
    HeaderMap copy = headers;
    if (!contentType.empty())
        copy.emplace("Content-Type", contentType);
    return copy;
}

void SetReceiveOptions(CurlHandle& handle, ResponseSink* sink, std::string* body, std::string* rawHeaders) {
    if (sink && *sink) {
        handle.SetOpt(CURLOPT_WRITEFUNCTION, &SinkWriter);
        handle.SetOpt(CURLOPT_WRITEDATA, static_cast<void*>(sink));
    } else {
        handle.SetOpt(CURLOPT_WRITEFUNCTION, &BodyWriter);
        handle.SetOpt(CURLOPT_WRITEDATA, static_cast<void*>(body));
    }
    handle.SetOpt(CURLOPT_HEADERFUNCTION, &HeaderWriter);
    handle.SetOpt(CURLOPT_HEADERDATA, static_cast<void*>(rawHeaders));
}

void SetProgressOptions(CurlHandle& handle, ProgressCallback* progress) {
    // A client used for a second request must not call the first one's function.
    handle.SetProgress(progress && *progress ? progress : nullptr);
    // Always on, so that a cancel reaches a transfer that receives nothing.
    handle.SetOpt(CURLOPT_NOPROGRESS, 0L);
    handle.SetOpt(CURLOPT_XFERINFOFUNCTION, &ProgressRelay);
    handle.SetOpt(CURLOPT_XFERINFODATA, static_cast<void*>(&handle));
}

void SetGetOptions(CurlHandle& handle, const std::string& url, curl_slist* headers) {
    // Also switches a handle back to GET after an earlier POST.
    handle.SetOpt(CURLOPT_HTTPGET, 1L);
    handle.SetOpt(CURLOPT_URL, url);
    handle.SetOpt(CURLOPT_HTTPHEADER, headers);
}

void SetPostOptions(CurlHandle& handle, const std::string& url, curl_slist* headers, const char* body,
                    size_t length) {
    handle.SetOpt(CURLOPT_URL, url);
    handle.SetOpt(CURLOPT_HTTPHEADER, headers);
    handle.SetOpt(CURLOPT_POST, 1L);
    // A null pointer would make libcurl fetch the body through its read callback, so an empty text
    // stands in; `length` must then be 0.
    handle.SetOpt(CURLOPT_POSTFIELDS, static_cast<void*>(const_cast<char*>(body ? body : "")));
    // The explicit size lets the body hold zero bytes, which would otherwise end it.
    handle.SetOpt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
}

MimeBody BuildMime(CurlHandle& handle, const std::vector<FormField>& fields,
                   std::vector<StreamedPart>& parts) {
    if (fields.empty() && parts.empty())
        return nullptr;
    MimeBody mime(curl_mime_init(handle.GetHandle()));
    if (!mime)
        throw RuntimeError("Error when trying to curl_mime_init() a body");
    // The answers of the part calls are not acted on: a part libcurl cannot
    // take is missing from the body and the request goes on.
    for (const FormField& field : fields) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, field.name.c_str());
        curl_mime_type(part, field.mime_type.c_str());
        // curl_mime_data copies the bytes, so the fields may go once the body is built.
        curl_mime_data(part, field.data.data(), field.data.size());
        if (!field.file_name.empty())
            curl_mime_filename(part, field.file_name.c_str());
    }
    for (StreamedPart& streamed : parts) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_name(part, streamed.name.c_str());
        curl_mime_type(part, streamed.mime_type.c_str());
        // libcurl keeps the address of the vector's element: `parts` must not grow or go away
        // before the transfer ends. With no seek function given, libcurl cannot rewind the part to
        // send it again.
        curl_mime_data_cb(part, static_cast<curl_off_t>(streamed.size), &PartReader, nullptr, nullptr,
                          &streamed);
        if (!streamed.file_name.empty())
            curl_mime_filename(part, streamed.file_name.c_str());
    }
    return mime;
}

size_t BodyWriter(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

size_t SinkWriter(char* data, size_t size, size_t count, void* sink) {
    // A false answer from the sink becomes a count of 0, which libcurl takes as a write error and
    // ends the transfer.
    return (*static_cast<ResponseSink*>(sink))(data, size * count) ? size * count : 0;
}

size_t HeaderWriter(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

int ProgressRelay(void* handle, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    auto& owner = *static_cast<CurlHandle*>(handle);
    if (owner.IsCancelled())
        return 1;
    if (!owner.GetProgress())
        return 0;
    auto& callback = *owner.GetProgress();
    // Download figures go first, upload figures only while the download ones are equal: 0 of 0
    // received and 40 of 100 sent calls callback(40, 100). When both pairs are equal, as at 100 of
    // 100, nothing is reported.
    if (dlTotal != dlNow)
        callback(dlNow, dlTotal);
    else if (ulTotal != ulNow)
        callback(ulNow, ulTotal);
    return 0;
}

size_t PartReader(char* buffer, size_t size, size_t count, void* arg) {
    auto& part = *static_cast<StreamedPart*>(arg);
    const size_t room = size * count;
    size_t taken = 0;
    DataSink sink([&](const char* data, size_t length) {
        // Bytes beyond libcurl's buffer are dropped here but not counted in the offset: with room
        // for 16384 and 20000 offered, the next call asks the provider from 16384 on.
        size_t n = std::min(length, room - taken);
        std::memcpy(buffer + taken, data, n);
        taken += n;
        part.offset += n;
        return n;
    });
    if (part.provider)
        part.provider(part.offset, sink);
    // 0, also the result without a provider, tells libcurl that the part's data has ended.
    return taken;
}

}  // namespace internal
}  // namespace async_http_client
