#include "UI/online/OnlineRenewStartRenewHandler.h"

#include "log/QMLog.h"

void OnlineRenewStartRenewHandler::OnAppQuit() {
    ++quitSteps_;
    QMLOG_INFO(L"start-reinstall page: quit step");
}
