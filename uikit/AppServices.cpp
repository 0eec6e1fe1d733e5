/*
 * Keeps the installed updater launcher and QQ dialog factory in function-local statics, built on
 * first use, and forwards calls to them; the two coupon singletons are made the same way. An empty
 * std::function throws when called, so both are tested first and give false or null instead.
 */
#include "uikit/AppServices.h"

#include "log/QMLog.h"

namespace app_update {

namespace {
StartUpdaterFn& Launcher() {
    static StartUpdaterFn fn;
    return fn;
}
}  // namespace

void SetStartUpdater(StartUpdaterFn fn) {
    Launcher() = std::move(fn);
}

bool StartUpdater(HWND owner, const std::wstring& base, bool manual, bool automatic) {
    if (!Launcher()) {
        QMLOG_WARN(L"no updater launcher installed");
        return false;
    }
    return Launcher()(owner, base, manual, automatic);
}

}  // namespace app_update

namespace {
QQLoginDialogFactory& QQFactory() {
    static QQLoginDialogFactory f;
    return f;
}
}  // namespace

void SetQQLoginDialogFactory(QQLoginDialogFactory factory) {
    QQFactory() = std::move(factory);
}

std::unique_ptr<IQQLoginDialog> CreateQQLoginDialog() {
    return QQFactory() ? QQFactory()() : nullptr;
}

TvDeskCouponMgrCallBack* TvDeskCouponMgrCallBack::Instance() {
    static TvDeskCouponMgrCallBack callback;
    return &callback;
}

CBLLDeskAdv& CBLLDeskAdv::Instance() {
    static CBLLDeskAdv manager;
    return manager;
}
