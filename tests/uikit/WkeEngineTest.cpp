// The engine loader and our node.dll behind the program's function table.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/uikit/WebTestEngine.h"
#include "uikit/WkeApi.h"

using namespace webtest;

namespace {

// Answers every message box of this process (OK) and keeps their captions.
class BoxAnswerer {
public:
    // thread_ is the last member declared, so stop_, mutex_, seen_ and captions_ already exist
    // when Run starts using them. Declaring it earlier would let the thread touch members not yet
    // constructed.
    BoxAnswerer() : thread_([this] { Run(); }) {}
    ~BoxAnswerer() {
        // The flag ends the polling loop and the join waits for its last round, so no enumeration
        // callback can still hold this pointer once the members are destroyed.
        stop_ = true;
        thread_.join();
    }
    std::vector<std::wstring> Captions() {
        std::lock_guard<std::mutex> lock(mutex_);
        return captions_;
    }

private:
    void Run() {
        while (!stop_) {
            ::EnumWindows(
                [](HWND hwnd, LPARAM self) -> BOOL {
                    DWORD pid = 0;
                    ::GetWindowThreadProcessId(hwnd, &pid);
                    wchar_t cls[64] = {};
                    ::GetClassNameW(hwnd, cls, 64);
                    // #32770 is the system window class of dialogs, message boxes included. A box
                    // that is not visible yet is passed over and looked at again in a later round.
                    if (pid != ::GetCurrentProcessId() || wcscmp(cls, L"#32770") != 0 ||
                        !::IsWindowVisible(hwnd))
                        return TRUE;
                    auto* me = reinterpret_cast<BoxAnswerer*>(self);
                    std::lock_guard<std::mutex> lock(me->mutex_);
                    // Only the first sighting of a handle counts, so a box still closing in the
                    // next round is not recorded twice. The caption is stored before OK is posted,
                    // so a box closed from here is already in the list. Posting rather than
                    // sending keeps this thread, which holds the lock, from waiting on the box's
                    // thread.
                    if (me->seen_.insert(hwnd).second) {
                        wchar_t caption[256] = {};
                        ::GetWindowTextW(hwnd, caption, 256);
                        me->captions_.push_back(caption);
                        ::PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(this));
            ::Sleep(20);
        }
    }
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::set<HWND> seen_;
    std::vector<std::wstring> captions_;
    std::thread thread_;
};

std::wstring Lib(const wchar_t* name) {
    return (testsupport::ExeDir() / name).wstring();
}

TEST(WkeLoader, FullLibraryFillsEveryPointer) {
    // Emptying the table first makes the count below prove what this load filled in, not what an
    // earlier test left behind.
    ResetWkeTable();
    BoxAnswerer boxes;
    ASSERT_TRUE(LoadWkeLibraryFrom(Lib(L"node.dll"), nullptr));
    EXPECT_EQ(CountWkeFunctions(), kWkeFunctionCount);
    EXPECT_TRUE(boxes.Captions().empty());
    // The function pointers are shared by the whole process, so each loader test ends by putting
    // the working engine back for the tests after it.
    UseNodeEngine();
}

TEST(WkeLoader, MissingFunctionsGiveOneBoxEachInListOrder) {
    ResetWkeTable();
    {
        BoxAnswerer boxes;
        ASSERT_TRUE(LoadWkeLibraryFrom(Lib(L"node_missing3.dll"), nullptr));
        EXPECT_EQ(boxes.Captions(),
                  (std::vector<std::wstring>{L"wkeGC", L"wkeSetCookie", L"jsGetCallstack"}));
    }
    // The three absent names stay null and take nothing else with them: the count drops by exactly
    // three and wkeCreateWebView is still filled.
    EXPECT_EQ(CountWkeFunctions(), kWkeFunctionCount - 3);
    EXPECT_EQ(wkeGC, nullptr);
    EXPECT_EQ(jsGetCallstack, nullptr);
    EXPECT_NE(wkeCreateWebView, nullptr);
    UseNodeEngine();
}

TEST(WkeLoader, LibraryWithoutInitializeLeavesTheTableEmptyAndSilent) {
    ResetWkeTable();
    {
        BoxAnswerer boxes;
        // True here means only that the library itself could be loaded; the table may still be
        // empty, as the count of 0 shows. A file that does not exist gives false further down.
        EXPECT_TRUE(LoadWkeLibraryFrom(Lib(L"node_noinit.dll"), nullptr));
        ::Sleep(100);
        // The 100 ms pause gives the 20 ms polling several rounds to notice a late box before
        // silence is asserted.
        EXPECT_TRUE(boxes.Captions().empty());
    }
    EXPECT_EQ(CountWkeFunctions(), 0);
    EXPECT_FALSE(LoadWkeLibraryFrom(Lib(L"no-such-engine.dll"), nullptr));
    EXPECT_EQ(CountWkeFunctions(), 0);
    UseNodeEngine();
}

// A view whose callbacks write what they saw.
struct Recorder {
    std::vector<std::string> seen;
    bool finished = false;
    bool succeeded = false;
};

void Watch(wkeWebView v, Recorder& r) {
    // Each registration stores the address of the recorder, so it has to stay in place for as long
    // as the view can call back.
    wkeOnLoadUrlBegin(
        v,
        [](wkeWebView, void* p, const char*, wkeNetJob) {
            static_cast<Recorder*>(p)->seen.push_back("begin");
            // False lets the fetch go ahead; the Gate test below uses true to refuse one.
            return false;
        },
        &r);
    wkeOnURLChanged(
        v, [](wkeWebView, void* p, const wkeString) { static_cast<Recorder*>(p)->seen.push_back("url"); },
        &r);
    wkeOnLoadUrlEnd(
        v,
        [](wkeWebView, void* p, const char*, wkeNetJob, void*, int) {
            static_cast<Recorder*>(p)->seen.push_back("end");
        },
        &r);
    wkeOnLoadUrlFail(
        v,
        [](wkeWebView, void* p, const char*, wkeNetJob) {
            static_cast<Recorder*>(p)->seen.push_back("fail");
        },
        &r);
    wkeOnPaintUpdated(
        v,
        [](wkeWebView, void* p, const HDC, int, int, int, int) {
            static_cast<Recorder*>(p)->seen.push_back("paint");
        },
        &r);
    wkeOnLoadingFinish(
        v,
        [](wkeWebView view, void* p, const wkeString, wkeLoadingResult, const wkeString) {
            auto* rec = static_cast<Recorder*>(p);
            rec->seen.push_back("finish");
            rec->finished = true;
            // Success is asked of the view during the callback and kept, so tests can read it
            // after pumping without depending on the view's later state.
            rec->succeeded = wkeIsLoadingSucceeded(view);
        },
        &r);
}

class NodeEngine : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine has to be in place first, because wkeCreateWebView is itself a pointer in the
        // table.
        UseNodeEngine();
        view = wkeCreateWebView();
        ASSERT_NE(view, nullptr);
        wkeResize(view, 320, 200);
        Watch(view, rec);
    }
    // The view goes while rec still exists, since its callbacks point into rec.
    void TearDown() override { wkeDestroyWebView(view); }
    void Load(const std::wstring& url) {
        wkeLoadURLW(view, url.c_str());
        // This holds only with a fresh recorder. A test that loads twice resets rec in between, or
        // the old entries would fail here and the old finished flag would end the wait at once.
        EXPECT_TRUE(rec.seen.empty()) << "callbacks come later, never inside the load call";
        ASSERT_TRUE(PumpUntil([&] { return rec.finished; }));
    }
    wkeWebView view = nullptr;
    Recorder rec;
};

TEST_F(NodeEngine, PageFromTheStandInLoadsInOrderAndPaints) {
    Load(HttpBase() + L"Index/UserLogin/About?x=1");
    EXPECT_EQ(rec.seen, (std::vector<std::string>{"begin", "url", "end", "paint", "finish"}));
    EXPECT_TRUE(rec.succeeded);
    EXPECT_STREQ(ViewInfo(view).title, L"关于我们");
    HDC dc = wkeGetViewDC(view);
    ASSERT_NE(dc, nullptr);
    BITMAP bm{};
    // GetObjectW fills bmBits only for a DIB section, which is what lets the pixels be read
    // directly. At 32 bits per pixel the rows have no padding, so 320 * 200 values can be walked
    // as one array.
    ASSERT_TRUE(::GetObjectW(::GetCurrentObject(dc, OBJ_BITMAP), sizeof(bm), &bm));
    EXPECT_EQ(bm.bmWidth, 320);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    // Some pixels carry the title's ink.
    auto* px = static_cast<uint32_t*>(bm.bmBits);
    // The mask drops the top byte, so a pixel counts as ink when its colour is anything but white,
    // whatever its alpha.
    int ink = 0;
    for (int i = 0; i < 320 * 200; ++i)
        ink += (px[i] & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_GT(ink, 50);
}

TEST_F(NodeEngine, FailedLoadsCallFailThenAnUnsuccessfulFinish) {
    // One server answers with an error status and one port has no listener. Both must look the
    // same to the callbacks: no "url", "end" or "paint".
    for (const std::wstring& url :
         {HttpBase() + L"status/404/page", L"http://127.0.0.1:" + std::to_wstring(ClosedPort()) + L"/"}) {
        // Assigning in place keeps the address that the callbacks were given.
        rec = Recorder{};
        Load(url);
        EXPECT_EQ(rec.seen, (std::vector<std::string>{"begin", "fail", "finish"}))
            << std::string(url.begin(), url.end());
        EXPECT_FALSE(rec.succeeded);
    }
}

TEST_F(NodeEngine, HttpsChecksTheCertificate) {
    _putenv_s("VELMORA_NODE_CAINFO", CaFile().c_str());
    Load(HttpsBase() + L"Index/UserLogin/About?");
    EXPECT_TRUE(rec.succeeded);
    // View and address stay the same for the second load and only the CA file differs, so the
    // changed outcome comes from the certificate check. It also shows that the setting is read
    // again for a later load.
    rec = Recorder{};
    _putenv_s("VELMORA_NODE_CAINFO", OtherCaFile().c_str());
    Load(HttpsBase() + L"Index/UserLogin/About?");
    EXPECT_FALSE(rec.succeeded);
    _putenv_s("VELMORA_NODE_CAINFO", "");
}

// Every fetch, each redirect hop included, is offered to the load-begin
// callback before it is made; an answer of true means it is never made.
struct Gate {
    std::vector<std::string> begins;
    size_t refuseAt = 0;  // the begin (1, 2, ...) answered true; 0 none
};

TEST_F(NodeEngine, EachFetchAndRedirectHopIsOfferedFirstAndARefusedOneIsNeverMade) {
    Gate gate;
    wkeOnLoadUrlBegin(
        view,
        [](wkeWebView, void* p, const char* url, wkeNetJob) {
            auto* g = static_cast<Gate*>(p);
            g->begins.push_back(url);
            // The size after the push is the number of this begin, counted from 1. With refuseAt 2
            // the first fetch passes (1 != 2) and the redirect hop is refused (2 == 2); 0 never
            // matches.
            return g->begins.size() == g->refuseAt;
        },
        &gate);
    const std::wstring wideBase = HttpBase();
    const std::string base(wideBase.begin(), wideBase.end());
    // The unique tag keeps these paths apart from other requests in the server's record, which is
    // searched at the end.
    const std::wstring tag = testsupport::UniqueName(L"gate");
    const std::string narrowTag(tag.begin(), tag.end());
    struct Row {
        const char* name;
        std::string path;
        size_t refuseAt;
        std::vector<std::string> begins;
        bool succeeded;
    } rows[] = {
        {"redirect followed",
         "redirect/" + narrowTag + "-a",
         0,
         {base + "redirect/" + narrowTag + "-a", base + "echo/target"},
         true},
        {"redirect hop refused",
         "redirect/" + narrowTag + "-b",
         2,
         {base + "redirect/" + narrowTag + "-b", base + "echo/target"},
         false},
        {"first fetch refused", "echo/" + narrowTag + "-c", 1, {base + "echo/" + narrowTag + "-c"}, false},
    };
    for (const Row& row : rows) {
        rec = Recorder{};
        // The reset also clears refuseAt, so the row's value has to be set after it.
        gate = Gate{};
        gate.refuseAt = row.refuseAt;
        Load(wideBase + std::wstring(row.path.begin(), row.path.end()));
        EXPECT_EQ(gate.begins, row.begins) << row.name;
        EXPECT_EQ(rec.succeeded, row.succeeded) << row.name;
        // After a followed redirect the view reports the address it ended on, the last one
        // offered, not the one it was asked to load.
        if (row.succeeded) {
            EXPECT_EQ(std::string(ViewInfo(view).url), row.begins.back()) << row.name;
        }
    }
    // The refused first fetch never reached the server.
    EXPECT_EQ(RecordedPaths().find("/echo/" + narrowTag + "-c"), std::string::npos);
    // The first request of row b was allowed and does appear, which shows that the record works
    // and gives the absence of row c its meaning.
    EXPECT_NE(RecordedPaths().find("/redirect/" + narrowTag + "-b"), std::string::npos);
}

TEST_F(NodeEngine, StopEndsWithAnUnsuccessfulFinish) {
    SilentListener listener;
    wkeLoadURLW(view, listener.Url().c_str());
    // The pause shows that the load is still pending, so the finish that follows comes from the
    // stop and not from the load ending by itself.
    PumpFor(300);
    EXPECT_FALSE(rec.finished);
    wkeStopLoading(view);
    ASSERT_TRUE(PumpUntil([&] { return rec.finished; }));
    EXPECT_FALSE(rec.succeeded);
}

jsValue g_lastInt = 0;
std::wstring g_lastText;
wkeWebView g_lastView = nullptr;
// A bound function receives only the exec state, so what it saw travels to the test through
// globals.
jsValue Capture(jsExecState es) {
    g_lastView = jsGetWebView(es);
    g_lastInt = jsToInt(es, jsArg(es, 0));
    g_lastText = jsToStringW(es, jsArg(es, 1));
    return jsString(es, "答复");
}

TEST_F(NodeEngine, PageCallLinesReachBoundFunctions) {
    jsBindFunction("testCapture", Capture, 2);
    wkeLoadHTMLW(view,
                 L"<html><head><title>t</title></head><body>x<script type=\"text/x-velmora-calls\">\n"
                 L"testCapture(-3, \"a \\\"b\\\" \\u4e2d\")\nnotBound(1)\n</script></body></html>");
    ASSERT_TRUE(PumpUntil([&] { return rec.finished; }));
    // Pumping on a little after the finish leaves room for page calls that are made after that
    // callback.
    PumpFor(50);
    EXPECT_EQ(g_lastView, view);
    EXPECT_EQ(g_lastInt, -3);
    EXPECT_EQ(g_lastText, L"a \"b\" 中");
    wchar_t result[64] = {};
    // The return value tells whether a bound function was found (1, or 0 for notBound), and the
    // function's own result comes back as text in the buffer.
    EXPECT_EQ(Node().call(view, "testCapture(12, \"p\")", result, 64), 1);
    EXPECT_EQ(g_lastInt, 12);
    EXPECT_STREQ(result, L"答复");
    EXPECT_EQ(Node().call(view, "notBound()", result, 64), 0);
}

TEST_F(NodeEngine, ScriptsAreRecordedNotRun) {
    wkeRunJSW(view, L"adStatus('1')");
    jsExecState es = wkeGlobalExec(view);
    jsValue fn = jsGet(es, jsGlobalObject(es), "onLogin");
    jsValue args[2] = {jsInt(7), jsString(es, "x")};
    jsCallGlobal(es, fn, args, 2);
    // Script text and calls by value share one list in the order they were made. A call is written
    // out as source, with numbers bare and strings in single quotes.
    ASSERT_EQ(Node().scriptCount(view), 2);
    wchar_t buf[128];
    Node().getScript(view, 0, buf, 128);
    EXPECT_STREQ(buf, L"adStatus('1')");
    Node().getScript(view, 1, buf, 128);
    EXPECT_STREQ(buf, L"onLogin(7,'x')");
}

TEST_F(NodeEngine, LocalFilesAndMissingFiles) {
    testsupport::TempDir dir(L"node");
    {
        // The inner block closes the stream, so the page is fully on disk before the view opens
        // it.
        std::ofstream f(dir / L"page.html");
        f << "<html><head><title>Local</title><meta name=\"velmora-content-size\" content=\"500x333\"></head>"
             "<body>hi</body></html>";
    }
    wkeLoadFileW(view, (dir / L"page.html").c_str());
    ASSERT_TRUE(PumpUntil([&] { return rec.finished; }));
    EXPECT_TRUE(rec.succeeded);
    // The size comes from the page's meta tag, 500x333, and not from the 320x200 view.
    EXPECT_EQ(wkeContentsWidth(view), 500);
    EXPECT_EQ(wkeContentsHeight(view), 333);
    rec = Recorder{};
    wkeLoadFileW(view, (dir / L"none.html").c_str());
    ASSERT_TRUE(PumpUntil([&] { return rec.finished; }));
    EXPECT_FALSE(rec.succeeded);
}

}  // namespace
