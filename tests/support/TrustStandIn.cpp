// For a test program whose every test works in protected folders (the work
// folders, the WinPE folder, the download cache) that the tests make
// themselves: Wine gives every file to the signed-in user, so the tests'
// trust rule stands in for the Windows one throughout the program
// (TestFileTrust.h). Joined by velmora_test_program_trust.
#include <gtest/gtest.h>

#include "Share/ProtectedFolder.h"
#include "tests/support/TestFileTrust.h"

namespace {

struct TrustEnvironment : ::testing::Environment {
    void SetUp() override { protected_folder::SetTrust(&testsupport::ProgramTrust()); }
    void TearDown() override { protected_folder::SetTrust(nullptr); }
};

::testing::Environment* const installed = ::testing::AddGlobalTestEnvironment(new TrustEnvironment);

}  // namespace
