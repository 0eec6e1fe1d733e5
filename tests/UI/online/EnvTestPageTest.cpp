// The environment-test page in a test main window with the online container:
// the resource names of each image, a table of machine profiles (each failed
// request, check and image check shows its error kind, panel and text, and a
// usage event exactly for failed checks), the records the reply leaves, a
// request pending while the page goes away, and the display of the four rows
// up to the confirmation dialog. Machines are image-world drives and machine
// facts; D: is a host folder the fixture maps.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "BLL/CBLLRegedit.h"
#include "Share/CodePage.h"
#include "UI/online/ArmedEntryRecord.h"
#include "UI/online/OnlineBootEntry.h"
#include "UI/online/OnlineRenewEnvTestHandler.h"
#include "UI/online/OnlineRenewErrorHandler.h"
#include "UI/online/OnlineRenewSelectWorkHandler.h"
#include "frame/GlobalParamsMgr.h"
#include "net/DownloadServiceHosts.h"
#include "shipped/soui/SProgress.h"
#include "shipped/soui/STabCtrl.h"
#include "tests/UI/online/BootEntryRuns.h"
#include "tests/UI/online/EnvTestSupport.h"
#include "tests/UI/online/RecordFolder.h"
#include "tests/net/NetTestServer.h"
#include "tests/shipped/soui/RenderToPng.h"
#include "tests/support/FastFlowClock.h"
#include "tests/support/HeldStep.h"
#include "tests/support/TestSupport.h"
#include "uikit/SDlgBase.h"

