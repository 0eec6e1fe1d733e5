// node.dll: our own small web engine behind the wke interface. It fetches a
// page (HTTP and HTTPS with certificates checked, HTML text, local files),
// reads its title, headings, paragraphs, links and buttons (PageModel.h),
// paints them anti-aliased at the screen's DPI into a 32-bit bitmap with
// alpha (PagePainter.h), follows a link or button that is clicked, keeps
// the page's declared content size, and runs the page's call lines
//   <script type="text/x-velmora-calls"> Name(1, "text") </script>
// against the native functions bound with jsBindFunction. No other script
// runs: wkeRunJSW, jsCall and jsCallGlobal only record what they are given
// (JSON.parse answers its text, standing for the object it would make).
// Callbacks arrive later on the thread that created the view, through a
// message-only window, never inside the call that started the load.
// Every fetch, the program's own load, a followed link and each hop of a
// redirect alike, is first offered to the load-begin callback: nothing is
// fetched before it answers, and an answer of true takes the request away
// (the load then fails). A redirect is followed only to http and https, at
// most ten times; the view's address is then the address the page came from.
// Every export the program never calls answers zero (see the .def file).
// The tests' build (NODE_TEST_BUILD, target node_test) adds the test exports
// of NodeTestApi.h and a CA file named by VELMORA_NODE_CAINFO; the build that
// ships has neither.
#include <curl/curl.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shipped/node/NodeTestApi.h"
#include "shipped/node/PageModel.h"
#include "shipped/node/PagePainter.h"
#include "shipped/node/WkeTypes.h"

struct _wkeString {
    std::wstring w;
    std::string utf8;
};

