#pragma once
// The image chooser: a modal dialog that loads the makers' image catalogue on
// a worker of its own pool, shows the Windows families as tabs ("win 7" to
// "win 11", in the catalogue's order) and the images of the current family as
// tiles, preselects an image and hands the chosen one back. The online flow
// opens it with the install restrictions on, the USB flow with them off.
//
// States of the panel: loading (with running dots, the close button
// disabled), no network, load failed, loaded; once loaded each tab shows its
// images or the empty state. A failed or empty dialog can only be closed.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BLL/ImageCatalogue.h"
#include "frame/ThreadPool.h"
#include "uikit/EasyDlgBase.h"

namespace SOUI {
class EventArgs;
class SWindow;
}  // namespace SOUI
class SystemInfoTileViewAdapter;

class SelectSystemDlg : public EasyDlgBase {
public:
    static constexpr uint64_t kDotsTimer = 55;
    static constexpr UINT kDotsPeriodMs = 400;
    // How long the dialog waits before it reports a missing network.
    static constexpr DWORD kNoNetworkDelayMs = 1500;

    // restrict: mark and refuse the images this PC cannot install.
    // flow: 1 online, 2 USB; kept with the dialog.
    SelectSystemDlg(bool restrict, int32_t flow);
    // Cancels a running catalogue request and waits for its task.
    ~SelectSystemDlg() override;

    int OnInitDialog(SOUI::SDlgBase* host, HWND focus, int64_t lParam) override;
    int OnClose() override { return 1; }
    void OnDestroy() override {}
    int OnConfirm() override { return 1; }
    int OnCancel() override { return 1; }
    void OnTimer(uint64_t id) override;
    // 1 "确定", 2 "取消", 8 the close button, 100 closed by the modal stack.
    INT_PTR DoModal(HWND owner) override;

    // The caller's current image; the dialog opens on it when the catalogue
    // has its family. Call before DoModal.
    void SetSelection(const SelectedSystemImageInfo& preset) { preset_ = preset; }
    // The image the tiles last reported; meaningful after DoModal answered 1.
    const SelectedSystemImageInfo& GetSelection() const { return selection_; }

    // A message of the catalogue task or of the tabs (UI thread).
    void OnInvokeMethod(const std::string& id);
    // The command of a family tab.
    bool OnBtnSelection(SOUI::EventArgs* e);
    // The tiles report a selectable image.
    void OnImageSelected(const SelectedSystemImageInfo& image);

    // Reads a catalogue reply body into groups with the one catalogue reader
    // (BLLUtil::ReadCatalogueReply), every architecture kept. False when the
    // reply is not a catalogue.
    static bool ReadCatalogue(const std::string& body, std::vector<SystemImageGroup>& groups);

    // What the dialog shows and holds (UI thread).
    int32_t GetFlow() const { return flow_; }
    const std::wstring& Dots() const { return dots_; }
    const std::vector<std::string>& Messages() const { return messages_; }
    const std::vector<SystemImageGroup>& Groups() const { return groups_; }
    SystemInfoTileViewAdapter* Adapter() const { return adapter_; }

private:
    int32_t RunCatalogue(const std::shared_ptr<task_scheduler::Context>& context);
    void ShowLoaded();
    SOUI::SWindow* Find(const wchar_t* name) const;

    bool restrict_;
    int32_t flow_;
    SOUI::SDlgBase* host_ = nullptr;
    SystemInfoTileViewAdapter* adapter_ = nullptr;  // the tile view holds its reference
    std::vector<SystemImageGroup> groups_;
    SelectedSystemImageInfo selection_;
    std::wstring dots_;
    std::unique_ptr<task_scheduler::ThreadPool> pool_;
    SelectedSystemImageInfo preset_;
    std::vector<std::string> messages_;
};