namespace {

using Clock = std::chrono::steady_clock;
using envtest::kGiB;

std::string PePackage() {
    return CBLLRegedit::IsEnablePePlus() ? "QMWinPE_Plus_online" : "QMWinPE_v2.3_online";
}

TEST(EnvTestResourceNames, EachImageAsksForItsPackagesInOrder) {
    struct Row {
        const char* family;
        const char* arch;
        std::vector<std::string> names;  // between the WinPE package and the daemons
    } rows[] = {
        {"win7",
         "amdx64",
         {"win7-fix-KB4490628-x64", "Windows6.1-KB2990941-v3-x64", "Windows6.1-KB3087873-v2-x64",
          "win7-fix-KB4474419-v3-x64", "Devices_Win7x64_db", "Devices_Win7x64_7z"}},
        {"WIN7",
         "x86",
         {"win7-fix-KB4490628-x86", "Windows6.1-KB2990941-v3-x86", "Windows6.1-KB3087873-v2-x86",
          "win7-fix-KB4474419-v3-x86", "Devices_Win7x86_db", "Devices_Win7x86_7z"}},
        {"win10", "amdx64", {"Devices_Win10x64_db", "Devices_Win10x64_7z"}},
        {"win11", "AMDX64", {"Devices_Win10x64_db", "Devices_Win10x64_7z"}},
        {"win8", "x86", {"Devices_Win10x86_db", "Devices_Win10x86_7z"}},
        {"win7", "arm64", {}},
        {"win10", "", {}},
    };
    for (const Row& r : rows) {
        SelectedSystemImageInfo image;
        image.system_val = r.family;
        image.mirror.arch = r.arch;
        std::vector<std::string> expected = {"boot", "QMWinPE_v2.3_online"};
        expected.insert(expected.end(), r.names.begin(), r.names.end());
        expected.push_back("DaemonX64_v1.1");
        expected.push_back("DaemonX86_v1.1");
        EXPECT_EQ(OnlineRenewEnvTestHandler::ResourceNames(image, "QMWinPE_v2.3_online"), expected)
            << r.family << " " << r.arch;
    }
}

// ---------------------------------------------------------------------------
// One run per machine profile.

struct Profile {
    const char* name;
    std::function<void(envtest::EnvPageTest&)> describe;  // the machine, image and stand-in answer
    int kind;                                             // 0: every check passes
    const wchar_t* panel;
    std::vector<std::pair<const wchar_t*, std::wstring>> texts;  // controls of the panel
    const char* cause;                                           // usage event; nullptr: none
};

class EnvProfiles : public envtest::EnvPageTest, public ::testing::WithParamInterface<Profile> {};

// A machine that passes: 8 GiB, four cores, SSE4.2, a Skylake processor, an
// MBR system disk in C: (the prefix's), a 30 GiB NTFS D: for the work area,
// the tools in the system folder, a reachable probe, a Windows 10 image.
void WorkDrive(envtest::EnvPageTest& t) {
    t.AddDrive('D', 30 * kGiB);
}

const Profile kProfiles[] = {
    {"passes_win10", WorkDrive, 0, nullptr, {}, nullptr},
    // Failed requests: an error page, no usage event, no check.
    {"R2_http500_network_up",
     [](envtest::EnvPageTest& t) { WorkDrive(t), t.Variant("http500"); },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"请求网络数据失败"}},
     nullptr},
    {"R3_http500_network_down",
     [](envtest::EnvPageTest& t) {
         WorkDrive(t);
         t.Variant("http500");
         t.SetProbe(false);
     },
     5,
     L"wnd_env_error_no_network",
     {},
     nullptr},
    {"R4_not_json",
     [](envtest::EnvPageTest& t) { WorkDrive(t), t.Variant("notjson"); },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"解析网络数据失败"}},
     nullptr},
    {"R5_top_level_array",
     [](envtest::EnvPageTest& t) { WorkDrive(t), t.Variant("toparray"); },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"解析网络数据失败"}},
     nullptr},
    {"R6_code_500",
     [](envtest::EnvPageTest& t) { WorkDrive(t), t.Variant("code500"); },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"请求网络数据失败"}},
     nullptr},
    {"R6_code_missing",
     [](envtest::EnvPageTest& t) { WorkDrive(t), t.Variant("nocode"); },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"请求网络数据失败"}},
     nullptr},
    {"R6_code_a_text",
     [](envtest::EnvPageTest& t) { WorkDrive(t), t.Variant("codetext"); },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"请求网络数据失败"}},
     nullptr},
    {"R7_result_missing",
     [](envtest::EnvPageTest& t) { WorkDrive(t), t.Variant("noresult"); },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"解析网络数据失败"}},
     nullptr},
    {"R8_result_an_array",
     [](envtest::EnvPageTest& t) { WorkDrive(t), t.Variant("resultarray"); },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"解析网络数据失败"}},
     nullptr},
    {"R8_result_a_text",
     [](envtest::EnvPageTest& t) { WorkDrive(t), t.Variant("resulttext"); },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"解析网络数据失败"}},
     nullptr},
    {"R9_standard_exception",
     [](envtest::EnvPageTest& t) {
         WorkDrive(t);
         t.settings.throwOn = envtest::ThrowingSettings::Throw::kStandard;
     },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"请求网络数据失败"}},
     nullptr},
    {"R10_other_exception",
     [](envtest::EnvPageTest& t) {
         WorkDrive(t);
         t.settings.throwOn = envtest::ThrowingSettings::Throw::kOther;
     },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"请求网络数据失败"}},
     nullptr},
    // A reply that stalls after its head ends at the request's limit.
    {"R11_a_reply_that_stalls",
     [](envtest::EnvPageTest& t) {
         WorkDrive(t);
         nettest::Control("/_fault?path=" + t.apiPrefix + "/Index/Winre/getOtherSourceV2&stall=0");
     },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"请求网络数据失败"}},
     nullptr},
    // Environment checks, in their order.
    {"C1_arm64",
     [](envtest::EnvPageTest& t) {
         WorkDrive(t);
         t.facts.nativeMachine = 0xAA64;
     },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"当前CPU为ARM架构，无法进行系统重装!"}},
     "当前CPU为ARM架构，无法进行系统重装"},
    {"C2_apple",
     [](envtest::EnvPageTest& t) {
         WorkDrive(t);
         t.facts.apple = true;
     },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"当前系统安装在苹果电脑中，无法进行系统重装!"}},
     "当前系统安装在苹果电脑中，无法进行系统重装"},
    {"C3_not_admin",
     [](envtest::EnvPageTest& t) {
         WorkDrive(t);
         t.facts.admin = false;
     },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"不是管理员，请以管理员身份运行此程序!"}},
     "不是管理员运行程序"},
    // The earlier runs' one-time entries cannot be listed: the run ends
    // before it makes anything.
    {"B1_boot_store_not_listed",
     [](envtest::EnvPageTest& t) {
         WorkDrive(t);
         ::SetEnvironmentVariableW(L"VELMORA_BCD_STORE", L"C:\\absent\\velmora.store");
     },
     9,
     L"wnd_env_error_entry_left",
     {{L"text_common_error", L"删除之前设置的启动项失败！"}},
     "删除之前设置的启动项失败！"},
    {"C4_system_bitlocker",
     [](envtest::EnvPageTest& t) {
         t.AddDrive('C', 60 * kGiB, "BitLocker", false);
         WorkDrive(t);
     },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"系统分区被BitLocker加密，请解密后重试!"}},
     "系统分区被BitLocker加密"},
    {"C5_system_exactly_1GiB_free",
     [](envtest::EnvPageTest& t) { t.AddDrive('C', kGiB, "NTFS", false); },
     2,
     L"wnd_env_error_sys_drive_space",
     {{L"text_sys_drive", L"C"}},
     "系统分区可用空间不足"},
    {"C6_no_work_partition",
     [](envtest::EnvPageTest&) {},
     1,
     L"wnd_env_error_workspace",
     {{L"text_sys_drive", L"C"}},
     "没有找到工作目录"},
    {"C6_only_fat32_and_small_ntfs",
     [](envtest::EnvPageTest& t) {
         t.AddDrive('D', 30 * kGiB, "FAT32");
         t.AddDrive('E', 8 * kGiB);  // exactly the need: not more
     },
     1,
     L"wnd_env_error_workspace",
     {{L"text_sys_drive", L"C"}},
     "没有找到工作目录"},
    {"C8_no_network",
     [](envtest::EnvPageTest& t) {
         WorkDrive(t);
         t.SetProbe(false);
     },
     5,
     L"wnd_env_error_no_network",
     {},
     "本地网络不可用"},
    // Checks of the image against the PC.
    {"T1_win11_24h2_without_sse42",
     [](envtest::EnvPageTest& t) {
         WorkDrive(t);
         t.Choose("win11", "amdx64", 26100);
         t.facts.sets = {{L"SSE4.2", false}};
     },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"检测到当前电脑缺少必要指令集，无法安装win11 24h2系统"}},
     "检测到当前电脑缺少必要指令集，无法安装win11 24h2系统"},
    {"T1_passes_below_26100",
     [](envtest::EnvPageTest& t) {
         WorkDrive(t);
         t.Choose("win11", "amdx64", 26099);
         t.facts.sets = {{L"SSE4.2", false}};
     },
     0,
     nullptr,
     {},
     nullptr},
    {"T2_memory",
     [](envtest::EnvPageTest& t) {
         WorkDrive(t);
         t.Choose("win11", "amdx64", 22631);
         t.facts.memoryBytes = 3 * kGiB + kGiB / 4;
     },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"当前内存容量为: 3.25 GB，无法进行系统重装，最小内存需求为 4GB"}},
     "当前内存容量为: 3.25 GB，无法进行系统重装，最小内存需求为 4GB"},
    {"T2_passes_at_3_5_GiB",
     [](envtest::EnvPageTest& t) {
         WorkDrive(t);
         t.Choose("win11", "amdx64", 22631);
         t.facts.memoryBytes = 3 * kGiB + kGiB / 2;
     },
     0,
     nullptr,
     {},
     nullptr},
    {"T3_system_partition_47GiB",
     [](envtest::EnvPageTest& t) {
         t.AddDrive('C', 47 * kGiB, "NTFS", false);
         WorkDrive(t);
         t.Choose("win11", "amdx64", 22631);
     },
     8,
     L"wnd_env_error_sys_drive_total_space",
     {{L"text_current_total_space", L"47.00GB"}, {L"text_need_total_space", L"49GB"}},
     "当前系统盘容量为: 47 GB，无法进行系统重装，最小系统盘需求为 49GB"},
    {"T3_passes_at_48GiB",
     [](envtest::EnvPageTest& t) {
         t.AddDrive('C', 48 * kGiB, "NTFS", false);
         WorkDrive(t);
         t.Choose("win11", "amdx64", 22631);
     },
     0,
     nullptr,
     {},
     nullptr},
    {"T4_one_core",
     [](envtest::EnvPageTest& t) {
         WorkDrive(t);
         t.Choose("win11", "amdx64", 22631);
         t.facts.coreEntries = 1;
     },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"当前CPU不满足最低要求"}},
     "当前CPU不满足最低要求"},
    {"T4_32_bit_processor",
     [](envtest::EnvPageTest& t) {
         WorkDrive(t);
         t.Choose("win11", "amdx64", 22631);
         t.facts.architecture = PROCESSOR_ARCHITECTURE_INTEL;
     },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"当前CPU不满足最低要求"}},
     "当前CPU不满足最低要求"},
    {"T4_passes_with_2_cores_at_1000MHz",
     [](envtest::EnvPageTest& t) {
         WorkDrive(t);
         t.Choose("win11", "amdx64", 22631);
         t.facts.coreEntries = 2;
         t.facts.mhz = 1000;
     },
     0,
     nullptr,
     {},
     nullptr},
    {"T5_win7_on_gpt",
     [](envtest::EnvPageTest& t) {
         t.AddDrive('C', 60 * kGiB, "NTFS", true);
         WorkDrive(t);
         t.Choose("win7", "amdx64", 7601);
     },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"当前系统所在硬盘是GPT，无法安装32位系统和win7系统"}},
     "当前系统所在硬盘是GPT，无法安装32位系统和win7系统"},
    {"T5_x86_win10_on_gpt",
     [](envtest::EnvPageTest& t) {
         t.AddDrive('C', 60 * kGiB, "NTFS", true);
         WorkDrive(t);
         t.Choose("win10", "x86", 19045);
     },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"当前系统所在硬盘是GPT，无法安装32位系统和win7系统"}},
     "当前系统所在硬盘是GPT，无法安装32位系统和win7系统"},
    {"T6_win7_on_a_newer_processor",
     [](envtest::EnvPageTest& t) {
         WorkDrive(t);
         t.Choose("win7", "amdx64", 7601);
         t.facts.brand = "Intel(R) Core(TM) i7-8700K CPU @ 3.70GHz";
     },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"检测到当前电脑CPU大于Intel 6th，无法安装win7系统"}},
     "检测到当前电脑CPU大于Intel 6th，无法安装win7系统"},
    // A check that throws (an over-long model number): an error page, no usage event.
    {"T6_throws",
     [](envtest::EnvPageTest& t) {
         WorkDrive(t);
         t.Choose("win7", "amdx64", 7601);
         t.facts.brand = "Intel(R) Core(TM) i7-99999999999K CPU";
     },
     9,
     L"wnd_env_error_common",
     {{L"text_common_error", L"环境检测出错，请重试"}},
     nullptr},
    // The Windows 11 checks and the GPT check leave a 64-bit Windows 10 alone.
    {"win10_on_gpt_32bit_cpu_2GiB",
     [](envtest::EnvPageTest& t) {
         t.AddDrive('C', 60 * kGiB, "NTFS", true);
         WorkDrive(t);
         t.facts.architecture = PROCESSOR_ARCHITECTURE_INTEL;
         t.facts.memoryBytes = 2 * kGiB;
     },
     0,
     nullptr,
     {},
     nullptr},
    // An unknown architecture is neither a GPT nor a Windows 11 case.
    {"arm64_image_on_gpt",
     [](envtest::EnvPageTest& t) {
         t.AddDrive('C', 60 * kGiB, "NTFS", true);
         WorkDrive(t);
         t.Choose("win10", "arm64", 19045);
     },
     0,
     nullptr,
     {},
     nullptr},
};

