#include "net/CCurlHttpBase.h"

#include "Share/CodePage.h"
#include "Share/UrlText.h"
#include "Share/WinApi.h"

#include <cstdarg>
#include <mutex>
#include <sstream>

// ---- CCurlHttpGlobal -------------------------------------------------------

namespace {
std::mutex g_globalMutex;
bool g_globalDone = false;

std::wstring TimeStamp() {
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    return FormatString(L"%.4d%.2d%.2d %.2d-%.2d-%.2d.%.3d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                        t.wSecond, t.wMilliseconds);
}

void DebugOutputVa(const wchar_t* format, va_list args, bool newline) {
    std::wstring line = TimeStamp() + L" " + FormatStringVa(format, args);
    ::OutputDebugStringW(line.c_str());
    if (newline)
        ::OutputDebugStringW(L"\r\n");
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    size_t n = std::char_traits<char>::length(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}
}  // namespace

bool CCurlHttpGlobal::GlobalInit() {
    std::lock_guard<std::mutex> lock(g_globalMutex);
    if (!g_globalDone)
        g_globalDone = curl_global_init(CURL_GLOBAL_WIN32) == CURLE_OK;
    return g_globalDone;
}

bool CCurlHttpGlobal::GlobalCleanup() {
    curl_global_cleanup();
    return true;
}

void DebugOutput(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    DebugOutputVa(format, args, false);
    va_end(args);
}

void DebugOutputLine(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    DebugOutputVa(format, args, true);
    va_end(args);
}

// ---- CCurlHttpBase ---------------------------------------------------------

CCurlHttpBase::CCurlHttpBase() {
    initMember();
}

CCurlHttpBase::CCurlHttpBase(const std::string& url, const std::string& caFile, int connectTimeoutMs,
                             int timeoutMs, bool verbose) {
    initMember();
    url_ = url;
    caFile_ = caFile;
    connectTimeoutMs_ = connectTimeoutMs;
    timeoutMs_ = timeoutMs;
    verbose_ = verbose;
}

CCurlHttpBase::~CCurlHttpBase() {
    CCurlHttpBase::unInitCurl(false);
    std::string().swap(response_);
}

void CCurlHttpBase::initMember() {
    handle_ = nullptr;
    headers_ = nullptr;
    connectTimeoutMs_ = 0;
    timeoutMs_ = 0;
    verbose_ = false;
    performing_ = false;
    finished_ = false;
    busy_ = false;
    curlCode_ = 0;
}

bool CCurlHttpBase::curPrepare() {
    resetState();
    return initCurl() && initHeader();
}

bool CCurlHttpBase::Perform() {
    busy_ = true;
    bool ok = curPerform();
    busy_ = false;
    return ok;
}

bool CCurlHttpBase::curPerform() {
    // A request already running on this object: nothing more to do here.
    if (performing_)
        return true;
    if (!curPrepare() || !curSetOptPre() || !curSetOpt() || !curSetOptAfter())
        return false;
    performing_ = true;
    CURLcode code = curl_easy_perform(handle_);
    bool ok = onPerformEnd(code);
    if (code != CURLE_OK) {
        appendCurlError(code);
        performing_ = false;
        return false;
    }
    performing_ = false;
    if (!ok)
        return false;
    finished_ = true;
    return true;
}

bool CCurlHttpBase::unInitCurl(bool keepHandle) {
    if (keepHandle)
        return true;
    freeHeader();
    if (handle_)
        curl_easy_cleanup(handle_);
    handle_ = nullptr;
    return true;
}

bool CCurlHttpBase::curSetOptPre() {
    try {
        setOpt(CURLOPT_PROXY, proxy_.empty() ? static_cast<const char*>(nullptr) : proxy_.c_str());
        if (verbose_) {
            setOpt(CURLOPT_VERBOSE, 1L);
            setOpt(CURLOPT_DEBUGFUNCTION, &debugCallback);
            setOpt(CURLOPT_DEBUGDATA, static_cast<void*>(this));
        } else {
            setOpt(CURLOPT_VERBOSE, 0L);
            setOpt(CURLOPT_DEBUGFUNCTION, static_cast<void*>(nullptr));
            setOpt(CURLOPT_DEBUGDATA, static_cast<void*>(nullptr));
        }
        setOpt(CURLOPT_URL, UrlEncodeOnce(GetRequestUrl(), true).c_str());
        setOpt(CURLOPT_READFUNCTION, static_cast<void*>(nullptr));
        setOpt(CURLOPT_WRITEFUNCTION, &writeCallback);
        setOpt(CURLOPT_WRITEDATA, static_cast<void*>(this));
        // Progress calls keep coming while a server is silent: that is where a
        // cancel is seen.
        setOpt(CURLOPT_NOPROGRESS, 0L);
        setOpt(CURLOPT_XFERINFOFUNCTION, &cancelCallback);
        setOpt(CURLOPT_XFERINFODATA, static_cast<void*>(this));
        // Always verified; a CA file replaces the system's roots.
        setOpt(CURLOPT_SSL_VERIFYPEER, 1L);
        setOpt(CURLOPT_SSL_VERIFYHOST, 2L);
        setOpt(CURLOPT_CAINFO, caFile_.empty() ? static_cast<const char*>(nullptr) : caFile_.c_str());
        setOpt(CURLOPT_NOSIGNAL, 1L);
        // Large receive buffer: fewer socket reads per megabyte for file downloads.
        setOpt(CURLOPT_BUFFERSIZE, 512L * 1024);
        if (connectTimeoutMs_ != 0)
            setOpt(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs_));
        if (timeoutMs_ != 0)
            setOpt(CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs_));
        if (headers_)
            setOpt(CURLOPT_HTTPHEADER, headers_);
    } catch (const OptionError& e) {
        setCurlError(e.code);
        return false;
    }
    return true;
}

