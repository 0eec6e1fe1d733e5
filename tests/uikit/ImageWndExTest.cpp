// The image window that loads its picture in the background: attributes,
// local files and refused addresses, HTTP and HTTPS pictures from the API
// stand-in, certificate checks, retries, circles, scale changes and a
// stalled load.
#include <winsock2.h>
#include <objidl.h>
#include <gdiplus.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "shipped/soui/SApplication.h"
#include "shipped/soui/SHostWnd.h"
#include "shipped/soui/SSkin.h"
#include "tests/net/NetTestServer.h"
#include "tests/shipped/soui/RenderToPng.h"
#include "tests/support/TestSupport.h"
#include "tests/uikit/UiKitTestApp.h"
#include "uikit/SImageWndEx.h"
#include "uikit/UiKitMediaWidgets.h"
#include "uishare/GdiplusImage.h"

using namespace SOUI;

namespace {

// UM_IMAGE_LOADED messages that reached a host, by control address.
std::map<HWND, WNDPROC> g_oldProcs;
std::map<LPARAM, int> g_loaded;

LRESULT CALLBACK CountingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == UM_IMAGE_LOADED) {
        ++g_loaded[lp];
        // Handed on to the control the way a host does it.
        auto* host = reinterpret_cast<SHostWnd*>(::GetWindowLongPtrW(h, GWLP_USERDATA));
        if (host)
            for (int i = 0; i < host->GetRoot()->GetChildrenCount(); ++i)
                if (reinterpret_cast<LPARAM>(host->GetRoot()->GetChild(i)) == lp)
                    host->GetRoot()->GetChild(i)->SSendMessage(msg, wp, lp);
        return 0;
    }
    return ::CallWindowProcW(g_oldProcs[h], h, msg, wp, lp);
}

// Pumps this thread's messages until done() or the time is up.
bool PumpUntil(const std::function<bool()>& done, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        uikittest::PumpMessages();
    }
    return true;
}

// A 40 x 30 opaque picture of one colour, saved as PNG.
void WritePng(const std::wstring& path, Gdiplus::ARGB colour) {
    Gdiplus::Bitmap bmp(40, 30, PixelFormat32bppARGB);
    Gdiplus::Graphics g(&bmp);
    Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
    g.FillRectangle(&brush, 0, 0, 40, 30);
    ASSERT_TRUE(SaveImageToFile(&bmp, path.c_str(), 90));
}

// A loopback server that accepts connections and never answers.
struct StalledServer {
    SOCKET s = INVALID_SOCKET;
    int port = 0;
    StalledServer() {
        WSADATA wsa;
        ::WSAStartup(MAKEWORD(2, 2), &wsa);
        s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::listen(s, 8);
        int len = sizeof(a);
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~StalledServer() { ::closesocket(s); }
};

std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// The bytes of a file.
std::string FileBytes(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A skin of one opaque colour and the given size, under that name.
void AddSolidSkin(const wchar_t* name, int w, int h, DWORD argb) {
    std::vector<DWORD> bits(static_cast<size_t>(w) * h, argb);
    SAutoRefPtr<SBitmap> bmp;
    bmp.Attach(SBitmap::Create(w, h, bits.data()));
    auto* skin = static_cast<SSkinImgList*>(uikittest::TheApp()->CreateSkinByName(L"imglist"));
    ASSERT_NE(skin, nullptr);
    skin->SetImage(bmp);
    SSkinPoolMgr::Instance().GetUserSkinPool()->AddSkin(name, skin);
    skin->Release();
}

// The pixel of a rendered PNG.
DWORD PixelOfPng(const std::wstring& path, int x, int y) {
    std::string bytes = FileBytes(path);
    SAutoRefPtr<SBitmap> bmp;
    bmp.Attach(SBitmap::LoadFromMemory(bytes.data(), bytes.size()));
    return bmp ? bmp->PixelAt(x, y) : 0;
}

// An address of the API stand-in that answers with the picture's bytes, on a
// path no other test asks for; `path` gets the path for counting requests.
std::string ServedPictureUrl(const std::wstring& png, const std::string& kind, std::string* path) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : FileBytes(png)) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    *path = "/drv/" + hex + nettest::UniquePath(kind);
    return nettest::HttpUrl(*path);
}

