#pragma once
// Work page 0 of the online flow: the running Windows, the chosen image and
// the buttons that start the reinstall, refresh the facts and open the image
// chooser.
#include <vector>

#include "BLL/ImageCatalogue.h"
#include "UI/online/OnlinePageEvents.h"

class OnlineRenewHandler;

class OnlineRenewSelectWorkHandler {
public:
    static constexpr int kPageIndex = 0;
    static constexpr int kStatusStep = 0;

    explicit OnlineRenewSelectWorkHandler(OnlineRenewHandler& container) : container_(container) {}
    virtual ~OnlineRenewSelectWorkHandler() = default;
    OnlineRenewSelectWorkHandler(const OnlineRenewSelectWorkHandler&) = delete;
    OnlineRenewSelectWorkHandler& operator=(const OnlineRenewSelectWorkHandler&) = delete;

    // Binds the page under the container's root window and follows the work tab.
    void OnInit(SOUI::SWindow* root);
    virtual BOOL _HandleEvent(SOUI::EventArgs* e);
    static const std::vector<online_pages::EventRow<OnlineRenewSelectWorkHandler>>& EventRows();

    void OnBtnRenew();
    void OnBtnRefresh();
    void OnBtnSelectSystem();
    // The page became current: its status step, then its work.
    void OnPageShown();

    // The image the user chose (the default image until then).
    SelectedSystemImageInfo& GetSelectedImage() { return selected_; }
    SOUI::SWindow* GetPageWindow() const { return page_; }

private:
    OnlineRenewHandler& container_;
    SOUI::SWindow* root_ = nullptr;
    SOUI::SWindow* page_ = nullptr;
    SOUI::STabCtrl* statusTab_ = nullptr;
    SelectedSystemImageInfo selected_;
};
