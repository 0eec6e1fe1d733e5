#include "UI/main/StoppingBox.h"

#include <utility>

#include "Share/WindowUtils.h"
#include "log/QMLog.h"
#include "res/UiTables.h"
#include "uikit/CustomTextDlg.h"

namespace stopping_box {

namespace {

constexpr UINT_PTR kPollTimer = 2026121601;
// Once, as soon as the box has shown: the work it waits for begins.
constexpr UINT_PTR kBeginTimer = 2026121602;

class StoppingDlg : public CustomTextDlg {
public:
    StoppingDlg(HWND owner, const Pending& pending, std::vector<std::wstring> names,
                std::function<void()>& begin)
        : CustomTextDlg(L"提示", L"", L"", 320, 150),
          owner_(owner),
          pending_(pending),
          shown_(std::move(names)),
          begin_(begin) {
        SetMark(Mark::Info);
        AddLine(kStoppingText).AddLine(WaitLine(shown_));
    }

    int OnInitDialog(SOUI::SDlgBase* dlg, HWND focus, int64_t lParam) override {
        const int r = CustomTextDlg::OnInitDialog(dlg, focus, lParam);
        dlg_ = dlg;
        // Nothing to answer: the box goes by itself.
        if (SOUI::SWindow* close = dlg->FindChildByName(ControlNameTable.btn_close))
            close->SetAttribute(L"visible", L"0");
        dlg->SetTimer(kPollTimer, kPollMs);
        if (begin_)
            dlg->SetTimer(kBeginTimer, 0);
        return r;
    }

    void OnTimer(uint64_t id) override {
        if (id == kBeginTimer && dlg_) {
            ::KillTimer(dlg_->m_hWnd, kBeginTimer);
            if (std::function<void()> begin = std::exchange(begin_, nullptr))
                begin();
            return;
        }
        if (id != kPollTimer || !dlg_)
            return;
        // A box the stop showed meanwhile (over this one) gave the window
        // back when it closed: it stays out of reach while this box shows.
        if (owner_ && ::IsWindowEnabled(owner_))
            ::EnableWindow(owner_, FALSE);
        std::vector<std::wstring> names = pending_();
        if (names.empty()) {
            ::KillTimer(dlg_->m_hWnd, kPollTimer);
            dlg_->EndDialog(IDOK);
            return;
        }
        if (names == shown_)
            return;
        shown_ = std::move(names);
        if (SOUI::SWindow* content = dlg_->FindChildByName(ControlNameTable.text_content)) {
            const std::wstring body = std::wstring(kStoppingText) + L"\n" + WaitLine(shown_) + L"\n";
            content->SetWindowText(body.c_str());
        }
    }

    int OnClose() override { return 1; }

private:
    HWND owner_;
    Pending pending_;
    std::vector<std::wstring> shown_;
    std::function<void()>& begin_;
    SOUI::SDlgBase* dlg_ = nullptr;
};

}  // namespace

std::wstring WaitLine(const std::vector<std::wstring>& names) {
    std::wstring joined;
    for (const std::wstring& name : names) {
        if (!joined.empty())
            joined += L"、";
        joined += name;
    }
    return L"正在等待 " + joined + L" 结束";
}

void WaitWhileShown(HWND owner, const Pending& pending, std::function<void()> begin) {
    std::vector<std::wstring> names = pending();
    if (names.empty()) {
        if (!begin)
            return;
        std::exchange(begin, nullptr)();
        names = pending();
        if (names.empty())
            return;
    }
    QMLOG_INFO(L"退出前等待: {}", WaitLine(names));
    if (owner)
        BringWindowToFront(owner);
    // A box ended some other way (Esc) opens again while the wait goes on.
    while (!names.empty()) {
        StoppingDlg box(owner, pending, names, begin);
        box.DoModal(owner);
        // A box ended before its first tick still begins the work.
        if (begin)
            std::exchange(begin, nullptr)();
        names = pending();
    }
    QMLOG_INFO(L"等待的程序已结束");
}

}  // namespace stopping_box