TEST_P(EnvProfiles, ShowsItsKindPanelAndTextAndReportsFailedChecks) {
    const Profile& p = GetParam();
    p.describe(*this);
    Open();
    ASSERT_TRUE(RunToEnd()) << "the run did not end";
    if (p.kind == 0) {
        EXPECT_TRUE(Env().IsChecksPassed());
        EXPECT_EQ(WorkTab()->GetCurSel(), 1);
        EXPECT_EQ(Error().GetErrorKind(), 0);
        EXPECT_NE(Env().GetWorkDir(), L"") << "a passed run leaves its work folder";
        EXPECT_EQ(Env().GetResources().size(), RequestedNames().size());
    } else {
        EXPECT_FALSE(Env().IsChecksPassed());
        EXPECT_EQ(WorkTab()->GetCurSel(), 4);
        EXPECT_EQ(Error().GetErrorKind(), p.kind);
        ASSERT_TRUE(Error().GetShownPanel());
        EXPECT_EQ(std::wstring(Error().GetShownPanel()->GetName().c_str()), p.panel);
        EXPECT_TRUE(Error().GetShownPanel()->IsVisible());
        for (const auto& [control, text] : p.texts) {
            SOUI::SWindow* w = Error().GetShownPanel()->FindChildByName(control);
            ASSERT_TRUE(w) << control;
            EXPECT_EQ(std::wstring(w->GetWindowText().c_str()), text) << control;
        }
        EXPECT_EQ(host->TimerPeriod(OnlineRenewEnvTestHandler::kDisplayTimer), 0u) << "the display stops";
        // The error page as the user sees it.
        for (int scale : {100, 150}) {
            host->SetScale(scale);
            host->UpdateLayout();
            EXPECT_TRUE(SaveRenderTargetPng(
                *host->Render(),
                uikittest::PngPath(L"online_env_" + Utf8ToWide(p.name) + L"_" + std::to_wstring(scale))));
        }
    }
    std::vector<std::pair<std::string, std::string>> expected;
    if (p.cause)
        expected.emplace_back(p.cause, "0");
    EXPECT_EQ(EventCauses(), expected);
}

