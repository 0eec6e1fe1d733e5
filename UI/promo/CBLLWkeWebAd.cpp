/*
 * Runs one web view as an advertisement and turns its clicks into tasks on worker threads. A
 * click's arguments are kept in args_, StartAdTask copies them into a CTaskRecommend, and the
 * task's statuses travel through CWebAdLink and the main-thread queue to OnStatus, which runs the
 * status texts in the page. The link is a task's one way back, so detaching it in the destructor
 * cuts off tasks that are still running. statusScripts_ keeps the latest script of an index until
 * its task ends, so that it can be run again.
 */
#include "UI/promo/CBLLWkeWebAd.h"

#include <shellapi.h>

#include <algorithm>
#include <thread>

#include "Share/CodePage.h"
#include "Share/Win32Helpers.h"
#include "UI/promo/PromoAccount.h"
#include "UI/promo/ScriptDispatch.h"
#include "net/StatEventReport.h"
#include "uikit/WkeApi.h"

namespace {

// Process-wide, changed on the UI thread only: the first task is "adv1".
int g_adCounter = 0;

// An empty function stands for the default, which OnAdClick takes as the sign to use ShellOpen.
CBLLWkeWebAd::ShellOpener& Opener() {
    static CBLLWkeWebAd::ShellOpener opener;
    return opener;
}

constexpr wchar_t kDefaultBannerInfo[] = L"{\"width\": 720, \"height\": 180, \"index\": 1 }";

}  // namespace

// ---------------------------------------------------------------------------

void CWebAdLink::PostStatus(int code, int index, const std::wstring* text) {
    std::wstring script;
    if (text)
        script = promo::AdStatusScript(std::to_wstring(index) + L";" + *text);
    // Held through the post, so that Detach on the UI thread cannot take the queue away between
    // the test and its use.
    std::lock_guard<std::mutex> lock(lock_);
    if (!ad_ || !queue_)
        return;
    // The queued function holds the link weakly, so a status waiting in the queue does not keep
    // the link alive.
    std::weak_ptr<CWebAdLink> self = weak_from_this();
    queue_->PostTask(
        [self, code, index, script](uint32_t, uint64_t, int64_t) {
            // The advertisement may have gone between the post and now.
            auto link = self.lock();
            // Get releases the lock before OnStatus runs. The pointer stays valid because this
            // function and Detach both run on the UI thread and cannot overlap.
            if (CBLLWkeWebAd* ad = link ? link->Get() : nullptr)
                ad->OnStatus(code, index, script);
            return 0;
        },
        0, 0, 0, false);
}

bool CWebAdLink::IsAttached() {
    return Get() != nullptr;
}

CBLLWkeWebAd* CWebAdLink::Get() {
    std::lock_guard<std::mutex> lock(lock_);
    return ad_;
}

void CWebAdLink::Detach() {
    std::shared_ptr<CMgrMainThreadTask> queue;
    {
        std::lock_guard<std::mutex> lock(lock_);
        ad_ = nullptr;
        // Taken out under the lock but cleared after it, so ClearTasks does not run with lock_
        // held. A later PostStatus finds no queue and returns.
        queue.swap(queue_);
    }
    if (queue)
        queue->ClearTasks();
}

// ---------------------------------------------------------------------------

CTaskRecommend::CTaskRecommend(int index, std::wstring userId, std::wstring a, std::wstring b, std::wstring c,
                               std::shared_ptr<CWebAdLink> ad, GetAdvertiseMgrFn get2,
                               ReleaseAdvertiseMgr2Fn release2)
    : index_(index),
      userId_(std::move(userId)),
      texts_{std::move(a), std::move(b), std::move(c)},
      ad_(std::move(ad)),
      get2_(get2),
      release2_(release2) {}