struct ImageWndExTest : ::testing::Test {
    SHostWnd host;
    testsupport::TempDir dir{L"imgex"};
    void SetUp() override {
        RegisterUiKitMediaWidgets(uikittest::TheApp());
        ASSERT_NE(host.Create(nullptr, WS_POPUP, 0, 0, 0, 200, 200), nullptr);
        ::SetWindowLongPtrW(host.m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&host));
        g_oldProcs[host.m_hWnd] = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(host.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountingProc)));
        g_loaded.clear();
        SImageWndEx::SetLoadCaFile("");
    }
    void TearDown() override {
        host.GetRoot()->DestroyAllChildren();
        SImageWndEx::SetLoadCaFile("");
        uikittest::PumpMessages();
    }
    SImageWndEx* Make(const wchar_t* xml) {
        SWindow* w = host.GetRoot()->CreateChildren(xml);
        return w && w->IsClass(SImageWndEx::GetClassName()) ? static_cast<SImageWndEx*>(w) : nullptr;
    }
    int Loaded(SImageWndEx* w) { return g_loaded[reinterpret_cast<LPARAM>(w)]; }
    bool WaitLoaded(SImageWndEx* w, int count = 1, int ms = 15000) {
        return PumpUntil([&] { return Loaded(w) >= count; }, ms);
    }
};

TEST_F(ImageWndExTest, AttributesAreReadAndRefusedValuesKeepTheOldOne) {
    SImageWndEx* w = Make(L"<imgex shape=\"circle\" filter=\"high\" url_toconn=\"0x10\"/>");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetShape(), 0);
    EXPECT_EQ(w->GetFilterLevel(), kHigh_FilterLevel);
    struct Case {
        const wchar_t *name, *value;
        HRESULT hr;
    } cases[] = {
        {L"shape", L"star", E_FAIL},         {L"shape", L"Circle", E_FAIL},
        {L"filter", L"2", E_FAIL},           {L"filter", L"best", E_FAIL},
        {L"shape", L"none", S_OK},           {L"filter", L"low", S_OK},
        {L"keepSkinRatio", L"FALSE", S_OK},  {L"url_retries", L"0x2", S_FALSE},
        {L"url_torecv", L"x", E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(c.name) + L"=" + c.value);
        FilterLevel before = w->GetFilterLevel();
        int shapeBefore = w->GetShape();
        EXPECT_EQ(w->SetAttribute(c.name, c.value), c.hr);
        if (FAILED(c.hr)) {
            EXPECT_EQ(w->GetFilterLevel(), before);
            EXPECT_EQ(w->GetShape(), shapeBefore);
        }
    }
    EXPECT_EQ(w->GetShape(), 1);
    EXPECT_EQ(w->GetFilterLevel(), kLow_FilterLevel);
}

// A picture's address comes from the service: a file or a share, which this
// elevated program would read on this machine or from a host of anyone's
// choosing, is refused; nothing loads, not even a picture that is there.
TEST_F(ImageWndExTest, FileAndShareAddressesAreRefused) {
    std::wstring png = (dir / L"red.png").wstring();
    WritePng(png, 0xFFFF0000);
    std::wstring slashes = png;
    for (auto& c : slashes)
        if (c == L'\\')
            c = L'/';
    for (const std::wstring& url :
         {L"file:///" + png, L"FILE:///" + slashes, L"file:" + png,
          std::wstring(L"file:///\\\\127.0.0.1\\c$\\x.png"), std::wstring(L"file:////host/share/x.png"),
          std::wstring(L"\\\\127.0.0.1\\c$\\x.png"), std::wstring(L"//127.0.0.1/c$/x.png"),
          std::wstring(L"file:///red.png")}) {
        SCOPED_TRACE(url);
        SImageWndEx* w = Make(L"<imgex/>");
        w->LoadUrl(url);
        PumpUntil([] { return false; }, 300);
        EXPECT_EQ(Loaded(w), 0);
        EXPECT_FALSE(w->GetFetchedBitmap());
    }
}

