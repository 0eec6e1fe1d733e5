// The environment checks of the online flow: the free-space rule on drive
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

TEST(EnvironmentChecks, ToolPaths) {
    EXPECT_EQ(OnlineRenewEnvTestHandler::DismPath(L'D', false), L"D:\\Windows\\System32\\dism.exe");
    EXPECT_EQ(OnlineRenewEnvTestHandler::DismPath(L'D', true), L"D:\\Windows\\SysWOW64\\dism.exe");
    EXPECT_EQ(OnlineRenewEnvTestHandler::BcdeditPath(L'E'), L"E:\\Windows\\System32\\bcdedit.exe");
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
