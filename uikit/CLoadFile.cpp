/*
 * Fetches a picture by its address on a task thread and hands the bytes to the shared picture
 * holder. Run repeats LoadOnce up to the set number of attempts; each tries libcurl first and then
 * asynchronous WinINet, and a success is posted to the host window. Two flags steer the whole
 * path: cancelled_ ends transfers and waits early, and refused_ stops further attempts for an
 * address or size that would fail again. WinINet answers through a callback that signals events in
 * a request record, which must outlive the request handle.
 */
#include "uikit/CLoadFile.h"

#include <cwctype>
#include <mutex>
#include <vector>

#include "Share/CodePage.h"
#include "log/QMLog.h"
#include "net/CCurlHttpBase.h"
#include "uikit/SUiUtil.h"
#include "uishare/GdiplusImage.h"

namespace {

// The longest single wait, so a cancel is noticed within about this time; LoadBoundMs also falls
// back to it.
constexpr DWORD kSliceMs = 100;

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    size_t n = wcslen(prefix);
    return text.size() >= n && _wcsnicmp(text.c_str(), prefix, n) == 0;
}

// A picture request that ends its transfer as soon as the load is cancelled
// or the picture grows over its byte cap, and speaks only HTTP and HTTPS (no
// file or other schemes, also not through a redirect).
class CancellableHttpQuery : public CCurlHttpQuery {
public:
    // The flag is held by reference, so it must outlive the query; LoadByCurl keeps the query on
    // its own stack and passes its object's flag.
    CancellableHttpQuery(const std::string& url, const std::string& caFile, int connectMs, int timeoutMs,
                         const std::atomic<bool>& cancelled)
        : CCurlHttpQuery(url, caFile, connectMs, timeoutMs, false), cancelled_(cancelled) {}

    // Whether the answer was ended for being over the cap.
    bool TooLarge() const { return tooLarge_ || GetCurlCode() == CURLE_FILESIZE_EXCEEDED; }

    // An option that libcurl does not accept fails the request here, so the transfer does not run
    // without its scheme and size limits.
    bool curSetOpt() override {
        try {
            setOpt(CURLOPT_PROTOCOLS_STR, "http,https");
            setOpt(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
            // Refuses an announced length over the cap before the body comes.
            setOpt(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxPictureBytes));
            setOpt(CURLOPT_NOPROGRESS, 0L);
            setOpt(CURLOPT_XFERINFOFUNCTION, &OnProgress);
            setOpt(CURLOPT_XFERINFODATA, static_cast<void*>(this));
        } catch (const OptionError& e) {
            setCurlError(e.code);
            return false;
        }
        return CCurlHttpQuery::curSetOpt();
    }

private:
    // An answer without a length is ended at the piece that passes the cap.
    size_t onWrite(char* data, size_t size, size_t count) override {
        // The size so far plus this piece is compared, so an answer of exactly kMaxPictureBytes
        // still passes and the first byte over it ends the transfer.
        if (GetResponseSize() + size * count > kMaxPictureBytes) {
            tooLarge_ = true;
            return 0;  // ends the transfer (CURLE_WRITE_ERROR)
        }
        return CCurlHttpQuery::onWrite(data, size, count);
    }

    // Static because libcurl takes a plain function pointer; `self` is the object given as
    // CURLOPT_XFERINFODATA.
    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        // Non-zero aborts the transfer (CURLE_ABORTED_BY_CALLBACK).
        return static_cast<CancellableHttpQuery*>(self)->cancelled_.load() ? 1 : 0;
    }
    const std::atomic<bool>& cancelled_;
    bool tooLarge_ = false;
};

// Records whose request did not report closing within its bound: WinINet may
// still call back with them, so they are kept alive to the end of the process.
void KeepForLateCallbacks(std::shared_ptr<AsyncRequestContext> context) {
    static std::mutex lock;
    // The list is allocated and not deleted, so the records are not destroyed with the other
    // statics at exit while a callback could still use them.
    static std::vector<std::shared_ptr<AsyncRequestContext>>* parked =
        new std::vector<std::shared_ptr<AsyncRequestContext>>();
    std::lock_guard<std::mutex> guard(lock);
    parked->push_back(std::move(context));
}

