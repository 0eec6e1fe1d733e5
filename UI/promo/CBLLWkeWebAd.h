#pragma once
// One web view of a page or dialog as an advertisement: it loads the page,
// offers it "SetBtnUrl", "GetWkeInfo" and "adClick", reports clicks as usage
// events and runs each click as a CTaskRecommend on a thread of its own, whose
// progress comes back into the page as adStatus('<index>;<text>').
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "UI/promo/CBLLAdvertiseMgrLoader.h"
#include "frame/MgrMainThreadTask.h"
#include "frame/MgrThreadTask.h"
#include "uikit/SWkeWebkit.h"

class CBLLWkeWebAd;

// The click arguments the page gave last: index and the texts of script
// arguments 1 to 3 (text[0] is not used).
struct AdClickArgs {
    int index = 0;
    std::wstring text[4];
};

// The link from tasks back to their advertisement. It outlives the
// advertisement: once it is detached, a task's later statuses are dropped.
class CWebAdLink : public std::enable_shared_from_this<CWebAdLink> {
public:
    CWebAdLink(CBLLWkeWebAd* ad, std::shared_ptr<CMgrMainThreadTask> queue)
        : ad_(ad), queue_(std::move(queue)) {}
    // Any thread: hands the status to the advertisement on the UI thread; a
    // text, when given, becomes adStatus('<index>;<text>').
    void PostStatus(int code, int index, const std::wstring* text);
    // UI thread: the advertisement is going away.
    void Detach();
    bool IsAttached();

private:
    CBLLWkeWebAd* Get();

    std::mutex lock_;
    CBLLWkeWebAd* ad_;
    std::shared_ptr<CMgrMainThreadTask> queue_;
};

class CTaskRecommend : public ITask, public IBLLAdvertiseMgrInterface {
public:
    CTaskRecommend(int index, std::wstring userId, std::wstring a, std::wstring b, std::wstring c,
                   std::shared_ptr<CWebAdLink> ad, GetAdvertiseMgrFn get2, ReleaseAdvertiseMgr2Fn release2);
    int32_t Run() override;
    // Does nothing: a running Open is not interrupted.
    bool Cancel() override { return false; }
    // From the manager, on its threads: a status text for the page.
    void OnStatus(const wchar_t* text) override;

private:
    int index_;
    std::wstring userId_;
    std::wstring texts_[3];
    std::shared_ptr<CWebAdLink> ad_;
    GetAdvertiseMgrFn get2_;
    ReleaseAdvertiseMgr2Fn release2_;
};

class CBLLWkeWebAd {
public:
    // Status codes of a task.
    static constexpr int kStatusStarted = 0;
    static constexpr int kStatusText = 1;
    static constexpr int kStatusEnded = 2;

    explicit CBLLWkeWebAd(SOUI::SWkeWebkit* view);
    // Detaches running tasks (their later statuses are dropped) without
    // waiting for them.
    virtual ~CBLLWkeWebAd();
    CBLLWkeWebAd(const CBLLWkeWebAd&) = delete;
    CBLLWkeWebAd& operator=(const CBLLWkeWebAd&) = delete;

    void SetClickPosition(const std::wstring& position) { clickPosition_ = position; }
    void SetSizeProvider(std::function<std::wstring()> fn) { sizeProvider_ = std::move(fn); }
    void SetNotifyCallback(std::function<void(SOUI::EventWkeNotify::NotifyNum)> fn) {
        notify_ = std::move(fn);
    }
    void SetStatusCallback(std::function<void(int)> fn) { statusCallback_ = std::move(fn); }

    // Starts loading the page; an empty address does nothing.
    void LoadUrl(const std::wstring& url);
    // The owner's advertisement button: reports the click, then runs the
    // page's last click arguments when the page is ready, else opens the
    // fallback address (when there is one) with the shell.
    void OnAdClick(const std::wstring& fallbackUrl);
    // Runs every stored status script again; false without a web view.
    // No caller in the program: kept as a named interface.
    bool RunAllStatusScripts();
    bool RunStatusScript(int index);
    // The size provider's text, or the default banner size.
    std::wstring GetBannerInfo() const;

    // UI thread: a task's status (script empty for codes 0 and 2).
    virtual void OnStatus(int code, int index, const std::wstring& script);

    bool IsPageReady() const { return pageReady_; }
    const AdClickArgs& GetClickArgs() const { return args_; }
    // The name under which the last task was started ("adv<n>"), or empty.
    const std::wstring& LastTaskName() const { return lastTaskName_; }

    // How the fallback address is opened (tests replace it; nullptr restores
    // the desktop shell's "open", win32_helpers::ShellOpen).
    using ShellOpener = std::function<void(const std::wstring& url)>;
    static void SetShellOpener(ShellOpener opener);

private:
    bool OnWebNotify(SOUI::EventArgs* e);
    jsValue OnScriptSetBtnUrl(jsExecState es);
    jsValue OnScriptGetWkeInfo(jsExecState es);
    jsValue OnScriptAdClick(jsExecState es);
    void ReadClickArgs(jsExecState es);
    void ReportClick();
    void StartAdTask();
    void RunScript(const std::wstring& script);

    AdClickArgs args_;
    SOUI::SWkeWebkit* view_ = nullptr;
    std::function<void(SOUI::EventWkeNotify::NotifyNum)> notify_;
    std::function<std::wstring()> sizeProvider_;
    std::function<void(int)> statusCallback_;
    std::unique_ptr<CMgrThreadTask> runner_;
    std::shared_ptr<CMgrMainThreadTask> queue_;
    bool pageReady_ = false;
    std::map<int, std::wstring> statusScripts_;
    std::wstring clickPosition_ = L"1";
    CBLLAdvertiseMgrLoader::Exports library_;
    std::shared_ptr<CWebAdLink> link_;
    std::wstring lastTaskName_;
};
