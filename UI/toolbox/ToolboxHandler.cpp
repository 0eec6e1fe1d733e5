#include "UI/toolbox/ToolboxHandler.h"

#include "UI/common/IPartHost.h"
#include "platform/soui/SWindow.h"

ToolboxHandler::ToolboxHandler() = default;

ToolboxHandler::~ToolboxHandler() = default;

void ToolboxHandler::InitPage(IPartHost* host) {
    host_ = host;
    page_ = host ? host->FindMainChild(L"page_toolbox") : nullptr;
}

void ToolboxHandler::Reload() {}
