// The image fallback in a test main window with the online container: its
// failures reach the error page on the UI thread with their panels (rendered
// at 100 % and 150 %), and the online pages' "查看教程" links open the
// tutorial address of the service settings in the browser.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "Share/CodePage.h"
#include "UI/online/OnlineDownloadTask.h"
#include "UI/online/OnlineRenewDownloadHandler.h"
#include "UI/online/OnlineRenewErrorHandler.h"
#include "UI/online/OnlineRenewHandler.h"
#include "net/ServiceConfig.h"
#include "shipped/soui/SEvents.h"
#include "tests/UI/online/OnlinePageHost.h"
#include "tests/UI/online/OnlineTestSupport.h"
#include "tests/net/NetTestServer.h"

namespace {

namespace fs = std::filesystem;

class ImageFallbackPageTest : public onlinetest::ContainerPageTest {
protected:
    ImageFallbackPageTest() : ContainerPageTest(L"online_fallback_") {}
};

// The fallback of the container's download page on a worker, as the task runs
// it, while this thread serves the page.
class FallbackPanelsTest : public ImageFallbackPageTest {
protected:
    onlinetest::ScopedSettings settings;
    testsupport::TempDir work{L"w"};
    std::unique_ptr<onlinetest::ScopedServiceIni> service;
    // Shared by the runs of a test. Image() rewrites size, suffix, hash and address, so what one
    // row bent does not carry over to the next.
    OnlineDownloadInputs in;

    void SetUp() override {
        ImageFallbackPageTest::SetUp();
        fs::create_directories(work / L"image");
        in.workDir = work.path().wstring();
    }
    void Image(uint64_t size, const std::string& options) {
        in.image.mirror.mirror_size = size;
        in.image.mirror.mirror_suffix = "iso";
        // The hash is that of the full pattern of `size` bytes, so it does not match a file that
        // was cut short.
        in.image.mirror.mirror_md5 = onlinetest::Md5Of(nettest::PatternBytes(0, size));
        // Image(200000, "?cut=40000") asks for "/file/200000", a unique part and
        // "/w.iso?cut=40000". The unique part keeps the address of one call apart from that of
        // another.
        in.image.mirror.mirror_url = nettest::HttpUrl("/file/" + std::to_string(size) +
                                                      nettest::UniquePath("img") + "{sp}/w.iso" + options);
    }
    bool RunFallback(bool network) {
        service.reset();
        service = std::make_unique<onlinetest::ScopedServiceIni>(onlinetest::ProbeUrl(network));
        std::atomic<bool> done{false};
        bool result = false;
        // The fallback hands its panels to the UI thread, which is this one, so it has to pump
        // messages while the worker runs; joining at once could leave both waiting. `result` needs
        // no lock, as it is read after the join.
        std::thread worker([&] {
            result = container_->GetDownloadHandler()->OnImageStageFailed(in, onlinetest::NewContext());
            done = true;
        });
        // A time-out is recorded but does not leave the function: destroying a thread that is
        // still joinable would end the program. The join below then waits for the worker however
        // long it takes.
        EXPECT_TRUE(onlinetest::PumpUntil([&] { return done.load(); }, std::chrono::seconds(60)));
        worker.join();
        return result;
    }
};

TEST_F(FallbackPanelsTest, EachFailureShowsItsPanel) {
    const std::wstring letter(1, work.path().wstring()[0]);
    struct Row {
        const char* title;
        uint64_t size;
        std::string options;
        bool network;
        bool tooBig;   // a target no drive has room for
        bool badName;  // a suffix that cannot name a file
        int kind;
        const wchar_t* panel;
        std::wstring reads;
        const wchar_t* png;
    } rows[] = {
        {"no network", 200000, "?cut=40000", false, false, false, 11, L"wnd_download_error_network",
         L"网络未连接，请检查网络配置，并保持网络通畅", L"network"},
        {"full drive", 200000, "?cut=40000", true, true, false, 10, L"wnd_download_error_need_space",
         L"磁盘（" + letter + L":）剩余空间不足！请先清理磁盘，至少需要磁盘剩余", L"need_space"},
        {"given up", 200000, "?cut=40000", true, false, false, 12, L"wnd_download_error_common",
         L"系统镜像下载失败，请重试", L"given_up"},
        {"refused name", 200000, "", true, false, true, 12, L"wnd_download_error_common",
         L"系统镜像文件下载失败，无法创建该文件", L"refused_name"},
    };
    for (const Row& r : rows) {
        // Returns to page 0 first, so that finding page 4 afterwards is due to this row's failure
        // and not to the one before.
        container_->GetErrorHandler()->OnBtnBackHome();
        Image(r.size, r.options);
        // 6 << 40 is 6 TiB. It has to follow Image(), which has just stored 200000; hash and
        // address still belong to the small file.
        if (r.tooBig)
            in.image.mirror.mirror_size = 6ull << 40;
        // Windows allows no '|' in a file name. This row has no cut option, so the name is what
        // makes it fail.
        if (r.badName)
            in.image.mirror.mirror_suffix = "iso|";
        EXPECT_FALSE(RunFallback(r.network)) << r.title;
        EXPECT_EQ(WorkPage(), 4) << r.title;
        EXPECT_EQ(container_->GetErrorHandler()->GetErrorKind(), r.kind) << r.title;
        ASSERT_TRUE(Panel(r.panel)->IsVisible()) << r.title;
        EXPECT_NE(AllText(Panel(r.panel)).find(r.reads), std::wstring::npos) << r.title;
        Render(r.png);
    }
    // The need: what is missing plus 1 GiB, with two decimals.
    EXPECT_NE(AllText(Panel(L"wnd_download_error_need_space")).find(L"6.00TB"), std::wstring::npos);
}

TEST_F(FallbackPanelsTest, ACompleteImageShowsNothing) {
    // The transfer breaks once, so the fallback has to recover and still deliver the 90000 bytes.
    Image(90000, "?cutonce=30000");
    EXPECT_TRUE(RunFallback(true));
    EXPECT_EQ(WorkPage(), 0);
    // The whole list is compared, so a second report or one of another kind fails the test.
    // RunFallback leaves `service` alive, which is why its reports can be read here.
    EXPECT_EQ(service->Reports(), (std::vector<std::pair<std::string, int>>{{"http", 200}}));
    // Even with the image complete, this stage is expected to show 99 and not 100.
    EXPECT_EQ(container_->GetDownloadHandler()->Figures().imagePercent, 99);
}

// The recording browser in the prefix's system folder and a service.ini with
// a tutorial address of its own.
class TutorialLinkTest : public ImageFallbackPageTest {
protected:
    testsupport::TempDir dir{L"tutorial"};
    // Built from `dir`, so it must stay declared after it.
    fs::path log = dir / L"opened.txt";

