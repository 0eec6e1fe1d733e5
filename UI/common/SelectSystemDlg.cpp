/*
 * Loads the image catalogue on a pool thread and lets the user pick an image by family.
 * OnInitDialog shows the loading state and queues RunCatalogue, which fills groups_ and then sends
 * a message id to the UI thread. OnInvokeMethod turns each id into a panel state, and on success
 * ShowLoaded fills the adapter and the tabs. groups_ has no lock: the worker writes it before
 * sending the success message and does not touch it afterwards, while the UI fills the tiles from
 * it only on that message. Tab commands switch the adapter's family, and the adapter reports the
 * selected image back to OnImageSelected.
 */
#include "UI/common/SelectSystemDlg.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "Share/CodePage.h"
#include "UI/common/OnlineRequestHeaders.h"
#include "UI/common/SystemInfoTileViewAdapter.h"
#include "UI/common/AppHelpers.h"
#include "hwinfo/HardwareInfoRow.h"
#include "log/QMLog.h"
#include "shipped/soui/SEvents.h"
#include "shipped/soui/STileView.h"
#include "frame/FlowClock.h"

namespace {

constexpr wchar_t kLayout[] = L"LAYOUT:XML_DLG_SELECT_SYSTEM";

// The family tabs and the family each one stands for.
struct FamilyTab {
    const wchar_t* name;
    const char* family;
};
// The family texts must stay lower case, as they are compared with lowered catalogue values. They
// are also stored as raw pointers in the tabs' user data, which is valid because string literals
// live as long as the program.
constexpr FamilyTab kTabs[] = {{L"btn_selection_win7", "win7"},
                               {L"btn_selection_win8", "win8"},
                               {L"btn_selection_win10", "win10"},
                               {L"btn_selection_win11", "win11"}};

// Changes only A to Z, so the result does not depend on the locale and UTF-8 bytes pass through
// untouched.
std::string LowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

void SetShown(SOUI::SWindow* w, bool shown) {
    if (w)
        w->SetAttribute(L"visible", shown ? L"1" : L"0");
}

// A tab in or out of the header's box ("visible" and "display").
void SetTabShown(SOUI::SWindow* tab, bool shown) {
    if (!tab)
        return;
    tab->SetAttribute(L"visible", shown ? L"1" : L"0");
    tab->SetAttribute(L"display", shown ? L"1" : L"0");
}

}  // namespace

SelectSystemDlg::SelectSystemDlg(bool restrict, int32_t flow)
    : EasyDlgBase(kLayout), restrict_(restrict), flow_(flow), pool_(task_scheduler::ThreadPool::Create()) {}

// The shutdown has to be explicit: preset_ and messages_ are declared after pool_ and would
// already be gone when the pool's own destructor ran.
SelectSystemDlg::~SelectSystemDlg() {
    // The task writes the groups and reaches the dialog: it goes first.
    pool_->Shutdown();
}

INT_PTR SelectSystemDlg::DoModal(HWND owner) {
    return EasyDlgBase::DoModal(owner);
}

// Gives null before OnInitDialog has set the host and for names the layout lacks, so callers test
// the result.
SOUI::SWindow* SelectSystemDlg::Find(const wchar_t* name) const {
    return host_ ? host_->FindChildByName(name) : nullptr;
}

int SelectSystemDlg::OnInitDialog(SOUI::SDlgBase* host, HWND, int64_t) {
    host_ = host;
    if (SOUI::SWindow* title = Find(L"text_title"))
        title->SetWindowText(L"Velmora一键重装");
    ::SetTimer(host_->m_hWnd, kDotsTimer, kDotsPeriodMs, nullptr);
    adapter_ = new SystemInfoTileViewAdapter(restrict_);
    adapter_->SetOnSelect([this](const SelectedSystemImageInfo& image) { OnImageSelected(image); });
    if (auto* tiles = host_->FindChildByName2<SOUI::STileView>(L"tv_system_image"))
        tiles->SetAdapter(adapter_);
    // Drops the reference from new and leaves the tile view's. The layout must therefore contain
    // "tv_system_image", since that view keeps adapter_ valid from here on.
    adapter_->Release();
    // Set before the task is queued, so the loading state cannot overwrite a result that arrives
    // quickly.
    OnInvokeMethod("MSG_ID_LOADING");
    pool_->AddTaskById(
        task_scheduler::NewTaskId(),
        [this](const std::shared_ptr<task_scheduler::Context>& context) { return RunCatalogue(context); });
    return 0;
}