namespace {

std::wstring ToWide(const std::string& s) {
    if (s.empty())
        return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

std::string ToUtf8(const std::wstring& s) {
    if (s.empty())
        return {};
    int n =
        ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string Lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// ---- script values ----
// A value is a tagged 64-bit number: tag 1 an integer in the low 32 bits,
// tag 2 an index into the text store, 0 undefined, tag 3 the global object.
constexpr int64_t kTagInt = 1LL << 32;
constexpr int64_t kTagText = 2LL << 32;
constexpr int64_t kTagGlobal = 3LL << 32;
std::deque<std::wstring> g_texts;  // texts of the values made since the last top-level call

jsValue MakeInt(int v) {
    return kTagInt | static_cast<uint32_t>(v);
}
jsValue MakeText(const std::wstring& s) {
    g_texts.push_back(s);
    return kTagText | static_cast<uint32_t>(g_texts.size() - 1);
}
int64_t TagOf(jsValue v) {
    return v & ~0xFFFFFFFFLL;
}

struct CallState {
    wkeWebView view = nullptr;
    std::vector<jsValue> args;
};

struct Bound {
    jsNativeFunction fn = nullptr;
    wkeJsNativeFunction fn2 = nullptr;
    void* param = nullptr;
    unsigned argc = 0;
};
std::map<std::string, Bound> g_bound;

// One parsed call line: a name and literal arguments (integers or texts).
struct CallLine {
    std::string name;
    std::vector<std::pair<bool, std::wstring>> args;  // (is text, value)
};

bool ParseQuoted(const std::string& s, size_t& i, std::string& out) {
    ++i;  // opening quote
    while (i < s.size()) {
        char c = s[i++];
        if (c == '"')
            return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i >= s.size())
            return false;
        char e = s[i++];
        switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'u': {
                if (i + 4 > s.size())
                    return false;
                unsigned cp = std::stoul(s.substr(i, 4), nullptr, 16);
                i += 4;
                out += ToUtf8(std::wstring(1, static_cast<wchar_t>(cp)));
                break;
            }
            default:
                out += e;
                break;
        }
    }
    return false;
}

bool ParseCallLine(const std::string& line, CallLine& call) {
    size_t i = 0;
    auto skip = [&] {
        while (i < line.size() && isspace(static_cast<unsigned char>(line[i])))
            ++i;
    };
    skip();
    size_t start = i;
    while (i < line.size() && (isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_'))
        ++i;
    call.name = line.substr(start, i - start);
    skip();
    if (call.name.empty() || i >= line.size() || line[i] != '(')
        return false;
    ++i;
    skip();
    if (i < line.size() && line[i] == ')')
        return true;
    while (i < line.size()) {
        skip();
        if (i < line.size() && line[i] == '"') {
            std::string text;
            if (!ParseQuoted(line, i, text))
                return false;
            call.args.push_back({true, ToWide(text)});
        } else {
            size_t s = i;
            while (i < line.size() && (line[i] == '-' || isdigit(static_cast<unsigned char>(line[i]))))
                ++i;
            if (s == i)
                return false;
            call.args.push_back({false, ToWide(line.substr(s, i - s))});
        }
        skip();
        if (i < line.size() && line[i] == ',') {
            ++i;
            continue;
        }
        if (i < line.size() && line[i] == ')')
            return true;
        return false;
    }
    return false;
}

// ---- views ----
enum : UINT { kMsgBegin = WM_APP + 1, kMsgResult, kMsgStopped };

struct LoadJob {
    std::atomic<bool> cancel{false};
};

struct LoadResult {
    wkeWebView view;
    unsigned generation;
    bool ok;
    std::string url;
    std::string body;
    std::string reason;
    std::string redirect;  // the address a 3xx answer sent the load on to
    int hops = 0;          // redirects followed so far
};

constexpr int kMaxRedirects = 10;

struct View {
    HWND host = nullptr;
    bool transparent = false;
    unsigned bgColor = 0xFFFFFFFF;
    int width = 0, height = 0;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    std::wstring title;
    node::PageModel page;
    std::vector<node::LinkBox> links;  // where the page's links and buttons were painted
    int dpi = 0;                       // the DPI the page was painted at
    int pressedLink = -1;              // the link the left button went down on
    bool overLink = false;
    bool declaredSize = false;  // the page declares its content size (CSS pixels)
    int contentW = 0, contentH = 0;
    std::wstring cookiePath, storagePath;
    std::string debugName, debugValue;
    bool navigationToNewWindow = true;
    std::string url;
    unsigned generation = 0;
    std::shared_ptr<LoadJob> job;
    // The fetch waiting for the load-begin callback's answer.
    std::unique_ptr<LoadResult> pending;
    bool pendingNetwork = false;
    bool loading = false, succeeded = false, failed = false;
    bool focused = false;
    int cursor = 0;
    std::vector<std::wstring> scripts;
    std::vector<NodeInputRecord> inputs;
    std::vector<std::string> calls;  // call lines of the last page
    _wkeString urlString, reasonString;
    wkeURLChangedCallback onUrl = nullptr;
    void* onUrlParam = nullptr;
    wkePaintUpdatedCallback onPaint = nullptr;
    void* onPaintParam = nullptr;
    wkeLoadUrlBeginCallback onBegin = nullptr;
    void* onBeginParam = nullptr;
    wkeLoadUrlEndCallback onEnd = nullptr;
    void* onEndParam = nullptr;
    wkeLoadUrlFailCallback onFail = nullptr;
    void* onFailParam = nullptr;
    wkeLoadingFinishCallback onFinish = nullptr;
    void* onFinishParam = nullptr;
    wkeCreateViewCallback onCreate = nullptr;
    void* onCreateParam = nullptr;
};

std::set<View*> g_views;
HWND g_dispatch = nullptr;
bool g_initialized = false;

View* AsView(wkeWebView v) {
    auto* p = reinterpret_cast<View*>(v);
    return g_views.count(p) ? p : nullptr;
}

void FreeBitmap(View* v) {
    if (v->dc) {
        ::SelectObject(v->dc, v->oldBitmap);
        ::DeleteDC(v->dc);
        v->dc = nullptr;
    }
    if (v->bitmap) {
        ::DeleteObject(v->bitmap);
        v->bitmap = nullptr;
    }
}

// The screen's DPI, which the engine paints at; tests may stand in another.
int g_screenDpiOverride = 0;

int ScreenDpi() {
    if (g_screenDpiOverride > 0)
        return g_screenDpiOverride;
    int dpi = 96;
    if (HDC screen = ::GetDC(nullptr)) {
        dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
        ::ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? dpi : 96;
}

// Paints the page: the document background, then its blocks.
void Render(View* v) {
    if (v->width <= 0 || v->height <= 0)
        return;
    if (!v->dc) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = v->width;
        bi.bmiHeader.biHeight = -v->height;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        v->bitmap = ::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        v->dc = ::CreateCompatibleDC(nullptr);
        if (!v->bitmap || !v->dc) {
            FreeBitmap(v);
            return;
        }
        v->oldBitmap = ::SelectObject(v->dc, v->bitmap);
    }
    BITMAP bm{};
    ::GetObjectW(v->bitmap, sizeof(bm), &bm);
    auto* px = static_cast<uint32_t*>(bm.bmBits);
    const size_t count = static_cast<size_t>(v->width) * v->height;
    // The document background: white unless the view is transparent and its
    // settings give a colour (then that colour, alpha premultiplied).
    uint32_t fill = 0xFFFFFFFF;
    if (v->transparent && (v->bgColor >> 24) != 0xFF) {
        unsigned a = v->bgColor >> 24;
        auto pm = [a](unsigned c) { return c * a / 255; };
        fill = (a << 24) | (pm((v->bgColor >> 16) & 0xFF) << 16) | (pm((v->bgColor >> 8) & 0xFF) << 8) |
               pm(v->bgColor & 0xFF);
    }
    ::GdiFlush();
    for (size_t i = 0; i < count; ++i)
        px[i] = fill;
    v->dpi = ScreenDpi();
    // GDI+ paints with alpha: on a transparent page the text is opaque ink
    // where it covers a pixel and blends at its edges.
    v->links = node::PaintPage(v->page, px, v->width, v->height, v->dpi);
}

// The page's declared content size: <meta name="velmora-content-size" content="W x H">.
bool ContentSize(const std::string& html, int& w, int& h) {
    std::string lower = Lower(html);
    size_t a = lower.find("name=\"velmora-content-size\"");
    if (a == std::string::npos)
        return false;
    size_t c = lower.find("content=\"", a);
    if (c == std::string::npos)
        return false;
    return sscanf(lower.c_str() + c + 9, "%dx%d", &w, &h) == 2 ||
           sscanf(lower.c_str() + c + 9, "%d x %d", &w, &h) == 2;
}

std::vector<std::string> CallLines(const std::string& html) {
    std::vector<std::string> lines;
    std::string lower = Lower(html);
    const std::string open = "<script type=\"text/x-velmora-calls\">";
    for (size_t a = lower.find(open); a != std::string::npos; a = lower.find(open, a)) {
        a += open.size();
        size_t b = lower.find("</script>", a);
        if (b == std::string::npos)
            break;
        std::istringstream in(html.substr(a, b - a));
        for (std::string line; std::getline(in, line);) {
            while (!line.empty() && (line.back() == '\r' || isspace(static_cast<unsigned char>(line.back()))))
                line.pop_back();
            if (line.find_first_not_of(" \t") != std::string::npos)
                lines.push_back(line);
        }
        a = b;
    }
    return lines;
}

// Runs one call line as a page would; false when it does not parse or names no
// bound function. *result gets the function's answer.
bool RunCallLine(View* v, const std::string& line, jsValue* result) {
    CallLine call;
    if (!ParseCallLine(line, call))
        return false;
    auto it = g_bound.find(call.name);
    if (it == g_bound.end())
        return false;
    g_texts.clear();
    CallState state;
    state.view = reinterpret_cast<wkeWebView>(v);
    for (auto& a : call.args)
        state.args.push_back(a.first ? MakeText(a.second) : MakeInt(_wtoi(a.second.c_str())));
    Bound b = it->second;
    jsValue r = b.fn ? b.fn(&state) : b.fn2(&state, b.param);
    if (result)
        *result = r;
    return true;
}

void SetUrlString(View* v, const std::string& url) {
    v->urlString.utf8 = url;
    v->urlString.w = ToWide(url);
}

void FinishLoad(View* v, bool ok, const std::string& reason) {
    v->loading = false;
    v->succeeded = ok;
    v->failed = !ok;
    v->reasonString.utf8 = reason;
    v->reasonString.w = ToWide(reason);
    if (v->onFinish)
        v->onFinish(reinterpret_cast<wkeWebView>(v), v->onFinishParam, &v->urlString,
                    ok ? WKE_LOADING_SUCCEEDED : WKE_LOADING_FAILED, &v->reasonString);
}

void BeginFetch(View* v);
std::string SchemeOf(const std::string& url);

void Deliver(LoadResult* r) {
    View* v = AsView(r->view);
    if (!v || r->generation != v->generation)
        return;  // destroyed, stopped or replaced by a newer load
    auto self = reinterpret_cast<wkeWebView>(v);
    if (!r->redirect.empty()) {
        const std::string scheme = SchemeOf(r->redirect);
        if (r->hops >= kMaxRedirects) {
            r->reason = "too many redirects";
        } else if (scheme != "http" && scheme != "https") {
            r->reason = "redirect to an unsupported address";
        } else {
            // The same load goes on at the new address, once the host agrees.
            v->url = r->redirect;
            SetUrlString(v, v->url);
            v->pending.reset(new LoadResult{self, v->generation, false, v->url, {}, {}, {}, 0});
            v->pending->hops = r->hops + 1;
            v->pendingNetwork = true;
            BeginFetch(v);
            return;
        }
        r->ok = false;
    }
    v->job.reset();
    if (!r->ok) {
        if (v->onFail)
            v->onFail(self, v->onFailParam, r->url.c_str(), nullptr);
        if (AsView(self) && r->generation == v->generation)
            FinishLoad(v, false, r->reason);
        return;
    }
    if (v->onUrl)
        v->onUrl(self, v->onUrlParam, &v->urlString);
    if (!AsView(self) || r->generation != v->generation)
        return;
    if (v->onEnd)
        v->onEnd(self, v->onEndParam, r->url.c_str(), nullptr, r->body.data(),
                 static_cast<int>(r->body.size()));
    if (!AsView(self) || r->generation != v->generation)
        return;
    v->page = node::ParsePage(r->body);
    v->title = v->page.title;
    v->pressedLink = -1;
    v->overLink = false;
    v->declaredSize = ContentSize(r->body, v->contentW, v->contentH);
    if (!v->declaredSize) {
        v->contentW = v->width;
        v->contentH = v->height;
    }
    v->calls = CallLines(r->body);
    Render(v);
    if (v->onPaint)
        v->onPaint(self, v->onPaintParam, v->dc, 0, 0, v->width, v->height);
    if (!AsView(self) || r->generation != v->generation)
        return;
    FinishLoad(v, true, "");
    // The page's own calls run once it has loaded.
    std::vector<std::string> calls = v->calls;
    unsigned gen = v->generation;
    for (auto& line : calls) {
        if (!AsView(self) || gen != v->generation)
            break;
        RunCallLine(v, line, nullptr);
    }
}

LRESULT CALLBACK DispatchProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kMsgBegin) {
        View* v = AsView(reinterpret_cast<wkeWebView>(wParam));
        if (v && static_cast<unsigned>(lParam) == v->generation)
            BeginFetch(v);
        return 0;
    }
    if (msg == kMsgResult) {
        std::unique_ptr<LoadResult> r(reinterpret_cast<LoadResult*>(lParam));
        Deliver(r.get());
        return 0;
    }
    if (msg == kMsgStopped) {
        View* v = AsView(reinterpret_cast<wkeWebView>(wParam));
        if (v && static_cast<unsigned>(lParam) == v->generation)
            FinishLoad(v, false, "stopped");
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND Dispatcher() {
    if (g_dispatch)
        return g_dispatch;
    WNDCLASSW wc{};
    wc.lpfnWndProc = DispatchProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelmoraNodeDispatch";
    ::RegisterClassW(&wc);
    g_dispatch = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   wc.hInstance, nullptr);
    return g_dispatch;
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<LoadJob*>(user)->cancel ? 1 : 0;
}

void Fetch(std::shared_ptr<LoadJob> job, LoadResult* r, HWND dispatch) {
    // The network stack starts with the first fetch, on its thread: not on
    // the thread that starts the engine (the UI thread, while it builds a window).
    static std::once_flag network;
    std::call_once(network, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* c = curl_easy_init();
    if (!c) {
        r->reason = "no transfer handle";
    } else {
        curl_easy_setopt(c, CURLOPT_URL, r->url.c_str());
        // Redirects come back to the view, which offers each hop to the host.
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
#ifdef NODE_TEST_BUILD
        // Tests trust their own authority; otherwise the system store decides.
        // Only the tests' build reads it: the environment is the user's.
        if (const char* ca = std::getenv("VELMORA_NODE_CAINFO"))
            curl_easy_setopt(c, CURLOPT_CAINFO, ca);
#endif
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &r->body);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, job.get());
        CURLcode rc = curl_easy_perform(c);
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        if (rc == CURLE_OK && status >= 300 && status < 400)
            curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
        if (location)
            r->redirect = location;
        curl_easy_cleanup(c);
        if (rc != CURLE_OK)
            r->reason = curl_easy_strerror(rc);
        else if (status >= 400)
            r->reason = "HTTP " + std::to_string(status);
        else if (!r->redirect.empty())
            r->body.clear();
        else
            r->ok = true;
    }
    if (job->cancel || !::PostMessageW(dispatch, kMsgResult, 0, reinterpret_cast<LPARAM>(r)))
        delete r;
}

// Starts a load: the old one is dropped, the callbacks follow through the dispatcher.
void StartLoad(View* v, const std::string& url, bool network, std::string body, bool ok, std::string reason) {
    if (v->job)
        v->job->cancel = true;
    ++v->generation;
    v->url = url;
    SetUrlString(v, url);
    v->loading = true;
    v->succeeded = v->failed = false;
    auto job = std::make_shared<LoadJob>();
    v->job = job;
    HWND d = Dispatcher();
    auto self = reinterpret_cast<wkeWebView>(v);
    v->pending.reset(new LoadResult{self, v->generation, ok, url, std::move(body), std::move(reason), {}, 0});
    v->pendingNetwork = network;
    ::PostMessageW(d, kMsgBegin, reinterpret_cast<WPARAM>(self), v->generation);
}

// Offers the pending fetch to the load-begin callback, then starts it, or
// ends the load when the host took the request away.
void BeginFetch(View* v) {
    auto self = reinterpret_cast<wkeWebView>(v);
    const unsigned generation = v->generation;
    if (!v->pending)
        return;
    const bool refused =
        v->onBegin && v->onBegin(self, v->onBeginParam, v->pending->url.c_str(), v->job.get());
    if (!AsView(self) || generation != v->generation || !v->pending)
        return;  // destroyed, stopped or replaced inside the callback
    std::unique_ptr<LoadResult> r = std::move(v->pending);
    if (refused) {
        r->ok = false;
        r->body.clear();
        r->redirect.clear();
        r->reason = "refused by the host";
        ::PostMessageW(Dispatcher(), kMsgResult, 0, reinterpret_cast<LPARAM>(r.release()));
    } else if (v->pendingNetwork) {
        std::thread(Fetch, v->job, r.release(), Dispatcher()).detach();
    } else {
        ::PostMessageW(Dispatcher(), kMsgResult, 0, reinterpret_cast<LPARAM>(r.release()));
    }
}

bool ReadFileBytes(const std::wstring& path, std::string& out) {
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

std::wstring PathFromFileUrl(std::wstring u) {
    if (_wcsnicmp(u.c_str(), L"file:///", 8) == 0)
        u = u.substr(8);
    std::wstring out;
    for (size_t i = 0; i < u.size(); ++i) {
        if (u[i] == L'%' && i + 2 < u.size()) {
            out += static_cast<wchar_t>(std::stoi(ToUtf8(u.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += u[i] == L'/' ? L'\\' : u[i];
        }
    }
    return out;
}

void LoadLocalFile(View* v, const std::wstring& pathOrUrl) {
    std::wstring path = PathFromFileUrl(pathOrUrl);
    std::string body;
    bool ok = ReadFileBytes(path, body);
    std::wstring url =
        _wcsnicmp(pathOrUrl.c_str(), L"file:///", 8) == 0 ? pathOrUrl : L"file:///" + pathOrUrl;
    StartLoad(v, ToUtf8(url), false, std::move(body), ok, ok ? "" : "file not found");
}

// Loads an address as the page's own navigation would: web addresses and
// local files; anything else fails.
void Navigate(View* v, const std::wstring& url) {
    if (_wcsnicmp(url.c_str(), L"file:///", 8) == 0) {
        LoadLocalFile(v, url);
    } else if (_wcsnicmp(url.c_str(), L"http://", 7) == 0 || _wcsnicmp(url.c_str(), L"https://", 8) == 0) {
        StartLoad(v, ToUtf8(url), true, {}, false, {});
    } else {
        StartLoad(v, ToUtf8(url), false, {}, false, "unsupported address");
    }
}

std::string SchemeOf(const std::string& url) {
    size_t colon = url.find(':');
    if (colon == std::string::npos || url.find_first_of("/?#") < colon)
        return {};
    return Lower(url.substr(0, colon));
}

// A link's address made whole against the page's address. A link leads only
// to web pages, and from a local file also to local files; it never opens
// another scheme (script, mail, ...): empty then.
std::string ResolveLink(std::string base, const std::string& href) {
    const std::string baseScheme = SchemeOf(base);
    if (baseScheme == "file")
        std::replace(base.begin(), base.end(), '\\',
                     '/');  // a local page's address keeps its path's backslashes
    if (href.empty() || href[0] == '#')
        return {};
    std::string url;
    if (!SchemeOf(href).empty()) {
        url = href;
    } else if (href.compare(0, 2, "//") == 0) {
        url = baseScheme + ":" + href;
    } else {
        size_t hostStart = base.find("//");
        if (hostStart == std::string::npos)
            return {};
        size_t pathStart = base.find('/', hostStart + 2);
        const std::string origin = pathStart == std::string::npos ? base : base.substr(0, pathStart);
        if (href[0] == '/') {
            url = origin + href;
        } else {
            std::string dir = base.substr(0, base.find_first_of("?#"));
            dir = dir.size() > origin.size() ? dir.substr(0, dir.rfind('/') + 1) : origin + "/";
            url = dir + href;
        }
    }
    const std::string scheme = SchemeOf(url);
    if (scheme == "http" || scheme == "https" || (scheme == "file" && baseScheme == "file"))
        return url;
    return {};
}

// The page's answer to the mouse: the hand over a link or button, and a
// click (pressed and released on the same one) follows it.
void PageMouse(View* v, unsigned msg, int x, int y) {
    const int link = node::LinkAt(v->links, x, y);
    switch (msg) {
        case WM_MOUSEMOVE:
            v->overLink = link >= 0;
            break;
        case WM_MOUSELEAVE:
            v->overLink = false;
            v->pressedLink = -1;
            break;
        case WM_LBUTTONDOWN:
            v->pressedLink = link;
            break;
        case WM_LBUTTONUP: {
            const int pressed = v->pressedLink;
            v->pressedLink = -1;
            if (link < 0 || link != pressed)
                break;
            const std::string url = ResolveLink(v->url, v->links[link].href);
            if (!url.empty())
                Navigate(v, ToWide(url));
            break;
        }
        default:
            break;
    }
}

std::wstring g_returned;  // the last wide text handed out by jsToStringW

}  // namespace

extern "C" {

void* NodeNothing() {
    return nullptr;
}

void wkeInitializeEx(const wkeSettings*) {
    g_initialized = true;
}

void wkeEnableHighDPISupport() {}

void wkeShutdown() {
    for (View* v : g_views) {
        if (v->job)
            v->job->cancel = true;
        FreeBitmap(v);
        delete v;
    }
    g_views.clear();
    g_bound.clear();
}

wkeWebView wkeCreateWebView() {
    auto* v = new View;
    g_views.insert(v);
    Dispatcher();
    return reinterpret_cast<wkeWebView>(v);
}

void wkeDestroyWebView(wkeWebView view) {
    View* v = AsView(view);
    if (!v)
        return;
    if (v->job)
        v->job->cancel = true;
    FreeBitmap(v);
    g_views.erase(v);
    delete v;
}

void wkeSetHandle(wkeWebView view, HWND hwnd) {
    if (View* v = AsView(view))
        v->host = hwnd;
}

void wkeSetTransparent(wkeWebView view, bool transparent) {
    if (View* v = AsView(view))
        v->transparent = transparent;
}

void wkeSetNavigationToNewWindowEnable(wkeWebView view, bool enable) {
    if (View* v = AsView(view))
        v->navigationToNewWindow = enable;
}

void wkeSetViewSettings(wkeWebView view, const wkeViewSettings* settings) {
    if (View* v = AsView(view); v && settings)
        v->bgColor = settings->bgColor;
}

void wkeSetCookieJarFullPath(wkeWebView view, const wchar_t* path) {
    if (View* v = AsView(view); v && path)
        v->cookiePath = path;
}

void wkeSetLocalStorageFullPath(wkeWebView view, const wchar_t* path) {
    if (View* v = AsView(view); v && path)
        v->storagePath = path;
}

#define NODE_CALLBACK_SETTER(fn, type, member)       \
    void fn(wkeWebView view, type cb, void* param) { \
        if (View* v = AsView(view)) {                \
            v->member = cb;                          \
            v->member##Param = param;                \
        }                                            \
    }
NODE_CALLBACK_SETTER(wkeOnURLChanged, wkeURLChangedCallback, onUrl)
NODE_CALLBACK_SETTER(wkeOnPaintUpdated, wkePaintUpdatedCallback, onPaint)
NODE_CALLBACK_SETTER(wkeOnLoadUrlBegin, wkeLoadUrlBeginCallback, onBegin)
NODE_CALLBACK_SETTER(wkeOnLoadUrlEnd, wkeLoadUrlEndCallback, onEnd)
NODE_CALLBACK_SETTER(wkeOnLoadUrlFail, wkeLoadUrlFailCallback, onFail)
NODE_CALLBACK_SETTER(wkeOnLoadingFinish, wkeLoadingFinishCallback, onFinish)
NODE_CALLBACK_SETTER(wkeOnCreateView, wkeCreateViewCallback, onCreate)
#undef NODE_CALLBACK_SETTER

void wkeLoadURLW(wkeWebView view, const wchar_t* url) {
    if (View* v = AsView(view); v && url)
        Navigate(v, url);
}

void wkeLoadHTMLW(wkeWebView view, const wchar_t* html) {
    if (View* v = AsView(view); v && html)
        StartLoad(v, "about:blank", false, ToUtf8(html), true, {});
}

void wkeLoadFileW(wkeWebView view, const wchar_t* path) {
    if (View* v = AsView(view); v && path)
        LoadLocalFile(v, path);
}

void wkeStopLoading(wkeWebView view) {
    View* v = AsView(view);
    if (!v || !v->loading)
        return;
    if (v->job)
        v->job->cancel = true;
    v->job.reset();
    ++v->generation;
    ::PostMessageW(Dispatcher(), kMsgStopped, reinterpret_cast<WPARAM>(view), v->generation);
}

bool wkeIsLoadingSucceeded(wkeWebView view) {
    View* v = AsView(view);
    return v && v->succeeded;
}

void wkeResize(wkeWebView view, int w, int h) {
    View* v = AsView(view);
    if (!v || w < 0 || h < 0 || (w == v->width && h == v->height))
        return;
    FreeBitmap(v);
    v->width = w;
    v->height = h;
    Render(v);
}

HDC wkeGetViewDC(wkeWebView view) {
    View* v = AsView(view);
    if (!v)
        return nullptr;
    if (!v->dc || v->dpi != ScreenDpi())
        Render(v);
    return v->dc;
}

// A declared content size is in CSS pixels: the view's pixels at its DPI.
int wkeContentsWidth(wkeWebView view) {
    View* v = AsView(view);
    return !v ? 0 : v->declaredSize ? MulDiv(v->contentW, ScreenDpi(), 96) : v->contentW;
}

int wkeContentsHeight(wkeWebView view) {
    View* v = AsView(view);
    return !v ? 0 : v->declaredSize ? MulDiv(v->contentH, ScreenDpi(), 96) : v->contentH;
}

static void Record(wkeWebView view, const NodeInputRecord& r) {
    if (View* v = AsView(view))
        v->inputs.push_back(r);
}

bool wkeFireMouseEvent(wkeWebView view, unsigned msg, int x, int y, unsigned flags) {
    Record(view, {NodeInputMouse, msg, x, y, flags, 0, 0});
    if (View* v = AsView(view))
        PageMouse(v, msg, x, y);
    return true;
}

bool wkeMouseEvent(wkeWebView view, unsigned msg, int x, int y, unsigned flags) {
    return wkeFireMouseEvent(view, msg, x, y, flags);
}

bool wkeFireMouseWheelEvent(wkeWebView view, int x, int y, int delta, unsigned flags) {
    Record(view, {NodeInputWheel, WM_MOUSEWHEEL, x, y, flags, delta, 0});
    return true;
}

bool wkeFireKeyDownEvent(wkeWebView view, unsigned code, unsigned flags, bool) {
    Record(view, {NodeInputKeyDown, WM_KEYDOWN, 0, 0, flags, 0, code});
    return true;
}

bool wkeFireKeyUpEvent(wkeWebView view, unsigned code, unsigned flags, bool) {
    Record(view, {NodeInputKeyUp, WM_KEYUP, 0, 0, flags, 0, code});
    return true;
}

bool wkeFireKeyPressEvent(wkeWebView view, unsigned code, unsigned flags, bool) {
    Record(view, {NodeInputChar, WM_CHAR, 0, 0, flags, 0, code});
    return true;
}

void wkeSetFocus(wkeWebView view) {
    if (View* v = AsView(view)) {
        v->focused = true;
        v->inputs.push_back({NodeInputFocus, 0, 0, 0, 1, 0, 0});
    }
}

void wkeKillFocus(wkeWebView view) {
    if (View* v = AsView(view)) {
        v->focused = false;
        v->inputs.push_back({NodeInputFocus, 0, 0, 0, 0, 0, 0});
    }
}

wkeRect wkeGetCaret(wkeWebView view) {
    View* v = AsView(view);
    int margin = 16;
    return v ? wkeRect{margin, margin, 1, 20} : wkeRect{0, 0, 0, 0};
}

int wkeGetCursorInfoType(wkeWebView view) {
    View* v = AsView(view);
    constexpr int kHand = 2;
    return !v ? 0 : v->overLink ? kHand : v->cursor;
}

const wchar_t* wkeToStringW(const wkeString s) {
    return s ? s->w.c_str() : L"";
}

void wkeSetDebugConfig(wkeWebView view, const char* name, const char* value) {
    if (View* v = AsView(view)) {
        v->debugName = name ? name : "";
        v->debugValue = value ? value : "";
    }
}

void jsBindFunction(const char* name, jsNativeFunction fn, unsigned argc) {
    if (name && fn)
        g_bound[name] = Bound{fn, nullptr, nullptr, argc};
}

void wkeJsBindFunction(const char* name, wkeJsNativeFunction fn, void* param, unsigned argc) {
    if (name && fn)
        g_bound[name] = Bound{nullptr, fn, param, argc};
}

wkeWebView jsGetWebView(jsExecState es) {
    return es ? static_cast<CallState*>(es)->view : nullptr;
}

int jsArgCount(jsExecState es) {
    return es ? static_cast<int>(static_cast<CallState*>(es)->args.size()) : 0;
}

jsValue jsArg(jsExecState es, int index) {
    if (!es || index < 0)
        return 0;
    auto& args = static_cast<CallState*>(es)->args;
    return static_cast<size_t>(index) < args.size() ? args[index] : 0;
}

int jsToInt(jsExecState, jsValue v) {
    if (TagOf(v) == kTagInt)
        return static_cast<int32_t>(v & 0xFFFFFFFF);
    if (TagOf(v) == kTagText) {
        size_t i = static_cast<size_t>(v & 0xFFFFFFFF);
        return i < g_texts.size() ? _wtoi(g_texts[i].c_str()) : 0;
    }
    return 0;
}

const wchar_t* jsToStringW(jsExecState, jsValue v) {
    if (TagOf(v) == kTagText) {
        size_t i = static_cast<size_t>(v & 0xFFFFFFFF);
        g_returned = i < g_texts.size() ? g_texts[i] : L"";
    } else if (TagOf(v) == kTagInt) {
        g_returned = std::to_wstring(static_cast<int32_t>(v & 0xFFFFFFFF));
    } else {
        g_returned = L"undefined";
    }
    return g_returned.c_str();
}

const wchar_t* jsToTempStringW(jsExecState es, jsValue v) {
    return jsToStringW(es, v);
}

jsValue jsInt(int v) {
    return MakeInt(v);
}

jsValue jsUndefined() {
    return 0;
}

jsValue jsString(jsExecState, const char* utf8) {
    return MakeText(ToWide(utf8 ? utf8 : ""));
}

jsValue wkeRunJSW(wkeWebView view, const wchar_t* script) {
    if (View* v = AsView(view); v && script)
        v->scripts.push_back(script);
    return 0;
}

// The global execution state of a view is the view's own call state.
jsExecState wkeGlobalExec(wkeWebView view) {
    static std::map<View*, CallState> states;
    View* v = AsView(view);
    if (!v)
        return nullptr;
    CallState& s = states[v];
    s.view = view;
    return &s;
}

jsValue jsGlobalObject(jsExecState) {
    return kTagGlobal;
}

jsValue jsGet(jsExecState es, jsValue object, const char* prop) {
    if (!prop)
        return 0;
    if (TagOf(object) == kTagGlobal)
        return MakeText(ToWide(prop));  // a function of the page, named
    if (TagOf(object) == kTagText)      // a member of a named object: "JSON.parse"
        return MakeText(std::wstring(jsToStringW(es, object)) + L"." + ToWide(prop));
    return 0;
}

static void RecordCall(jsExecState es, jsValue fn, jsValue* args, int argc) {
    View* v = es ? AsView(static_cast<CallState*>(es)->view) : nullptr;
    if (!v)
        return;
    std::wstring text = jsToStringW(es, fn) + std::wstring(L"(");
    for (int i = 0; i < argc; ++i) {
        if (i)
            text += L",";
        bool isText = TagOf(args[i]) == kTagText;
        text += isText ? L"'" + std::wstring(jsToStringW(es, args[i])) + L"'" : jsToStringW(es, args[i]);
    }
    v->scripts.push_back(text + L")");
}

jsValue jsCall(jsExecState es, jsValue fn, jsValue, jsValue* args, int argc) {
    RecordCall(es, fn, args, argc);
    // JSON.parse hands its text on, so the call that gets the "parsed" object
    // records the text the page would have received.
    if (argc == 1 && std::wstring(jsToStringW(es, fn)) == L"JSON.parse")
        return args[0];
    return 0;
}

jsValue jsCallGlobal(jsExecState es, jsValue fn, jsValue* args, int argc) {
    RecordCall(es, fn, args, argc);
    return 0;
}

#ifdef NODE_TEST_BUILD
// ---- test exports (the tests' build only) ----

int nodeTestCallFunction(wkeWebView view, const char* line, wchar_t* result, int resultLen) {
    View* v = AsView(view);
    if (!v || !line)
        return 0;
    jsValue r = 0;
    if (!RunCallLine(v, line, &r))
        return 0;
    if (result && resultLen > 0) {
        std::wstring text = jsToStringW(nullptr, r);
        wcsncpy(result, text.c_str(), resultLen - 1);
        result[resultLen - 1] = 0;
    }
    return 1;
}

int nodeTestIsBound(const char* name, unsigned* argc) {
    auto it = name ? g_bound.find(name) : g_bound.end();
    if (it == g_bound.end())
        return 0;
    if (argc)
        *argc = it->second.argc;
    return 1;
}

void nodeTestClearBindings() {
    g_bound.clear();
}

int nodeTestScriptCount(wkeWebView view) {
    View* v = AsView(view);
    return v ? static_cast<int>(v->scripts.size()) : 0;
}

int nodeTestGetScript(wkeWebView view, int index, wchar_t* buf, int len) {
    View* v = AsView(view);
    if (!v || index < 0 || static_cast<size_t>(index) >= v->scripts.size() || !buf || len <= 0)
        return 0;
    wcsncpy(buf, v->scripts[index].c_str(), len - 1);
    buf[len - 1] = 0;
    return 1;
}

int nodeTestInputCount(wkeWebView view) {
    View* v = AsView(view);
    return v ? static_cast<int>(v->inputs.size()) : 0;
}

int nodeTestGetInput(wkeWebView view, int index, NodeInputRecord* out) {
    View* v = AsView(view);
    if (!v || index < 0 || static_cast<size_t>(index) >= v->inputs.size() || !out)
        return 0;
    *out = v->inputs[index];
    return 1;
}

void nodeTestClearInput(wkeWebView view) {
    if (View* v = AsView(view))
        v->inputs.clear();
}

void nodeTestSetCursorType(wkeWebView view, int kind) {
    if (View* v = AsView(view))
        v->cursor = kind;
}

int nodeTestGetViewInfo(wkeWebView view, NodeViewInfo* info) {
    View* v = AsView(view);
    if (!v || !info)
        return 0;
    *info = NodeViewInfo{};
    info->width = v->width;
    info->height = v->height;
    info->transparent = v->transparent ? 1 : 0;
    info->bgColor = v->bgColor;
    info->host = v->host;
    info->focused = v->focused ? 1 : 0;
    info->newWindows = v->navigationToNewWindow ? 1 : 0;
    info->loading = v->loading ? 1 : 0;
    wcsncpy(info->cookiePath, v->cookiePath.c_str(), MAX_PATH - 1);
    wcsncpy(info->storagePath, v->storagePath.c_str(), MAX_PATH - 1);
    wcsncpy(info->title, v->title.c_str(), 127);
    strncpy(info->debugName, v->debugName.c_str(), 63);
    strncpy(info->debugValue, v->debugValue.c_str(), MAX_PATH - 1);
    strncpy(info->url, v->url.c_str(), 1023);
    return 1;
}

int nodeTestViewCount() {
    return static_cast<int>(g_views.size());
}

void nodeTestSetScreenDpi(int dpi) {
    g_screenDpiOverride = dpi > 0 ? dpi : 0;
}

#endif  // NODE_TEST_BUILD

}  // extern "C"