INSTANTIATE_TEST_SUITE_P(Machines, EnvProfiles, ::testing::ValuesIn(kProfiles),
                         [](const ::testing::TestParamInfo<Profile>& info) { return info.param.name; });

// An earlier run's one-time entry (the user chose to restart later, then
// started over) goes when the new run starts, before the work area is made:
// a run that is then stopped or fails leaves none. One that cannot be taken
// out ends the run with the work area untouched.
class EnvEarlierEntry : public envtest::EnvPageTest {
protected:
    // The error page of a failed take-out: its text, and that the reinstall
    // set before may still start.
    void ExpectEntryLeftPage() {
        ASSERT_TRUE(Error().GetShownPanel());
        EXPECT_EQ(std::wstring(Error().GetShownPanel()->GetName().c_str()), L"wnd_env_error_entry_left");
        for (const auto& [control, text] :
             {std::pair<const wchar_t*, const wchar_t*>{L"text_common_error", L"删除之前设置的启动项失败！"},
              {L"text_entry_left", L"下次重启电脑时仍可能开始之前设置的重装。"}}) {
            SOUI::SWindow* w = Error().GetShownPanel()->FindChildByName(control);
            ASSERT_TRUE(w) << WideToUtf8(control);
            EXPECT_TRUE(w->IsVisible(TRUE)) << WideToUtf8(control);
            EXPECT_EQ(std::wstring(w->GetWindowText().c_str()), text);
        }
    }
};

// Answers the first message box of this thread with its button and keeps
// what it said.
struct BoxAnswer {
    static inline const wchar_t* button = nullptr;
    static inline std::wstring title, body, confirm, cancel;
    static inline int seen = 0;
    static std::wstring Text(SOUI::SDlgBase* dlg, const wchar_t* name) {
        SOUI::SWindow* w = dlg->FindChildByName(name);
        return w ? std::wstring(w->GetWindowText().c_str()) : std::wstring();
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        SOUI::SDlgBase* dlg = nullptr;
        ::EnumThreadWindows(
            ::GetCurrentThreadId(),
            [](HWND h, LPARAM out) -> BOOL {
                auto* native = static_cast<SOUI::SNativeWnd*>(::GetPropW(h, L"SOUI.SNativeWnd"));
                if (auto* d = dynamic_cast<SOUI::SDlgBase*>(native); d && d->IsInModalLoop())
                    *reinterpret_cast<SOUI::SDlgBase**>(out) = d;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&dlg));
        if (!dlg)
            return;
        ++seen;
        title = Text(dlg, L"text_title");
        body = Text(dlg, L"text_content");
        confirm = Text(dlg, L"btn_confirm");
        cancel = Text(dlg, L"btn_cancel");
        if (SOUI::SWindow* b = dlg->FindChildByName(button))
            b->FireCommand();
    }
    explicit BoxAnswer(const wchar_t* which) : timer_(::SetTimer(nullptr, 0, 50, &Tick)) {
        button = which;
        seen = 0;
        title.clear();
        body.clear();
    }
    ~BoxAnswer() { ::KillTimer(nullptr, timer_); }
    UINT_PTR timer_;
};