// The order of statuses is started, the manager's own texts, the finish text, ended. Without a
// manager, ok stays false and the page still gets the failure text.
int32_t CTaskRecommend::Run() {
    ad_->PostStatus(CBLLWkeWebAd::kStatusStarted, index_, nullptr);
    IBLLAdvertiseMgr* manager = get2_ ? get2_() : nullptr;
    bool ok = false;
    if (manager) {
        manager->SetSwitch(true);
        manager->SetListener(this);
        manager->SetUserId(userId_.c_str());
        ok = manager->Open(texts_[0].c_str(), texts_[1].c_str(), texts_[2].c_str());
    }
    std::wstring finish = std::wstring(L"finish;") + (ok ? L"打开成功" : L"打开失败");
    // Goes the same way as the manager's texts, which puts the index in front: a successful task
    // with index 2 gives the page "2;finish;打开成功".
    OnStatus(finish.c_str());
    // The manager has this task as its listener, so it is released before the task reports its end
    // and Run returns.
    if (manager && release2_)
        release2_(&manager);
    ad_->PostStatus(CBLLWkeWebAd::kStatusEnded, index_, nullptr);
    return 0;
}

void CTaskRecommend::OnStatus(const wchar_t* text) {
    std::wstring t = text ? text : L"";
    ad_->PostStatus(CBLLWkeWebAd::kStatusText, index_, &t);
}

// ---------------------------------------------------------------------------

CBLLWkeWebAd::CBLLWkeWebAd(SOUI::SWkeWebkit* view) {
    // hardware_concurrency may return 0 when the count is unknown. With 8 the runner gets 4, while
    // 0 and 1 both halve to 0 and are raised to 1.
    int half = static_cast<int>(std::thread::hardware_concurrency() / 2);
    runner_ = std::make_unique<CMgrThreadTask>(std::max(1, half));
    queue_ = std::make_shared<CMgrMainThreadTask>();
    link_ = std::make_shared<CWebAdLink>(this, queue_);
    // The bottom bar's loader holds the library already (and ends the process
    // without it); this adds one more reference, never given back.
    CBLLAdvertiseMgrLoader::LoadExports(library_);
    view_ = view;
    if (view_) {
        // The subscription stays with the view, which may go before or after
        // this object: it reaches this object only while it lives.
        std::weak_ptr<CWebAdLink> link = link_;
        view_->GetEventSet()->subscribeEvent(SOUI::EventWkeNotify::EventID, [this, link](SOUI::EventArgs* e) {
            auto alive = link.lock();
            return alive && alive->IsAttached() ? OnWebNotify(e) : false;
        });
    }
    // Reads view_ at the time of the call; the three script functions below share it.
    auto viewOf = [this] { return view_; };
    promo::RegisterScriptOwner("adClick", 1, this, viewOf,
                               [this](jsExecState es) { return OnScriptAdClick(es); });
    promo::RegisterScriptOwner("GetWkeInfo", 1, this, viewOf,
                               [this](jsExecState es) { return OnScriptGetWkeInfo(es); });
    promo::RegisterScriptOwner("SetBtnUrl", 1, this, viewOf,
                               [this](jsExecState es) { return OnScriptSetBtnUrl(es); });
}

CBLLWkeWebAd::~CBLLWkeWebAd() {
    promo::UnregisterScriptOwner(this);
    // Tasks still inside Open keep running on their own; nothing of theirs
    // reaches this object again, and the UI thread does not wait for them.
    link_->Detach();
    runner_->CancelAll(false);
    // The thread takes over ownership of the runner, so the runner is destroyed there and not on
    // the UI thread.
    std::thread([runner = std::move(runner_)]() mutable { runner.reset(); }).detach();
    queue_->ClearTasks();
    queue_.reset();
}

void CBLLWkeWebAd::SetShellOpener(ShellOpener opener) {
    Opener() = std::move(opener);
}

void CBLLWkeWebAd::LoadUrl(const std::wstring& url) {
    if (url.empty() || !view_)
        return;
    view_->SetAttribute(L"url", url.c_str());
}

// Only the two load results change pageReady_; other codes leave it as it was. The flag is set
// before notify_ is called, so the callback already sees the new state through IsPageReady.
bool CBLLWkeWebAd::OnWebNotify(SOUI::EventArgs* e) {
    auto code = static_cast<SOUI::EventWkeNotify*>(e)->code;
    if (code == SOUI::EventWkeNotify::NotifyLoadSucceeded)
        pageReady_ = true;
    else if (code == SOUI::EventWkeNotify::NotifyLoadFailed)
        pageReady_ = false;
    if (notify_)
        notify_(code);
    return false;  // others may see it too
}

