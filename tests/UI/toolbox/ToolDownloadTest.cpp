// The tool download against the stand-in: the final file exists only when it
// has exactly the announced length; a cut download resumes with Range; a
// wrong or unannounced length never gives a final file; only https is
// fetched; a stalled transfer ends soon after its task is cancelled.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Share/CodePage.h"
#include "UI/toolbox/ToolDownload.h"
#include "Utility/FileOperations.h"
#include "tests/UI/toolbox/ToolboxTestEnv.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/FolderAccess.h"
#include "tests/support/HeldFile.h"

namespace {

class ToolDownloadTest : public ::testing::Test {
protected:
    std::wstring Folder() const { return (dir_ / L"tools").wstring(); }
    ToolDownloadResult Fetch(const std::string& url, const ToolDownloadCancelled& cancelled = {}) {
        return DownloadToolFile(
            Folder(), L"T.exe", url,
            [this](int32_t p) {
                percents_.push_back(p);
                return true;
            },
            cancelled);
    }
    uint64_t SizeOf(const std::wstring& path) const {
        return Utility::FileExistsNoRedirect(path) ? Utility::GetFileSize64(path) : 0;
    }
    uint64_t ProgramSize() {
        const auto r =
            DownloadToolFile((dir_ / L"ref").wstring(), L"R.exe", env_.ProgramUrl("VelmoraDemoTool.exe"), {});
        return r.announcedLength;
    }

