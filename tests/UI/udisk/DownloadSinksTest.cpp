// The download page's adapters and continue test, as the download task hands
// them to the shared verified download: the two percents, the cancel, and the
// machine's answers.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "frame/ThreadPool.h"
#include "tests/UI/udisk/UDiskFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using udisktest::UDiskFixture;
using Sinks = UDiskRenewDownloadHandler;

std::shared_ptr<task_scheduler::Context> NewContext() {
    return std::make_shared<task_scheduler::Context>(
        std::make_shared<task_scheduler::TopTask>("sink", task_scheduler::TaskBody{}));
}

void Cancel(const std::shared_ptr<task_scheduler::Context>& ctx) {
    ctx->command = task_scheduler::kCommandCancel;
}

TEST(UDiskDownloadSinks, ResourceSinkKeepsTheListPercent) {
    std::atomic<int32_t> percent{0};
    const auto ctx = NewContext();
    // The second of four files: the list percent runs from 25 to 50.
    Sinks::ResourceWriteSink sink(percent, StepProgress{4, 2}, ctx);
    struct Case {
        uint64_t held;
        int32_t percent;  // 25 + truncate(held / 1000 x 100) / 4, truncated
    };
    for (const Case& c : {Case{0, 25}, Case{250, 31}, Case{749, 43}, Case{1000, 50}}) {
        sink.OnProgress(c.held, 1000);
        EXPECT_EQ(percent.load(), c.percent) << c.held;
    }
    // An unknown size counts as nothing done.
    sink.OnProgress(500, 0);
    EXPECT_EQ(percent.load(), 25);
    EXPECT_FALSE(sink.Cancelled());
    Cancel(ctx);
    EXPECT_TRUE(sink.Cancelled());
}

TEST(UDiskDownloadSinks, ImageSinkNeverReportsTheLastPercent) {
    std::atomic<int32_t> percent{0};
    Sinks::ImageWriteSink sink(percent, NewContext());
    struct Case {
        uint64_t held;
        int32_t percent;
    };
    // 1000 of 2000, 1990, 2000 (done: still 99; the task writes 100 once the image checked out).
    for (const Case& c : {Case{1000, 50}, Case{1990, 99}, Case{2000, 99}}) {
        sink.OnProgress(c.held, 2000);
        EXPECT_EQ(percent.load(), c.percent) << c.held;
    }
}

// The machine's answers come from the task's site: the network test and a
// drive's free bytes (the shared download asks for them after a short
// transfer, and shows the need-space error only when they are too few).
TEST(UDiskDownloadSinks, MachineQuestionsGoToTheGivenCalls) {
    std::atomic<int32_t> percent{0};
    bool lost = false;
    std::wstring asked;
    Sinks::MachineQuestions machine{[&] { return lost; },
                                    [&](const std::wstring& path) -> std::optional<uint64_t> {
                                        asked = path;
                                        return 4096;
                                    }};
    Sinks::ImageWriteSink sink(percent, NewContext(), machine);
    EXPECT_FALSE(sink.NetworkLost());
    lost = true;
    EXPECT_TRUE(sink.NetworkLost());
    EXPECT_EQ(sink.FreeBytes(L"C:\\x\\image.esd"), std::optional<uint64_t>(4096));
    EXPECT_EQ(asked, L"C:\\x\\image.esd");
    // Without calls: no network loss, and the real drive's answer.
    Sinks::ResourceWriteSink plain(percent, StepProgress{1, 1}, NewContext());
    EXPECT_FALSE(plain.NetworkLost());
    EXPECT_FALSE(plain.FreeBytes(L"Q:\\nowhere\\image.esd").has_value());
}

TEST(UDiskDownloadSinks, Md5ContinueTestFollowsTheTasksCancel) {
    UDiskFixture f;
    const auto ctx = NewContext();
    EXPECT_TRUE(f.container->GetDownloadHandler()->ContinueCheck(ctx));
    Cancel(ctx);
    EXPECT_FALSE(f.container->GetDownloadHandler()->ContinueCheck(ctx));
}

TEST(UDiskDownloadSinks, FixedDriveOrderPutsTheWindowsDriveLast) {
    struct Case {
        std::string drives;
        char windows;
        std::string sorted;
    };
    const Case cases[] = {
        {"CEDF", 'D', "CEFD"},
        {"FEDC", 'C', "DEFC"},
        {"dce", 'E', "cde"},  // letters compare without regard to case
        {"GF", 'Z', "FG"},    // no drive holds Windows
    };
    for (const Case& c : cases) {
        std::string drives = c.drives;
        std::sort(drives.begin(), drives.end(),
                  [&](char a, char b) { return Sinks::FixedDriveBefore(a, b, c.windows); });
        EXPECT_EQ(drives, c.sorted) << c.drives;
    }
}

}  // namespace
