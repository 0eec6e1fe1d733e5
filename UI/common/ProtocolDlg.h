#pragma once
// The last question before an online reinstall downloads: which drive and
// Windows are replaced by which image, that the system drive is wiped, that
// no activation is included and, when they apply, that a notebook must stay
// on mains power and which drives are BitLocker-encrypted. The user ticks
// the agreement box; the confirm button works five seconds after opening.
#include <cstdint>
#include <functional>
#include <string>

#include "uikit/EasyDlgBase.h"

namespace SOUI {
class SWindow;
}

class ProtocolDlg : public EasyDlgBase {
public:
    static constexpr UINT_PTR kCountdownTimer = 52;
    static constexpr UINT_PTR kTipTimer = 53;

    // The caption of the running Windows; may throw. The online flow installs
    // its WMI reader; without a provider the label reads "未识别".
    using OsCaptionProvider = std::function<std::wstring()>;
    static void SetOsCaptionProvider(OsCaptionProvider provider);
    // Whether the PC runs on a system battery; may throw when the power
    // status cannot be read. The power status by default.
    using LaptopProbe = std::function<bool()>;
    static void SetLaptopProbe(LaptopProbe probe);

    explicit ProtocolDlg(const std::wstring& targetSystem);
    ~ProtocolDlg() override;

    int OnInitDialog(SOUI::SDlgBase* dlg, HWND focus, int64_t lParam) override;
    int OnClose() override;
    int OnConfirm() override;
    int OnCancel() override;
    void OnTimer(uint64_t id) override;
    // 1 agreed and confirmed, 2 cancelled, 8 closed, 100 closed by the modal stack.
    INT_PTR DoModal(HWND owner) override;

    // The panel height the last initialisation chose (380, 440, 455 or 515).
    int GetPanelHeight() const { return panelHeight_; }

private:
    // The steps of OnInitDialog: the dialog's parts and links; the notebook
    // and BitLocker items (each numbered `item` and adding to the panel's
    // `height` when shown); the two systems and the Windows drive.
    void FindParts(SOUI::SDlgBase* dlg);
    void ShowLaptopItem(int& item, int& height);
    void ShowBitLockerItem(int& item, int& height);
    void ShowSystems(SOUI::SDlgBase* dlg);
    void SetConfirmCountdownText();

    std::wstring targetSystem_;
    SOUI::SWindow* tipWindow_ = nullptr;
    SOUI::SWindow* confirmButton_ = nullptr;
    SOUI::SWindow* agreeBox_ = nullptr;
    SOUI::SWindow* sysDrive_[4] = {};
    SOUI::SWindow* notebookItem_ = nullptr;
    SOUI::SWindow* bitLockerItem_ = nullptr;
    SOUI::SDlgBase* host_ = nullptr;
    uint32_t countdown_ = 5;
    int32_t tipTimeLeft_ = 2000;
    int panelHeight_ = 0;
};
