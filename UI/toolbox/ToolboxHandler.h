#pragma once
// The toolbox page: the page `page_toolbox` of the main window's
// `tabctrl_main` (layout "LAYOUT:XML_PAGE_TOOLBOX"), whose tiles live in its
// child "scrollview".
#include "platform/soui/SEventMap.h"
#include "platform/soui/SMsgMap.h"

namespace SOUI {
class SWindow;
}
class IPartHost;

class ToolboxHandler {
public:
    ToolboxHandler();
    virtual ~ToolboxHandler();
    ToolboxHandler(const ToolboxHandler&) = delete;
    ToolboxHandler& operator=(const ToolboxHandler&) = delete;

    // Binds the page to `page_toolbox` of the host's tree.
    void InitPage(IPartHost* host);
    // The page window (null before InitPage).
    SOUI::SWindow* GetPage() const { return page_; }
    IPartHost* GetHost() const { return host_; }
    // Called when the user switches to the toolbox tab.
    void Reload();

    // The page takes no window message.
    BEGIN_MSG_MAP_EX(ToolboxHandler)
    END_MSG_MAP()

    EVENT_MAP_BEGIN_NO_OVERRIDE()
    EVENT_MAP_END()

private:
    IPartHost* host_ = nullptr;
    SOUI::SWindow* page_ = nullptr;
};
