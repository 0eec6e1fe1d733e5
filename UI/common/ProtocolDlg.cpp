#include "UI/common/ProtocolDlg.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

#include "Share/CodePage.h"
#include "UI/common/MakersPage.h"
#include "Utility/Folders.h"
#include "Utility/Processes.h"
#include "disk/DriveEnum.h"
#include "disk/VolumeChecks.h"
#include "log/QMLog.h"
#include "uikit/SDlgBase.h"
#include "frame/FlowClock.h"

namespace {

ProtocolDlg::OsCaptionProvider& CaptionProvider() {
    static ProtocolDlg::OsCaptionProvider provider;
    return provider;
}

ProtocolDlg::LaptopProbe& Laptop() {
    static ProtocolDlg::LaptopProbe probe = [] { return Utility::IsLaptop(); };
    return probe;
}

void SetTextOf(SOUI::SWindow* w, const std::wstring& text) {
    if (w)
        w->SetWindowText(text.c_str());
}

}  // namespace

void ProtocolDlg::SetOsCaptionProvider(OsCaptionProvider provider) {
    CaptionProvider() = std::move(provider);
}

void ProtocolDlg::SetLaptopProbe(LaptopProbe probe) {
    Laptop() = probe ? std::move(probe) : LaptopProbe([] { return Utility::IsLaptop(); });
}

ProtocolDlg::ProtocolDlg(const std::wstring& targetSystem)
    : EasyDlgBase(L"LAYOUT:XML_DLG_PROTOCOL"), targetSystem_(targetSystem) {}

ProtocolDlg::~ProtocolDlg() = default;

INT_PTR ProtocolDlg::DoModal(HWND owner) {
    return EasyDlgBase::DoModal(owner);
}

namespace {

// "C盘、D盘、" for the fixed drives that BitLocker encrypts.
std::wstring BitLockerLetters() {
    std::wstring letters;
    std::vector<disk::CFixedDriveInfo> drives;
    disk::EnumFixedDrives(drives);
    for (const auto& drive : drives) {
        char narrow[8] = {};
        std::snprintf(narrow, sizeof(narrow), "\\\\?\\%c:", drive.letter);
        std::wstring volume = Utf8ToWide(narrow);
        if (disk::IsBitLockerVolume(volume.c_str()) == disk::kBitLockerEncrypted) {
            letters += static_cast<wchar_t>(static_cast<unsigned char>(drive.letter));
            letters += L"盘、";
        }
    }
    return letters;
}

}  // namespace

void ProtocolDlg::FindParts(SOUI::SDlgBase* dlg) {
    host_ = dlg;
    confirmButton_ = dlg->FindChildByName(L"btn_confirm");
    agreeBox_ = dlg->FindChildByName(L"chk_protocol");
    tipWindow_ = dlg->FindChildByName(L"window_tip");
    const wchar_t* driveNames[] = {L"text_sysdrive1", L"text_sysdrive2", L"text_sysdrive3",
                                   L"text_sysdrive4"};
    for (int i = 0; i < 4; ++i)
        sysDrive_[i] = dlg->FindChildByName(driveNames[i]);
    notebookItem_ = dlg->FindChildByName(L"text_notebook_tip");
    // The two help links carry the number of their support page as their id.
    struct {
        int id;
        const wchar_t* path;
    } links[] = {{7395, L"/support/7395.html"}, {4068, L"/support/4068.html"}};
    for (const auto& l : links)
        if (SOUI::SWindow* w = dlg->FindChildByID(l.id)) {
            std::wstring path = l.path;
            w->SubscribeEvent(SOUI::EventCmd::EventID, [path](SOUI::EventArgs*) {
                OpenMakersPage(path);
                return true;
            });
        }
    bitLockerItem_ = dlg->FindChildByName(L"text_bitlocker_tip");
}

void ProtocolDlg::ShowLaptopItem(int& item, int& height) {
    try {
        bool laptop = Laptop()();
        if (laptop) {
            height += 60;
            if (notebookItem_) {
                SetTextOf(notebookItem_->FindChildByName(L"text_number"), std::to_wstring(item));
                notebookItem_->SetVisible(TRUE, TRUE);
            }
            ++item;
        } else if (notebookItem_) {
            notebookItem_->SetVisible(FALSE, TRUE);
        }
    } catch (const std::exception& e) {
        QMLOG_WARN("reinstall confirmation: power status unreadable: {}", e.what());
    }
}

