/*
 * Turns a failure of the online flow into a visible panel and offers the ways out of it. The show
 * methods differ only in kind, panel name and texts; they meet in the private ShowPanel, which
 * records the kind that the two navigation buttons read later. Control events arrive through a
 * table of control names and member functions. OnInit has to run first, because without the work
 * tab the buttons go nowhere and a panel is not brought to the front.
 */
#include "UI/online/OnlineRenewErrorHandler.h"

#include <cstdio>

#include "Share/CodePage.h"
#include "UI/promo/CBLLWkeWebAd.h"
#include "Utility/Folders.h"
#include "net/ServiceConfig.h"
#include "uikit/PartAddresses.h"
#include "uikit/SUiUtil.h"

using online_pages::EventRow;

OnlineRenewErrorHandler::OnlineRenewErrorHandler(OnlineRenewHandler& container) : container_(container) {}

OnlineRenewErrorHandler::~OnlineRenewErrorHandler() = default;

void OnlineRenewErrorHandler::OnInit(SOUI::SWindow* root) {
    root_ = root;
    page_ = root ? root->FindChildByName(L"page_online_renew_error") : nullptr;
    workTab_ = online_pages::WorkTab(root);
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. A new button needs a row here as well as its method.
const std::vector<EventRow<OnlineRenewErrorHandler>>& OnlineRenewErrorHandler::EventRows() {
    static const std::vector<EventRow<OnlineRenewErrorHandler>> rows = {
        {L"btn_error_back_home", SOUI::EVT_CMD, &OnlineRenewErrorHandler::OnBtnBackHome},
        {L"btn_error_retry", SOUI::EVT_CMD, &OnlineRenewErrorHandler::OnBtnRetry},
        {L"btn_ad", SOUI::EVT_CMD, &OnlineRenewErrorHandler::OnBtnAd},
        {L"link_error_tutorial", SOUI::EVT_CMD, &OnlineRenewErrorHandler::OnLinkTutorial},
    };
    return rows;
}

BOOL OnlineRenewErrorHandler::_HandleEvent(SOUI::EventArgs* e) {
    return online_pages::RouteEvent(*this, root_, EventRows(), e);
}

// The panel on show goes in as the one to hide and the result replaces it, so panel_ has to be
// updated on every show. A missing work tab skips only the page switch; the kind is still
// recorded.
void OnlineRenewErrorHandler::ShowPanel(int kind, const wchar_t* name, const std::vector<PanelText>& texts) {
    if (workTab_)
        workTab_->SetCurSel(kPageIndex);
    kind_ = kind;
    panel_ = error_panels::ShowPanel(page_, panel_, name, texts, true);
}

namespace {

// Gives the bare letter, for example "C" without colon or backslash.
std::wstring SystemDriveLetter() {
    return std::wstring(1, Utility::GetWindowsDriveLetterW());
}

}  // namespace

void OnlineRenewErrorHandler::ShowWorkSpaceError() {
    ShowPanel(1, L"wnd_env_error_workspace", {{L"text_sys_drive", SystemDriveLetter()}});
}

// The advertisement is asked for after the panel is up, and again on every later show; making it
// only once is left to ad_.
void OnlineRenewErrorHandler::ShowSysDriveSpaceError() {
    ShowPanel(2, L"wnd_env_error_sys_drive_space", {{L"text_sys_drive", SystemDriveLetter()}});
    CreateAdView();
}

void OnlineRenewErrorHandler::ShowRemovableDeviceError() {
    ShowPanel(3, L"wnd_env_error_removable_device");
}

void OnlineRenewErrorHandler::ShowNecessaryToolsError() {
    ShowPanel(4, L"wnd_env_error_necessary_tools");
}

void OnlineRenewErrorHandler::ShowNoNetworkError() {
    ShowPanel(5, L"wnd_env_error_no_network");
}

void OnlineRenewErrorHandler::ShowCancelError() {
    ShowPanel(7, L"wnd_env_error_cancel");
}

void OnlineRenewErrorHandler::ShowSysDriveTotalSpaceError(const std::wstring& currentTotal,
                                                          const std::wstring& neededTotal) {
    ShowPanel(8, L"wnd_env_error_sys_drive_total_space",
              {{L"text_current_total_space", currentTotal}, {L"text_need_total_space", neededTotal}});
}

void OnlineRenewErrorHandler::ShowEnvCommonError(const std::wstring& text) {
    ShowPanel(9, L"wnd_env_error_common", {{L"text_common_error", text}});
}

// Shares kind 9 with the common environment error but uses another panel, so both buttons treat
// the two alike and GetErrorKind cannot tell them apart.
void OnlineRenewErrorHandler::ShowEntryLeftError(const std::wstring& text) {
    ShowPanel(9, L"wnd_env_error_entry_left", {{L"text_common_error", text}});
}

void OnlineRenewErrorHandler::ShowDownloadNeedSpaceError(const std::wstring& drive,
                                                         const std::wstring& size) {
    ShowPanel(10, L"wnd_download_error_need_space", {{L"text_drive", drive}, {L"text_need_space", size}});
}

void OnlineRenewErrorHandler::ShowDownloadNetworkError() {
    ShowPanel(11, L"wnd_download_error_network");
}

void OnlineRenewErrorHandler::ShowDownloadCommonError(const std::wstring& text) {
    ShowPanel(12, L"wnd_download_error_common", {{L"text_common_error", text}});
}

void OnlineRenewErrorHandler::OnBtnRetry() {
    if (!workTab_)
        return;
    // Selecting the tab index is what starts the step again: kind 2 goes to index 1, the
    // environment test, and kind 11 to index 2, the download. The remaining kinds leave the error
    // page in place.
    switch (kind_) {
        case 1:
        case 2:
        case 3:
        case 5:
            workTab_->SetCurSel(1);
            break;
        case 10:
        case 11:
            workTab_->SetCurSel(2);
            break;
        default:
            break;
    }
}

void OnlineRenewErrorHandler::OnBtnBackHome() {
    // The range takes in the initial 0 and all kinds set above, so a new kind above 12 needs this
    // bound raised.
    if (workTab_ && kind_ >= 0 && kind_ <= 12)
        workTab_->SetCurSel(0);
}

std::wstring OnlineRenewErrorHandler::AdSizeJson() const {
    return ad_.SizeJson();
}

void OnlineRenewErrorHandler::OnAdNotify(int code) {
    ad_.OnNotify(code);
}

void OnlineRenewErrorHandler::CreateAdView() {
    ad_.Create(page_);
}

void OnlineRenewErrorHandler::OnLinkTutorial() {
    SUiUtil::OpenWebAddress(nullptr, part_addresses::TutorialPage());
}

// A click on the fallback image: the cleaning tool's page, through the
// advertisement's click report.
void OnlineRenewErrorHandler::OnBtnAd() {
    // Until the advertisement exists there is nothing to report the click through, and the click
    // has no effect. The setting is UTF-8 and is widened for the call.
    if (CBLLWkeWebAd* ad = ad_.Ad())
        ad->OnAdClick(Utf8ToWide(service_config::GetSetting(L"clean_tool_url")));
}
