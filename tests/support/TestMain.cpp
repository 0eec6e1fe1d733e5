#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Share/WinApi.h"

int main(int argc, char** argv) {
    // A crash must end the test program, not open Wine's crash dialog.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