int CCurlHttpBase::cancelCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<CCurlHttpBase*>(self)->cancel_ ? 1 : 0;
}

bool CCurlHttpBase::curSetOpt() {
    return true;
}

bool CCurlHttpBase::curSetOptAfter() {
    return true;
}

bool CCurlHttpBase::onPerformEnd(CURLcode) {
    return true;
}

bool CCurlHttpBase::freeHeader() {
    curl_slist_free_all(headers_);
    headers_ = nullptr;
    return true;
}

bool CCurlHttpBase::appendHeader(const std::string& line) {
    curl_slist* grown = curl_slist_append(headers_, line.c_str());
    if (!grown)
        return false;
    headers_ = grown;
    return true;
}

void CCurlHttpBase::resetState() {
    setErrText(L"");
    unInitCurl(true);
    response_.clear();
    performing_ = false;
    finished_ = false;
    curlCode_ = 0;
}

bool CCurlHttpBase::initCurl() {
    if (handle_)
        return true;
    // libcurl starts with the first transfer, on the thread that runs it: a
    // request object made on the UI thread (while it builds a window) does not
    // load the security libraries there.
    CCurlHttpGlobal::GlobalInit();
    handle_ = curl_easy_init();
    if (!handle_) {
        setErrText(L"Error:无法初始化curl,CCurlHttpBase::initCurl");
        return false;
    }
    return true;
}

bool CCurlHttpBase::initHeader() {
    if (headers_)
        return true;
    appendHeader("Connection: keep-alive");
    appendHeader("Cache-Control: no-cache");
    return true;
}

std::string CCurlHttpBase::RedactDebugRecord(curl_infotype type, const std::string& text) {
    switch (type) {
        case CURLINFO_TEXT:
        case CURLINFO_HEADER_IN:
            return text;
        case CURLINFO_HEADER_OUT: {
            // Request line without its query (signed parameters), and no values
            // of the headers that carry tokens or credentials.
            std::istringstream in(text);
            std::string line, out;
            bool first = true;
            while (std::getline(in, line)) {
                if (first) {
                    size_t q = line.find('?');
                    size_t sp = line.rfind(' ');
                    if (q != std::string::npos && sp != std::string::npos && q < sp)
                        line = line.substr(0, q) + "?<hidden>" + line.substr(sp);
                    first = false;
                } else if (StartsWithNoCase(line, "X-Tessivo-Token:") ||
                           StartsWithNoCase(line, "Authorization:") ||
                           StartsWithNoCase(line, "Proxy-Authorization:") ||
                           StartsWithNoCase(line, "Cookie:")) {
                    line = line.substr(0, line.find(':') + 1) + " <hidden>\r";
                }
                out += line + "\n";
            }
            return out;
        }
        default:
            // Bodies (signed forms among them) and TLS records: their size only.
            return "<" + std::to_string(text.size()) + " bytes>";
    }
}

int CCurlHttpBase::onDebug(CURL*, curl_infotype type, char* data, size_t size) {
    std::string text = RedactDebugRecord(type, std::string(data ? data : "", data ? size : 0));
    DebugOutputLine(L"Type:%d,%s", static_cast<int>(type), AnsiToWide(text).c_str());
    return 0;
}

size_t CCurlHttpBase::onWrite(char* data, size_t size, size_t count) {
    if (!data || size == 0 || count == 0)
        return static_cast<size_t>(-1);
    response_.append(data, size * count);
    return size * count;
}

void CCurlHttpBase::setCurlError(CURLcode code) {
    curlCode_ = code;
    setErrText(AnsiToWide(curl_easy_strerror(code)));
}

void CCurlHttpBase::appendCurlError(CURLcode code) {
    curlCode_ = code;
    std::wstring text = GetErrText();
    if (!text.empty())
        text += L"\r\n";
    text += AnsiToWide(curl_easy_strerror(code));
    setErrText(text);
}

size_t CCurlHttpBase::writeCallback(char* data, size_t size, size_t count, void* self) {
    return static_cast<CCurlHttpBase*>(self)->onWrite(data, size, count);
}

int CCurlHttpBase::debugCallback(CURL* handle, curl_infotype type, char* data, size_t size, void* self) {
    return static_cast<CCurlHttpBase*>(self)->onDebug(handle, type, data, size);
}

// ---- CCurlHttpPost ---------------------------------------------------------

bool CCurlHttpPost::curSetOpt() {
    try {
        setOpt(CURLOPT_POST, 1L);
        setOpt(CURLOPT_POSTFIELDS, postData_.c_str());
        // libcurl takes the text's length (up to its first NUL byte).
        setOpt(CURLOPT_POSTFIELDSIZE, -1L);
    } catch (const OptionError& e) {
        setCurlError(e.code);
        return false;
    }
    return true;
}
