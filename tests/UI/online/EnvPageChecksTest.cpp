// The environment-test page's own checks: the free-space rule on drive
// lists (the 1 GiB edge), the tool paths, and the checks on this prefix
// (the tool stand-ins in its system folder, the probe page of the API
// stand-in or a closed port).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "UI/online/OnlineRenewEnvTestHandler.h"
#include "UI/online/OnlineRenewHandler.h"
#include "net/ServiceConfig.h"
#include "tests/support/TestSupport.h"

namespace {

disk::CFixedDriveInfo Drive(char letter, uint64_t freeBytes) {
    disk::CFixedDriveInfo d;
    d.letter = letter;
    d.freeBytes = freeBytes;
    d.fileSystem = "NTFS";
    return d;
}

TEST(EnvironmentChecks, FreeSpaceRule) {
    constexpr uint64_t kGiB = 1073741824ull;
    struct Row {
        std::vector<disk::CFixedDriveInfo> drives;
        char letter;
        bool passes;
    } rows[] = {
        {{Drive('C', kGiB)}, 'C', false},
        {{Drive('C', kGiB + 1)}, 'C', true},
        {{Drive('D', 100 * kGiB)}, 'C', false},
        {{}, 'C', false},
        {{Drive('D', 0), Drive('C', 5 * kGiB)}, 'C', true},
        {{Drive('C', 0), Drive('C', 5 * kGiB)}, 'C', false},  // the first record of the letter decides
    };
    for (const Row& r : rows)
        EXPECT_EQ(OnlineRenewEnvTestHandler::HasFreeSpaceFor(r.drives, r.letter), r.passes)
            << r.drives.size() << " drives";
}

class EnvironmentChecksOnPrefix : public ::testing::Test {
protected:
    void SetUp() override {
        const char* dir = std::getenv("VELMORA_NET_SERVER_DIR");
        ASSERT_TRUE(dir) << "VELMORA_NET_SERVER_DIR is not set (run through ctest)";
        serviceIni_ = testsupport::FromHostPath(dir) / L"service.ini";
        service_config::SetConfigPath(serviceIni_.wstring());
    }
    void TearDown() override {
        service_config::SetConfigPath(L"");
        if (!offlineIni_.empty())
            std::filesystem::remove(offlineIni_);
    }
    void Offline() {
        offlineIni_ = testsupport::ExeDir() / L"env_checks_offline_service.ini";
        std::filesystem::copy_file(serviceIni_, offlineIni_,
                                   std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(::WritePrivateProfileStringW(L"service", L"probe_url", L"http://127.0.0.1:9/",
                                                 offlineIni_.wstring().c_str()));
        service_config::SetConfigPath(offlineIni_.wstring());
    }

    OnlineRenewHandler container_;
    OnlineRenewEnvTestHandler& checks_ = *container_.GetEnvTestHandler();
    std::filesystem::path serviceIni_;
    std::filesystem::path offlineIni_;
};

TEST_F(EnvironmentChecksOnPrefix, ThisPrefixPasses) {
    EXPECT_TRUE(checks_.TestIsAdmin());
    EXPECT_TRUE(checks_.TestNecessaryTools());  // the stand-ins sit in the system folder
    EXPECT_TRUE(checks_.TestSysDriveNotEncrypted());
    EXPECT_TRUE(checks_.TestNoRemovableDevice());
    EXPECT_TRUE(checks_.TestNetworkAvailable());
    for (int kind : {0, 1, 12})
        EXPECT_EQ(checks_.GetErrorTypeText(kind), L"未知错误类型");
}

TEST_F(EnvironmentChecksOnPrefix, AClosedProbePortFailsTheNetworkCheck) {
    Offline();
    EXPECT_FALSE(checks_.TestNetworkAvailable());
}

}  // namespace

namespace {

// A work folder in the test program's folder with files of given sizes.
class WorkFolder {
public:
    WorkFolder() : root_(testsupport::ExeDir() / L"env_checks_work") {
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / L"image");
        std::filesystem::create_directories(root_ / L"pe");
    }
    ~WorkFolder() { std::filesystem::remove_all(root_); }
    void File(const std::wstring& relative, uint64_t size) {
        HANDLE h = ::CreateFileW((root_ / relative).wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(size);
        ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
        ::SetEndOfFile(h);
        ::CloseHandle(h);
    }
    std::wstring Path() const { return root_.wstring(); }

private:
    std::filesystem::path root_;
};

constexpr uint64_t kMiB = 1048576ull;
constexpr uint64_t kGiB = 1024 * kMiB;

TEST(WorkAreaNeed, EarlierDownloadsLowerTheNeed) {
    const std::wstring image = L"0123abcd.iso";
    const std::wstring pe = L"QMWinPE_Plus_online";
    {
        WorkFolder w;
        EXPECT_EQ(OnlineRenewEnvTestHandler::WorkSpaceNeed(w.Path(), image, pe), 8 * kGiB);
        w.File(L"image\\0123abcd.iso", 5 * kGiB);
        w.File(L"pe\\QMWinPE_Plus_online", 512 * kMiB);
        EXPECT_EQ(OnlineRenewEnvTestHandler::WorkSpaceNeed(w.Path(), image, pe), 2 * kGiB + 512 * kMiB);
        // The partial download counts only while the complete image is absent.
        w.File(L"image\\0123abcd.iso.xltd", 3 * kGiB);
        EXPECT_EQ(OnlineRenewEnvTestHandler::WorkSpaceNeed(w.Path(), image, pe), 2 * kGiB + 512 * kMiB);
        std::filesystem::remove(std::filesystem::path(w.Path()) / L"image" / L"0123abcd.iso");
        EXPECT_EQ(OnlineRenewEnvTestHandler::WorkSpaceNeed(w.Path(), image, pe), 4 * kGiB + 512 * kMiB);
        // Another WinPE package name is not counted.
        EXPECT_EQ(OnlineRenewEnvTestHandler::WorkSpaceNeed(w.Path(), image, L"QMWinPE_v2.3_online"),
                  5 * kGiB);
    }
    {
        // So does the plain HTTP download's own file.
        WorkFolder w;
        w.File(L"image\\0123abcd.iso.http", 1 * kGiB);
        EXPECT_EQ(OnlineRenewEnvTestHandler::WorkSpaceNeed(w.Path(), image, pe), 7 * kGiB);
    }
    {
        // More than the whole need already there: nothing more is needed (no wrap).
        WorkFolder w;
        w.File(L"image\\0123abcd.iso", 9 * kGiB);
        EXPECT_EQ(OnlineRenewEnvTestHandler::WorkSpaceNeed(w.Path(), image, pe), 0u);
    }
    // No work folder: the whole 8 GiB.
    EXPECT_EQ(OnlineRenewEnvTestHandler::WorkSpaceNeed(L"Z:\\no such folder", image, pe), 8 * kGiB);
}

}  // namespace
