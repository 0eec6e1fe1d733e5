// The 7-Zip runner: its command line, the reading of 7-Zip's progress output,
// real extractions with the cross-built 7z.exe beside the test program, and
// the text hand-off to a window's thread.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "Share/CodePage.h"
#include "Share/CommandInteractor.h"
#include "Share/PathUtils.h"
#include "Share/ToolWait.h"
#include "UI/common/UiTextCall.h"
#include "frame/RunOnUiThread.h"
#include "UI/udisk/SevenZip.h"
#include "tests/support/TestSupport.h"

namespace {

// 7-Zip splits its own command line: a quote switches quoting on and off and
// a backslash is a plain character, so the paths stand in plain quotes.
TEST(SevenZipCommandLine, QuotesPathsAsSevenZipReadsThem) {
    EXPECT_EQ(SevenZip::BuildExtractCommandLine(L"D:\\c\\p.7z", L"E:\\", L""),
              L"7z.exe x \"D:\\c\\p.7z\" -o\"E:\\\" -bsp1 -y");
    EXPECT_EQ(SevenZip::BuildExtractCommandLine(L"D:\\c\\p.7z", L"C:\\o u t", L" -x!pe\\boot.wim"),
              L"7z.exe x \"D:\\c\\p.7z\" -o\"C:\\o u t\" -bsp1 -y -x!pe\\boot.wim");
}

TEST(SevenZipCommandLine, APathWithAQuoteIsRefusedAndNothingStarts) {
    EXPECT_EQ(SevenZip::BuildExtractCommandLine(L"a\"b.7z", L"C:\\o", L""), L"");
    EXPECT_EQ(SevenZip::BuildExtractCommandLine(L"a.7z", L"C:\\o\" -x!*", L""), L"");
    int calls = 0;
    EXPECT_EQ(SevenZip::Extract(L"a.7z", L"C:\\o\" x", [&](int32_t) { return ++calls, true; }),
              static_cast<uint32_t>(ERROR_INVALID_NAME));
    EXPECT_EQ(calls, 0);
}

struct ProgressCase {
    const char* piece;
    bool reported;
    int percent;
};

TEST(SevenZipParseProgress, ReadsTheFirstPercentage) {
    const ProgressCase cases[] = {
        {"  5% 3 - a.txt", true, 5},
        {"100%", true, 100},
        {" 45% 12 - pe\\boot.wim", true, 45},
        {"\b\b\b\b 17% 1", true, 17},
        {"5%", false, 0},  // fewer than three characters before the '%'
        {"no percentage here", false, 0},
        {"abc%", false, 0},          // no digits
        {"ab5%", false, 0},          // the three characters do not start a number
        {"  7% then 99%", true, 7},  // only the first '%' counts
        {"", false, 0},
    };
    for (const auto& c : cases) {
        std::vector<int> got;
        const bool go = SevenZip::ParseProgress(c.piece, [&](int32_t p) {
            got.push_back(p);
            return true;
        });
        EXPECT_TRUE(go) << c.piece;
        if (c.reported) {
            ASSERT_EQ(got.size(), 1u) << c.piece;
            EXPECT_EQ(got[0], c.percent) << c.piece;
        } else {
            EXPECT_TRUE(got.empty()) << c.piece;
        }
    }
}

TEST(SevenZipParseProgress, AllOkReportsHundredEvenWithAPercentage) {
    std::vector<int> got;
    const std::string piece = " 40% 2 - x\r\nEverything is Ok\r\n";
    EXPECT_TRUE(SevenZip::IsAllOk(piece));
    EXPECT_FALSE(SevenZip::IsAllOk(" 40% 2 - x"));
    EXPECT_FALSE(SevenZip::ParseProgress(piece, [&](int32_t p) {
        got.push_back(p);
        return false;
    }));
    EXPECT_EQ(got, std::vector<int>{100});
}

TEST(SevenZipParseProgress, CallbackAnswerIsPassedOnAndEmptyCallbackGoesOn) {
    EXPECT_FALSE(SevenZip::ParseProgress(" 45%", [](int32_t) { return false; }));
    EXPECT_TRUE(SevenZip::ParseProgress(" 45%", {}));
    EXPECT_TRUE(SevenZip::ParseProgress("Everything is Ok", {}));
}

// Packs a few files into an archive with the real 7z.exe.
class SevenZipExtract : public ::testing::Test {
protected:
    void SetUp() override {
        const auto src = dir_ / L"src";
        std::filesystem::create_directories(src / L"sub");
        std::ofstream(src / L"a.txt") << "hello";
        std::ofstream big(src / L"sub" / L"big.bin", std::ios::binary);
        std::string chunk(1 << 20, '\0');
        for (int i = 0; i < 24; ++i) {
            for (size_t j = 0; j < chunk.size(); ++j)
                chunk[j] = static_cast<char>((j * 131 + i * 7) ^ (j >> 9));
            big.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
        big.close();
        archive_ = dir_ / L"p.7z";
        command_interaction::CommandInteractor ci;
        auto* ch = ci.Execute(L"\"" + (testsupport::ExeDir() / L"7z.exe").wstring() + L"\" a -mx=1 \"" +
                              archive_.wstring() + L"\" \"" + src.wstring() + L"\\*\"");
        ASSERT_NE(ch, nullptr);
        ASSERT_TRUE(ch->Wait(60000));
        ASSERT_EQ(ch->GetExitCode(), 0) << ch->ReadOutput();
    }

    testsupport::TempDir dir_{L"sevenzip"};
    std::filesystem::path archive_;
};

TEST_F(SevenZipExtract, ExtractsEverythingAndEndsWithHundred) {
    const auto out = dir_ / L"out dir";
    std::vector<int> got;
    const uint32_t rc = SevenZip::Extract(archive_.wstring(), out.wstring(), [&](int32_t p) {
        got.push_back(p);
        return true;
    });
    EXPECT_EQ(rc, 0u);
    EXPECT_TRUE(std::filesystem::exists(out / L"a.txt"));
    EXPECT_EQ(std::filesystem::file_size(out / L"sub" / L"big.bin"), 24u << 20);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), 100);
    for (int p : got) {
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 100);
    }
}

