#include "tests/UI/online/OnlinePageHost.h"

#include "platform/soui/SApplication.h"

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

}  // namespace onlinetest