void SelectSystemDlg::OnTimer(uint64_t id) {
    if (id != kDotsTimer)
        return;
    NextLoadingDots(dots_);
    if (SOUI::SWindow* dots = Find(L"text_status_ex"))
        dots->SetWindowText(dots_.c_str());
}

bool SelectSystemDlg::ReadCatalogue(const std::string& body, std::vector<SystemImageGroup>& groups) {
    // The chooser shows every architecture: the tiles mark what this PC cannot install.
    switch (BLLUtil::ReadCatalogueReply(body, false, groups)) {
        case BLLUtil::CatalogueRead::kRead:
            return true;
        case BLLUtil::CatalogueRead::kResultNotArray:
            QMLOG_ERROR(L"JSON对象不是Array");
            return false;
        case BLLUtil::CatalogueRead::kNotCatalogue:
            break;
    }
    return false;
}

// Runs on the pool thread and touches windows only through SendUiText and SendUiTask. Once the
// task is cancelled it sends nothing more. The result is 0 for a loaded catalogue and 1 for
// everything else.
int32_t SelectSystemDlg::RunCatalogue(const std::shared_ptr<task_scheduler::Context>& context) {
    auto cancelled = [&context] { return task_scheduler::IsCancelled(context); };
    auto send = [this, &cancelled](const char* id) {
        if (!cancelled())
            SendUiText(id, [this](const std::string& text) { OnInvokeMethod(text); });
    };
    std::string outcome;
    if (!app_helpers::IsInternetReachable(cancelled)) {
        // A short pause so that the loading state does not merely flash.
        flow_clock::PauseUnless(kNoNetworkDelayMs, cancelled);
        outcome = "MSG_ID_NETWORK_UNUSABLE";
    } else {
        // Within the request's limit: a server that accepts and then stalls
        // would keep the dialog loading, its close button disabled.
        const std::optional<std::string> body =
            BLLUtil::RequestCatalogue(&online_requests::MakeDownloadHeaders, cancelled);
        // A request without a body and a body that is not a catalogue end in the same failed
        // state.
        outcome = body && ReadCatalogue(*body, groups_) ? "MSG_ID_LOAD_SUCCESS" : "MSG_ID_LOAD_FAILED";
    }
    send(outcome.c_str());
    // The timer belongs to the dialog's window: the UI thread stops it.
    if (!cancelled())
        SendUiTask([this] { ::KillTimer(host_->m_hWnd, kDotsTimer); });
    return outcome == "MSG_ID_LOAD_SUCCESS" ? 0 : 1;
}