TEST_F(SevenZipExtract, StoppedReadingStillWaitsForSevenZip) {
    const auto out = dir_ / L"out";
    int calls = 0;
    const uint32_t rc = SevenZip::Extract(archive_.wstring(), out.wstring(), [&](int32_t) {
        ++calls;
        return false;
    });
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(calls, 1);
    // 7-Zip was not stopped: the whole archive is out once Extract returns.
    EXPECT_EQ(std::filesystem::file_size(out / L"sub" / L"big.bin"), 24u << 20);
}

TEST_F(SevenZipExtract, EmptyCallbackAndExtraSwitches) {
    const auto out = dir_ / L"out2";
    EXPECT_EQ(SevenZip::Extract(archive_.wstring(), out.wstring(), L" -x!a.txt", {}), 0u);
    EXPECT_FALSE(std::filesystem::exists(out / L"a.txt"));
    EXPECT_TRUE(std::filesystem::exists(out / L"sub" / L"big.bin"));
}

// The real 7z.exe finds the archive and extracts into the folder it was
// given, whatever the path holds.
TEST_F(SevenZipExtract, PathsReachSevenZipUnchanged) {
    const std::filesystem::path spaced = dir_ / L"归档 文件.7z";
    std::filesystem::copy_file(archive_, spaced);
    const std::wstring folders[] = {
        (dir_ / L"输出 目录").wstring(),
        (dir_ / L"trailing").wstring() + L"\\",
        L"\\\\?\\" + (dir_ / L"long form").wstring(),
    };
    for (const std::wstring& folder : folders) {
        EXPECT_EQ(SevenZip::Extract(spaced.wstring(), folder, {}), 0u) << WideToUtf8(folder);
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / L"a.txt")) << WideToUtf8(folder);
    }
}

TEST_F(SevenZipExtract, SevenZipsFailureCodeIsHandedBack) {
    int calls = 0;
    const uint32_t rc =
        SevenZip::Extract((dir_ / L"missing.7z").wstring(), (dir_ / L"o").wstring(), [&](int32_t) {
            ++calls;
            return true;
        });
    EXPECT_EQ(rc, 2u);  // 7-Zip's fatal error
    EXPECT_EQ(calls, 0);
}

