#include "Share/WinApi.h"
#include "log/ExeDirectory.h"
#include "log/QMLog.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    auto& registry = QMLogInit::CLoggerRegistry::Instance();
    registry.SetLogDir((GetExeDirectory() / L"logs").wstring(), QMLogInit::kKeyQmtg);
    registry.CreateLogger(2, L"QMLog.log", QMLogInit::kKeyQmtg);
    QMLOG_INFO(L"QMVelmoraReNew started");
    QMLogInit::CLoggerRegistry::Flush(QMLogInit::kKeyQmtg);
    return 0;
}