// Called by WinINet, possibly on a thread of its own. The context is a bare pointer that owns
// nothing, which is why CloseRequest takes care of the record's lifetime.
void CALLBACK OnInternetStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
    auto* record = reinterpret_cast<AsyncRequestContext*>(context);
    if (!record)
        return;
    switch (status) {
        case INTERNET_STATUS_HANDLE_CREATED:
            // The handle is stored before the event is set, so a thread woken by the event finds
            // it in the record.
            if (info)
                record->request =
                    reinterpret_cast<HINTERNET>(static_cast<INTERNET_ASYNC_RESULT*>(info)->dwResult);
            ::SetEvent(record->handleCreated);
            break;
        case INTERNET_STATUS_HANDLE_CLOSING:
            ::SetEvent(record->handleClosing);
            break;
        case INTERNET_STATUS_REQUEST_COMPLETE:
            ::SetEvent(record->requestComplete);
            break;
        default:
            break;
    }
}

}  // namespace

// The events are manual-reset: one signalled before the wait begins is still seen, and
// requestComplete has to be reset by hand after each use. The block holds the INTERNET_BUFFERSW
// header with the data area right behind it.
AsyncRequestContext::AsyncRequestContext()
    : handleCreated(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      requestComplete(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      handleClosing(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      block(new BYTE[sizeof(INTERNET_BUFFERSW) + kBufferSize]) {
    ResetBuffers();
}

AsyncRequestContext::~AsyncRequestContext() {
    for (HANDLE h : {handleCreated, requestComplete, handleClosing})
        if (h)
            ::CloseHandle(h);
    delete[] block;
}

// A read overwrites dwBufferLength with the number of bytes it got, so the full size must be put
// back before the next read.
void AsyncRequestContext::ResetBuffers() {
    INTERNET_BUFFERSW* b = Buffers();
    ZeroMemory(b, sizeof(*b));
    b->dwStructSize = sizeof(INTERNET_BUFFERSW);
    b->lpvBuffer = block + sizeof(INTERNET_BUFFERSW);
    b->dwBufferLength = bufferSize;
}

CLoadFile::CLoadFile() = default;
CLoadFile::~CLoadFile() = default;

bool CLoadFile::Cancel() {
    // Sets the flag and returns at once; the transfer notices it in the progress callback or at
    // its next wait slice.
    cancelled_ = true;
    return true;
}

DWORD CLoadFile::LoadBoundMs() const {
    // Adds up the three time-outs, counting a negative one as 0: 5000, 3000 and 10000 give 18000
    // ms. The sum is made in 64 bits so that large settings cannot overflow; a sum of zero or one
    // that is too large becomes one slice.
    long long sum = static_cast<long long>(connectTimeoutMs > 0 ? connectTimeoutMs : 0) +
                    (sendTimeoutMs > 0 ? sendTimeoutMs : 0) + (receiveTimeoutMs > 0 ? receiveTimeoutMs : 0);
    return static_cast<DWORD>(sum > 0 && sum < 0x7fffffff ? sum : kSliceMs);
}

bool CLoadFile::WaitSliced(HANDLE event, DWORD boundMs, bool stopOnCancel) {
    // The bound is checked after each slice, so the wait may run over by up to one: 250 ms ends
    // after about 300. The event is tested before the cancel flag, so a signal that is already
    // there wins.
    ULONGLONG end = ::GetTickCount64() + boundMs;
    for (;;) {
        if (::WaitForSingleObject(event, kSliceMs) == WAIT_OBJECT_0)
            return true;
        if ((stopOnCancel && cancelled_) || ::GetTickCount64() >= end)
            return false;
    }
}

int32_t CLoadFile::Run() {
    for (int i = 0; i < attempts && !cancelled_ && !refused_; ++i) {
        if (LoadOnce())
            return 1;
    }
    return 0;
}

bool CLoadFile::LoadOnce() {
    // Checked before either transfer is tried, and marked as refused so that Run does not repeat
    // it.
    if (SUiUtil::IsFileOrShareAddress(url)) {
        QMLOG_WARN(L"picture address refused, a file or a share: {}", url);
        refused_ = true;
        return false;
    }
    // WinINet gets its turn when libcurl failed, but not after a cancel or a refusal.
    const bool ok = LoadByCurl() || (!cancelled_ && !refused_ && LoadByInternet());
    // The window may have been destroyed during the load. The control pointer is passed on as a
    // plain value and is not used here.
    if (ok && !cancelled_ && hostWindow && ::IsWindow(hostWindow))
        ::PostMessageW(hostWindow, UM_IMAGE_LOADED, 0, reinterpret_cast<LPARAM>(control));
    return ok;
}

bool CLoadFile::LoadByCurl() {
    if (url.empty() || !picture)
        return false;
    CancellableHttpQuery query(Unicode2Utf8(url), caFile, connectTimeoutMs, receiveTimeoutMs, cancelled_);
    if (!query.Perform()) {
        if (query.TooLarge()) {
            // The same picture is as large on every attempt and by WinINet.
            QMLOG_WARN(L"picture over {} bytes refused: {}", kMaxPictureBytes, url);
            refused_ = true;
            return false;
        }
        QMLOG_INFO(L"picture not fetched by libcurl: {} ({})", url, query.GetCurlCode());
        return false;
    }
    // Bytes that decode to no picture count as loaded too, so an error page does not lead to the
    // WinINet attempt.
    if (!picture->LoadFromMemory(query.GetResponseData(), query.GetResponseSize()))
        return false;
    return !cancelled_;
}

namespace {

// An asynchronous WinINet session with the load's time-outs and no retries.
HINTERNET OpenInternetSession(DWORD connectMs, DWORD sendMs, DWORD receiveMs) {
    HINTERNET internet = ::InternetOpenW(L"Microsoft Internet Explorer", INTERNET_OPEN_TYPE_PRECONFIG,
                                         nullptr, nullptr, INTERNET_FLAG_ASYNC);
    if (!internet) {
        QMLOG_WARN(L"InternetOpenW failed: {}", ::GetLastError());
        return nullptr;
    }
    auto setDword = [internet](DWORD option, DWORD value) {
        ::InternetSetOptionW(internet, option, &value, sizeof(value));
    };
    // The options and the callback are set on the session before a request is opened, because
    // request handles take them over when they are created. WinINet's own retries are off, as Run
    // does the repeating.
    setDword(INTERNET_OPTION_CONNECT_TIMEOUT, connectMs);
    setDword(INTERNET_OPTION_CONTROL_SEND_TIMEOUT, sendMs);
    setDword(INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT, receiveMs);
    setDword(INTERNET_OPTION_CONNECT_BACKOFF, 0);
    setDword(INTERNET_OPTION_CONNECT_RETRIES, 0);
    ::InternetSetStatusCallbackW(internet, &OnInternetStatus);
    return internet;
}

void CloseInternetSession(HINTERNET internet) {
    ::InternetSetStatusCallbackW(internet, nullptr);
    ::InternetCloseHandle(internet);
}

// Asks for the address with the cache flags in turn until one is taken;
// `pending` when the request handle comes later through the callback.
HINTERNET OpenUrl(HINTERNET internet, const std::wstring& url, DWORD_PTR context, bool* pending) {
    const DWORD flagSets[] = {INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NEED_FILE,
                              INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, INTERNET_FLAG_RELOAD};
    HINTERNET request = nullptr;
    *pending = false;
    for (DWORD flags : flagSets) {
        // In asynchronous mode a null handle with ERROR_IO_PENDING means the request was accepted,
        // so the loop stops there too; a failure that comes later does not try the next flags.
        request = ::InternetOpenUrlW(internet, url.c_str(), nullptr, 0, flags, context);
        *pending = !request && ::GetLastError() == ERROR_IO_PENDING;
        if (request || *pending)
            break;
    }
    return request;
}

}  // namespace

bool CLoadFile::WaitForRequest(AsyncRequestContext& record, HINTERNET* request, DWORD bound) {
    bool opened = true;
    if (!*request) {
        // The record is read even after a failed wait, so that a handle that arrived late can
        // still be closed by CloseRequest.
        opened = WaitSliced(record.handleCreated, bound, true);
        *request = record.request.load();
        opened = opened && *request;
    }
    // The opening has its own completion signal; it is reset afterwards, or the first read would
    // take it for its own.
    if (!opened || !WaitSliced(record.requestComplete, bound, true))
        return false;
    ::ResetEvent(record.requestComplete);
    return true;
}

void CLoadFile::ReadBody(HINTERNET request, AsyncRequestContext& record, DWORD bound) {
    const DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&record);
    // Appends one buffer after another until a read brings zero bytes. A failed, timed-out or
    // oversized read clears what was received, so a cut-off picture is not decoded; after a cancel
    // the caller drops the bytes itself.
    while (!cancelled_) {
        record.ResetBuffers();
        INTERNET_BUFFERSW* buffers = record.Buffers();
        // A true result means the data is already in the buffer; ERROR_IO_PENDING means it comes
        // with the completion event.
        if (!::InternetReadFileExW(request, buffers, IRF_ASYNC, context)) {
            DWORD err = ::GetLastError();
            if (err == ERROR_HANDLE_EOF)
                break;
            if (err != ERROR_IO_PENDING || !WaitSliced(record.requestComplete, bound, true)) {
                record.received.clear();
                break;
            }
            ::ResetEvent(record.requestComplete);
        }
        if (buffers->dwBufferLength == 0)
            break;
        // Checked before appending, so the collected bytes do not grow past the cap.
        if (record.received.size() + buffers->dwBufferLength > kMaxPictureBytes) {
            QMLOG_WARN(L"picture over {} bytes refused: {}", kMaxPictureBytes, url);
            refused_ = true;
            record.received.clear();
            break;
        }
        try {
            record.received.append(static_cast<const char*>(buffers->lpvBuffer), buffers->dwBufferLength);
        } catch (...) {
            record.received.clear();
            break;
        }
    }
}

void CLoadFile::CloseRequest(HINTERNET request, const std::shared_ptr<AsyncRequestContext>& record,
                             DWORD bound) {
    // No handle is known although the opening is still pending, so nothing can be closed and a
    // callback may yet come with this record.
    if (!request) {
        KeepForLateCallbacks(record);
        return;
    }
    ::InternetCloseHandle(request);
    // The closing signal is the last use of the record. A cancel ends this wait early as well, and
    // the record is then kept instead of freed.
    if (!WaitSliced(record->handleClosing, bound, true)) {
        QMLOG_WARN(L"picture request did not report closing in time: {}", url);
        KeepForLateCallbacks(record);
    }
}

bool CLoadFile::LoadByInternet() {
    if (url.empty() || !picture)
        return false;
    // WinINet would open file and other addresses too: pictures come over HTTP(S) only.
    if (!StartsWithNoCase(url, L"http://") && !StartsWithNoCase(url, L"https://"))
        return false;
    HINTERNET internet =
        OpenInternetSession(static_cast<DWORD>(connectTimeoutMs), static_cast<DWORD>(sendTimeoutMs),
                            static_cast<DWORD>(receiveTimeoutMs));
    if (!internet)
        return false;
    // Shared so that CloseRequest can keep the record alive beyond this method, while WinINet gets
    // the bare pointer as its context.
    auto record = std::make_shared<AsyncRequestContext>();
    bool pending = false;
    HINTERNET request = OpenUrl(internet, url, reinterpret_cast<DWORD_PTR>(record.get()), &pending);
    if (!request && !pending) {
        CloseInternetSession(internet);
        return false;
    }
    const DWORD bound = LoadBoundMs();
    const bool opened = WaitForRequest(*record, &request, bound);
    if (opened)
        ReadBody(request, *record, bound);
    CloseRequest(request, record, bound);
    CloseInternetSession(internet);
    // An empty body stops here, because LoadFromMemory would drop the held picture for a count of
    // zero.
    if (cancelled_ || !opened || record->received.empty())
        return false;
    return picture->LoadFromMemory(record->received.data(), record->received.size());
}