// The extraction starts the 7z.exe beside the program by its full path;
// without one there the step fails at once with "file not found", and no
// 7z.exe of the current folder or the path runs (here the real 7-Zip, which
// would extract the archive).
TEST_F(SevenZipExtract, OnlyTheSevenZipBesideTheProgramRuns) {
    EXPECT_EQ(SevenZip::ProgramPath(), (testsupport::ExeDir() / L"7z.exe").wstring());
    testsupport::TempDir other(L"other7z");
    std::filesystem::copy_file(testsupport::ExeDir() / L"7z.exe", other / L"7z.exe");
    std::vector<wchar_t> path(32768);
    path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
    const std::wstring previousPath(path.begin(), path.end());
    wchar_t current[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, current);
    ::SetEnvironmentVariableW(L"PATH", (other.path().wstring() + L";" + previousPath).c_str());
    ::SetCurrentDirectoryW(other.path().c_str());
    const auto out = dir_ / L"missing";
    int calls = 0;
    const uint32_t rc =
        SevenZip::ExtractWith((dir_ / L"no program" / L"7z.exe").wstring(), archive_.wstring(), out.wstring(),
                              L"", [&](int32_t) { return ++calls, true; });
    ::SetCurrentDirectoryW(current);
    ::SetEnvironmentVariableW(L"PATH", previousPath.c_str());
    EXPECT_EQ(rc, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(std::filesystem::exists(out)) << "another 7-Zip ran";
}

// A 7-Zip still running at its limit is not ended (a partly written folder
// is worse than waiting): Extract answers kStillRunning at the limit, and the
// program goes on until it ends by itself. Here a recording stand-in as
// 7-Zip, held until the test lets it go.
TEST_F(SevenZipExtract, ASevenZipPastItsLimitIsLeftRunning) {
    const std::filesystem::path held = dir_ / L"held7z.exe";
    std::filesystem::copy_file(SystemFilePath(L"bcdboot.exe"), held);
    const std::filesystem::path release = dir_ / L"release";
    ::SetEnvironmentVariableW(L"VELMORA_TOOLS_HOLD", release.wstring().c_str());
    tool_wait::SetImageToolLimitMs(300);
    const uint32_t rc = SevenZip::ExtractWith(held.wstring(), archive_.wstring(), (dir_ / L"o").wstring(),
                                              L"", [](int32_t) { return true; });
    tool_wait::SetImageToolLimitMs(tool_wait::kImageToolLimitMs);
    ::SetEnvironmentVariableW(L"VELMORA_TOOLS_HOLD", nullptr);
    EXPECT_EQ(rc, SevenZip::kStillRunning);
    EXPECT_TRUE(testsupport::ProcessRuns(L"held7z.exe")) << "7-Zip was ended";
    std::ofstream(release) << "";
    for (int i = 0; i < 3000 && testsupport::ProcessRuns(L"held7z.exe"); ++i)
        ::Sleep(20);
    EXPECT_FALSE(testsupport::ProcessRuns(L"held7z.exe"));
}

// A bare window that serves the text hand-off the way the main window does.
LRESULT CALLBACK TextCallWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == UM_RUN_ON_UI_TEXT) {
        RunQueuedUiCall(hwnd, msg, wp);
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

TEST(RunOnUiThreadWithText, RunsTheCallableOnTheWindowThreadBeforeReturning) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = TextCallWndProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelmoraTextCallTest";
    ::RegisterClassW(&wc);
    HWND wnd =
        ::CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(wnd, nullptr);

    const DWORD uiThread = ::GetCurrentThreadId();
    DWORD ranOn = 0;
    std::string got;
    bool returned = false;
    std::thread worker([&] {
        RunOnUiThreadWithText(wnd, "MSG_ID_UPDATE_DEVICES", [&](const std::string& s) {
            got = s;
            ranOn = ::GetCurrentThreadId();
        });
        returned = true;
        ::PostThreadMessageW(uiThread, WM_NULL, 0, 0);
    });
    MSG msg;
    while (!returned && ::GetMessageW(&msg, nullptr, 0, 0) > 0)
        ::DispatchMessageW(&msg);
    worker.join();
    EXPECT_EQ(got, "MSG_ID_UPDATE_DEVICES");
    EXPECT_EQ(ranOn, uiThread);

    // A window that is gone: nothing runs, nothing hangs.
    ::DestroyWindow(wnd);
    bool ran = false;
    RunOnUiThreadWithText(wnd, "x", [&](const std::string&) { ran = true; });
    EXPECT_FALSE(ran);
}

}  // namespace
