#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "Share/WinApi.h"

int main(int argc, char** argv) {
    // A crash must end the test program, not open Wine's crash dialog.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // Unbuffered: what a program that crashes had printed still reaches the log.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
