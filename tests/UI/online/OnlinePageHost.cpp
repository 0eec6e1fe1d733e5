/*
 * Sets up a test window with the online page in it and runs the container there. CreatePageHost
 * needs the window first, because the page's children are added to a placeholder found in its
 * root, and it reports failure as soon as one step is missing. SetUp then creates the container
 * and calls Init on it, and TearDown undoes this in reverse. ContainerPageTest registers the web
 * view class and selects the test engine before all of this, so both are in place when the page's
 * children are created.
 */
#include "tests/UI/online/OnlinePageHost.h"

#include "shipped/soui/SApplication.h"
#include "shipped/soui/STabCtrl.h"
#include "tests/shipped/soui/RenderToPng.h"
#include "tests/uikit/WebTestEngine.h"
#include "uikit/SWkeWebkit.h"

namespace onlinetest {

bool CreatePageHost(PageHost& host, int width, int height) {
    if (!host.Create(nullptr, WS_POPUP, 0, 0, 0, width, height))
        return false;
    SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
    pugi::xml_document page;
    if (!app->LoadXmlDocument(page, L"LAYOUT", L"XML_PAGE_ONLINE_RENEW"))
        return false;
    SOUI::SWindow* online = host.GetRoot()->FindChildByName(L"page_online_renew");
    if (!online)
        return false;
    online->CreateChildren(page.child("include"));
    host.UpdateLayout();
    return true;
}

void ContainerFixture::SetUp() {
    uikittest::TheApp();
    host_ = std::make_unique<PageHost>();
    ASSERT_TRUE(CreatePageHost(*host_, 900, 660));
    container_ = std::make_unique<OnlineRenewHandler>();
    container_->Init(host_.get());
}

void ContainerFixture::TearDown() {
    // The container goes first, since Init gave it a plain pointer to the host.
    container_.reset();
    host_->DestroyWindow();
}

void ContainerFixture::RenderScales(const std::wstring& name) {
    for (int scale : {100, 150}) {
        host_->SetScale(scale);
        host_->UpdateLayout();
        EXPECT_TRUE(
            SaveRenderTargetPng(*host_->Render(), uikittest::PngPath(name + L"_" + std::to_wstring(scale))));
    }
    host_->SetScale(100);
    host_->UpdateLayout();
}

void ContainerPageTest::SetUp() {
    // The static makes the registration run once in the process, although SetUp runs for each
    // test.
    static bool registered = (uikittest::TheApp()->RegisterWindowClass<SOUI::SWkeWebkit>(), true);
    (void)registered;
    webtest::UseNodeEngine();
    ContainerFixture::SetUp();
}

SOUI::SWindow* ContainerPageTest::Panel(const wchar_t* name) {
    return host_->GetRoot()->FindChildByName(L"page_online_renew_error")->FindChildByName(name);
}

// Depth first and without separators; nothing is filtered by visibility, so texts of hidden
// children are included.
std::wstring ContainerPageTest::AllText(SOUI::SWindow* w) {
    std::wstring text = w->GetWindowText().c_str();
    for (int i = 0; i < w->GetChildrenCount(); ++i)
        text += AllText(w->GetChild(i));
    return text;
}

int ContainerPageTest::WorkPage() {
    return host_->GetRoot()->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_work")->GetCurSel();
}

}  // namespace onlinetest