TEST_F(EnvEarlierEntry, GoesBeforeTheWorkAreaIsMade) {
    const std::string seeded = bcd.Text();
    const std::string loader = "{6b1c2d3e-4f50-4a61-8b72-9c8d0e1f2a81}";
    const auto earlier = online_boot_entry::BuildCommands("", "{6b1c2d3e-4f50-4a61-8b72-9c8d0e1f2a82}",
                                                          loader, 'C', "boot.sdi", "QMWinPE.wim");
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "the deletion fails" : "the deletion goes through");
        // Each pass from the PC's own store: the first leaves its entry there
        // on purpose, and the same ids cannot be made twice.
        blltest::WriteBytes(bcd.Path(), seeded);
        ASSERT_EQ(online_boot_entry::RunCommands(earlier), online_boot_entry::RunResult::kDone);
        testsupport::TempDir faultDir(L"fault");
        blltest::WriteBytes(faultDir / L"count.txt", fails ? "1" : "0");
        blltest::ScopedEnv fault(L"VELMORA_BCD_FAULT", (faultDir / L"count.txt").wstring());
        WorkDrive(*this);
        Open();
        ASSERT_TRUE(RunToEnd());
        if (fails) {
            EXPECT_EQ(Error().GetErrorKind(), 9);
            ExpectEntryLeftPage();
            EXPECT_FALSE(std::filesystem::exists(L"D:\\$$QMVelmoraReNew$$")) << "the work area was made";
            EXPECT_NE(bcd.Text().find("[" + loader + "]"), std::string::npos);
        } else {
            EXPECT_TRUE(Env().IsChecksPassed());
            EXPECT_EQ(onlinetest::BootFacts(bcd.Text()), onlinetest::BootFacts(seeded)) << bcd.Text();
        }
        Close();
    }
}

