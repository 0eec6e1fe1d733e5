#pragma once
// Work page 3 of the USB boot-disk flow: one panel per kind of error and the
// way back. Kinds: 1 work area, 2 need space, 3 network, 4 common (0: none
// shown yet). Each show operation selects page 3, hides the panel shown
// before, fills and shows its own and keeps its kind for the retry button.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UI/common/ErrorPageVideoAd.h"
#include "UI/common/ErrorPanels.h"
#include "UI/udisk/UDiskPageEvents.h"
#include "shipped/soui/SMsgMap.h"

class IPartHost;
class UDiskRenewHandler;
class CBLLWkeWebAd;
namespace SOUI {
class SWkeWebkit;
}

class UDiskRenewErrorHandler {
public:
    static constexpr int kPageIndex = 3;

    explicit UDiskRenewErrorHandler(UDiskRenewHandler* container);
    // Deletes the advertisement when it was made.
    virtual ~UDiskRenewErrorHandler();
    UDiskRenewErrorHandler(const UDiskRenewErrorHandler&) = delete;
    UDiskRenewErrorHandler& operator=(const UDiskRenewErrorHandler&) = delete;

    void InitPage(IPartHost* host);
    virtual BOOL HandleEvent(SOUI::EventArgs* e);

    void ShowWorkspaceError();                                                   // kind 1
    void ShowNeedSpaceError(std::wstring_view drive, std::wstring_view needed);  // kind 2
    void ShowNetworkError();                                                     // kind 3
    void ShowCommonError(std::wstring_view text);                                // kind 4

    // Kinds 1 and 3: the download page again; kind 2: the choose-disk page.
    void OnBtnRetry();
    // Back to the choose-disk page (kinds 0 to 5).
    void OnBtnBackHome();
    // Opens the makers' page behind the need-space panel's picture.
    void OnBtnAd();

    // The advertisement area of the need-space panel (the flow leaves it
    // hidden): once, the web view "ui_ad" loads the makers' signed video
    // advertisement, reporting its clicks at position "2".
    // The next two have no caller in the program: kept as a named interface.
    void InitAd();
    std::string GetAdSizeJson() const;
    // The web view's notification: 1 loaded (the view shows), 2 failed (the
    // picture button shows); others change nothing.
    void OnAdNotify(int code);
    CBLLWkeWebAd* GetAd() const { return ad_.Ad(); }

    int GetErrorKind() const { return kind_; }
    SOUI::SWindow* GetShownPanel() const { return panel_; }
    SOUI::SWindow* GetPageWindow() const { return page_; }

    BEGIN_MSG_MAP_EX(UDiskRenewErrorHandler)
    END_MSG_MAP()

private:
    using PanelText = error_panels::PanelText;
    void ShowPanel(int kind, const wchar_t* panel, const std::vector<PanelText>& texts = {});

    IPartHost* host_ = nullptr;
    SOUI::SWindow* page_ = nullptr;
    SOUI::STabCtrl* workTab_ = nullptr;
    UDiskRenewHandler* container_;
    SOUI::SWindow* panel_ = nullptr;
    int kind_ = 0;
    ErrorPageVideoAd ad_;
};
