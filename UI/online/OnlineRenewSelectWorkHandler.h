#pragma once
// Work page 0 of the online flow: the running Windows (name, system drive,
// partition style with an OEM mark, GPT and encryption hints), the chosen
// image and the buttons that start the reinstall, refresh the facts and open
// the image chooser. A task of the page proposes the catalogue image that
// matches the running Windows once the main window's start-up is done; a
// proposal that arrives after the user chose an image changes nothing.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "BLL/ImageCatalogue.h"
#include "UI/online/OnlinePageEvents.h"
#include "frame/ThreadPool.h"

class OnlineRenewHandler;

class OnlineRenewSelectWorkHandler {
public:
    static constexpr int kPageIndex = 0;
    static constexpr int kStatusStep = 0;

    // How long the proposal task waits after a failed network probe.
    static constexpr DWORD kNoNetworkDelayMs = 1500;

    explicit OnlineRenewSelectWorkHandler(OnlineRenewHandler& container);
    // Cancels the page's tasks and waits for them.
    virtual ~OnlineRenewSelectWorkHandler();
    OnlineRenewSelectWorkHandler(const OnlineRenewSelectWorkHandler&) = delete;
    OnlineRenewSelectWorkHandler& operator=(const OnlineRenewSelectWorkHandler&) = delete;

    // Binds the page under the container's root window, follows the work
    // tab, starts the proposal task and shows the facts.
    void OnInit(SOUI::SWindow* root);
    virtual BOOL _HandleEvent(SOUI::EventArgs* e);
    static const std::vector<online_pages::EventRow<OnlineRenewSelectWorkHandler>>& EventRows();

    void OnBtnRenew();
    // The facts again; and while no image is chosen, the proposal is asked
    // for again: one that failed (no network, the catalogue not loaded) or
    // one still waiting for the catalogue, which is cancelled.
    void OnBtnRefresh();
    void OnBtnSelectSystem();
    // "查看教程" beside the encryption hint: the tutorial page of the product site.
    void OnLinkTutorial();
    // The page became current: its status step, then the facts again.
    void OnPageShown();
    // Plays the refresh icon once and reads the system facts on the page's
    // pool (WMI and the disks can take long: the UI thread does not wait for
    // them); once they come they fill the panel, "btn_renew" is updated and
    // the panel blinks once. Until then the panel shows what it showed. Of
    // two reads on their way only the later one's facts are shown.
    void RefreshSystemInfo();
    // Whether the latest read of the facts (with its blink) is on its way.
    bool IsReadingFacts() const;
    // "btn_renew" enabled exactly when an image is chosen and the system
    // drive is not encrypted.
    void UpdateRenewButton();

    // The image the user chose (the default image until then).
    SelectedSystemImageInfo& GetSelectedImage() { return selected_; }
    SOUI::SWindow* GetPageWindow() const { return page_; }

    // What the select button says when the proposal ended without an image
    // (no network, no catalogue, no image of it for this PC) and none is chosen.
    static constexpr const wchar_t* kCatalogueFailedText = L"系统列表加载失败，请点击刷新重试";

    // The facts of the running system that the panel shows.
    struct SystemFacts {
        bool encrypted = false;
        std::wstring caption;
        wchar_t letter = L'C';
        std::wstring style;  // "MBR", "GPT" or "RAW"
        bool oem = false;
    };
    // Reads them (any thread).
    static SystemFacts ReadSystemFacts();

private:
    // Fills the panel and "btn_renew" (UI thread).
    void ShowSystemFacts(const SystemFacts& facts);
    // Submits a proposal task; one still running is cancelled first.
    void StartProposal();
    // id: the task's own id; what it sends counts only while it is the
    // page's current proposal.
    int32_t ProposeDefaultImage(const std::shared_ptr<task_scheduler::Context>& context,
                                const std::string& id);
    void ShowChosenImage();
    HWND MainHwnd() const;
    SOUI::SWindow* Find(const wchar_t* name) const;

    OnlineRenewHandler& container_;
    SOUI::SWindow* root_ = nullptr;
    SOUI::SWindow* page_ = nullptr;
    SOUI::STabCtrl* statusTab_ = nullptr;
    SelectedSystemImageInfo selected_;
    // The id of the current proposal task (UI thread).
    std::string proposalId_;
    // The id of the latest facts read (UI thread).
    std::string factsId_;
    std::unique_ptr<task_scheduler::ThreadPool> pool_;
};