    toolboxtest::Env env_;
    testsupport::TempDir dir_{L"tooldl"};
    std::vector<int32_t> percents_;
};

TEST_F(ToolDownloadTest, CompleteFileGetsItsFinalNameAndIsNotFetchedAgain) {
    const std::string path = env_.PathOf("programs/VelmoraDemoTool.exe");
    const ToolDownloadResult r = Fetch(env_.ProgramUrl("VelmoraDemoTool.exe"));
    EXPECT_TRUE(r.complete);
    EXPECT_GT(r.announcedLength, 0u);
    EXPECT_EQ(r.announcedLength, SizeOf(r.path));
    EXPECT_FALSE(Utility::FileExistsNoRedirect(r.path + L".part"));
    const auto first = env_.Stats(path);
    const ToolDownloadResult again = Fetch(env_.ProgramUrl("VelmoraDemoTool.exe"));
    EXPECT_TRUE(again.complete);
    const auto second = env_.Stats(path);
    // Only the length probe went out the second time.
    EXPECT_EQ(first.size() + 1, second.size());
}

// Another program that has the old tool open for a moment (a scan, the
// tool's own reader) holds up the rename of the complete part: the rename
// waits for it. One that holds on past the retries costs the click, never
// the complete part: the next click renames it without fetching it again.
TEST_F(ToolDownloadTest, AHolderOfTheOldFileOnlyDelaysTheRename) {
    for (const bool letsGo : {true, false}) {
        SCOPED_TRACE(letsGo ? "lets go" : "holds on");
        const std::wstring name = Folder() + L"\\T.exe";
        ASSERT_TRUE(Fetch(env_.ProgramUrl("VelmoraDemoTool.exe")).complete);
        std::ofstream(std::filesystem::path(name), std::ios::binary) << "an older tool";
        const std::string path = env_.PathOf("programs/VelmoraDemoTool.exe");
        {
            testsupport::HeldFile holder(name, letsGo);
            ASSERT_TRUE(holder.Held());
            ToolDownloadResult r = Fetch(env_.ProgramUrl("VelmoraDemoTool.exe"));
            EXPECT_GE(holder.Retries(), 1);
            EXPECT_EQ(r.complete, letsGo);
            if (letsGo)
                continue;
            EXPECT_EQ(SizeOf(name + L".part"), r.announcedLength);
        }
        const size_t asked = env_.Stats(path).size();
        const ToolDownloadResult again = Fetch(env_.ProgramUrl("VelmoraDemoTool.exe"));
        EXPECT_TRUE(again.complete);
        EXPECT_EQ(again.announcedLength, SizeOf(again.path));
        EXPECT_FALSE(Utility::FileExistsNoRedirect(again.path + L".part"));
        // Only the length probe went out.
        EXPECT_EQ(env_.Stats(path).size(), asked + 1);
    }
}

// The user-agent suffix and the token are the makers' own: the stand-in
// named in service.ini as "localhost" gets them, the same stand-in reached as
// "127.0.0.1", which service.ini does not name, gets the browser text only.
TEST_F(ToolDownloadTest, TheMakersHeadersGoOnlyToHostsServiceIniNames) {
    struct Case {
        const char* host;
        bool named;
    } cases[] = {{"localhost", true}, {"127.0.0.1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const std::string path = env_.PathOf(std::string(c.host) + "/programs/VelmoraDemoTool.exe");
        const std::string url =
            "https://" + std::string(c.host) + ":" + std::to_string(nettest::Server().httpsPort) + path;
        const ToolDownloadResult r = DownloadToolFile(Folder(), Utf8ToWide(c.host) + L".exe", url, {});
        EXPECT_TRUE(r.complete);
        const std::vector<std::string> requests = nettest::AllRequests(path);
        ASSERT_EQ(requests.size(), 2u) << "the probe and the transfer";
        for (const std::string& request : requests) {
            const std::string head = nettest::HeadOf(request);
            EXPECT_NE(head.find("Chrome/58.0.3029.110 Safari/537.3"), std::string::npos);
            EXPECT_EQ(head.find(WideToUtf8(env_.settings.agent)) != std::string::npos, c.named) << head;
            EXPECT_EQ(head.find("X-Tessivo-Token") != std::string::npos, c.named) << head;
            EXPECT_EQ(head.find(WideToUtf8(env_.settings.token)) != std::string::npos, c.named) << head;
        }
    }
}

TEST_F(ToolDownloadTest, CutDownloadResumesWithRangeAndCompletes) {
    const std::string path = env_.PathOf("programs/VelmoraDemoTool.exe");
    // The probe passes; the transfer after it is cut after 70000 bytes.
    env_.ArmFault(path, "cut=70000&skip=1");
    const ToolDownloadResult cut = Fetch(env_.ProgramUrl("VelmoraDemoTool.exe"));
    EXPECT_FALSE(cut.complete);
    EXPECT_FALSE(Utility::FileExistsNoRedirect(cut.path));
    EXPECT_EQ(70000u, SizeOf(cut.path + L".part"));
    env_.ArmFault(path, "clear=1");
    const ToolDownloadResult resumed = Fetch(env_.ProgramUrl("VelmoraDemoTool.exe"));
    EXPECT_TRUE(resumed.complete);
    EXPECT_EQ(resumed.announcedLength, SizeOf(resumed.path));
    const auto stats = env_.Stats(path);
    ASSERT_FALSE(stats.empty());
    EXPECT_EQ("bytes=70000-", stats.back().first);
    EXPECT_EQ(static_cast<int64_t>(resumed.announcedLength) - 70000, stats.back().second);
}

// A resume the server answers with an error status writes nothing of that
// answer: the part file keeps only the tool's real first bytes and never
// becomes the tool. A busy server's error (500) leaves the part for the next
// click, which asks for the rest again; a resume the server refuses (416) is
// followed by the whole tool in the same click.
TEST_F(ToolDownloadTest, AResumeAnsweredWithAnErrorNeverBecomesTheToolAndARefusedOneBringsItWhole) {
    const std::string path = env_.PathOf("programs/VelmoraDemoTool.exe");
    const ToolDownloadResult reference =
        DownloadToolFile((dir_ / L"ref").wstring(), L"R.exe", env_.ProgramUrl("VelmoraDemoTool.exe"), {});
    ASSERT_TRUE(reference.complete);
    const std::string bytes = nettest::ReadFileBytes(reference.path);
    env_.ArmFault(path, "cut=70000&skip=1");
    ASSERT_FALSE(Fetch(env_.ProgramUrl("VelmoraDemoTool.exe")).complete);
    env_.ArmFault(path, "clear=1");
    env_.ArmFault(path, "rangestatus=500");
    const ToolDownloadResult r = Fetch(env_.ProgramUrl("VelmoraDemoTool.exe"));
    EXPECT_FALSE(r.complete);
    EXPECT_FALSE(r.file);
    EXPECT_FALSE(Utility::FileExistsNoRedirect(r.path));
    EXPECT_EQ(nettest::ReadFileBytes(r.path + L".part"), bytes.substr(0, 70000));
    env_.ArmFault(path, "clear=1");
    env_.ArmFault(path, "rangestatus=416");
    const ToolDownloadResult whole = Fetch(env_.ProgramUrl("VelmoraDemoTool.exe"));
    env_.ArmFault(path, "clear=1");
    EXPECT_TRUE(whole.complete);
    EXPECT_EQ(nettest::ReadFileBytes(whole.path), bytes);
    const std::vector<std::string> requests = nettest::AllRequests(path);
    ASSERT_GE(requests.size(), 2u);
    EXPECT_NE(nettest::HeadOf(requests[requests.size() - 2]).find("Range: bytes=70000-"), std::string::npos)
        << "the 500 cost the part";
    EXPECT_EQ(nettest::HeadOf(requests.back()).find("Range:"), std::string::npos)
        << "the refused resume was asked for again";
}

TEST_F(ToolDownloadTest, WrongOrMissingLengthNeverGivesAFinalFile) {
    struct Case {
        const char* query;
        bool announced;
    } cases[] = {{"wronglen=4096", true}, {"nolen=1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const ToolDownloadResult r = Fetch(env_.ProgramUrl("VelmoraDemoTool.exe", c.query));
        EXPECT_FALSE(r.complete);
        EXPECT_EQ(c.announced, r.announcedLength > 0);
        EXPECT_FALSE(Utility::FileExistsNoRedirect(r.path));
    }
}

// The part file is made owned by Administrators from its creation, so that
// no user can rewrite the tool between its write and its check; a part left
// at the name (here longer than the tool) goes and is made anew the same way.
TEST_F(ToolDownloadTest, ThePartIsOwnedByAdministratorsFromItsCreation) {
    const uint64_t length = ProgramSize();
    ASSERT_GT(length, 0u);
    for (const bool leftPart : {false, true}) {
        SCOPED_TRACE(leftPart);
        const std::wstring tool = (std::filesystem::path(Folder()) / L"T.exe").wstring();
        Utility::DeleteFileNoRedirect(tool);
        if (leftPart) {
            std::filesystem::create_directories(Folder());
            std::ofstream(std::filesystem::path(tool + L".part"), std::ios::binary)
                << std::string(length + 10, 'x');
        }
        testsupport::SecurityLog log;
        const ToolDownloadResult r = Fetch(env_.ProgramUrl("VelmoraDemoTool.exe"));
        ASSERT_TRUE(r.complete);
        const auto made = log.CreatedWith(r.path + L".part");
        ASSERT_TRUE(made) << "the part is created through the door's descriptor";
        EXPECT_TRUE(made->ownerAdministrators);
        EXPECT_EQ(length, SizeOf(r.path));
    }
}

TEST_F(ToolDownloadTest, OnlyHttpsIsFetched) {
    const std::string http = "http://127.0.0.1:1/" + env_.PathOf("programs/VelmoraDemoTool.exe");
    for (const std::string& url :
         {http, std::string("file:///C:/Windows/notepad.exe"), std::string("C:\\x.exe")}) {
        SCOPED_TRACE(url);
        const ToolDownloadResult r = Fetch(url);
        EXPECT_FALSE(r.complete);
        EXPECT_FALSE(Utility::FileExistsNoRedirect(r.path));
        EXPECT_FALSE(Utility::FileExistsNoRedirect(r.path + L".part"));
    }
}

TEST_F(ToolDownloadTest, StalledTransferEndsSoonAfterCancel) {
    const std::string path = env_.PathOf("programs/VelmoraDemoTool.exe");
    // One 16 KiB piece, then a minute of silence.
    env_.ArmFault(path, "trickle=60000");
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        cancel = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const ToolDownloadResult r = Fetch(env_.ProgramUrl("VelmoraDemoTool.exe"), [&] { return cancel.load(); });
    const auto took = std::chrono::steady_clock::now() - start;
    canceller.join();
    env_.ArmFault(path, "clear=1");
    EXPECT_FALSE(r.complete);
    EXPECT_LT(took, std::chrono::seconds(6));
}

}  // namespace
