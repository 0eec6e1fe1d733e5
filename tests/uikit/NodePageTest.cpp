// Our web engine's pages: what it reads of the markup, how it paints a page
// (anti-aliased text, links in the link colour on their own lines, rounded
// buttons, at the screen's DPI) and how a click on a link or button follows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shipped/node/PageModel.h"
#include "tests/support/TestSupport.h"
#include "tests/uikit/WebTestEngine.h"

using namespace webtest;
using node::PageBlock;

namespace {

// ---- reading the markup ----

// A block as text: its kind, "c" when centred, and its runs, a link's run
// as [text -> href].
std::string Describe(const PageBlock& b) {
    std::wstring out = b.kind == PageBlock::Heading  ? L"h" + std::to_wstring(b.level)
                       : b.kind == PageBlock::Button ? std::wstring(b.secondary ? L"button2" : L"button")
                                                     : L"p";
    if (b.center)
        out += L"c";
    out += L":";
    for (const node::PageRun& r : b.runs)
        out += r.href.empty() ? r.text
                              : L"[" + r.text + L" -> " + std::wstring(r.href.begin(), r.href.end()) + L"]";
    if (!b.href.empty())
        out += L" -> " + std::wstring(b.href.begin(), b.href.end());
    std::string utf8(out.size() * 3, '\0');
    utf8.resize(::WideCharToMultiByte(CP_UTF8, 0, out.c_str(), static_cast<int>(out.size()), utf8.data(),
                                      static_cast<int>(utf8.size()), nullptr, nullptr));
    return utf8;
}

std::vector<std::string> Blocks(const std::string& html) {
    std::vector<std::string> out;
    for (const PageBlock& b : node::ParsePage(html).blocks)
        out.push_back(Describe(b));
    return out;
}

TEST(NodePage, ReadsBlocksLinksAndButtons) {
    const struct {
        const char* name;
        std::string html;
        std::vector<std::string> blocks;
    } cases[] = {
        {"a sign-in page",
         "<html><head><title>QQ登录</title></head><body><div align=\"center\"><h1>QQ登录</h1>"
         "<p>选择一项</p><a class=\"button\" href=\"/c?a=1&amp;r=ok\">确认登录</a>"
         "<a class='button secondary' href=/c?r=no>拒绝登录</a><p><a href=\"/s\">联系客服</a></p></div>"
         "<p>页脚</p></body></html>",
         {"h1c:QQ登录", "pc:选择一项", "buttonc:确认登录 -> /c?a=1&r=ok", "button2c:拒绝登录 -> /c?r=no",
          "pc:[联系客服 -> /s]", "p:页脚"}},
        {"a link inside the text",
         "<p>请<a href=\"/x\">点击这里</a>继续。</p>",
         {"p:请[点击这里 -> /x]继续。"}},
        {"spaces folded, ends trimmed", "<p>  one\n\t two   </p>", {"p:one two"}},
        {"a line break", "<p>one<br>  two<br/></p>", {"p:one\ntwo"}},
        {"head, scripts, styles and comments show nothing",
         "<head><title>T</title><style>p{}</style></head><body><script>show()</script><!-- <p>x</p> -->"
         "<p>v</p></body>",
         {"p:v"}},
        {"unknown tags are read through", "<p>a<span class=\"x\">b</span><b>c</b></p>", {"p:abc"}},
        {"text between blocks is a paragraph of its own", "x<p>y</p>z", {"p:x", "p:y", "p:z"}},
        {"character references", "<p>&#20013;&#x6587;&lt;&gt;&quot;&amp;amp;</p>", {"p:中文<>\"&amp;"}},
        {"a '<' that opens no tag", "<p>1 < 2</p>", {"p:1 < 2"}},
        {"blocks without text are dropped", "<p> </p><p><br></p><h2></h2><h2>二</h2>", {"h2:二"}},
        {"a centred block centres the blocks inside it only",
         "<div align=center><p>a</p></div><p>b</p>",
         {"pc:a", "p:b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Blocks(c.html), c.blocks) << c.name;
    EXPECT_EQ(node::ParsePage("<title>a &amp; b</title><p>x</p>").title, L"a & b");
}

// ---- painting ----

uint32_t Red(uint32_t p) {
    return (p >> 16) & 0xFF;
}
uint32_t Green(uint32_t p) {
    return (p >> 8) & 0xFF;
}
uint32_t Blue(uint32_t p) {
    return p & 0xFF;
}
// The link colour and its near tones (not the grey of the text).
bool IsLinkColour(uint32_t p) {
    return Blue(p) > 200 && Red(p) < 140 && Blue(p) - Red(p) > 100;
}
// Text ink on white: grey, clearly darker than the page.
bool IsGreyInk(uint32_t p) {
    return Red(p) < 160 && std::max({Red(p), Green(p), Blue(p)}) - std::min({Red(p), Green(p), Blue(p)}) < 40;
}

class NodePageView : public ::testing::Test {
protected:
    void SetUp() override {
        UseNodeEngine();
        view = wkeCreateWebView();
        ASSERT_NE(view, nullptr);
        wkeResize(view, kWidth, kHeight);
        wkeOnLoadingFinish(
            view,
            [](wkeWebView, void* p, const wkeString, wkeLoadingResult, const wkeString) {
                ++*static_cast<int*>(p);
            },
            &finished);
        wkeOnLoadUrlBegin(
            view,
            [](wkeWebView, void* p, const char* url, wkeNetJob) {
                static_cast<std::vector<std::string>*>(p)->push_back(url);
                return false;
            },
            &begun);
    }
    void TearDown() override {
        Node().setScreenDpi(0);
        wkeDestroyWebView(view);
    }
    void LoadHtml(const std::wstring& html) {
        const int before = finished;
        wkeLoadHTMLW(view, html.c_str());
        ASSERT_TRUE(PumpUntil([&] { return finished > before; }));
    }
    std::vector<uint32_t> Pixels() {
        HDC dc = wkeGetViewDC(view);
        BITMAP bm{};
        if (!dc || !::GetObjectW(::GetCurrentObject(dc, OBJ_BITMAP), sizeof(bm), &bm) || !bm.bmBits)
            return {};
        auto* px = static_cast<const uint32_t*>(bm.bmBits);
        return std::vector<uint32_t>(px, px + bm.bmWidth * std::abs(bm.bmHeight));
    }
    // Rows (top to bottom) where pred holds for some pixel, as bands [first, last].
    std::vector<std::pair<int, int>> Bands(const std::vector<uint32_t>& px, bool (*pred)(uint32_t)) {
        std::vector<std::pair<int, int>> bands;
        for (int y = 0; y < kHeight; ++y) {
            bool any = false;
            for (int x = 0; x < kWidth && !any; ++x)
                any = pred(px[y * kWidth + x]);
            if (!any)
                continue;
            if (!bands.empty() && bands.back().second == y - 1)
                bands.back().second = y;
            else
                bands.push_back({y, y});
        }
        return bands;
    }
    // The middle of the first pixel of the link colour, or (-1, -1).
    POINT FirstLinkPixel(int fromY = 0) {
        std::vector<uint32_t> px = Pixels();
        for (int y = fromY; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (IsLinkColour(px[y * kWidth + x]))
                    return {x + 2, y + 4};
        return {-1, -1};
    }
    void Click(POINT at) {
        wkeFireMouseEvent(view, WM_LBUTTONDOWN, at.x, at.y, MK_LBUTTON);
        wkeFireMouseEvent(view, WM_LBUTTONUP, at.x, at.y, 0);
    }

    static constexpr int kWidth = 446, kHeight = 400;
    wkeWebView view = nullptr;
    int finished = 0;
    std::vector<std::string> begun;
};

// Text is drawn anti-aliased, on a white page and on a transparent one (the
// login dialog's) alike: shown over white, a good share of its ink lies
// between the text's grey and white at the strokes' edges. (Text drawn with
// GDI on a transparent page had its edges blended with black and made
// opaque: dark, jagged and too bold.)
TEST_F(NodePageView, TextIsAntiAliasedOnWhiteAndTransparentPages) {
    for (bool transparent : {false, true}) {
        SCOPED_TRACE(transparent ? "transparent" : "white");
        wkeSetTransparent(view, transparent);
        wkeViewSettings settings{0, transparent ? 0x00FFFFFFu : 0xFFFFFFFFu};
        wkeSetViewSettings(view, &settings);
        LoadHtml(L"<h1>安装向导</h1><p>选择一项完成登录，然后继续安装。Choose one to continue.</p>");
        int ink = 0, edge = 0;
        for (uint32_t p : Pixels()) {
            const uint32_t overWhite = Red(p) + (0xFF - (p >> 24));  // premultiplied over white
            if (overWhite >= 0xFF)
                continue;
            ++ink;
            // Between the darkest grey of the text (0x1F..0x4E) and white.
            edge += overWhite > 0x80 && overWhite < 0xF0;
        }
        ASSERT_GT(ink, 200);
        EXPECT_GT(edge * 4, ink) << edge << " edge pixels of " << ink;
    }
}

// Each <p> with a link is a line of its own in the link colour, below the
// grey heading and text; no line mixes the two.
TEST_F(NodePageView, LinksAreInTheLinkColourOnLinesOfTheirOwn) {
    LoadHtml(
        L"<h1>登录</h1><p>请选择一项。</p><p><a href=\"http://127.0.0.1:1/a\">确认登录</a></p>"
        L"<p><a href=\"http://127.0.0.1:1/b\">联系客服</a></p>");
    std::vector<uint32_t> px = Pixels();
    auto links = Bands(px, IsLinkColour);
    auto grey = Bands(px, IsGreyInk);
    ASSERT_EQ(links.size(), 2u) << "one band of the link colour for each link";
    ASSERT_EQ(grey.size(), 2u) << "the heading and the text";
    EXPECT_LT(grey.back().second, links.front().first) << "the links follow the text";
    for (auto& g : grey)
        for (auto& l : links)
            EXPECT_TRUE(g.second < l.first || l.second < g.first) << "a line mixes text and link";
}

// A button is a rounded box of the accent colour with anti-aliased corners,
// a secondary button a white box with a border; both are clickable.
TEST_F(NodePageView, ButtonsAreRoundedBoxes) {
    LoadHtml(
        L"<a class=\"button\" href=\"http://127.0.0.1:1/ok\">确认</a>"
        L"<a class=\"button secondary\" href=\"http://127.0.0.1:1/no\">拒绝</a>");
    std::vector<uint32_t> px = Pixels();
    constexpr uint32_t kAccent = 0xFF2F7BF5, kBorder = 0xFFC8D3E6;
    // The filled button: its widest run of the accent colour, and its box.
    int left = kWidth, right = -1, top = kHeight, bottom = -1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (px[y * kWidth + x] == kAccent) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_GE(right - left, 250) << "no filled button";
    EXPECT_EQ(bottom - top + 1, 40);
    EXPECT_NE(px[top * kWidth + left], kAccent) << "a square corner";
    int blended = 0;  // pixels of the corner between the accent and the page
    for (int y = top; y < top + 4; ++y)
        for (int x = left; x < left + 4; ++x)
            blended += px[y * kWidth + x] != kAccent && px[y * kWidth + x] != 0xFFFFFFFFu;
    EXPECT_GE(blended, 3) << "a corner without anti-aliasing";
    // The secondary button below: its side borders at the same places.
    const int y = bottom + 12 + 20;
    ASSERT_LT(y, kHeight);
    EXPECT_EQ(px[y * kWidth + left], kBorder);
    EXPECT_EQ(px[y * kWidth + right], kBorder);
    EXPECT_EQ(px[y * kWidth + left + 3], 0xFFFFFFFFu);
    // Clicking it follows its address.
    begun.clear();
    Click({left + 20, y});
    PumpUntil([&] { return !begun.empty(); });
    EXPECT_EQ(begun, std::vector<std::string>{"http://127.0.0.1:1/no"});
}

// On a transparent page only the drawings cover: the page between them stays
// clear, and text ink is opaque where it covers a whole pixel.
TEST_F(NodePageView, ATransparentPageShowsOnlyItsDrawings) {
    wkeSetTransparent(view, true);
    wkeViewSettings settings{0, 0x00FFFFFF};
    wkeSetViewSettings(view, &settings);
    LoadHtml(L"<h1>推荐</h1><p>客户端广告</p>");
    std::vector<uint32_t> px = Pixels();
    int clear = 0, opaque = 0, partial = 0;
    for (uint32_t p : px) {
        const uint32_t a = p >> 24;
        clear += a == 0;
        opaque += a == 0xFF;
        partial += a > 0 && a < 0xFF;
        ASSERT_LE(std::max({Red(p), Green(p), Blue(p)}), a) << "not premultiplied";
    }
    EXPECT_GT(clear, kWidth * kHeight * 9 / 10);
    EXPECT_GT(opaque, 20);
    EXPECT_GT(partial, 20);
}

// A page taller than its view ends with the last line or button the view
// holds whole: the bottom bar's 30-pixel strip shows no heading cut in half,
// and a view that holds the heading and the button but not the line after
// them shows those whole.
TEST_F(NodePageView, LinesAndButtonsTheViewCannotHoldWholeAreNotShown) {
    const std::wstring page =
        L"<h1>推荐</h1><a class=\"button\" href=\"http://127.0.0.1:1/ok\">确认</a><p>客户端广告</p>";
    wkeResize(view, kWidth, 30);
    LoadHtml(page);
    std::vector<uint32_t> strip = Pixels();
    ASSERT_EQ(strip.size(), size_t(kWidth) * 30);
    EXPECT_TRUE(std::all_of(strip.begin(), strip.end(), [](uint32_t p) { return p == 0xFFFFFFFFu; }))
        << "a line cut at the bottom is shown";

    // The margin, the heading, the gap, the button, the gap and 8 pixels of the line.
    wkeResize(view, kWidth, 20 + 32 + 20 + 40 + 20 + 8);
    std::vector<uint32_t> px = Pixels();
    int accent = 0, grey = 0, lowest = -1;
    for (size_t i = 0; i < px.size(); ++i) {
        accent += px[i] == 0xFF2F7BF5u;
        if (IsGreyInk(px[i]))
            ++grey, lowest = static_cast<int>(i / kWidth);
    }
    EXPECT_GT(accent, 250 * 30) << "the button that fits is shown";
    EXPECT_GT(grey, 50) << "the heading is shown";
    EXPECT_LT(lowest, 20 + 32) << "ink of the line below the button";
}

// At 144 DPI the page is drawn half as large again and its declared content
// size counts view pixels; a DPI change repaints without a reload.
TEST_F(NodePageView, PagesAreDrawnAtTheScreensDpi) {
    LoadHtml(L"<meta name=\"velmora-content-size\" content=\"400x300\"><h1>安装向导</h1>");
    auto at96 = Bands(Pixels(), IsGreyInk);
    EXPECT_EQ(wkeContentsWidth(view), 400);
    Node().setScreenDpi(144);
    auto at144 = Bands(Pixels(), IsGreyInk);
    ASSERT_EQ(at96.size(), 1u);
    ASSERT_EQ(at144.size(), 1u);
    const double ratio = double(at144[0].second - at144[0].first + 1) / (at96[0].second - at96[0].first + 1);
    EXPECT_NEAR(ratio, 1.5, 0.2);
    EXPECT_EQ(wkeContentsWidth(view), 600);
    EXPECT_EQ(wkeContentsHeight(view), 450);
}

// A click (press and release on the same link) loads the link's address in
// the view; the hand shows over a link. A press dragged off the link, and
// links to anything but web pages (a script, a local file from a web page),
// load nothing.
TEST_F(NodePageView, AClickFollowsALinkToAWebPageOnly) {
    const std::wstring about = HttpBase() + L"Index/UserLogin/About?from=link";
    LoadHtml(
        L"<p><a href=\"javascript:alert(1)\">脚本链接</a></p>"
        L"<p><a href=\"file:///C:/windows/win.ini\">本地文件</a></p>"
        L"<p><a href=\"" +
        about + L"\">关于我们</a></p>");
    auto lines = Bands(Pixels(), IsLinkColour);
    ASSERT_EQ(lines.size(), 3u);
    auto middle = [&](int i) {
        POINT p = FirstLinkPixel(lines[i].first);
        p.y = (lines[i].first + lines[i].second) / 2;
        return p;
    };
    begun.clear();
    Click(middle(0));
    Click(middle(1));
    wkeFireMouseEvent(view, WM_LBUTTONDOWN, middle(2).x, middle(2).y, MK_LBUTTON);
    wkeFireMouseEvent(view, WM_LBUTTONUP, kWidth - 2, kHeight - 2, 0);
    PumpFor(200);
    EXPECT_TRUE(begun.empty()) << begun.front();

    wkeFireMouseEvent(view, WM_MOUSEMOVE, middle(2).x, middle(2).y, 0);
    EXPECT_EQ(wkeGetCursorInfoType(view), 2);
    wkeFireMouseEvent(view, WM_MOUSEMOVE, kWidth - 2, kHeight - 2, 0);
    EXPECT_EQ(wkeGetCursorInfoType(view), 0);

    const int before = finished;
    Click(middle(2));
    ASSERT_TRUE(PumpUntil([&] { return finished > before; }));
    std::string want(about.begin(), about.end());
    EXPECT_EQ(begun, std::vector<std::string>{want});
    EXPECT_STREQ(ViewInfo(view).title, L"关于我们");
}

// A link of a local page leads to the file beside it.
TEST_F(NodePageView, ARelativeLinkOfALocalPageLeadsToTheFileBesideIt) {
    testsupport::TempDir dir(L"nodelinks");
    std::ofstream(dir / L"index.html") << "<title>Index</title><p><a href=\"next.html\">next</a></p>";
    std::ofstream(dir / L"next.html") << "<title>Next</title><p>here</p>";
    const int before = finished;
    wkeLoadFileW(view, (dir / L"index.html").c_str());
    ASSERT_TRUE(PumpUntil([&] { return finished > before; }));
    POINT link = FirstLinkPixel();
    ASSERT_GE(link.x, 0);
    const int loaded = finished;
    Click(link);
    ASSERT_TRUE(PumpUntil([&] { return finished > loaded; }));
    EXPECT_STREQ(ViewInfo(view).title, L"Next");
}

}  // namespace
