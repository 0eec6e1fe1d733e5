/*
 * Exercises the process-wide parameter object and the functions that turn account settings into
 * mode numbers. The parameter tests all work on the one object behind Instance(), so values
 * written by one test stay visible to the next. The mode tests put texts into a map-backed
 * provider, which the fixture installs before each test and removes afterwards, and read them back
 * through the public getters. Unusable or missing values are expected to end as mode 1.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "frame/GlobalParamsMgr.h"
#include "frame/IAccountSettings.h"

namespace {

class FakeAccountSettings : public IAccountSettingsProvider {
public:
    // A key that is not in the map reads as an empty text, the same as a key stored with an empty
    // value.
    std::wstring GetValue(const std::wstring& key) const override {
        const auto it = values.find(key);
        return it == values.end() ? std::wstring() : it->second;
    }
    std::map<std::wstring, std::wstring> values;
};

// Installs a fake provider for one test and removes it afterwards.
class AccountSettingsTest : public ::testing::Test {
protected:
    // Only a pointer to the fixture's own member is handed over, so TearDown has to withdraw it
    // before settings_ is destroyed.
    void SetUp() override { account_settings::SetProvider(&settings_); }
    void TearDown() override { account_settings::SetProvider(nullptr); }
    FakeAccountSettings settings_;
};

}  // namespace

TEST(GlobalParamsMgr, StoreRunModeKeepsOnlyTheExactKnownTexts) {
    struct Case {
        const wchar_t* commandLine;
        const wchar_t* runMode;
    };
    // Rejected texts include near misses: a space on either side, other letter case, and a known
    // text lacking its digit or carrying another one.
    const Case cases[] = {
        {L"/success", L"/success"}, {L"/failed1", L"/failed1"},
        {L"/failed2", L"/failed2"}, {L"/success ", L""},
        {L" /success", L""},        {L"/SUCCESS", L""},
        {L"/other", L""},           {L"/failed", L""},
        {L"/failed3", L""},         {L"", L""},
    };
    auto& params = GlobalParamsMgr::Instance();
    for (const auto& c : cases) {
        params.StoreRunMode(L"/failed1");  // a known mode first, so a rejected text must clear it
        params.StoreRunMode(c.commandLine);
        EXPECT_EQ(params.GetRunMode(), c.runMode)
            << "command line \"" << testing::PrintToString(c.commandLine) << "\"";
    }
    // The object outlives this test, so the mode is left empty for whatever runs next.
    params.StoreRunMode(L"");
}

TEST(GlobalParamsMgr, InstanceIsOneObjectAndWinREStaysOff) {
    EXPECT_EQ(&GlobalParamsMgr::Instance(), &GlobalParamsMgr::Instance());
    EXPECT_FALSE(GlobalParamsMgr::Instance().IsWinREEnabled());
}

TEST(GlobalParamsMgr, ClosePromptFlagAnswersTheStoredValue) {
    auto& params = GlobalParamsMgr::Instance();
    EXPECT_TRUE(params.SetClosePromptShown(true));
    EXPECT_TRUE(params.IsClosePromptShown());
    // The flag was true until this call, so a false result shows that the setter returns the new
    // value, not the previous one.
    EXPECT_FALSE(params.SetClosePromptShown(false));
    EXPECT_FALSE(params.IsClosePromptShown());
}

TEST(ModeFromSetting, ComparesOnlyTheFirstCharacterUpToTheHighestMode) {
    struct Case {
        const wchar_t* value;
        int highest;
        int mode;
    };
    // "21" up to 4 gives 2 because the second character is not looked at. "4" gives 4 when the
    // highest is 4 but falls back to 1 when it is 3.
    const Case cases[] = {
        {L"1", 3, 1},  {L"2", 3, 2},  {L"3", 3, 3},      {L"4", 3, 1}, {L"4", 4, 4},
        {L"5", 4, 1},  {L"2x", 3, 2}, {L"21", 4, 2},     {L"", 3, 1},  {L"0", 4, 1},
        {L" 2", 4, 1}, {L"x3", 4, 1}, {L"\xFF13", 4, 1},  // full-width digit three is not "3"
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModeFromSetting(c.value, c.highest), c.mode)
            << testing::PrintToString(std::wstring(c.value)) << " up to " << c.highest;
}

TEST_F(AccountSettingsTest, ModeSettingsReadTheirOwnKeys) {
    settings_.values[L"udisk_mode"] = L"3";
    settings_.values[L"online_mode"] = L"2";
    EXPECT_EQ(GetUDiskModeSetting(), 3);
    EXPECT_EQ(GetOnlineModeSetting(), 2);
}

TEST_F(AccountSettingsTest, FourIsAnOnlineModeButNotAUDiskMode) {
    settings_.values[L"online_mode"] = L"4";
    // Both keys hold the same text, so the different results come from the highest mode each
    // getter allows.
    settings_.values[L"udisk_mode"] = L"4";
    EXPECT_EQ(GetOnlineModeSetting(), 4);
    EXPECT_EQ(GetUDiskModeSetting(), 1);
}

TEST_F(AccountSettingsTest, MissingSettingsGiveModeOne) {
    EXPECT_EQ(GetUDiskModeSetting(), 1);
    EXPECT_EQ(GetOnlineModeSetting(), 1);
    // Having no provider at all must give the same result as a provider without the keys.
    account_settings::SetProvider(nullptr);
    EXPECT_EQ(GetUDiskModeSetting(), 1);
    EXPECT_EQ(GetOnlineModeSetting(), 1);
}
