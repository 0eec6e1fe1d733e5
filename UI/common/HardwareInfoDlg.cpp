/*
 * Runs a modal dialog whose data is gathered on a worker while the UI thread animates the wait.
 * OnInitDialog starts the timer, enters the loading state and queues the task; the task fills
 * records_ and rows_ and then reports by a message id, which OnLoadMessage turns into the matching
 * view on the UI thread. The UI side reads both only on the success report, after the worker has
 * finished writing, and this order stands in for a lock. The report must therefore stay behind the
 * collection.
 */
#include "UI/common/HardwareInfoDlg.h"

#include "shipped/soui/SEvents.h"
#include "shipped/soui/STileView.h"
#include "uikit/CModalWndStack.h"
#include "uikit/WkeApi.h"

namespace {

constexpr wchar_t kLayout[] = L"LAYOUT:XML_DLG_HARDWARE_INFO";
constexpr INT_PTR kCloseCode = 8;

void SetVisible(SOUI::SDlgBase* host, const wchar_t* name, bool visible) {
    if (SOUI::SWindow* w = host->FindChildByName(name))
        w->SetAttribute(L"visible", visible ? L"1" : L"0");
}

void SetText(SOUI::SDlgBase* host, const wchar_t* name, const std::wstring& text) {
    if (SOUI::SWindow* w = host->FindChildByName(name))
        w->SetWindowText(text.c_str());
}

void EnableClose(SOUI::SDlgBase* host, bool enable) {
    if (SOUI::SWindow* w = host->FindChildByName(L"btn_close"))
        w->EnableWindow(enable ? TRUE : FALSE, TRUE);
}

}  // namespace

// The pool belongs to this dialog alone, so shutting it down in the destructor touches no other
// work.
HardwareInfoDlg::HardwareInfoDlg() : EasyDlgBase(kLayout), pool_(task_scheduler::ThreadPool::Create()) {}

HardwareInfoDlg::~HardwareInfoDlg() {
    // The worker writes the records: it is cancelled and joined before they go.
    pool_->Shutdown();
}

INT_PTR HardwareInfoDlg::DoModal(HWND owner) {
    return EasyDlgBase::DoModal(owner);
}

int HardwareInfoDlg::OnInitDialog(SOUI::SDlgBase* host, HWND, int64_t) {
    host_ = host;
    ::SetTimer(host_->m_hWnd, kDotsTimer, kDotsPeriodMs, nullptr);
    if (auto* tiles = host_->FindChildByName2<SOUI::STileView>(L"tv_hardware_info")) {
        adapter_ = new HardwareInfoTileViewAdapter();
        tiles->SetAdapter(adapter_);
        // Drops the creator's reference once the view has been given the adapter; adapter_ stays
        // usable as long as the view keeps its own.
        adapter_->Release();
    }
    // The loading state is entered before the task is queued, so a quick result cannot be
    // overwritten by it.
    OnLoadMessage("MSG_ID_LOADING");
    // Both controls end the dialog even while loading, when "btn_close" is disabled; the
    // destructor then cancels and joins the running collection.
    for (const wchar_t* name : {L"wnd_blank", L"btn_back"}) {
        if (SOUI::SWindow* w = host_->FindChildByName(name)) {
            w->GetEventSet()->subscribeEvent(SOUI::EVT_CMD, [this](SOUI::EventArgs*) {
                host_->EndDialog(kCloseCode);
                return true;
            });
        }
    }
    pool_->AddTaskById(
        task_scheduler::NewTaskId(),
        [this](const std::shared_ptr<task_scheduler::Context>& context) { return RunCollection(context); });
    return 0;
}

int32_t HardwareInfoDlg::RunCollection(const std::shared_ptr<task_scheduler::Context>& context) {
    // The command is read anew on each call, so a cancel that arrives between the two sends below
    // still stops the second one.
    auto cancelled = [&context] { return context->command.load() == task_scheduler::kCommandCancel; };
    bool connected = false;
    try {
        connected = CollectHardwareInfo();
    } catch (...) {
        // Nothing may leave the task: the dialog leaves loading only on a report.
        connected = false;
    }
    // A cancelled task reports nothing, as the dialog is then being torn down.
    if (!cancelled())
        SendUiText(connected ? "MSG_ID_LOAD_SUCCESS" : "MSG_ID_LOAD_FAILED",
                   [this](const std::string& id) { OnLoadMessage(id); });
    // The timer belongs to the dialog's window, so the UI thread stops it.
    if (!cancelled())
        SendUiTask([this] { ::KillTimer(host_->m_hWnd, kDotsTimer); });
    return connected ? 0 : 1;
}

// On failure the rows are not built, and the false answer becomes the failed report.
bool HardwareInfoDlg::CollectHardwareInfo() {
    if (!CollectHardwareRecords(records_))
        return false;
    BuildRows();
    return true;
}

void HardwareInfoDlg::BuildRows() {
    rows_ = BuildHardwareInfoRows(records_);
}

void HardwareInfoDlg::OnTimer(uint64_t id) {
    if (id != kDotsTimer)
        return;
    // The running text is kept in dots_ between ticks; each tick advances it and shows the result.
    NextLoadingDots(dots_);
    SetText(host_, L"text_status_ex", dots_);
}

void HardwareInfoDlg::OnLoadMessage(const std::string& id) {
    // Without a host there are no controls yet, and the message is not recorded either.
    if (!host_)
        return;
    if (id == "MSG_ID_LOADING") {
        SetVisible(host_, L"wnd_content", false);
        SetVisible(host_, L"wnd_status", true);
        SetText(host_, L"text_status", L"正在加载硬件信息");
        EnableClose(host_, false);
    } else if (id == "MSG_ID_LOAD_SUCCESS") {
        // Clears the dots the timer wrote last; the timer itself is stopped by a separate task
        // sent after this report.
        SetText(host_, L"text_status_ex", L"");
        SetVisible(host_, L"wnd_content", true);
        SetVisible(host_, L"wnd_status", false);
        EnableClose(host_, true);
        SetText(host_, L"text_system_version", SystemVersionText(records_.os));
        // The adapter copies the rows, so the view does not depend on rows_ afterwards.
        if (adapter_)
            adapter_->SetData(rows_);
        if (SOUI::SWindow* tiles = host_->FindChildByName(L"tv_hardware_info"))
            tiles->SetFocus();
    } else if (id == "MSG_ID_LOAD_FAILED") {
        SetText(host_, L"text_status_ex", L"");
        SetVisible(host_, L"wnd_content", false);
        SetVisible(host_, L"wnd_status", true);
        SetText(host_, L"text_status", L"加载硬件信息失败");
        EnableClose(host_, true);
    } else {
        // An unknown id leaves the dialog as it is and stays out of loadMessages_.
        return;
    }
    loadMessages_.push_back(id);
}

INT_PTR OpenHardwareInfoDlg() {
    HardwareInfoDlg dlg;
    return dlg.DoModal(CModalWndStack::Instance()->GetTopOwner());
}

jsValue OnJsDashboardClick(jsExecState es, void*) {
    if (es)
        OpenHardwareInfoDlg();
    // jsUndefined is a function pointer that may be null, so it is tested before the call.
    return jsUndefined ? jsUndefined() : jsValue{};
}