void CBLLWkeWebAd::ReadClickArgs(jsExecState es) {
    args_.index = promo::ScriptArgInt(es, 0);
    // Starts at 1 so that text[i] holds script argument i; argument 0 is the index.
    for (int i = 1; i <= 3; ++i)
        args_.text[i] = promo::ScriptArgText(es, i);
}

// Only stores the arguments. They take effect when the owner's button calls OnAdClick, which
// starts a task with whatever was stored last.
jsValue CBLLWkeWebAd::OnScriptSetBtnUrl(jsExecState es) {
    ReadClickArgs(es);
    return promo::ScriptUndefined();
}

jsValue CBLLWkeWebAd::OnScriptGetWkeInfo(jsExecState es) {
    std::string utf8 = WideToUtf8(GetBannerInfo());
    return jsString ? jsString(es, utf8.c_str()) : promo::ScriptUndefined();
}

// The arguments of this click replace those from SetBtnUrl, so a later OnAdClick on a ready page
// repeats this click.
jsValue CBLLWkeWebAd::OnScriptAdClick(jsExecState es) {
    ReportClick();
    ReadClickArgs(es);
    StartAdTask();
    return promo::ScriptUndefined();
}

std::wstring CBLLWkeWebAd::GetBannerInfo() const {
    return sizeProvider_ ? sizeProvider_() : std::wstring(kDefaultBannerInfo);
}

void CBLLWkeWebAd::ReportClick() {
    ReportStatEvent(L"MainWnd", L"", L"click",
                    {{L"event_type", L"parameter"}, {L"click_position", clickPosition_}}, L"parameter");
}

// The click is reported in either case, even when the page is not ready and there is no fallback
// address to open.
void CBLLWkeWebAd::OnAdClick(const std::wstring& fallbackUrl) {
    ReportClick();
    if (pageReady_) {
        StartAdTask();
        return;
    }
    if (fallbackUrl.empty())
        return;
    if (Opener())
        Opener()(fallbackUrl);
    else
        win32_helpers::ShellOpen(::GetDesktopWindow(), fallbackUrl);
}

void CBLLWkeWebAd::StartAdTask() {
    if (!library_.get2 || !library_.release2)
        return;  // only when the bottom bar's loader never ran
    auto task =
        std::make_shared<CTaskRecommend>(args_.index, promo::CurrentUserId(), args_.text[1], args_.text[2],
                                         args_.text[3], link_, library_.get2, library_.release2);
    std::wstring waiting = promo::AdStatusScript(std::to_wstring(args_.index) + L";waiting");
    // Stored before it is run, because RunStatusScript looks the script up by index. For index 3
    // the page shows "3;waiting" until the task's first text replaces it.
    statusScripts_[args_.index] = waiting;
    RunStatusScript(args_.index);
    // The counter is shared by all advertisements, so two of them do not start tasks under the
    // same name.
    ++g_adCounter;
    lastTaskName_ = L"adv" + std::to_wstring(g_adCounter);
    runner_->AddTask(lastTaskName_, task);
}

void CBLLWkeWebAd::RunScript(const std::wstring& script) {
    // The control can exist without its web view, and wkeRunJSW is a pointer that may be null; in
    // both cases the script is skipped.
    if (view_ && view_->GetWebView() && wkeRunJSW)
        wkeRunJSW(view_->GetWebView(), script.c_str());
}

// True means that a script was stored for the index and handed to RunScript, not that the page has
// run it.
bool CBLLWkeWebAd::RunStatusScript(int index) {
    auto it = statusScripts_.find(index);
    if (!view_ || it == statusScripts_.end())
        return false;
    RunScript(it->second);
    return true;
}

bool CBLLWkeWebAd::RunAllStatusScripts() {
    if (!view_)
        return false;
    for (auto& [index, script] : statusScripts_)
        RunScript(script);
    return true;
}

// A new text replaces the stored one, so a repeat shows only the latest state. The end removes the
// entry, and from then on RunStatusScript returns false for that index. The callback comes last
// and gets all codes, including the start, which changes nothing here.
void CBLLWkeWebAd::OnStatus(int code, int index, const std::wstring& script) {
    if (code == kStatusText) {
        statusScripts_[index] = script;
        RunScript(script);
    } else if (code == kStatusEnded) {
        statusScripts_.erase(index);
    }
    if (statusCallback_)
        statusCallback_(code);
}
