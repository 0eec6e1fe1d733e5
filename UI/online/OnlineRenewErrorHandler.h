#pragma once
// Work page 4 of the online flow: one panel per kind of error, the way back
// to the start and a retry. Each show operation switches the work tab to this
// page, hides the panel shown before, shows its own with the given texts and
// keeps its kind for the retry button. The page does not change the status
// step.
#include <memory>
#include <string>
#include <vector>

#include "UI/common/ErrorPageVideoAd.h"
#include "UI/common/ErrorPanels.h"
#include "UI/online/OnlinePageEvents.h"
#include "shipped/soui/SoUiTypes.h"

class OnlineRenewHandler;
class CBLLWkeWebAd;
namespace SOUI {
class SWkeWebkit;
}

class OnlineRenewErrorHandler {
public:
    static constexpr int kPageIndex = 4;

    explicit OnlineRenewErrorHandler(OnlineRenewHandler& container);
    // Deletes the advertisement when it was made.
    virtual ~OnlineRenewErrorHandler();
    OnlineRenewErrorHandler(const OnlineRenewErrorHandler&) = delete;
    OnlineRenewErrorHandler& operator=(const OnlineRenewErrorHandler&) = delete;

    void OnInit(SOUI::SWindow* root);
    virtual BOOL _HandleEvent(SOUI::EventArgs* e);
    static const std::vector<online_pages::EventRow<OnlineRenewErrorHandler>>& EventRows();

    // Back to the choose-image page (kinds 0 to 12).
    void OnBtnBackHome();
    // Kinds 1, 2, 3, 5: the environment test again; 10, 11: the download page again.
    void OnBtnRetry();
    void OnBtnAd();
    // Kind 1's two "查看教程" links: the tutorial page of the product site.
    void OnLinkTutorial();

    void ShowWorkSpaceError();                          // kind 1
    void ShowSysDriveSpaceError();                      // kind 2
    void ShowRemovableDeviceError();                    // kind 3
    void ShowNecessaryToolsError();                     // kind 4
    void ShowNoNetworkError();                          // kind 5
    void ShowCancelError();                             // kind 7
    void ShowEnvCommonError(const std::wstring& text);  // kind 9
    // Kind 9 after a failed take-out of earlier entries: the text, and that
    // the reinstall set before may still start at the next restart.
    void ShowEntryLeftError(const std::wstring& text);
    void ShowSysDriveTotalSpaceError(const std::wstring& currentTotal,
                                     const std::wstring& neededTotal);                     // kind 8
    void ShowDownloadCommonError(const std::wstring& text);                                // kind 12
    void ShowDownloadNeedSpaceError(const std::wstring& drive, const std::wstring& size);  // kind 10
    void ShowDownloadNetworkError();                                                       // kind 11

    // The kind of the panel on show (0 before any).
    int GetErrorKind() const { return kind_; }
    SOUI::SWindow* GetShownPanel() const { return panel_; }
    SOUI::SWindow* GetPageWindow() const { return page_; }

    // Makes the disk-space panel's advertisement once (on the first kind 2).
    void CreateAdView();
    // The banner size the advertisement asks for.
    std::wstring AdSizeJson() const;
    // The web view's notification: 1 loaded (the view shows), 2 failed (the
    // fallback image shows).
    void OnAdNotify(int code);
    CBLLWkeWebAd* GetAd() const { return ad_.Ad(); }

private:
    using PanelText = error_panels::PanelText;
    void ShowPanel(int kind, const wchar_t* panel, const std::vector<PanelText>& texts = {});

    OnlineRenewHandler& container_;
    SOUI::SWindow* root_ = nullptr;
    SOUI::SWindow* page_ = nullptr;
    SOUI::STabCtrl* workTab_ = nullptr;
    SOUI::SWindow* panel_ = nullptr;
    int kind_ = 0;
    ErrorPageVideoAd ad_;
};