// Looks the id up in a table of panel states and applies that row. An unknown id is ignored and is
// not recorded in messages_.
void SelectSystemDlg::OnInvokeMethod(const std::string& id) {
    if (!host_)
        return;
    struct Row {
        const char* id;
        bool header, content, bottom, status;
        const wchar_t* skin;  // nullptr: the state panel keeps its icon and text
        const wchar_t* text;
    };
    // The flags say which of the four areas are visible. MSG_ID_EMPTY keeps the header beside the
    // status panel, so the user can still change to another family; the loading and failure rows
    // hide the tabs.
    static const Row rows[] = {
        {"MSG_ID_LOADING", false, false, false, true, L"skin_icon_system_image_loading", L"加载中"},
        {"MSG_ID_EMPTY", true, false, false, true, L"skin_icon_system_image_empty", L"暂无内容"},
        {"MSG_ID_NOT_EMPTY", true, true, true, false, nullptr, nullptr},
        {"MSG_ID_NETWORK_UNUSABLE", false, false, false, true, L"skin_icon_system_image_network_unusable",
         L"加载失败，请检查电脑网络状态"},
        {"MSG_ID_LOAD_FAILED", false, false, false, true, L"skin_icon_system_image_load_failed",
         L"加载失败，请稍后重试"},
        {"MSG_ID_LOAD_SUCCESS", true, true, true, false, nullptr, nullptr},
    };
    const Row* row = nullptr;
    for (const Row& r : rows) {
        if (id == r.id)
            row = &r;
    }
    if (!row)
        return;
    messages_.push_back(id);
    if (SOUI::SWindow* dots = Find(L"text_status_ex"))
        dots->SetWindowText(L"");
    SOUI::SWindow* close = Find(L"btn_close");
    // Enabled for every state first and disabled again below for loading only, so each outcome of
    // the load gives the button back.
    if (close)
        close->EnableWindow(TRUE, TRUE);
    SetShown(Find(L"wnd_header"), row->header);
    SetShown(Find(L"wnd_content"), row->content);
    SetShown(Find(L"wnd_bottom"), row->bottom);
    SetShown(Find(L"wnd_status"), row->status);
    if (row->skin) {
        if (SOUI::SWindow* icon = Find(L"icon_status"))
            icon->SetAttribute(L"skin", row->skin);
        if (SOUI::SWindow* text = Find(L"text_status"))
            text->SetWindowText(row->text);
    }
    if (id == "MSG_ID_LOADING" && close)
        close->EnableWindow(FALSE, TRUE);
    // Must stay last: ShowLoaded fires tab commands that re-enter this method with MSG_ID_EMPTY or
    // MSG_ID_NOT_EMPTY, and that nested state has to be the one left on screen.
    if (id == "MSG_ID_LOAD_SUCCESS")
        ShowLoaded();
}