TEST_F(ImageWndExTest, HttpAndHttpsPicturesFromTheApiStandIn) {
    const std::string path = "/files/logos/win7.png";
    for (const std::string& url : {nettest::HttpUrl(path), nettest::HttpsUrl(path)}) {
        SCOPED_TRACE(url);
        SImageWndEx::SetLoadCaFile(url.rfind("https", 0) == 0 ? nettest::Server().caFile : "");
        SImageWndEx* w = Make(L"<imgex/>");
        w->LoadUrl(Wide(url));
        ASSERT_TRUE(WaitLoaded(w));
        ASSERT_TRUE(w->GetFetchedBitmap());
        EXPECT_GT(w->GetFetchedBitmap()->Width(), 0);
        // Exactly one notice per success.
        PumpUntil([] { return false; }, 200);
        EXPECT_EQ(Loaded(w), 1);
    }
}

TEST_F(ImageWndExTest, AnUnknownAuthorityIsRefused) {
    SImageWndEx::SetLoadCaFile(nettest::Server().otherCaFile);
    SImageWndEx* w =
        Make(L"<imgex url_retries=\"1\" url_toconn=\"3000\" url_torecv=\"3000\" url_tosend=\"3000\"/>");
    w->LoadUrl(Wide(nettest::HttpsUrl("/files/logos/win8.png")));
    PumpUntil([] { return false; }, 4000);
    EXPECT_EQ(Loaded(w), 0);
    EXPECT_FALSE(w->GetFetchedBitmap());
}

TEST_F(ImageWndExTest, RetriesZeroFetchesNothingAndChangeLoadSkipsTheSameUrl) {
    std::string none = nettest::UniquePath("imgex");
    SImageWndEx* w = Make(L"<imgex url_retries=\"0\"/>");
    w->LoadUrl(Wide(nettest::HttpUrl(none)));
    PumpUntil([] { return false; }, 500);
    EXPECT_TRUE(nettest::AllRequests(none).empty());

    // Same address twice: one load with url_changeLoad, two without.
    const std::string logo = nettest::HttpUrl("/files/logos/win10.png");
    for (int changeLoad : {1, 0}) {
        SCOPED_TRACE(changeLoad);
        g_loaded.clear();
        SImageWndEx* v = Make(changeLoad ? L"<imgex url_changeLoad=\"1\"/>" : L"<imgex/>");
        v->LoadUrl(Wide(logo));
        v->LoadUrl(Wide(logo));
        ASSERT_TRUE(WaitLoaded(v, changeLoad ? 1 : 2));
        PumpUntil([] { return false; }, 300);
        EXPECT_EQ(Loaded(v), changeLoad ? 1 : 2);
    }
}

TEST_F(ImageWndExTest, ACirclePictureHasTransparentCornersAndRenders) {
    std::wstring png = (dir / L"blue.png").wstring();
    WritePng(png, 0xFF2060E0);
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        g_loaded.clear();
        std::wstring xml =
            L"<imgex pos=\"20,20\" size=\"64,64\" shape=\"circle\" filter=\"high\" skin=\"\"/>";
        SImageWndEx* w = Make(xml.c_str());
        ASSERT_NE(w, nullptr);
        host.GetRoot()->SetScale(scale);
        std::string path;
        w->LoadUrl(Wide(ServedPictureUrl(png, "imgex-circle", &path)));
        ASSERT_TRUE(WaitLoaded(w));
        auto bmp = w->GetFetchedBitmap();
        ASSERT_TRUE(bmp);
        EXPECT_EQ(bmp->PixelAt(0, 0) >> 24, 0u);  // a corner
        EXPECT_EQ(bmp->PixelAt(bmp->Width() / 2, bmp->Height() / 2) >> 24, 0xFFu);
        host.GetRoot()->UpdateChildrenPosition();
        EXPECT_TRUE(
            souitest::RenderHostToPng(host, uikittest::PngPath(L"imgex_head_" + std::to_wstring(scale))));
        host.GetRoot()->DestroyChild(w);
        uikittest::PumpMessages();
    }
}

