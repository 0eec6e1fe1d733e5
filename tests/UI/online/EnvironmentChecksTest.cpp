// The two environment check sets answer alike; the compatibility-mode entry
// counts for the running program only; the recovery tool is looked for on
// the Windows drive; the network check follows the probe address.
#include <gtest/gtest.h>

#include <fstream>

#include "Share/WinApi.h"
#include "UI/online/EnvironmentChecks.h"
#include "frame/GlobalParamsMgr.h"
#include "log/ExeDirectory.h"
#include "net/ServiceConfig.h"
#include "tests/UI/online/OnlineTestSupport.h"

namespace {

constexpr wchar_t kLayers[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";

// A value under the Layers key of the root for the scope.
class ScopedLayer {
public:
    // The value's name is the program path and its data the layer. The 16 bytes are the seven
    // characters of WIN7RTM plus the terminator, two bytes each. A value under the machine root
    // needs a process that may write there.
    ScopedLayer(HKEY root, const std::wstring& name) : root_(root), name_(name) {
        HKEY key = nullptr;
        EXPECT_EQ(::RegCreateKeyExW(root, kLayers, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                                    &key, nullptr),
                  ERROR_SUCCESS);
        ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(L"WIN7RTM"), 16);
        ::RegCloseKey(key);
    }
    ~ScopedLayer() {
        HKEY key = nullptr;
        // Opens the same 64-bit view as the constructor, or the value might not be found. Just the
        // value goes; the key stays, as it can hold entries of other programs.
        if (::RegOpenKeyExW(root_, kLayers, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
            ::RegDeleteValueW(key, name_.c_str());
            ::RegCloseKey(key);
        }
    }

private:
    HKEY root_;
    std::wstring name_;
};

// Compares the two classes with each other and not with a fixed answer, so a change made to both
// alike passes here. The caller keeps a service ini in place, so that both network checks probe
// the same address.
void ExpectTwinsAgree() {
    EXPECT_EQ(EnvTestHelper::checkSysDriverIsBitLocker(),
              SystemEnvironmentChecker::checkSysDriverIsBitLocker());
    EXPECT_EQ(EnvTestHelper::checkCompatMode(), SystemEnvironmentChecker::checkCompatMode());
    EXPECT_EQ(EnvTestHelper::checkRemovableDrivesExist(),
              SystemEnvironmentChecker::checkRemovableDrivesExist());
    EXPECT_EQ(EnvTestHelper::checkDiskPartitionAvailable(),
              SystemEnvironmentChecker::checkDiskPartitionAvailable());
    EXPECT_EQ(EnvTestHelper::checkIsAdmin(), SystemEnvironmentChecker::checkIsAdmin());
    EXPECT_EQ(EnvTestHelper::checkIsWin10OrLater(), SystemEnvironmentChecker::checkIsWin10OrLater());
    EXPECT_EQ(EnvTestHelper::checkNetworkAvailable(), SystemEnvironmentChecker::checkNetworkAvailable());
}

TEST(EnvironmentChecksTest, FixedAnswersAndTwins) {
    onlinetest::ScopedServiceIni ini(onlinetest::ProbeUrl(true));
    EXPECT_FALSE(SystemEnvironmentChecker::checkSysDriverIsBitLocker());
    EXPECT_FALSE(SystemEnvironmentChecker::checkRemovableDrivesExist());
    EXPECT_FALSE(SystemEnvironmentChecker::checkDiskPartitionAvailable());
    // The test prefix reports Windows 10.
    EXPECT_TRUE(SystemEnvironmentChecker::checkIsWin10OrLater());
    ExpectTwinsAgree();
}

TEST(EnvironmentChecksTest, NetworkFollowsTheProbe) {
    {
        onlinetest::ScopedServiceIni ini(onlinetest::ProbeUrl(true));
        EXPECT_TRUE(EnvTestHelper::checkNetworkAvailable());
        EXPECT_TRUE(SystemEnvironmentChecker::checkNetworkAvailable());
    }
    // The block above has ended, so the reachable address is gone before this one is set.
    onlinetest::ScopedServiceIni ini(onlinetest::ProbeUrl(false));
    EXPECT_FALSE(EnvTestHelper::checkNetworkAvailable());
    EXPECT_FALSE(SystemEnvironmentChecker::checkNetworkAvailable());
}

TEST(EnvironmentChecksTest, CompatModeOnlyForThisProgram) {
    // Shows that no entry exists beforehand; otherwise the positive answers below would prove
    // nothing.
    EXPECT_FALSE(EnvTestHelper::checkCompatMode());
    {
        ScopedLayer other(HKEY_CURRENT_USER, L"C:\\other\\program.exe");
        EXPECT_FALSE(EnvTestHelper::checkCompatMode());
    }
    {
        ScopedLayer user(HKEY_CURRENT_USER, GetExeFilePath());
        EXPECT_TRUE(EnvTestHelper::checkCompatMode());
        EXPECT_TRUE(SystemEnvironmentChecker::checkCompatMode());
    }
    {
        // The user entry was removed with its block, so a positive answer here can come from the
        // machine root alone.
        ScopedLayer machine(HKEY_LOCAL_MACHINE, GetExeFilePath());
        EXPECT_TRUE(EnvTestHelper::checkCompatMode());
        EXPECT_TRUE(SystemEnvironmentChecker::checkCompatMode());
    }
    // With both entries gone the answer is negative again, so the check has to read the registry
    // on each call and may not keep an earlier result.
    EXPECT_FALSE(SystemEnvironmentChecker::checkCompatMode());
}

TEST(EnvironmentChecksTest, RecoveryToolInTheSystemFolder) {
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    // Deleting the tool first gives a known start, whatever the folder held. The file written
    // later is four bytes of text and no program, so its presence alone has to satisfy the check.
    const std::wstring tool = std::wstring(system) + L"\\ReAgentc.exe";
    ::DeleteFileW(tool.c_str());
    EXPECT_FALSE(SystemEnvironmentChecker::checkReagentcExists());
    onlinetest::WriteFile(tool, "tool");
    EXPECT_TRUE(SystemEnvironmentChecker::checkReagentcExists());
    ::DeleteFileW(tool.c_str());
}

TEST(EnvironmentChecksTest, RecoveryFlagIsReadNotSet) {
    // Both values are tried because one alone could match a fixed answer. The flag belongs to a
    // shared instance and is left false for the tests that follow.
    GlobalParamsMgr::Instance().SetWinREEnabled(true);
    EXPECT_TRUE(SystemEnvironmentChecker::checkWinreIsEnabled());
    GlobalParamsMgr::Instance().SetWinREEnabled(false);
    EXPECT_FALSE(SystemEnvironmentChecker::checkWinreIsEnabled());
}

}  // namespace