void SelectSystemDlg::ShowLoaded() {
    SOUI::SWindow* tabs[std::size(kTabs)] = {};
    for (size_t i = 0; i < std::size(kTabs); ++i) {
        tabs[i] = Find(kTabs[i].name);
        if (tabs[i])
            tabs[i]->SetUserData(reinterpret_cast<ULONG_PTR>(kTabs[i].family));
    }

    // The fallback is the default BLLUtil chooses, or else the first image of the first group. It
    // is used only when the caller set no preset.
    std::optional<SelectedSystemImageInfo> fallback;
    if (std::optional<DefaultSystemImage> match = BLLUtil::ChooseDefaultImage(groups_))
        fallback = match->ToSelected();
    else if (!groups_.empty() && !groups_.front().data.empty())
        fallback = SelectedSystemImageInfo{groups_.front().system_val, groups_.front().system_name,
                                           groups_.front().logo_url, groups_.front().data.front()};
    if (preset_.system_val.empty() && fallback)
        preset_ = *fallback;

    // The adapter needs the groups before any tab command, because SetFamily searches them.
    adapter_->SetGroups(groups_);

    for (SOUI::SWindow* tab : tabs)
        SetTabShown(tab, false);
    std::vector<SOUI::SWindow*> shown;
    // Matches ignoring ASCII case, so a group "Win10" belongs to the "win10" tab. A group of
    // another family or without images is logged and shows no tab.
    for (const SystemImageGroup& group : groups_) {
        const std::string key = LowerAscii(group.system_val);
        SOUI::SWindow* tab = nullptr;
        for (size_t i = 0; i < std::size(kTabs); ++i) {
            if (key == kTabs[i].family)
                tab = tabs[i];
        }
        if (!tab || group.data.empty()) {
            QMLOG_ERROR(L"非法参数，只支持{}、{}、{}、{}", L"win7", L"win8", L"win10", L"win11");
            continue;
        }
        SetTabShown(tab, true);
        // A family listed twice keeps the place of its first group.
        if (std::find(shown.begin(), shown.end(), tab) == shown.end())
            shown.push_back(tab);
    }

    // The tabs stand after the spacer in the catalogue's order.
    SOUI::SWindow* header = Find(L"wnd_header");
    // The tabs' box sits inside the header and carries the same name, hence the second search
    // starting from the header.
    SOUI::SWindow* box = header ? header->FindChildByName(L"wnd_header") : nullptr;
    if (box && !shown.empty() && box->GetChildrenCount() > 0) {
        SOUI::SWindow* previous = box->GetChild(0);
        // Each tab is taken out and put back behind the previous one. With a catalogue order of
        // win11, win7 the box becomes spacer, win11, win7. Tabs with a different parent are left
        // where they are.
        for (SOUI::SWindow* tab : shown) {
            if (tab->GetParent() != box)
                continue;
            box->RemoveChild(tab);
            box->InsertChild(tab, previous);
            previous = tab;
        }
        box->RequestRelayout();
    }

    // Subscribed before the FireCommand calls below, which depend on these handlers.
    for (SOUI::SWindow* tab : tabs) {
        if (tab)
            tab->GetEventSet()->subscribeEvent(SOUI::EVT_CMD,
                                               [this](SOUI::EventArgs* e) { return OnBtnSelection(e); });
    }
    // The first family is opened as a starting point; the preset's tab then takes over if the
    // catalogue made it visible.
    if (!shown.empty())
        shown.front()->FireCommand();
    if (!preset_.system_val.empty()) {
        const std::string family = LowerAscii(preset_.system_val);
        for (size_t i = 0; i < std::size(kTabs); ++i) {
            if (family == kTabs[i].family && tabs[i] && tabs[i]->IsVisible())
                tabs[i]->FireCommand();
        }
    }
    // Has to follow the tab commands, since each of them sets the selection back to the first
    // tile.
    adapter_->SelectImage(preset_);
    if (SOUI::SWindow* tiles = Find(L"tv_system_image"))
        tiles->SetFocus();
}

// Makes the tabs behave like radio buttons: all are cleared, then the sender is marked. The
// adapter then changes to the sender's family, and the panel shows either its tiles or the empty
// state.
bool SelectSystemDlg::OnBtnSelection(SOUI::EventArgs* e) {
    auto* sender = e ? static_cast<SOUI::SWindow*>(e->sender) : nullptr;
    if (!sender)
        return false;
    for (const FamilyTab& t : kTabs) {
        if (SOUI::SWindow* tab = Find(t.name)) {
            tab->SetCheck(FALSE);
            tab->SetAttribute(L"class", L"cls_btn_selection_normal");
        }
    }
    sender->SetCheck(TRUE);
    sender->SetAttribute(L"class", L"cls_btn_selection_checked");
    // The index is reset before SetFamily, which replaces it with -1 when the family is not in the
    // catalogue.
    adapter_->SetSelectedIndex(0);
    const auto* family = reinterpret_cast<const char*>(sender->GetUserData());
    adapter_->SetFamily(family ? family : "");
    OnInvokeMethod(adapter_->GetCurrentGroup().data.empty() ? "MSG_ID_EMPTY" : "MSG_ID_NOT_EMPTY");
    if (SOUI::SWindow* tiles = Find(L"tv_system_image"))
        tiles->SetFocus();
    return false;
}

// The adapter calls this while drawing the selected tile, so the same image can be reported
// repeatedly; the handler only overwrites its copy and the text.
void SelectSystemDlg::OnImageSelected(const SelectedSystemImageInfo& image) {
    selection_ = image;
    if (SOUI::SWindow* text = Find(L"text_selected_system_image"))
        text->SetWindowText(Utf8ToWide(image.system_name + " " + image.mirror.mirror_name).c_str());
}
