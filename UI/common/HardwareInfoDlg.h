#pragma once
// The modal "电脑配置详情" dialog: a loading state with running dots while a
// worker of the dialog's own pool collects the machine's facts through WMI,
// then a heading with the Windows version and one card per fact; or the
// failed state when WMI cannot be reached.
#include <memory>
#include <string>
#include <vector>

#include "frame/ThreadPool.h"
#include "hwinfo/HardwareInfoRow.h"
#include "UI/common/HardwareInfoTileViewAdapter.h"
#include "uikit/EasyDlgBase.h"
#include "shipped/node/WkeTypes.h"

class HardwareInfoDlg : public EasyDlgBase {
public:
    static constexpr uint64_t kDotsTimer = 1001;
    static constexpr UINT kDotsPeriodMs = 100;

    HardwareInfoDlg();
    // Shuts the pool down (cancel, join) before the records go.
    ~HardwareInfoDlg() override;

    int OnInitDialog(SOUI::SDlgBase* host, HWND focus, int64_t lParam) override;
    int OnClose() override { return 1; }
    void OnDestroy() override {}
    int OnConfirm() override { return 1; }
    int OnCancel() override { return 1; }
    void OnTimer(uint64_t id) override;
    INT_PTR DoModal(HWND owner) override;

    // "MSG_ID_LOADING", "MSG_ID_LOAD_SUCCESS" or "MSG_ID_LOAD_FAILED"; UI thread.
    void OnLoadMessage(const std::string& id);
    // The task's work (worker thread): fills the records and the cards;
    // answers whether the WMI connection was made.
    bool CollectHardwareInfo();
    // Builds the cards from the records (worker thread).
    void BuildRows();

    // What the dialog holds (for its owner's tests; UI thread after a report).
    const std::vector<HardwareInfoRow>& Rows() const { return rows_; }
    const HardwareInfoRecords& Records() const { return records_; }
    const std::wstring& Dots() const { return dots_; }
    const std::vector<std::string>& LoadMessages() const { return loadMessages_; }
    HardwareInfoTileViewAdapter* Adapter() const { return adapter_; }

private:
    int32_t RunCollection(const std::shared_ptr<task_scheduler::Context>& context);

    SOUI::SDlgBase* host_ = nullptr;
    HardwareInfoTileViewAdapter* adapter_ = nullptr;  // the tile view holds its reference
    std::wstring dots_;
    std::vector<HardwareInfoRow> rows_;
    HardwareInfoRecords records_;
    std::vector<std::string> loadMessages_;
    std::unique_ptr<task_scheduler::ThreadPool> pool_;
};

// What the dashboard's "jsDashboardClick" does when its page calls it with a
// script execution state: runs the dialog on the stack, owned by the modal
// window stack's topmost window, and returns when it has closed (and its
// collection has been joined). Answers the dialog's end code.
INT_PTR OpenHardwareInfoDlg();

// The "jsDashboardClick" script function (bound by the dashboard page with one
// argument): with an execution state it opens the dialog as above; either way
// it answers the engine's undefined value (0 when the engine lacks it).
jsValue OnJsDashboardClick(jsExecState es, void* param);
