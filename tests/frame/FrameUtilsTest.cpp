/*
 * Checks the folder, text-splitting and semaphore helpers against real Windows objects: temporary
 * folders on disk, a semaphore drained by a second thread, and an event passed where a semaphore
 * belongs. Each test makes its own objects, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "frame/FrameUtils.h"
#include "tests/support/TestSupport.h"

TEST(FrameUtilsTest, WritableFolderIsReportedAndLeftClean) {
    testsupport::TempDir dir(L"writable");
    EXPECT_TRUE(IsDirectoryWritable(dir.path().wstring()));
    std::wstring forward = dir.path().wstring();
    // The same folder spelled with forward slashes must be accepted as well.
    for (auto& c : forward)
        if (c == L'\\')
            c = L'/';
    EXPECT_TRUE(IsDirectoryWritable(forward));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "probe file left behind";
}

TEST(FrameUtilsTest, MissingEmptyOrFilePathsAreNotWritableFolders) {
    testsupport::TempDir dir(L"writable");
    std::ofstream(dir / L"file.txt") << "x";
    EXPECT_FALSE(IsDirectoryWritable(L""));
    EXPECT_FALSE(IsDirectoryWritable((dir / L"missing").wstring()));
    EXPECT_FALSE(IsDirectoryWritable((dir / L"file.txt").wstring()));
}

TEST(FrameUtilsTest, SplitByLengthCutsWholePiecesAndATail) {
    // Ten characters cut by 4 give 4 + 4 + 2. A length of 5 divides evenly and must leave no empty
    // tail, while an empty text still yields one empty piece.
    struct Case {
        std::wstring text;
        size_t length;
        std::vector<std::wstring> pieces;
    } cases[] = {
        {L"0123456789", 4, {L"0123", L"4567", L"89"}},
        {L"0123456789", 10, {L"0123456789"}},
        {L"0123456789", 11, {L"0123456789"}},
        {L"0123456789", 5, {L"01234", L"56789"}},
        {L"", 3, {L""}},
    };
    for (const auto& c : cases) {
        // The list starts with an entry so that a call which clears it, instead of appending,
        // fails the comparison.
        std::vector<std::wstring> got = {L"before"};
        SplitByLength(c.text, c.length, got);
        std::vector<std::wstring> want = {L"before"};
        want.insert(want.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(got, want) << c.length;
    }
}

TEST(FrameUtilsTest, ReleaseSemaphoreRetryWaitsForRoomAndFailsOnOtherErrors) {
    HANDLE sem = ::CreateSemaphoreW(nullptr, 1, 2, nullptr);
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphoreRetry(sem, 1, &previous));
    EXPECT_EQ(previous, 1);
    // Full now: the release goes through only once a consumer takes one.
    std::thread consumer([sem] {
        ::Sleep(200);
        ::WaitForSingleObject(sem, INFINITE);
    });
    // The count is 2 of 2 here. The consumer takes one after about 200 ms, so the release that
    // succeeds finds 1 again.
    EXPECT_TRUE(ReleaseSemaphoreRetry(sem, 1, &previous));
    EXPECT_EQ(previous, 1);
    consumer.join();
    ::CloseHandle(sem);

    EXPECT_FALSE(ReleaseSemaphoreRetry(nullptr, 1));
    HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_FALSE(ReleaseSemaphoreRetry(event, 1));  // not a semaphore
    ::CloseHandle(event);
}