// An entry the user left for the next restart ("稍后重启") goes only when
// the user agrees, in the box the cache cleaning shows too: 取消 ends the run
// on the first page with the entry and its record kept and the work area
// untouched; 确定 takes it out and the run goes on. When the take-out then
// fails, the error page says that the reinstall may still start, and the
// record makes the next start take the entry out, as the user answered.
TEST_F(EnvEarlierEntry, AReinstallLeftForTheNextRestartGoesOnlyWhenTheUserAgrees) {
    const std::string seeded = bcd.Text();
    const std::string loader = "{6b1c2d3e-4f50-4a61-8b72-9c8d0e1f2a91}";
    const auto earlier = online_boot_entry::BuildCommands("", "{6b1c2d3e-4f50-4a61-8b72-9c8d0e1f2a92}",
                                                          loader, 'C', "boot.sdi", "QMWinPE.wim");
    const struct {
        const char* what;
        const wchar_t* answer;
        bool fails;
    } cases[] = {
        {"取消", L"btn_cancel", false},
        {"确定", L"btn_confirm", false},
        {"确定, the deletion fails", L"btn_confirm", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir(L"record");
        onlinetest::ScopedRecordFolder folder((dir / L"runstate").wstring());
        ASSERT_EQ(online_boot_entry::RunCommands(earlier), online_boot_entry::RunResult::kDone);
        ASSERT_TRUE(armed_entry::MarkArmed());
        ASSERT_TRUE(armed_entry::MarkShown());
        blltest::WriteBytes(dir / L"count.txt", c.fails ? "1" : "0");
        blltest::ScopedEnv fault(L"VELMORA_BCD_FAULT", (dir / L"count.txt").wstring());
        WorkDrive(*this);
        Open();
        {
            BoxAnswer answer(c.answer);
            if (c.answer == std::wstring(L"btn_cancel")) {
                WorkTab()->SetCurSel(OnlineRenewEnvTestHandler::kPageIndex);
                ASSERT_TRUE(onlinetest::PumpUntil(
                    [&] {
                        return WorkTab()->GetCurSel() == 0 &&
                               host->TimerPeriod(OnlineRenewEnvTestHandler::kDisplayTimer) == 0;
                    },
                    std::chrono::seconds(40)))
                    << "the run did not end on the first page";
            } else {
                ASSERT_TRUE(RunToEnd());
            }
        }
        EXPECT_EQ(BoxAnswer::seen, 1);
        EXPECT_EQ(BoxAnswer::title, L"提示");
        EXPECT_EQ(BoxAnswer::body,
                  L"之前设置的系统重装将被取消，\n下次重启电脑时不会再开始重装。\n确定继续吗？\n");
        EXPECT_EQ(BoxAnswer::confirm, L"确定");
        EXPECT_EQ(BoxAnswer::cancel, L"取消");
        if (c.answer == std::wstring(L"btn_cancel")) {
            EXPECT_FALSE(Env().IsChecksPassed());
            EXPECT_EQ(Error().GetErrorKind(), 0);
            EXPECT_NE(bcd.Text().find("[" + loader + "]"), std::string::npos) << bcd.Text();
            EXPECT_TRUE(armed_entry::Read().armed && armed_entry::Read().shown);
            EXPECT_FALSE(std::filesystem::exists(L"D:\\$$QMVelmoraReNew$$")) << "the work area was made";
            EXPECT_TRUE(EventCauses().empty());
        } else if (c.fails) {
            EXPECT_EQ(Error().GetErrorKind(), 9);
            ExpectEntryLeftPage();
            EXPECT_NE(bcd.Text().find("[" + loader + "]"), std::string::npos) << bcd.Text();
            EXPECT_TRUE(armed_entry::Read().armed);
            EXPECT_FALSE(armed_entry::Read().shown);
            for (int scale : {100, 150}) {
                host->SetScale(scale);
                host->UpdateLayout();
                EXPECT_TRUE(SaveRenderTargetPng(
                    *host->Render(), uikittest::PngPath(L"online_env_entry_left_" + std::to_wstring(scale))));
            }
        } else {
            EXPECT_TRUE(Env().IsChecksPassed());
            EXPECT_EQ(onlinetest::BootFacts(bcd.Text()), onlinetest::BootFacts(seeded)) << bcd.Text();
            EXPECT_FALSE(armed_entry::Read().armed);
        }
        Close();
        blltest::WriteBytes(dir / L"count.txt", "0");
        online_boot_entry::TakeOutEarlierEntries();
    }
}

// A tool taken away: its own test, which holds the system folder's lock.
class EnvTools : public envtest::EnvPageTest {};

TEST_F(EnvTools, MissingBcdeditShowsKindFour) {
    WorkDrive(*this);
    Open();
    {
        envtest::BcdeditAway away;
        ASSERT_TRUE(RunToEnd());
    }
    EXPECT_EQ(Error().GetErrorKind(), 4);
    EXPECT_EQ(std::wstring(Error().GetShownPanel()->GetName().c_str()), L"wnd_env_error_necessary_tools");
    EXPECT_EQ(EventCauses(), (std::vector<std::pair<std::string, std::string>>{{"缺少必要的系统工具", "0"}}));
}

// ---------------------------------------------------------------------------
// What the requests leave.

class EnvRequests : public envtest::EnvPageTest {};

TEST_F(EnvRequests, AWindows7RunAsksTenNamesInOrderAndKeepsTheirRecords) {
    WorkDrive(*this);
    Choose("win7", "amdx64", 7601);
    facts.brand = "Intel(R) Core(TM) i5-4590 CPU @ 3.30GHz";
    Open();
    ASSERT_TRUE(RunToEnd());
    ASSERT_TRUE(Env().IsChecksPassed());
    const std::vector<std::string> names = OnlineRenewEnvTestHandler::ResourceNames(image, PePackage());
    EXPECT_EQ(names.size(), 10u);
    EXPECT_EQ(RequestedNames(), names);
    const ResourceMap& resources = Env().GetResources();
    ASSERT_EQ(resources.size(), names.size());
    for (const std::string& name : names) {
        const auto it = resources.find(name);
        ASSERT_NE(it, resources.end()) << name;
        EXPECT_EQ(it->second.name, name);
        EXPECT_FALSE(it->second.url.empty()) << name;
        EXPECT_EQ(it->second.file_md5.size(), 32u) << name;
        EXPECT_GT(it->second.file_size, 0u) << name;
    }
    // The work area on D:, the WinPE folder on the system drive.
    EXPECT_EQ(Env().GetWorkDir(), L"D:\\$$QMVelmoraReNew$$");
    EXPECT_EQ(Env().GetPeDir(), L"C:\\$$QMVelmoraReNewPE$$");
}

TEST_F(EnvRequests, MissingOrMistypedFieldsKeepTheirDefaultsAndTheRunGoesOn) {
    WorkDrive(*this);
    for (const char* variant : {"nourl", "oddfields"}) {
        SCOPED_TRACE(variant);
        Variant(variant);
        Open();
        ASSERT_TRUE(RunToEnd());
        EXPECT_TRUE(Env().IsChecksPassed());
        const ResourceMap& resources = Env().GetResources();
        ASSERT_EQ(resources.count("boot"), 1u);
        const ResourceFileInfo& boot = resources.at("boot");
        EXPECT_EQ(boot.name, "boot");
        EXPECT_EQ(boot.url, "");
        if (std::string(variant) == "nourl") {
            EXPECT_EQ(boot.file_name, "boot.zip");
            EXPECT_EQ(boot.file_size, 1024u);
        } else {
            EXPECT_EQ(boot.file_name, "");
            EXPECT_EQ(boot.file_size, 0u);
            EXPECT_EQ(boot.file_md5, "");
        }
        Close();
    }
}

TEST_F(EnvRequests, AnotherEntryStartsAFreshRun) {
    WorkDrive(*this);
    Variant("http500");
    Open();
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(Error().GetErrorKind(), 9);
    // The error page's retry for kind 9 does nothing; the user comes back through page 0.
    Variant("");
    WorkTab()->SetCurSel(0);
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(Env().IsChecksPassed());
    EXPECT_EQ(WorkTab()->GetCurSel(), 1);
    EXPECT_EQ(Env().GetResources().size(), 6u);
}

// A check that throws ends the run with its own text and log line, and no
// usage event; a failed check logs its own text.
TEST_F(EnvRequests, AThrowingCheckIsLoggedAndShown) {
    onlinetest::ScopedFileLog log;
    WorkDrive(*this);
    Choose("win7", "amdx64", 7601);
    facts.brand = "Intel(R) Core(TM) i7-99999999999K CPU";
    Open();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Error().GetErrorKind(), 9);
    EXPECT_TRUE(log.HasError(WideToUtf8(L"发生未知异常"))) << log.Text();
    EXPECT_TRUE(EventCauses().empty());
    Close();

    facts.brand = "Intel(R) Core(TM) i7-8700K CPU @ 3.70GHz";
    Open();
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(log.HasError(WideToUtf8(L"检测到当前电脑CPU大于Intel 6th，无法安装win7系统")));
}

