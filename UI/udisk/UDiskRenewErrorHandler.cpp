/*
 * Shows the errors of the boot-disk flow and leads the user back out of them. The show methods all
 * go through ShowPanel, which keeps the kind of the error; OnBtnRetry reads that kind later to
 * pick the page to return to. InitPage has to run first, because it finds the page and the tab
 * control the others work on. Button clicks then arrive through HandleEvent.
 */
#include "UI/udisk/UDiskRenewErrorHandler.h"

#include <shellapi.h>

#include <cstdio>

#include "Share/CodePage.h"
#include "Share/Win32Helpers.h"
#include "UI/common/IPartHost.h"

namespace {

// The makers' page behind the need-space panel's picture.
constexpr const wchar_t* kAdPage = L"https://www.velmora.cn/";

}  // namespace

UDiskRenewErrorHandler::UDiskRenewErrorHandler(UDiskRenewHandler* container) : container_(container) {}

UDiskRenewErrorHandler::~UDiskRenewErrorHandler() = default;

void UDiskRenewErrorHandler::InitPage(IPartHost* host) {
    host_ = host;
    page_ = host ? host->FindMainChild(L"page_udisk_renew_error") : nullptr;
    workTab_ = host ? host->FindMainChild2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_work") : nullptr;
}

BOOL UDiskRenewErrorHandler::HandleEvent(SOUI::EventArgs* e) {
    // Built once and shared by every instance: the rows hold member pointers, and the object they
    // act on is passed in at each call.
    static const std::vector<udisk_pages::EventRow<UDiskRenewErrorHandler>> rows = {
        {L"btn_error_back_home", SOUI::EVT_CMD, &UDiskRenewErrorHandler::OnBtnBackHome},
        {L"btn_error_retry", SOUI::EVT_CMD, &UDiskRenewErrorHandler::OnBtnRetry},
        {L"btn_ad", SOUI::EVT_CMD, &UDiskRenewErrorHandler::OnBtnAd},
    };
    return udisk_pages::RouteEvent(*this, page_, rows, e);
}

void UDiskRenewErrorHandler::ShowPanel(int kind, const wchar_t* name, const std::vector<PanelText>& texts) {
    if (workTab_)
        workTab_->SetCurSel(kPageIndex);
    kind_ = kind;
    // panel_ goes in as the panel shown before and is replaced by the result, so the next error
    // knows which one to hide.
    panel_ = error_panels::ShowPanel(page_, panel_, name, texts, false);
}

void UDiskRenewErrorHandler::ShowWorkspaceError() {
    ShowPanel(1, L"wnd_download_error_workspace");
}

void UDiskRenewErrorHandler::ShowNeedSpaceError(std::wstring_view drive, std::wstring_view needed) {
    ShowPanel(2, L"wnd_download_error_need_space",
              {{L"text_drive", std::wstring(drive)}, {L"text_need_space", std::wstring(needed)}});
}

void UDiskRenewErrorHandler::ShowNetworkError() {
    ShowPanel(3, L"wnd_download_error_network");
}

void UDiskRenewErrorHandler::ShowCommonError(std::wstring_view text) {
    ShowPanel(4, L"wnd_download_error_common", {{L"text_common_error", std::wstring(text)}});
}

void UDiskRenewErrorHandler::OnBtnRetry() {
    if (!workTab_)
        return;
    // Kinds 0 and 4 match neither branch, so after a common error retry changes nothing and
    // OnBtnBackHome is the way out.
    if (kind_ == 1 || kind_ == 3)
        workTab_->SetCurSel(1);
    else if (kind_ == 2)
        workTab_->SetCurSel(0);
}

void UDiskRenewErrorHandler::OnBtnBackHome() {
    if (workTab_ && kind_ >= 0 && kind_ <= 5)
        workTab_->SetCurSel(0);
}

void UDiskRenewErrorHandler::OnBtnAd() {
    win32_helpers::ShellOpen(::GetDesktopWindow(), kAdPage);
}

void UDiskRenewErrorHandler::InitAd() {
    ad_.Create(page_);
}

void UDiskRenewErrorHandler::OnAdNotify(int code) {
    ad_.OnNotify(code);
}

std::string UDiskRenewErrorHandler::GetAdSizeJson() const {
    return WideToUtf8(ad_.SizeJson());
}
