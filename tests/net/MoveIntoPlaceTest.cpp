// The move of a checked download onto its name while another program holds
// the old file or the new one open: a holder that lets go after the first
// failed try costs nothing; one that holds on past the retries leaves both
// files as they were; a stop ends the retries; an error no holder causes is
// not tried again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "net/MoveIntoPlace.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/HeldFile.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

void Put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class MoveIntoPlaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Put(Part(), "checked image");
        Put(Name(), "an older file");
    }
    fs::path Part() const { return dir_ / L"image.esd.http"; }
    fs::path Name() const { return dir_ / L"image.esd"; }
    DWORD Move(const std::function<bool()>& stop = {}) {
        return verified_download::MoveIntoPlace(Part().wstring(), Name().wstring(), L"[test]", stop);
    }
    std::string Bytes(const fs::path& path) const { return nettest::ReadFileBytes(path.wstring()); }

    testsupport::TempDir dir_{L"move"};
};

TEST_F(MoveIntoPlaceTest, AHolderThatLetsGoOnlyDelaysTheMove) {
    // A reader of the old file, or a scan of the file just written.
    for (const bool holdsTheOld : {true, false}) {
        SCOPED_TRACE(holdsTheOld ? "the old file held" : "the checked file held");
        SetUp();
        testsupport::HeldFile holder((holdsTheOld ? Name() : Part()).wstring(), true);
        ASSERT_TRUE(holder.Held());
        EXPECT_EQ(Move(), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(holder.Retries(), 1) << "the move never met the holder";
        EXPECT_EQ(Bytes(Name()), "checked image");
        EXPECT_FALSE(fs::exists(Part()));
    }
}

TEST_F(MoveIntoPlaceTest, AHolderPastTheRetriesLeavesBothFilesAsTheyWere) {
    testsupport::HeldFile holder(Name().wstring(), false);
    ASSERT_TRUE(holder.Held());
    const DWORD error = Move();
    EXPECT_TRUE(error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) << error;
    EXPECT_GT(holder.Retries(), 1) << "given up without trying again";
    holder.LetGo();
    EXPECT_EQ(Bytes(Part()), "checked image");
    EXPECT_EQ(Bytes(Name()), "an older file");
    // Once the holder is gone, the kept file takes the name.
    EXPECT_EQ(Move(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(Bytes(Name()), "checked image");
}

TEST_F(MoveIntoPlaceTest, AStopEndsTheRetriesAndKeepsTheCheckedFile) {
    testsupport::HeldFile holder(Name().wstring(), false);
    EXPECT_EQ(Move([&holder] { return holder.Retries() > 0; }), static_cast<DWORD>(ERROR_CANCELLED));
    EXPECT_EQ(holder.Retries(), 1);
    EXPECT_EQ(Bytes(Part()), "checked image");
}

TEST_F(MoveIntoPlaceTest, AnErrorNoHolderCausesIsNotTriedAgain) {
    testsupport::HeldFile holder(Name().wstring(), false);
    fs::remove(Part());
    EXPECT_EQ(Move(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(holder.Retries(), 0);
}

}  // namespace
