// The download page's block sinks and continue test, as the download task
// hands them to its HTTP transfers and MD5 checks: what lands in the file,
// the resume offset, the two percents, when a transfer stops, and which write
// failures show the need-space error.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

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

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(UDiskDownloadSinks, ResourceSinkAppendsAndKeepsTheListPercent) {
    UDiskFixture f;
    Sinks* page = f.container->GetDownloadHandler();
    testsupport::TempDir dir(L"ressink");
    const auto path = dir / L"boot.zip";
    {
        std::ofstream seed(path, std::ios::binary);
        seed << "0123456789";  // resumed from 10 bytes
    }
    std::ofstream out(path, std::ios::binary | std::ios::app);
    ResourceFileInfo file;
    file.file_size = 1000;
    uint64_t resume = 0;
    const auto ctx = NewContext();
    // The second of four files: the list percent runs from 25 to 50.
    Sinks::ResourceWriteSink sink(page, file, out, &resume, 10, StepProgress{4, 2}, ctx);
    struct Case {
        size_t block;
        uint64_t bytes;
        int32_t percent;  // 25 + truncate(bytes / 1000 x 100) / 4, truncated
    };
    const Case cases[] = {{240, 250, 31}, {499, 749, 43}, {251, 1000, 50}};
    std::string expected = "0123456789";
    for (const Case& c : cases) {
        const std::string block(c.block, static_cast<char>('a' + c.bytes % 26));
        expected += block;
        EXPECT_TRUE(sink(block.data(), block.size())) << c.bytes;
        EXPECT_EQ(resume, c.bytes);
        EXPECT_EQ(sink.Bytes(), c.bytes);
        EXPECT_EQ(page->resourcePercent.load(), c.percent) << c.bytes;
        EXPECT_EQ(ReadAll(path), expected) << "each block is on disk when the sink answers";
    }
    // An empty block ends the transfer and changes nothing.
    EXPECT_FALSE(sink("", 0));
    EXPECT_EQ(resume, 1000u);
    // Cancel stops it after the block is written.
    Cancel(ctx);
    EXPECT_FALSE(sink("z", 1));
    EXPECT_EQ(ReadAll(path), expected + "z");
    // A stream that cannot be written stops it too.
    std::ofstream closed;
    Sinks::ResourceWriteSink broken(page, file, closed, &resume, 0, StepProgress{1, 1}, NewContext());
    EXPECT_FALSE(broken("abc", 3));
}

TEST(UDiskDownloadSinks, ImageSinkNeverReportsTheLastPercent) {
    UDiskFixture f;
    Sinks* page = f.container->GetDownloadHandler();
    testsupport::TempDir dir(L"imgsink");
    const auto path = dir / L"image.esd";
    std::ofstream out(path, std::ios::binary);
    SelectedSystemImageInfo image;
    image.mirror.mirror_size = 2000;
    uint64_t resume = 0;
    const auto ctx = NewContext();
    Sinks::ImageWriteSink sink(page, image, out, path.wstring(), "http://127.0.0.1/x.esd", &resume, 0, ctx);
    struct Case {
        size_t block;
        int32_t percent;
    };
    // 1000 of 2000, 1990, 2000 (done: still 99), 2100 (more than announced).
    for (const Case& c : {Case{1000, 50}, Case{990, 99}, Case{10, 99}, Case{100, 99}}) {
        const std::string block(c.block, 'x');
        EXPECT_TRUE(sink(block.data(), block.size()));
        EXPECT_EQ(page->imagePercent.load(), c.percent) << resume;
    }
    EXPECT_EQ(resume, 2100u);
    EXPECT_EQ(ReadAll(path).size(), 2100u);
    EXPECT_FALSE(sink("", 0));
    Cancel(ctx);
    EXPECT_FALSE(sink("y", 1));
    EXPECT_EQ(ReadAll(path).size(), 2101u);
}

// A failed write: the need-space error shows only when the drive is known to
// be too small for the rest of the image plus 1 GiB, and not for a full disk
// (the task's own check after the transfer decides then).
TEST(UDiskDownloadSinks, ImageWriteFailureShowsNeedSpaceOnlyWhenTheDriveIsTooSmall) {
    testsupport::TempDir dir(L"imgfail");
    const std::wstring onDisk = (dir / L"image.esd").wstring();
    struct Case {
        const char* what;
        std::wstring path;
        uint64_t mirrorSize;
        DWORD lastError;
        bool panel;
    };
    const Case cases[] = {
        {"too small", onDisk, 1ull << 50, ERROR_ACCESS_DENIED, true},
        {"room enough", onDisk, 4096, ERROR_ACCESS_DENIED, false},
        {"disk full", onDisk, 1ull << 50, ERROR_DISK_FULL, false},
        {"no such drive", L"Q:\\nowhere\\image.esd", 1ull << 50, ERROR_ACCESS_DENIED, false},
    };
    for (const Case& c : cases) {
        UDiskFixture f;
        f.container->InitPage(f.part.get());
        Sinks* page = f.container->GetDownloadHandler();
        SelectedSystemImageInfo image;
        image.mirror.mirror_size = c.mirrorSize;
        std::ofstream closed;  // every write fails
        uint64_t resume = 0;
        Sinks::ImageWriteSink sink(page, image, closed, c.path, "http://127.0.0.1/x.esd", &resume, 1000,
                                   NewContext());
        page->imagePercent = 7;
        ::SetLastError(c.lastError);
        EXPECT_FALSE(sink("abcd", 4)) << c.what;
        EXPECT_EQ(resume, 1004u) << c.what;
        EXPECT_EQ(page->imagePercent.load(), 7) << c.what << ": a failed block moves no figure";
        EXPECT_EQ(f.container->GetCurWorkPage() == UDiskRenewHandler::kError, c.panel) << c.what;
        EXPECT_EQ(f.Visible(L"wnd_download_error_need_space"), c.panel) << c.what;
        if (c.panel) {
            EXPECT_EQ(std::wstring(f.Find(L"text_drive")->GetWindowText().c_str()), c.path.substr(0, 1));
            // 2^50 - 1004 + 1 GiB
            EXPECT_EQ(std::wstring(f.Find(L"text_need_space")->GetWindowText().c_str()), L"1024.00TB");
        }
    }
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
