// The links between the USB container's pages and the two tasks, on stand-in
// pages with the names the container's pages carry: fields reach the task,
// notifications go through the download page's UI-thread hand-off, and the
// making page reads the other pages' state when it starts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "UI/udisk/UDiskFlowLinks.h"
#include "UI/udisk/UDiskRenewStartRenewHandler.h"

namespace {

// The getters hand out the addresses of the page's own members, so whatever holds them must not
// outlive the page. The notifications all append to one list, which keeps their order as well as
// their texts.
struct DownloadPage {
    std::wstring work = L"E:\\$$QMVelmoraReNew$$", pe = L"F:\\", cache = L"D:\\$$QMVelmoraReNew$$";
    ResourceMap map{{"boot", ResourceFileInfo{"boot", "u", "boot.7z", 3, "m"}}};
    std::atomic<int32_t> imagePercent{0}, resourcePercent{0}, imageCount{0}, resourceCount{0};
    std::vector<std::wstring> calls;
    int handOffs = 0;
    std::function<int32_t(const std::shared_ptr<task_scheduler::Context>&)> body;

    std::wstring* GetUDiskWorkDir() { return &work; }
    std::wstring* GetPeRootDir() { return &pe; }
    std::wstring* GetLocalCacheDir() { return &cache; }
    ResourceMap* GetResourceMap() { return &map; }
    // Runs the function at once on the calling thread, so its entry is already in `calls` when the
    // hand-off returns; the counter is what tells a handed-off notification from a direct call.
    void RunNotification(const std::function<void()>& fn) {
        ++handOffs;
        fn();
    }
    void NotifyGoToMaking() { calls.push_back(L"making"); }
    void NotifyWorkspaceError() { calls.push_back(L"workdir"); }
    // Joins both arguments with a colon, so that one entry shows their order too: L"D" and
    // L"9.00GB" become L"D:9.00GB".
    void NotifyNeedSpaceError(const std::wstring& d, const std::wstring& s) { calls.push_back(d + L":" + s); }
    void NotifyNetworkError() { calls.push_back(L"network"); }
    void NotifyCommonError(const std::wstring& t) { calls.push_back(t); }
    // Only keeps the body and never runs it, so linking a container starts no task here.
    void SetDownloadTaskBody(std::function<int32_t(const std::shared_ptr<task_scheduler::Context>&)> b) {
        body = std::move(b);
    }
};

struct SelectPage {
    SelectedSystemImageInfo GetSelectedImage() const {
        SelectedSystemImageInfo i;
        i.system_val = "win11";
        return i;
    }
    disk::CUsbDiskInfo GetSelectedDevice() const {
        disk::CUsbDiskInfo d;
        d.instanceId = "dev";
        return d;
    }
    char GetMainLetter() const { return 'E'; }
    char GetPeLetter() const { return 'F'; }
};

struct Container {
    DownloadPage download;
    SelectPage select;
    UDiskRenewStartRenewHandler making;
    std::vector<std::wstring> errors;
    DownloadPage* GetDownloadHandler() { return &download; }
    SelectPage* GetSelectWorkHandler() { return &select; }
    UDiskRenewStartRenewHandler* GetStartRenewHandler() { return &making; }
    void ShowCommonError(const std::wstring& t) { errors.push_back(t); }
};

TEST(UDiskFlowLinks, DownloadSiteUsesThePagesFieldsAndHandOff) {
    DownloadPage download;
    SelectPage select;
    UDiskDownloadPageSite site(download, select);
    UDiskDownloadFields f = site.Fields();
    // Addresses are compared, not values: a copy with equal contents would fail, since what the
    // task writes must land in the page's own fields.
    EXPECT_EQ(f.udiskWorkDir, &download.work);
    EXPECT_EQ(f.resourceMap, &download.map);
    EXPECT_EQ(f.imageCount, &download.imageCount);
    EXPECT_EQ(site.GetMainLetter(), 'E');
    EXPECT_EQ(site.GetSelectedImage().system_val, "win11");
    site.ShowWorkDirError();
    site.ShowNeedSpaceError(L"D", L"9.00GB");
    site.ShowNetworkError();
    site.ShowCommonError(L"请求网络数据失败");
    site.GoToMakingPage();
    EXPECT_EQ(download.calls, (std::vector<std::wstring>{L"workdir", L"D:9.00GB", L"network",
                                                         L"请求网络数据失败", L"making"}));
    // One hand-off for each of the five notifications above; a direct call would leave the same
    // list but a lower count.
    EXPECT_EQ(download.handOffs, 5);
}

TEST(UDiskFlowLinks, MakeInputsAreCopiesOfThePagesState) {
    DownloadPage download;
    SelectPage select;
    const UDiskMakeInputs in = CollectMakeInputs(download, select);
    // Altered after collecting: inputs that still referred to the page would now read "changed".
    download.work = L"changed";
    EXPECT_EQ(in.udiskWorkDir, L"E:\\$$QMVelmoraReNew$$");
    EXPECT_EQ(in.peRootDir, L"F:\\");
    EXPECT_EQ(in.localCacheDir, L"D:\\$$QMVelmoraReNew$$");
    EXPECT_EQ(in.resourceMap.at("boot").file_name, "boot.7z");
    EXPECT_EQ(in.image.system_val, "win11");
}

TEST(UDiskFlowLinks, ContainerGivesTheTaskBodyAndTheMakingPageItsSources) {
    Container c;
    LinkUDiskTasks(c);
    EXPECT_TRUE(static_cast<bool>(c.download.body));
    std::vector<disk::CUsbDiskInfo> listed(1);
    listed[0].instanceId = "dev";
    // The lister captures the vector by reference, so the later change of id shows at the next
    // check without setting it again.
    c.making.SetDiskLister([&] { return listed; });
    EXPECT_TRUE(c.making.IsChosenDiskPresent());
    // Still one disk in the list, but its id no longer matches the "dev" that SelectPage gives as
    // the chosen device.
    listed[0].instanceId = "other";
    EXPECT_FALSE(c.making.IsChosenDiskPresent());
}

}  // namespace
