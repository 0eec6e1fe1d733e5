// Every test of this program works in protected folders (the work folders,
// the WinPE folder, the download cache) that the tests make themselves, and
// Wine gives every file to the signed-in user: the tests' trust rule stands
// in for the Windows one throughout (tests/support/TestFileTrust.h).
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