// The page goes away while a request hangs: the request ends at once and
// nothing reaches the UI thread any more.
TEST_F(EnvRequests, DestructionDuringAPendingRequestMakesNoFurtherUiCall) {
    WorkDrive(*this);
    // A slow answer on the stand-in's file route: sixteen KiB every four seconds.
    const std::string slow = "/file/200000" + apiPrefix;
    service_hosts::SetApiHost(nettest::HttpsUrl(slow));
    nettest::Control("/_fault?path=" + slow + "/Index/Winre/getOtherSourceV2&trickle=4000");
    Open();
    WorkTab()->SetCurSel(1);
    ASSERT_TRUE(onlinetest::PumpUntil(
        [&] { return !nettest::AllRequests(slow + "/Index/Winre/getOtherSourceV2").empty(); },
        std::chrono::seconds(10)));
    // The choose-image page's own calls (its panel blinks at start) are done by now.
    onlinetest::PumpUntil([] { return false; }, std::chrono::milliseconds(400));
    const int before = host->uiCalls.load();
    host->container = nullptr;
    const auto start = Clock::now();
    container_.reset();
    const auto took = Clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(3500)) << "the pending request ends with the page";
    EXPECT_EQ(host->uiCalls.load(), before) << "no call reached the UI thread";
    uikittest::PumpMessages();
    EXPECT_EQ(host->uiCalls.load(), before);
    EXPECT_TRUE(channel.Events().empty());
    nettest::Control("/_fault?path=" + slow + "/Index/Winre/getOtherSourceV2&clear=1");
}

// ---------------------------------------------------------------------------
// The display.

// Answers the first modal dialog of this thread with its button.
struct DialogAnswer {
    static inline const wchar_t* button = nullptr;
    static inline bool agree = false;
    static inline std::wstring title;
    static inline std::wstring origin;
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
        SOUI::SDlgBase* dlg = nullptr;
        ::EnumThreadWindows(
            ::GetCurrentThreadId(),
            [](HWND h, LPARAM out) -> BOOL {
                auto* native = static_cast<SOUI::SNativeWnd*>(::GetPropW(h, L"SOUI.SNativeWnd"));
                if (auto* d = dynamic_cast<SOUI::SDlgBase*>(native); d && d->IsInModalLoop())
                    *reinterpret_cast<SOUI::SDlgBase**>(out) = d;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&dlg));
        if (!dlg)
            return;
        ::KillTimer(nullptr, id);
        if (SOUI::SWindow* t = dlg->FindChildByName(L"text_dst_sys_version"))
            title = t->GetWindowText().c_str();
        if (SOUI::SWindow* t = dlg->FindChildByName(L"text_origin_sys_version"))
            origin = t->GetWindowText().c_str();
        if (agree) {
            if (SOUI::SWindow* box = dlg->FindChildByName(L"chk_protocol"))
                box->SetCheck(TRUE);
        }
        if (SOUI::SWindow* b = dlg->FindChildByName(button))
            b->FireCommand();
    }
    static void Arm(const wchar_t* which, bool agreeFirst) {
        button = which;
        agree = agreeFirst;
        title.clear();
        origin.clear();
        ::SetTimer(nullptr, 0, 50, &Tick);
    }
};

class EnvDisplay : public envtest::EnvPageTest {
protected:
    // The display's periods and its whole length are measured: real times.
    testsupport::ScopedFlowDivisor realTimes_;
    void TearDown() override {
        GlobalParamsMgr::Instance().SetClosePromptShown(false);
        envtest::EnvPageTest::TearDown();
    }
    void Tick(UINT_PTR id = OnlineRenewEnvTestHandler::kDisplayTimer) {
        LRESULT result = 0;
        lastHandled_ = container_->ProcessWindowMessage(host->m_hWnd, WM_TIMER, id, 0, result);
    }
    SOUI::SProgress* Bar(const wchar_t* name) { return dynamic_cast<SOUI::SProgress*>(Find(name)); }
    bool Shown(const wchar_t* name) {
        SOUI::SWindow* w = Find(name);
        EXPECT_TRUE(w) << "no control " << WideToUtf8(name);
        return w && w->IsVisible(TRUE);
    }
    void Render(const std::wstring& name) {
        for (int scale : {100, 150}) {
            host->SetScale(scale);
            host->UpdateLayout();
            EXPECT_TRUE(SaveRenderTargetPng(*host->Render(),
                                            uikittest::PngPath(name + L"_" + std::to_wstring(scale))));
        }
        host->SetScale(100);
        host->UpdateLayout();
    }
    BOOL lastHandled_ = FALSE;
};

