#include "UI/online/OnlineRenewStartRenewHandler.h"

#include "log/QMLog.h"

void OnlineRenewStartRenewHandler::OnAppQuit() {
    quitRun_ = true;
    QMLOG_INFO(L"start-reinstall page: quit step");
}