    void SetUp() override {
        ImageFallbackPageTest::SetUp();
        wchar_t sys[MAX_PATH] = {};
        ::GetSystemDirectoryW(sys, MAX_PATH);
        // FALSE lets the copy replace a browser already there. The log path set next goes into
        // this process's environment, which programs started from it inherit.
        ASSERT_TRUE(::CopyFileW((testsupport::ExeDir() / L"winebrowser.exe").c_str(),
                                (std::wstring(sys) + L"\\winebrowser.exe").c_str(), FALSE));
        ::SetEnvironmentVariableW(L"VELMORA_BROWSER_LOG", log.c_str());
        const std::wstring ini = (dir / L"service.ini").wstring();
        ::WritePrivateProfileStringW(L"service", L"tutorial_url",
                                     L"https://help.example.test/course/duvezodu", ini.c_str());
        service_config::SetConfigPath(ini);
    }
    void TearDown() override {
        // Runs while the temporary folder still exists, as members are destroyed after TearDown;
        // the service settings thus stop pointing at the ini before it is deleted.
        service_config::SetConfigPath(L"");
        ::SetEnvironmentVariableW(L"VELMORA_BROWSER_LOG", nullptr);
        ImageFallbackPageTest::TearDown();
    }
    std::string Opened(size_t lines) {
        std::string text;
        // The browser is a separate process that writes after the click has returned, so the log
        // is reopened and read again until enough lines are there. Counting newlines leaves out a
        // half-written line, and a missing file reads as empty. After a time-out the text so far
        // is returned, so the caller's comparison shows what arrived.
        onlinetest::PumpUntil(
            [&] {
                std::ifstream in(log, std::ios::binary);
                text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines;
            },
            std::chrono::seconds(20));
        return text;
    }
    // A click as the window kit delivers it to the container.
    BOOL Click(SOUI::SWindow* link) {
        // The event is made by hand, so the sender's name is filled in too, for handlers that
        // match a control by its name.
        SOUI::EventCmd e(link);
        e.nameFrom = link->GetName();
        return container_->_HandleEvent(&e);
    }
};

TEST_F(TutorialLinkTest, EveryTutorialLinkOpensTheTutorialPage) {
    // The work-area panel's two links, wherever its layout places them.
    std::vector<SOUI::SWindow*> links;
    // Both links carry the same name and a lookup by name returns a single window, so the tree is
    // walked instead. It is a std::function because a lambda cannot name itself to recurse.
    std::function<void(SOUI::SWindow*)> collect = [&](SOUI::SWindow* parent) {
        for (SOUI::SWindow* w = parent->GetWindow(SOUI::GSW_FIRSTCHILD); w;
             w = w->GetWindow(SOUI::GSW_NEXTSIBLING)) {
            if (std::wstring(w->GetName().c_str()) == L"link_error_tutorial")
                links.push_back(w);
            collect(w);
        }
    };
    collect(Panel(L"wnd_env_error_workspace"));
    ASSERT_EQ(links.size(), 2u);
    SOUI::SWindow* tip = host_->GetRoot()->FindChildByName(L"wnd_bitlocker_tip");
    ASSERT_NE(tip, nullptr);
    links.push_back(tip->FindChildByName(L"link_tutorial"));
    ASSERT_NE(links.back(), nullptr);
    for (SOUI::SWindow* link : links)
        EXPECT_TRUE(Click(link));
    const std::string line = "https://help.example.test/course/duvezodu\n";
    // The three clicks may be logged in any order, but the lines are identical, so the comparison
    // does not depend on it.
    EXPECT_EQ(Opened(3), line + line + line);
}

}  // namespace
