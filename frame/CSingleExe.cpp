#include "frame/CSingleExe.h"

#include "Share/CopyData.h"
#include "Share/HandOverRecord.h"
#include "Share/WindowHelper.h"
#include "Share/WindowUtils.h"
#include "frame/CCmdLineParse.h"
#include "log/QMLog.h"

CSingleExe::CSingleExe() {
    Reset();
}

CSingleExe::CSingleExe(const std::wstring& mutexName, const std::wstring& windowClass,
                       const std::wstring& windowTitle) {
    Reset();
    mutexName_ = mutexName;
    windowClass_ = windowClass;
    windowTitle_ = windowTitle;
}

CSingleExe::~CSingleExe() {
    CSingleExe::DoRelease();
}

bool CSingleExe::IsFirstInstance() {
    // A repeated check must not find this process's own mutex.
    DoRelease();

    ::SetLastError(ERROR_SUCCESS);
    HANDLE h = ::CreateMutexW(nullptr, FALSE, mutexName_.c_str());
    const DWORD err = ::GetLastError();
    if (!h) {
        if (err == ERROR_ACCESS_DENIED) {
            // The mutex exists but belongs to an instance this process may not open
            // (another session, or an elevated one).
            QMLOG_INFO(L"single instance: mutex {} held by an instance out of reach, error {}", mutexName_,
                       err);
            if (activateExisting_)
                ActivateExisting();
            return false;
        }
        QMLOG_ERROR(L"single instance: CreateMutexW({}) failed, error {}; going on as the first instance",
                    mutexName_, err);
        return true;
    }
    mutex_.reset(h);
    if (err == ERROR_ALREADY_EXISTS) {
        if (activateExisting_)
            ActivateExisting();
        return false;
    }
    return true;
}

bool CSingleExe::Release() {
    mutex_.reset();
    return true;
}

bool CSingleExe::Uninit() {
    DoRelease();
    return true;
}

void CSingleExe::Reset() {
    mutexName_.clear();
    windowClass_.clear();
    mutex_.release();  // forgotten, not closed
    activateExisting_ = true;
    waitMs_ = 120000;
}

void CSingleExe::DoRelease() {
    Release();
}

void CSingleExe::ActivateExisting() {
    HWND window = WaitForWindow(windowClass_, windowTitle_, static_cast<uint32_t>(waitMs_ < 0 ? 0 : waitMs_));
    if (!window) {
        QMLOG_WARN(L"single instance: the running instance's window did not appear within {} ms", waitMs_);
        return;
    }
    ShowWindowZOrder(window, HWND_TOP);
}

bool IsDeskCouponAction(const std::wstring& commandLine) {
    CCmdLineParse parser;
    if (!parser.Parse(commandLine))
        return false;
    std::wstring action;
    return parser.GetValue(L"/action", action) && action == L"deskcoupon";
}

bool IsDeskCouponAction() {
    const wchar_t* line = ::GetCommandLineW();
    return IsDeskCouponAction(line ? std::wstring(line) : std::wstring());
}

void ActivateRunningInstance(HWND window) {
    HandOverRecord record;  // command -1, text zeros, value 0
    record.command = kHandOverDeskCoupon;
    SendCopyData(&record, window, 0);
}