TEST_F(EnvDisplay, RowsFillInTurnAndTheLastWaitsForTheChecks) {
    WorkDrive(*this);
    // The checks wait until the display has been looked at, however long a
    // busy machine takes to get there.
    testsupport::HeldStep beforeChecks(OnlineRenewEnvTestHandler::kBeforeChecksStep);
    Open();
    WorkTab()->SetCurSel(1);
    EXPECT_EQ(host->TimerPeriod(50), 150u);
    EXPECT_EQ(TextOf(L"text_env_one_status"), L"等待检测");
    EXPECT_TRUE(Shown(L"text_tip1"));
    EXPECT_FALSE(Shown(L"text_tip2"));
    Render(L"online_env_test_start");

    // Row 0: 22 texts, each tick one, with a period from its bounds.
    const std::vector<const wchar_t*>& row0 = OnlineRenewEnvTestHandler::RowTexts(0);
    ASSERT_EQ(row0.size(), 22u);
    for (size_t i = 0; i < row0.size(); ++i) {
        host->periods.clear();
        Tick();
        ASSERT_TRUE(lastHandled_);
        if (i + 1 < row0.size()) {
            EXPECT_EQ(TextOf(L"text_env_one_status"), row0[i]);
        }
        ASSERT_EQ(host->periods.size(), 1u);
        EXPECT_GE(host->periods[0].second, 188u);
        EXPECT_LE(host->periods[0].second, 587u);
        if (i == 10) {
            EXPECT_TRUE(Shown(L"textanimate_env_one"));
            Render(L"online_env_test_checking");
        }
    }
    EXPECT_EQ(TextOf(L"text_env_one_status"), L"检测成功");
    EXPECT_EQ(Bar(L"pg_env_one")->GetValue(), 22);
    EXPECT_FALSE(Shown(L"textanimate_env_one"));
    EXPECT_TRUE(Shown(L"icon_success_env_one"));
    EXPECT_EQ(Env().GetDisplayRow(), 1);

    // While the close question is open nothing moves.
    GlobalParamsMgr::Instance().SetClosePromptShown(true);
    host->periods.clear();
    Tick();
    EXPECT_TRUE(lastHandled_);
    EXPECT_EQ(Env().GetDisplayRow(), 1);
    EXPECT_EQ(Env().GetDisplayStep(), 0);
    EXPECT_EQ(TextOf(L"text_env_two_status"), L"等待检测");
    EXPECT_TRUE(host->periods.empty());
    GlobalParamsMgr::Instance().SetClosePromptShown(false);

    for (int i = 0; i < 6; ++i)
        Tick();
    EXPECT_EQ(TextOf(L"text_env_two_status"), L"检测成功");
    EXPECT_EQ(TextOf(L"text_env_three_status"), L"检测成功");
    EXPECT_EQ(Env().GetDisplayRow(), 3);

    // Row 3 shows its first text, then waits while the checks run.
    ASSERT_FALSE(Env().IsChecksPassed());
    Tick();
    for (int i = 0; i < 3; ++i)
        Tick();
    EXPECT_EQ(TextOf(L"text_env_four_status"), L"正在下载云端文件列表");
    EXPECT_EQ(Env().GetDisplayStep(), 1);
    int low = 0, high = 0;
    Bar(L"pg_env_four")->GetRange(&low, &high);
    EXPECT_EQ(high, 2);
    EXPECT_EQ(Bar(L"pg_env_four")->GetValue(), 1) << "the fourth bar at half";
    EXPECT_TRUE(Shown(L"textanimate_env_four"));
    Render(L"online_env_test_waiting");

    // Once the checks have passed, the next tick completes the test and
    // opens the confirmation; cancelling shows kind 7 and sends nothing.
    beforeChecks.Release();
    ASSERT_TRUE(onlinetest::PumpUntil([&] { return Env().IsChecksPassed(); }, std::chrono::seconds(30)));
    DialogAnswer::Arm(L"btn_cancel", false);
    Tick();
    EXPECT_EQ(DialogAnswer::title, L"Windows 10 专业版 22H2");
    EXPECT_EQ(TextOf(L"text_env_four_status"), L"检测成功");
    // The page itself is behind the error page now: its own flags count.
    EXPECT_FALSE(Find(L"text_tip1")->IsVisible(FALSE));
    EXPECT_TRUE(Find(L"text_tip2")->IsVisible(FALSE));
    EXPECT_EQ(host->TimerPeriod(50), 0u);
    EXPECT_EQ(Env().GetDisplayRow(), 0);
    EXPECT_EQ(Error().GetErrorKind(), 7);
    EXPECT_EQ(WorkTab()->GetCurSel(), 4);
    EXPECT_TRUE(EventCauses().empty());
}

TEST_F(EnvDisplay, AFailedCheckFreezesTheDisplay) {
    Open();  // no work partition
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(Error().GetErrorKind(), 1);
    EXPECT_EQ(host->TimerPeriod(50), 0u);
    // Error pages of the checks, as the user sees them.
    Render(L"online_env_error_workspace");
    EXPECT_NE(TextOf(L"text_env_four_status"), L"检测成功");
}

TEST_F(EnvDisplay, OtherTimersPassThrough) {
    WorkDrive(*this);
    Open();
    Tick(58);
    EXPECT_FALSE(Env().IsMsgHandled());
    Tick(63 + 256);  // the low byte decides: 63 is not the display's
    EXPECT_EQ(Env().GetDisplayStep(), 0);
    EXPECT_EQ(TextOf(L"text_env_one_status"), L"等待检测");
}

// The whole display on the main window's timer, then the confirmation.
TEST_F(EnvDisplay, ConfirmingMovesToTheDownloadPageAndReportsIt) {
    WorkDrive(*this);
    Open(true);
    DialogAnswer::Arm(L"btn_confirm", true);
    const auto start = Clock::now();
    WorkTab()->SetCurSel(1);
    ASSERT_TRUE(onlinetest::PumpUntil([&] { return WorkTab()->GetCurSel() == 2; }, std::chrono::seconds(60)));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(9800));
    EXPECT_EQ(DialogAnswer::title, L"Windows 10 专业版 22H2");
    // The running Windows is named by its WMI caption, "Microsoft" left out.
    EXPECT_NE(DialogAnswer::origin.find(L"Windows"), std::wstring::npos) << WideToUtf8(DialogAnswer::origin);
    EXPECT_EQ(DialogAnswer::origin.find(L"Microsoft"), std::wstring::npos)
        << WideToUtf8(DialogAnswer::origin);
    EXPECT_EQ(EventCauses(), (std::vector<std::pair<std::string, std::string>>{{"", "1"}}));
    for (const wchar_t* icon : {L"icon_success_env_one", L"icon_success_env_two", L"icon_success_env_three",
                                L"icon_success_env_four"})
        EXPECT_TRUE(Find(icon)->IsVisible(FALSE)) << icon;
}

}  // namespace
