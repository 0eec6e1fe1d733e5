#include <gtest/gtest.h>

#include <vector>

#include "Share/ProcessStart.h"

namespace {

// One row a start's run of answers: the errors of the failed tries in order
// (0 = the try starts the process), and what the runner must make of them.
struct StartRow {
    const char* what;
    std::vector<DWORD> answers;
    bool started;
    int tries;
    DWORD lastError;  // checked when the start fails
};

TEST(ProcessStart, RetriesOnlyAStartWhoseProcessEndedBeforeItRan) {
    const StartRow rows[] = {
        {"started at once", {0}, true, 1, 0},
        {"ended before its start-up, then started", {ERROR_INTERNAL_ERROR, 0}, true, 2, 0},
        {"ended twice, then started", {ERROR_INTERNAL_ERROR, ERROR_INTERNAL_ERROR, 0}, true, 3, 0},
        {"never starts: given up after the last try",
         {ERROR_INTERNAL_ERROR, ERROR_INTERNAL_ERROR, ERROR_INTERNAL_ERROR, 0},
         false,
         process_start::kStartAttempts,
         ERROR_INTERNAL_ERROR},
        {"no such program: answered at once", {ERROR_FILE_NOT_FOUND, 0}, false, 1, ERROR_FILE_NOT_FOUND},
        {"refused: answered at once", {ERROR_ACCESS_DENIED, 0}, false, 1, ERROR_ACCESS_DENIED},
        {"another failure after a retry is answered with its own error",
         {ERROR_INTERNAL_ERROR, ERROR_NOT_ENOUGH_MEMORY, 0},
         false,
         2,
         ERROR_NOT_ENOUGH_MEMORY},
    };
    for (const StartRow& row : rows) {
        SCOPED_TRACE(row.what);
        int tries = 0;
        const bool started = process_start::StartWithRetry([&] {
            const DWORD answer = row.answers.at(static_cast<size_t>(tries++));
            ::SetLastError(answer);
            return answer == 0;
        });
        EXPECT_EQ(started, row.started);
        EXPECT_EQ(tries, row.tries);
        if (!row.started) {
            EXPECT_EQ(::GetLastError(), row.lastError);
        }
    }
}

}  // namespace