TEST_F(ImageWndExTest, AScaleChangeKeepsThePictureAndFetchesOnlyForASharperCircle) {
    std::wstring blue = (dir / L"scale-blue.png").wstring(), red = (dir / L"scale-red.png").wstring();
    WritePng(blue, 0xFF2060E0);
    WritePng(red, 0xFFE02020);
    AddSolidSkin(L"test_placeholder", 20, 20, 0xFF20C020);
    struct Case {
        const wchar_t* xml;
        size_t fetches;  // of the picture's address, the scale change's included
        CSize made100, made150;
    } cases[] = {
        // A picture is drawn at the new scale as it is.
        {L"<imgex pos=\"20,20\" size=\"40,30\"/>", 1, CSize(40, 30), CSize(40, 30)},
        // A circle made at the picture's own size (no skin) suits every scale.
        {L"<imgex pos=\"20,20\" size=\"40,40\" shape=\"circle\"/>", 1, CSize(40, 30), CSize(40, 30)},
        // A circle made for the placeholder skin, which grows with the scale:
        // fetched once more, for the sharper circle.
        {L"<imgex pos=\"20,20\" size=\"40,40\" shape=\"circle\" skin=\"test_placeholder\"/>", 2,
         CSize(20, 20), CSize(30, 30)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        host.GetRoot()->DestroyAllChildren();
        host.GetRoot()->SetScale(100);
        g_loaded.clear();
        SImageWndEx* w = Make(c.xml);
        ASSERT_NE(w, nullptr);
        std::string path, sentinelPath;
        w->LoadUrl(Wide(ServedPictureUrl(blue, "imgex-scale", &path)));
        ASSERT_TRUE(WaitLoaded(w));
        ASSERT_TRUE(w->GetFetchedBitmap());
        EXPECT_EQ(w->GetFetchedBitmap()->Size(), c.made100);

        host.GetRoot()->SetScale(150);
        // Held from the moment of the change, whatever a new fetch does.
        ASSERT_TRUE(w->GetFetchedBitmap());
        if (c.fetches > 1) {
            ASSERT_TRUE(WaitLoaded(w, 2));
        }
        host.GetRoot()->UpdateChildrenPosition();
        std::wstring png = uikittest::PngPath(L"imgex_scale_" + std::to_wstring(n++));
        ASSERT_TRUE(souitest::RenderHostToPng(host, png));
        CRect rc = w->GetWindowRect();
        DWORD centre = PixelOfPng(png, rc.CenterPoint().x, rc.CenterPoint().y);
        EXPECT_EQ(centre & 0xFFFFFF, 0x2060E0u) << std::hex << centre;
        auto made = w->GetFetchedBitmap();
        ASSERT_TRUE(made);
        EXPECT_EQ(made->Size(), c.made150);

        // The runner takes loads in order: once a later address is in, any
        // load the change started has ended. Its notice too, so that none is
        // left for the next case's control (which may get the same address).
        w->LoadUrl(Wide(ServedPictureUrl(red, "imgex-scale-next", &sentinelPath)));
        ASSERT_TRUE(PumpUntil(
            [&] {
                auto bmp = w->GetFetchedBitmap();
                return bmp && (bmp->PixelAt(bmp->Width() / 2, bmp->Height() / 2) & 0xFFFFFF) == 0xE02020u &&
                       Loaded(w) >= static_cast<int>(c.fetches) + 1;
            },
            15000));
        EXPECT_EQ(nettest::AllRequests(path).size(), c.fetches);
    }
}

TEST(ImageHolder, AFailedLoadKeepsThePictureAndACircleKnowsItsSize) {
    testsupport::TempDir dir{L"holder"};
    std::wstring png = (dir / L"green.png").wstring(), junk = (dir / L"junk.png").wstring();
    WritePng(png, 0xFF20C020);
    std::ofstream(std::filesystem::path(junk)) << "not a picture";
    CASyncBitmap holder;
    holder.SetTarget(CASyncBitmap::kShapeCircle, RECT{0, 0, 20, 20});
    ASSERT_TRUE(holder.LoadFromFile(png));
    SAutoRefPtr<SBitmap> held = holder.GetBitmap();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->Size(), CSize(20, 20));
    EXPECT_TRUE(holder.FitsTarget());
    // A file that is gone or no picture: the load fails, the picture stays.
    for (const std::wstring& path : {(dir / L"gone.png").wstring(), junk}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(holder.LoadFromFile(path));
        EXPECT_EQ(holder.GetBitmap(), held);
    }
    // A larger target: the circle held no longer fits until one made for it arrives.
    holder.SetTarget(CASyncBitmap::kShapeCircle, RECT{0, 0, 30, 30});
    EXPECT_FALSE(holder.FitsTarget());
    ASSERT_TRUE(holder.LoadFromFile(png));
    EXPECT_EQ(holder.GetBitmap()->Size(), CSize(30, 30));
    EXPECT_TRUE(holder.FitsTarget());
    // Without a shape any picture fits; disabling drops it.
    holder.SetTarget(CASyncBitmap::kShapeNone, RECT{0, 0, 50, 50});
    EXPECT_TRUE(holder.FitsTarget());
    holder.SetEnable(false);
    EXPECT_FALSE(holder.GetBitmap());
}

