// Skins decode their pictures when first drawn or measured, at the scale in
// use, and animations when their player first shows; a scale change still
// draws what a window built at the new scale draws.
#include <gtest/gtest.h>

#include <string>

#include "shipped/soui/SGifPlayer.h"
#include "shipped/soui/SHostWnd.h"
#include "shipped/soui/SSkin.h"
#include "tests/shipped/soui/SouiTestApp.h"

using namespace SOUI;

namespace {

// A pool of the test's own skins, on top of the others while it lives.
struct OwnSkins {
    // Holds the test's own reference to the pool. The destructor body runs before members are
    // destroyed, so the pool is still alive when it is popped.
    SAutoRefPtr<SSkinPool> pool;
    explicit OwnSkins(const char* xml) {
        // Asked for first: a test may build OwnSkins before any host window, so nothing else in it
        // has asked for the application yet.
        souitest::TheApp();
        pugi::xml_document doc;
        doc.load_string(xml);
        pool.Attach(new SSkinPool());
        // The root element must be called "skin"; pugixml gives an empty node for any other name,
        // and no skin would load. The document dies with this constructor, so a picture decoded
        // later cannot rely on its nodes.
        pool->LoadSkins(doc.child("skin"));
        // Pushed only once it is filled, so a lookup by name never meets a half-loaded pool.
        SSkinPoolMgr::Instance().PushSkinPool(pool);
    }
    // Pops this very pool by pointer. Tests declare OwnSkins before their hosts, so the hosts,
    // destroyed in reverse order, are gone before their skins leave the manager.
    ~OwnSkins() { SSkinPoolMgr::Instance().PopSkinPool(pool); }
};

// The cast gives null when the skin found is not an image list, so callers assert on the result
// before using it.
SSkinImgList* ImgList(const wchar_t* name, int scale) {
    return dynamic_cast<SSkinImgList*>(GETSKIN(name, scale));
}

TEST(LazySkins, APictureIsDecodedWhenFirstDrawnOrMeasuredAtItsOwnScaleOnly) {
    OwnSkins skins(
        "<skin>"
        "<imglist name='lazy_dots' src='PNG:DOTS' states='4'/>"
        "<imglist name='lazy_dots' src='PNG:DOTS' states='4' scale='150'/>"
        "<imglist name='lazy_measured' src='PNG:DOTS' states='4'/>"
        "<imglist name='lazy_missing' src='PNG:NO_SUCH_PICTURE'/>"
        "</skin>");
    // Both entries share one name and differ only in scale. The lookup must give two objects,
    // because each keeps its own pending state.
    SSkinImgList* at100 = ImgList(L"lazy_dots", 100);
    SSkinImgList* at150 = ImgList(L"lazy_dots", 150);
    ASSERT_NE(at100, nullptr);
    ASSERT_NE(at150, nullptr);
    ASSERT_NE(at100, at150);
    EXPECT_TRUE(at100->IsImagePending());
    EXPECT_TRUE(at150->IsImagePending());

    // The target is as large as one state, so state 0 covers it and (4, 4) lies well inside the
    // picture.
    SRenderTarget rt(8, 8);
    at100->DrawByIndex(&rt, CRect(0, 0, 8, 8), 0);
    EXPECT_FALSE(at100->IsImagePending());
    EXPECT_TRUE(at150->IsImagePending()) << "the other scale is not drawn: not decoded";
    EXPECT_NE(rt.PixelAt(4, 4), 0u) << "drawn with its picture";

    // A skin of its own, because lazy_dots at 100 is already decoded by the drawing above; here
    // measuring has to be the first use.
    SSkinImgList* measured = ImgList(L"lazy_measured", 100);
    ASSERT_NE(measured, nullptr);
    EXPECT_EQ(measured->GetSkinSize(), CSize(8, 8));  // dots.png: four 8 x 8 states
    EXPECT_FALSE(measured->IsImagePending());

    // A picture that is not there draws nothing and measures 0 x 0, as before.
    SSkinImgList* missing = ImgList(L"lazy_missing", 100);
    // The skin object exists although its picture does not: a wrong source shows only at the first
    // measuring, as an empty size and a null image.
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->GetSkinSize(), CSize());
    EXPECT_EQ(missing->GetImage(), nullptr);
}