void ProtocolDlg::ShowBitLockerItem(int& item, int& height) {
    const std::wstring letters = BitLockerLetters();
    if (letters.empty()) {
        if (bitLockerItem_)
            bitLockerItem_->SetVisible(FALSE, TRUE);
        return;
    }
    height += 75;
    if (bitLockerItem_) {
        SetTextOf(bitLockerItem_->FindChildByName(L"text_number"), std::to_wstring(item));
        SetTextOf(bitLockerItem_->FindChildByName(L"text_bitlocker_letters"), letters);
        bitLockerItem_->SetVisible(TRUE, TRUE);
    }
    ++item;
}

void ProtocolDlg::ShowSystems(SOUI::SDlgBase* dlg) {
    std::wstring caption;
    try {
        if (!CaptionProvider())
            throw std::runtime_error("no caption provider");
        caption = CaptionProvider()();
    } catch (const std::exception& e) {
        QMLOG_WARN("reinstall confirmation: Windows caption unknown: {}", e.what());
        caption = L"未识别";
    }
    SetTextOf(dlg->FindChildByName(L"text_origin_sys_version"), caption);
    SetTextOf(dlg->FindChildByName(L"text_dst_sys_version"), targetSystem_);

    std::wstring drive(1, static_cast<wchar_t>(static_cast<unsigned char>(Utility::GetWindowsDriveLetter())));
    for (SOUI::SWindow* w : sysDrive_)
        SetTextOf(w, drive);
}

int ProtocolDlg::OnInitDialog(SOUI::SDlgBase* dlg, HWND, int64_t) {
    FindParts(dlg);
    int item = 5;
    int height = 380;
    ShowLaptopItem(item, height);
    ShowBitLockerItem(item, height);

    panelHeight_ = height;
    if (SOUI::SWindow* shadow = dlg->FindChildByName(L"dlg_main_shadow"))
        shadow->SetAttribute(SOUI::SStringW(L"height"), SOUI::SStringW(std::to_wstring(height + 10)));
    if (SOUI::SWindow* panel = dlg->FindChildByName(L"dlg_main"))
        panel->SetAttribute(SOUI::SStringW(L"height"), SOUI::SStringW(std::to_wstring(height)));

    ShowSystems(dlg);
    SetConfirmCountdownText();
    dlg->SetTimer(kCountdownTimer, static_cast<UINT>(flow_clock::Scaled(1000).count()));
    return 0;
}

void ProtocolDlg::SetConfirmCountdownText() {
    SetTextOf(confirmButton_, L"继续重装(" + std::to_wstring(countdown_) + L"s)");
}

void ProtocolDlg::OnTimer(uint64_t id) {
    if (id == kCountdownTimer) {
        if (countdown_ > 0)
            --countdown_;
        if (countdown_ > 0) {
            SetConfirmCountdownText();
            return;
        }
        if (confirmButton_) {
            confirmButton_->SetAttribute(SOUI::SStringW(L"enable"), SOUI::SStringW(L"1"));
            confirmButton_->SetWindowText(L"继续重装");
        }
        host_->KillTimer(kCountdownTimer);
    } else if (id == kTipTimer) {
        bool agreed = agreeBox_ && agreeBox_->IsChecked();
        if (agreed || tipTimeLeft_ <= 0) {
            if (tipWindow_)
                tipWindow_->SetAttribute(SOUI::SStringW(L"visible"), SOUI::SStringW(L"0"));
            host_->KillTimer(kTipTimer);
            return;
        }
        tipTimeLeft_ -= 100;
        if (tipWindow_)
            tipWindow_->SetAttribute(SOUI::SStringW(L"visible"), SOUI::SStringW(L"1"));
    }
}

int ProtocolDlg::OnConfirm() {
    if (agreeBox_ && agreeBox_->IsChecked())
        return 1;
    tipTimeLeft_ = 2000;
    host_->KillTimer(kTipTimer);
    host_->SetTimer(kTipTimer, 100);
    return 0;
}

int ProtocolDlg::OnCancel() {
    return 1;
}

int ProtocolDlg::OnClose() {
    return 0;
}