TEST_F(ImageWndExTest, KeepSkinRatioAndTheShapeClipTable) {
    AddSolidSkin(L"test_wide", 40, 20, 0xFFFF0000);
    AddSolidSkin(L"test_small", 10, 10, 0xFFFF0000);
    AddSolidSkin(L"test_square", 20, 20, 0xFFFF0000);
    struct Probe {
        int x, y;
        bool red;
    };
    struct Case {
        const wchar_t* xml;
        std::vector<Probe> probes;  // host pixels; the control sits at 20,20 and is 20 x 20
    } cases[] = {
        // Wider than the control: 20 x 10, centred (5 pixels from the top).
        {L"<imgex pos=\"20,20\" size=\"20,20\" skin=\"test_wide\" keepSkinRatio=\"1\"/>",
         {{30, 22, false}, {30, 26, true}, {30, 34, true}, {30, 37, false}}},
        // Smaller than the control: its own size, centred.
        {L"<imgex pos=\"20,20\" size=\"20,20\" skin=\"test_small\" keepSkinRatio=\"1\"/>",
         {{22, 22, false}, {30, 30, true}, {37, 37, false}}},
        // Circle with wndShapeChange: the skin is clipped to the ellipse.
        {L"<imgex pos=\"20,20\" size=\"20,20\" skin=\"test_square\" shape=\"circle\" wndShapeChange=\"1\"/>",
         {{20, 20, false}, {39, 39, false}, {30, 30, true}}},
        // Circle alone shapes only the fetched picture.
        {L"<imgex pos=\"20,20\" size=\"20,20\" skin=\"test_square\" shape=\"circle\"/>",
         {{20, 20, true}, {30, 30, true}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        host.GetRoot()->DestroyAllChildren();
        ASSERT_NE(Make(c.xml), nullptr);
        host.GetRoot()->UpdateChildrenPosition();
        std::wstring png = uikittest::PngPath(L"imgex_case_" + std::to_wstring(n++));
        ASSERT_TRUE(souitest::RenderHostToPng(host, png));
        for (const Probe& p : c.probes) {
            SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
            DWORD px = PixelOfPng(png, p.x, p.y);
            EXPECT_EQ((px & 0xFFFFFF) == 0xFF0000 && (px >> 24) == 0xFF, p.red) << std::hex << px;
        }
    }
}

TEST_F(ImageWndExTest, DestroyingDuringAStalledLoadReturnsWithinTheBound) {
    StalledServer stalled;
    SImageWndEx* w = Make(L"<imgex/>");  // 30-second time-outs
    w->LoadUrl(L"http://127.0.0.1:" + std::to_wstring(stalled.port) + L"/stall.png");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto start = std::chrono::steady_clock::now();
    host.GetRoot()->DestroyChild(w);
    auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(took.count(), 5000);
    PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(g_loaded.empty());
}

// The WinINet path alone (the control tries it when libcurl fails).
struct InternetOnlyLoad : CLoadFile {
    bool LoadOnce() override { return LoadByInternet(); }
};

TEST(ImageLoadInternet, FetchesAPictureAndEndsAStalledRequestOnCancel) {
    auto holder = std::make_shared<CASyncBitmap>();
    InternetOnlyLoad load;
    load.url = Wide(nettest::HttpUrl("/files/logos/win11.png"));
    load.picture = holder;
    load.attempts = 1;
    EXPECT_EQ(load.Run(), 1);
    ASSERT_TRUE(holder->GetBitmap());
    EXPECT_GT(holder->GetBitmap()->Width(), 0);

    // A server that never answers: the cancel ends the waits, not the time-outs.
    StalledServer stalled;
    InternetOnlyLoad slow;
    slow.url = L"http://127.0.0.1:" + std::to_wstring(stalled.port) + L"/stall.png";
    slow.picture = std::make_shared<CASyncBitmap>();
    slow.attempts = 1;
    slow.connectTimeoutMs = slow.sendTimeoutMs = slow.receiveTimeoutMs = 30000;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        slow.Cancel();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(slow.Run(), 0);
    auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    canceller.join();
    EXPECT_LT(took.count(), 5000);
    EXPECT_FALSE(slow.picture->GetBitmap());
}

// The bytes the stand-in sent for the path, summed over its answers.
int64_t SentFor(const std::string& path) {
    int64_t sent = 0;
    auto stats = nlohmann::json::parse(nettest::Control("/_stats?path=" + path), nullptr, false);
    if (stats.is_array())
        for (const auto& s : stats)
            sent += s.value("sent", int64_t{0});
    return sent;
}

TEST(ImageLoadCap, AnAnswerOverTheByteCapIsEndedAndNotTriedAgain) {
    const uint64_t size = 2 * uint64_t{kMaxPictureBytes};
    struct Case {
        const char* query;  // with or without an announced length
        bool internetOnly;
    } cases[] = {{"", false}, {"?nolen=1", false}, {"?nolen=1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query) + (c.internetOnly ? " WinINet" : " libcurl"));
        const std::string path =
            "/file/" + std::to_string(size) + nettest::UniquePath("bigpicture") + "/big.png";
        InternetOnlyLoad internetLoad;
        CLoadFile curlLoad;
        CLoadFile& load = c.internetOnly ? internetLoad : curlLoad;
        load.url = Wide(nettest::HttpUrl(path + c.query));
        load.picture = std::make_shared<CASyncBitmap>();
        load.attempts = 3;
        // Time enough for the cap to end the transfer on a busy machine: a
        // transfer that times out first would be tried again by WinINet.
        load.receiveTimeoutMs = 60000;
        EXPECT_EQ(load.Run(), 0);
        EXPECT_FALSE(load.picture->GetBitmap());
        // One request: neither another attempt nor the other library fetches
        // the same picture again; and it was ended well before its end.
        EXPECT_EQ(nettest::AllRequests(path).size(), 1u);
        EXPECT_LT(SentFor(path), static_cast<int64_t>(size * 3 / 4));
    }
}

}  // namespace