TEST(LazySkins, AnAnimationIsDecodedWhenItsPlayerFirstShows) {
    OwnSkins skins("<skin><gif name='lazy_anim' src='GIF:ANIM'/></skin>");
    auto* gif = dynamic_cast<SSkinGif*>(GETSKIN(L"lazy_anim", 100));
    ASSERT_NE(gif, nullptr);
    EXPECT_TRUE(gif->IsFramesPending());

    SHostWnd host;
    host.Create(nullptr, WS_POPUP, 0, 0, 0, 200, 100);
    // The player is visible in itself but sits in a hidden page, so this tests whether it really
    // shows, not just its own flag.
    SWindow* page = host.GetRoot()->CreateChildren(
        L"<window name='page' pos='0,0,-0,-0' visible='0'>"
        L"<gifplayer name='player' pos='0,0,@32,@32' skin='lazy_anim'/></window>");
    ASSERT_NE(page, nullptr);
    host.UpdateLayout();
    auto* player = host.GetRoot()->FindChildByName2<SGifPlayer>(L"player");
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->IsPlaying()) << "it starts as asked, before its frames are decoded";
    // At 10 ms a tick this is 500 ms, five times what frame 0 needs, so a player that ran while
    // hidden would have left frame 0.
    for (int i = 0; i < 50; ++i)
        host.OnNextFrame();
    EXPECT_TRUE(gif->IsFramesPending()) << "its page does not show: nothing decoded";
    EXPECT_EQ(player->GetCurFrame(), 0);

    page->SetVisible(TRUE, TRUE);
    // Frame 0 shows for 100 ms (10 ticks), then frame 1.
    for (int i = 0; i < 10; ++i)
        host.OnNextFrame();
    EXPECT_FALSE(gif->IsFramesPending());
    EXPECT_EQ(player->GetFrameCount(), 2);
    // Exactly frame 0's time has passed since the page was shown. The 50 hidden ticks did not
    // count towards it.
    EXPECT_EQ(player->GetCurFrame(), 1);
}

// Pixels of a host's whole picture.
std::vector<DWORD> Picture(SHostWnd& host) {
    SRenderTarget* rt = host.Render();
    std::vector<DWORD> pixels;
    // No render target gives an empty vector. Two empty pictures would compare equal, so the test
    // below also demands that two of its pictures differ.
    if (!rt)
        return pixels;
    for (int y = 0; y < rt->Height(); ++y)
        for (int x = 0; x < rt->Width(); ++x)
            pixels.push_back(rt->PixelAt(x, y));
    return pixels;
}

TEST(LazySkins, AScaleChangeDrawsWhatAWindowBuiltAtTheNewScaleDraws) {
    OwnSkins skins(
        "<skin>"
        "<imglist name='lazy_scaled' src='PNG:DOTS' states='4'/>"
        "<imglist name='lazy_own150' src='PNG:DOTS' states='4'/>"
        "<imglist name='lazy_own150' src='PNG:DOTS' states='4' scale='150'/>"
        "</skin>");
    // One skin has no entry for 150 and must be scaled from its 100 entry; the other has an entry
    // of its own for 150. The two ways of finding a picture are thus compared in one window.
    const wchar_t* xml =
        L"<img pos='4,4' skin='lazy_scaled' iconIndex='1'/><img pos='30,4' skin='lazy_own150' "
        L"iconIndex='2'/>";
    auto build = [&](SHostWnd& host, int scale) {
        host.Create(nullptr, WS_POPUP, 0, 0, 0, 60, 30);
        // The scale is set before the children exist, so a window built at 150 never sees 100. The
        // changed window gets its 150 later, with its children already there.
        host.SetScale(scale);
        host.GetRoot()->CreateChildren(xml);
        host.UpdateLayout();
    };
    SHostWnd changed, fresh;
    build(changed, 100);
    // Rendering here makes the window use its pictures at 100 before the scale changes. The pixels
    // are copied out, so a later rendering cannot alter them.
    const std::vector<DWORD> before = Picture(changed);
    changed.SetScale(150);
    changed.UpdateLayout();
    build(fresh, 150);
    const std::vector<DWORD> after = Picture(changed);
    // Without this, a scale change that did nothing, or two empty pictures, could go unnoticed.
    EXPECT_NE(after, before);
    EXPECT_EQ(after, Picture(fresh));
    // The entry declared for 150 was really used, rather than the 100 one stretched.
    EXPECT_FALSE(ImgList(L"lazy_own150", 150)->IsImagePending());
}

}  // namespace
