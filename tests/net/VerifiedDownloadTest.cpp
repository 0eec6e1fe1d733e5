// The one verified download against the API stand-in, with the real HTTP
// client: every state a file can be in before the download, against every
// way a server can answer, ends with the file and the outcome it should,
// and a report only for a file that checked out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Share/CodePage.h"
#include "Share/WinApi.h"
#include "frame/IAccountSettings.h"
#include "net/ServiceConfig.h"
#include "net/VerifiedDownload.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using verified_download::Outcome;

namespace {

constexpr uint64_t kSize = 300000;

struct Events : verified_download::IEvents {
    // Left empty by tests that never cancel; Cancelled checks for that first, since calling an
    // empty std::function throws.
    std::function<bool()> cancel;
    bool networkLost = false;
    // Every progress value in call order, so tests can look at the first and the last one.
    std::vector<uint64_t> held;
    int networkAsked = 0;
    bool Cancelled() override { return cancel && cancel(); }
    void OnProgress(uint64_t h, uint64_t size) override {
        EXPECT_EQ(size, kSize);
        EXPECT_LE(h, size);
        held.push_back(h);
    }
    bool NetworkLost() override {
        ++networkAsked;
        return networkLost;
    }
};

struct Settings : IAccountSettingsProvider {
    // Answers every name with an empty string, so the download runs without any account values.
    std::wstring GetValue(const std::wstring&) const override { return L""; }
};

// The file states before a download.
enum class Before { kNone, kShorter, kRight, kWrongSameSize, kLonger };

const char* Name(Before b) {
    switch (b) {
        case Before::kNone:
            return "none";
        case Before::kShorter:
            return "shorter";
        case Before::kRight:
            return "right";
        case Before::kWrongSameSize:
            return "same size, wrong digest";
        case Before::kLonger:
            return "longer";
    }
    // The switch has no default label, which lets a compiler that checks enum switches point out a
    // newly added state. This return covers a value outside the enum.
    return "?";
}

class VerifiedDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A prefix of its own for each test keeps reports from other tests out of the counts.
        logPrefix_ = nettest::UniquePath("vdlog");
        const std::wstring ini = (dir_ / L"service.ini").wstring();
        auto put = [&](const wchar_t* key, const std::string& value) {
            ::WritePrivateProfileStringW(L"service", key, Utf8ToWide(value).c_str(), ini.c_str());
        };
        // The new path replaces the whole settings file, so the secret and key are copied in next
        // to the test's log host.
        put(L"sign_secret", nettest::ServiceSetting("sign_secret"));
        put(L"app_key", nettest::ServiceSetting("app_key"));
        put(L"download_log_host", nettest::HttpUrl(logPrefix_ + "/"));
        service_config::SetConfigPath(ini);
        account_settings::SetProvider(&settings_);
    }
    void TearDown() override {
        service_config::SetConfigPath(L"");
        // The provider is held by pointer and settings_ dies with the fixture, so the pointer has
        // to be cleared here or it would dangle.
        account_settings::SetProvider(nullptr);
    }

    std::string Pattern() const { return nettest::PatternBytes(0, kSize); }
    // The stream closes when this returns, so the bytes are on disk and the file is free before a
    // download opens it.
    void Write(const std::string& bytes) {
        std::ofstream out(File(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    void Seed(Before before) {
        // Removing a file that is not there is no error, but this overload throws if the removal
        // itself fails, for example because a handle still holds the file.
        fs::remove(File());
        std::string bytes;
        switch (before) {
            case Before::kNone:
                return;
            case Before::kShorter:
                // The first third of the right file, so a correct resume starts at offset 100000.
                bytes = nettest::PatternBytes(0, 100000);
                break;
            case Before::kRight:
                bytes = Pattern();
                break;
            case Before::kWrongSameSize:
                // The length is right and every byte is 'w', so only the digest can tell this file
                // from the real one.
                bytes = std::string(kSize, 'w');
                break;
            case Before::kLonger:
                // Starts with the whole right file and adds 5000 bytes, 305000 in all, so a check
                // of the leading bytes alone would accept it.
                bytes = nettest::PatternBytes(0, kSize + 5000);
                break;
        }
        Write(bytes);
    }
    fs::path File() const { return dir_ / L"image.esd"; }
    std::string Read() const { return nettest::ReadFileBytes(File().wstring()); }
    verified_download::Request Request(const std::string& path, const std::string& options) {
        verified_download::Request r;
        r.url = nettest::HttpUrl(path) + (options.empty() ? "" : "?" + options);
        r.path = File().wstring();
        r.size = kSize;
        r.md5 = nettest::Md5Upper(Pattern());
        // Keeps the stalled cases down to about a second for each attempt.
        r.stallSeconds = 1;
        r.logTag = L"[测试]";
        return r;
    }
    // Returns everything received under this test's prefix so far. The list grows from case to
    // case, so callers compare it with a size taken beforehand.
    std::vector<std::pair<std::string, int>> Reports() const {
        return nettest::DownloadReports(logPrefix_ + "/logs/resource/downloadlogs");
    }

    testsupport::TempDir dir_{L"vdl"};
    Settings settings_;
    nettest::ScopedIdentity identity_;
    std::string logPrefix_;
};

// What a server does, as the stand-in's query options, and what each file
// state then ends in.
struct Behaviour {
    const char* what;
    std::string options;
    Outcome fresh;    // from no file, a file of the right size but wrong digest, or a longer one
    Outcome resumed;  // from a shorter file
};

TEST_F(VerifiedDownloadTest, EveryFileStateAgainstEveryServerEndsVerifiedOrWithOnlyRealBytes) {
    // Ten behaviours against five file states. The two outcome columns differ in one row only: a
    // 500 to each Range request leaves a resume incomplete, because that error is no refusal and
    // the next attempt asks for the range again. A 416 is a refusal, so there the whole file
    // follows and both columns end fetched.
    const Behaviour behaviours[] = {
        {"whole body / 206 resume", "", Outcome::kFetched, Outcome::kFetched},
        {"200 to a Range request", "norange=1", Outcome::kFetched, Outcome::kFetched},
        {"416 to a Range request", "rangestatus=416", Outcome::kFetched, Outcome::kFetched},
        {"500 to a Range request only", "rangestatus=500", Outcome::kFetched, Outcome::kIncomplete},
        {"503 once", "fail500=1&failstatus=503", Outcome::kFetched, Outcome::kFetched},
        {"cut once", "cutonce=120000", Outcome::kFetched, Outcome::kFetched},
        {"cut always", "cut=50000", Outcome::kIncomplete, Outcome::kIncomplete},
        {"stall", "stall=150000", Outcome::kIncomplete, Outcome::kIncomplete},
        {"wrong content", "wrong=1", Outcome::kWrongDigest, Outcome::kWrongDigest},
        {"500 always", "fail500=99", Outcome::kIncomplete, Outcome::kIncomplete},
    };
    const Before befores[] = {Before::kNone, Before::kShorter, Before::kRight, Before::kWrongSameSize,
                              Before::kLonger};
    for (const Behaviour& b : behaviours) {
        for (Before before : befores) {
            SCOPED_TRACE(std::string(b.what) + " / " + Name(before));
            Seed(before);
            const std::string path = "/file/" + std::to_string(kSize) + nettest::UniquePath("vd");
            const size_t reportsBefore = Reports().size();
            Events events;
            const verified_download::Result r = verified_download::Download(Request(path, b.options), events);
            const std::vector<std::string> requests = nettest::AllRequests(path);
            // A file that already checks out ends the download locally, whatever the server would
            // have done, so no behaviour column applies.
            if (before == Before::kRight) {
                EXPECT_EQ(r.outcome, Outcome::kPresent);
                EXPECT_TRUE(requests.empty()) << "a complete file is not fetched again";
                EXPECT_EQ(Read(), Pattern());
                EXPECT_EQ(Reports().size(), reportsBefore) << "nothing fetched, nothing reported";
                continue;
            }
            const Outcome expected = before == Before::kShorter ? b.resumed : b.fresh;
            EXPECT_EQ(r.outcome, expected) << verified_download::OutcomeText(r.outcome);
            // A whole-file request after a refused range can come on top of the attempts, as a
            // later test shows with three. Here the refusal meets the first attempt, so two is
            // still the limit.
            EXPECT_LE(requests.size(), 2u) << "two attempts at most";
            if (r.outcome == Outcome::kFetched) {
                EXPECT_EQ(Read(), Pattern());
                EXPECT_EQ(r.held, kSize);
                // Asserted because back() on an empty vector is undefined. The report is compared
                // with the count from before this case, since earlier cases left theirs in the
                // list.
                ASSERT_EQ(Reports().size(), reportsBefore + 1);
                EXPECT_EQ(Reports().back(), (std::pair<std::string, int>{"http", 200}));
            } else {
                EXPECT_EQ(Reports().size(), reportsBefore) << "a failed download is never reported";
                // Whatever stays holds only the file's real first bytes.
                if (fs::exists(File())) {
                    const std::string left = Read();
                    EXPECT_LT(left.size(), kSize);
                    EXPECT_EQ(left, nettest::PatternBytes(0, left.size()));
                    EXPECT_EQ(r.held, left.size());
                }
                if (r.outcome == Outcome::kWrongDigest) {
                    EXPECT_FALSE(fs::exists(File())) << "a wrong file is deleted";
                }
            }
            // A shorter file is continued from its end, never appended to
            // from the start; a wrong or longer one is fetched whole.
            if (!requests.empty()) {
                // Offsets count from zero, so a part of 100000 bytes holds 0 to 99999 and the
                // first byte to ask for is 100000.
                const bool ranged =
                    nettest::HeadOf(requests[0]).find("Range: bytes=100000-") != std::string::npos;
                EXPECT_EQ(ranged, before == Before::kShorter);
            }
        }
    }
}

// True for a range from any offset; the tests that use it only need to know whether a resume or
// the whole file was asked for.
bool Ranged(const std::string& raw) {
    return nettest::HeadOf(raw).find("Range: bytes=") != std::string::npos;
}

// A busy server's error answer to a resume (a 5xx, 408, 429) costs nothing of
// what came: the next attempt, and a later download of the same file (a
// flow's retry), asks for the rest again, and the part becomes the file.
TEST_F(VerifiedDownloadTest, AnErrorAnswerToAResumeKeepsThePartAndTheNextAttemptResumes) {
    const std::string part = nettest::PatternBytes(0, 100000);
    // Each status is given once, so the first attempt fails and the second completes the file.
    for (const char* status : {"500", "503", "408", "429"}) {
        SCOPED_TRACE(status);
        Seed(Before::kShorter);
        const std::string path = "/file/" + std::to_string(kSize) + nettest::UniquePath("vt");
        Events events;
        const auto r =
            verified_download::Download(Request(path, std::string("fail500=1&failstatus=") + status), events);
        EXPECT_EQ(r.outcome, Outcome::kFetched) << verified_download::OutcomeText(r.outcome);
        EXPECT_EQ(Read(), Pattern());
        const std::vector<std::string> requests = nettest::AllRequests(path);
        // Both requests have to start at 100000. A higher offset in the second would mean that the
        // body of the error answer had been added to the part.
        ASSERT_EQ(requests.size(), 2u);
        for (const std::string& raw : requests)
            EXPECT_NE(nettest::HeadOf(raw).find("Range: bytes=100000-"), std::string::npos)
                << "the part was given up";
    }
    {
        SCOPED_TRACE("every attempt answered 503, then a retry");
        Seed(Before::kShorter);
        const std::string path = "/file/" + std::to_string(kSize) + nettest::UniquePath("vt");
        Events events;
        EXPECT_EQ(verified_download::Download(Request(path, "fail500=2&failstatus=503"), events).outcome,
                  Outcome::kIncomplete);
        // Two failed attempts leave the part exactly as it was seeded.
        EXPECT_EQ(Read(), part);
        const auto r = verified_download::Download(Request(path, "fail500=2&failstatus=503"), events);
        EXPECT_EQ(r.outcome, Outcome::kFetched) << verified_download::OutcomeText(r.outcome);
        EXPECT_EQ(Read(), Pattern());
        const std::vector<std::string> requests = nettest::AllRequests(path);
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_TRUE(Ranged(requests[2])) << "the retry gave up the part";
    }
}

// A resume the server refuses (416) is not asked for again: the whole file
// follows within the same download, even when the refusal came to its last
// attempt, and a later download of the same file (a tool's next click, a
// flow's retry) asks for the whole file too. What came stays until that
// whole body arrives: an error answer to it costs nothing of a large partial
// image.
TEST_F(VerifiedDownloadTest, ARefusedResumeIsFollowedByTheWholeFileAndKeepsWhatCameUntilItArrives) {
    const std::string part = nettest::PatternBytes(0, 100000);
    {
        SCOPED_TRACE("one attempt a download, ranges refused");
        Seed(Before::kShorter);
        const std::string path = "/file/" + std::to_string(kSize) + nettest::UniquePath("vr");
        auto request = Request(path, "rangestatus=416");
        // Only one attempt is allowed, yet two requests are expected: the whole-file request that
        // follows a refusal does not use up an attempt.
        request.attempts = 1;
        Events events;
        const auto r = verified_download::Download(request, events);
        EXPECT_EQ(r.outcome, Outcome::kFetched) << verified_download::OutcomeText(r.outcome);
        EXPECT_EQ(Read(), Pattern());
        const std::vector<std::string> requests = nettest::AllRequests(path);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_TRUE(Ranged(requests[0]));
        EXPECT_FALSE(Ranged(requests[1])) << "the refused resume was asked for again";
    }
    {
        SCOPED_TRACE("the refusal comes to the last of two attempts");
        Seed(Before::kShorter);
        const std::string path = "/file/" + std::to_string(kSize) + nettest::UniquePath("vr");
        Events events;
        // The first attempt gets the 500, the second gets the 416, and the whole file then comes
        // as a third request although both attempts are spent.
        const auto r = verified_download::Download(Request(path, "fail500=1&rangestatus=416"), events);
        EXPECT_EQ(r.outcome, Outcome::kFetched) << verified_download::OutcomeText(r.outcome);
        EXPECT_EQ(Read(), Pattern());
        const std::vector<std::string> requests = nettest::AllRequests(path);
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_TRUE(Ranged(requests[0]));
        EXPECT_TRUE(Ranged(requests[1])) << "a 500 is no refused resume";
        EXPECT_FALSE(Ranged(requests[2]));
    }
    {
        SCOPED_TRACE("the whole file broken off before its first byte");
        Seed(Before::kShorter);
        const std::string path = "/file/" + std::to_string(kSize) + nettest::UniquePath("vr");
        Events events;
        // The range is refused and the whole-file answer breaks off with no bytes sent, so nothing
        // has arrived that could replace the part.
        EXPECT_EQ(verified_download::Download(Request(path, "rangestatus=416&cut=0"), events).outcome,
                  Outcome::kIncomplete);
        const std::vector<std::string> requests = nettest::AllRequests(path);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_TRUE(Ranged(requests[0]));
        EXPECT_FALSE(Ranged(requests[1]));
        // Asserted first, so that a missing part is reported as such and not as a mismatch of its
        // bytes.
        ASSERT_TRUE(fs::exists(File())) << "the part was deleted before the whole file came";
        EXPECT_EQ(Read(), part);
        // Once the server answers, the whole file replaces the part.
        const auto r = verified_download::Download(Request(path, ""), events);
        EXPECT_EQ(r.outcome, Outcome::kFetched);
        EXPECT_EQ(Read(), Pattern());
        // The options no longer refuse ranges and a part is still on disk, yet this request
        // carries no Range header. The refusal is therefore remembered from one Download call to
        // the next.
        EXPECT_FALSE(Ranged(nettest::AllRequests(path).back()));
    }
}

TEST_F(VerifiedDownloadTest, AProgressNeverPassesTheSizeAndEndsAtIt) {
    Seed(Before::kShorter);
    Events events;
    const auto r = verified_download::Download(
        Request("/file/" + std::to_string(kSize) + nettest::UniquePath("vp"), ""), events);
    // Asserted, as is the non-empty list below, because front() and back() need at least one
    // progress call. The upper bound is checked in Events::OnProgress on every call.
    ASSERT_EQ(r.outcome, Outcome::kFetched);
    ASSERT_FALSE(events.held.empty());
    EXPECT_GT(events.held.front(), 100000u) << "the resumed part counts";
    EXPECT_EQ(events.held.back(), kSize);
}

TEST_F(VerifiedDownloadTest, AFailedTransferAsksWhetherTheNetworkIsGoneAndEndsIfSo) {
    Events events;
    // The one failed attempt, cut after 1000 bytes, leads to one question. The answer that the
    // network is gone ends the download at once, without the second attempt it would otherwise
    // have.
    events.networkLost = true;
    const auto r = verified_download::Download(
        Request("/file/" + std::to_string(kSize) + nettest::UniquePath("vn"), "cut=1000"), events);
    EXPECT_EQ(r.outcome, Outcome::kNetworkLost);
    EXPECT_EQ(events.networkAsked, 1);
    // The bytes that came before the cut are still counted in the result.
    EXPECT_EQ(r.held, 1000u);
}

TEST_F(VerifiedDownloadTest, ACancelEndsAStalledTransferWithinASecond) {
    const std::string path = "/file/" + std::to_string(kSize) + nettest::UniquePath("vc");
    auto request = Request(path, "stall=1000");
    request.stallSeconds = 600;  // only the cancel can end it
    // Set on this thread and read through the callback on the worker, hence atomic.
    std::atomic<bool> cancel{false};
    Events events;
    events.cancel = [&] { return cancel.load(); };
    std::atomic<bool> done{false};
    // Written by the worker and read here only after join, which orders the two accesses.
    verified_download::Result r;
    // Download blocks until it ends, so it needs a thread of its own while this one raises the
    // cancel.
    std::thread worker([&] {
        r = verified_download::Download(request, events);
        done = true;
    });
    // Waits until the stand-in has sent its first bytes, then cancels.
    for (int i = 0; i < 200 && events.held.empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel = true;
    // Waits at most 40 times 50 ms, two seconds, and stops early once the worker is done.
    for (int i = 0; i < 40 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // An EXPECT and not an ASSERT: returning here would destroy a joinable std::thread, which
    // terminates the process.
    EXPECT_TRUE(done.load()) << "still running two seconds after the cancel";
    worker.join();
    EXPECT_EQ(r.outcome, Outcome::kCancelled);
    EXPECT_EQ(Read(), nettest::PatternBytes(0, 1000)) << "the partial file stays for a later resume";
}

TEST_F(VerifiedDownloadTest, AVerifiedFileIsHandedBackHeldAgainstWriters) {
    // The hold has to apply to a file that was just fetched and also to one that was already right
    // and never fetched.
    for (Before before : {Before::kNone, Before::kRight}) {
        SCOPED_TRACE(Name(before));
        Seed(before);
        auto request = Request("/file/" + std::to_string(kSize) + nettest::UniquePath("vk"), "");
        // Asks for the checked file to stay open and come back in Result::file, so nothing can
        // change between the check and its use.
        request.keepOpen = true;
        Events events;
        verified_download::Result r = verified_download::Download(request, events);
        ASSERT_TRUE(r.Ok());
        ASSERT_TRUE(r.file);
        // Windows refuses an open whose access an existing handle does not share. This one shares
        // reading and writing itself, so it is the held handle that denies the write access.
        HANDLE writer = ::CreateFileW(File().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "nobody writes to a held file";
        if (writer != INVALID_HANDLE_VALUE)
            ::CloseHandle(writer);
        // Nor renames or deletes it: the name keeps leading to what was checked.
        HANDLE deleter =
            ::CreateFileW(File().c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(deleter, INVALID_HANDLE_VALUE) << "nobody renames or deletes a held file";
        if (deleter != INVALID_HANDLE_VALUE)
            ::CloseHandle(deleter);
        const std::wstring moved = File().wstring() + L".moved";
        // A rename needs delete access to the file, so the same handle blocks it. The delete that
        // follows only cleans up if the move went through after all.
        EXPECT_FALSE(::MoveFileExW(File().c_str(), moved.c_str(), 0));
        ::DeleteFileW(moved.c_str());
        // Releasing the handle ends the hold, and the same write open then succeeds. That writer
        // has to be closed as well, or the next Seed could not remove the file.
        r.file.reset();
        writer = ::CreateFileW(File().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(writer, INVALID_HANDLE_VALUE);
        ::CloseHandle(writer);
    }
}

// An expected digest that is empty or no MD5 at all matches no file: the
// right file is not taken, nothing is fetched, and what is there stays.
TEST_F(VerifiedDownloadTest, AnEmptyOrMalformedDigestMatchesNoFile) {
    const std::string right = nettest::Md5Upper(Pattern());
    // In order: empty, one character, 31 characters, 33 characters, and two of the full 32 whose
    // last character is no hex digit.
    for (const std::string& md5 : {std::string(), std::string("0"), right.substr(1), right + "0",
                                   right.substr(0, 31) + "g", right.substr(0, 31) + " "}) {
        // The quotes make the empty digest and the trailing space visible in a failure message.
        SCOPED_TRACE("\"" + md5 + "\"");
        for (Before before : {Before::kNone, Before::kRight}) {
            SCOPED_TRACE(Name(before));
            Seed(before);
            const std::string path = "/file/" + std::to_string(kSize) + nettest::UniquePath("vm");
            auto request = Request(path, "");
            request.md5 = md5;
            Events events;
            // The outcome is the same with no file on disk: the digest is turned down before
            // anything is asked of the server.
            EXPECT_EQ(verified_download::Download(request, events).outcome, Outcome::kWrongDigest);
            EXPECT_TRUE(nettest::AllRequests(path).empty()) << "fetched for a digest no file has";
            // A file that cannot be verified is left alone here, unlike a fetched body with the
            // wrong content, which is deleted.
            EXPECT_EQ(fs::exists(File()), before == Before::kRight);
            if (before == Before::kRight) {
                EXPECT_EQ(Read(), Pattern());
            }
            // CheckFile still tells the two states apart: with no file it reports kMissing even
            // though the digest could match nothing.
            EXPECT_EQ(verified_download::CheckFile(File().wstring(), kSize, md5, events),
                      before == Before::kRight ? verified_download::FileState::kWrongDigest
                                               : verified_download::FileState::kMissing);
        }
    }
    // No count from before is needed, because the prefix belongs to this test alone and none of
    // its cases may report.
    EXPECT_TRUE(Reports().empty());
}

TEST_F(VerifiedDownloadTest, WithoutADigestTheLengthAloneVerifies) {
    Seed(Before::kWrongSameSize);
    auto request = Request("/file/" + std::to_string(kSize) + nettest::UniquePath("vl"), "");
    // The previous test shows such a digest being turned down, so getting past it proves that
    // sizeOnly skips the digest altogether.
    request.md5 = "not read";
    request.sizeOnly = true;
    Events events;
    // The seeded file is all 'w' and still counts as present, since its 300000 bytes are all that
    // is compared.
    EXPECT_EQ(verified_download::Download(request, events).outcome, Outcome::kPresent);
    // A longer file is still not the file.
    Seed(Before::kLonger);
    // At 305000 bytes the length check fails, and the whole file is fetched in its place.
    EXPECT_EQ(verified_download::Download(request, events).outcome, Outcome::kFetched);
    EXPECT_EQ(Read(), Pattern());
}

TEST_F(VerifiedDownloadTest, ABodyLongerThanTheSizeIsAWrongFile) {
    // The server's file has 1000 bytes more than the download expects.
    auto request = Request("/file/" + std::to_string(kSize + 1000) + nettest::UniquePath("vo"), "");
    // Leaves the length as the only check, so the result comes from the 1000 extra bytes and not
    // from a digest.
    request.sizeOnly = true;
    Events events;
    const auto r = verified_download::Download(request, events);
    // The same outcome as for wrong content, and the file is deleted in the same way, even though
    // no digest was compared.
    EXPECT_EQ(r.outcome, Outcome::kWrongDigest);
    EXPECT_FALSE(fs::exists(File()));
}

}  // namespace
