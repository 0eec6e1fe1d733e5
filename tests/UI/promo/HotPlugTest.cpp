// The hot-plug plug-in through the process-wide holder: the start record, the
// events and the user text in order, and the release on unload.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "Share/CodePage.h"
#include "UI/promo/CTvHotPlugLoader.h"
#include "tests/support/TestSupport.h"

namespace {

struct FolderCase {
    const wchar_t* configPath;
    const wchar_t* savedir;
};

TEST(HotPlugStart, SaveFolderIsPlugBesideTheConfigFile) {
    const FolderCase cases[] = {
        {L"C:\\ProgramData\\QMVelmoraReNew\\config.ini", L"C:\\ProgramData\\QMVelmoraReNew\\Plug"},
        {L"C:\\config.ini", L"C:\\Plug"},
        {L"config.ini", L"Plug"},
        {L"", L"Plug"},
        {L"D:\\data\\", L"D:\\data\\Plug"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CTvHotPlugLoader::PlugFolder(c.configPath), c.savedir) << c.configPath;
}

class HotPlug : public ::testing::Test {
protected:
    void SetUp() override {
        ::SetEnvironmentVariableW(L"VELMORA_TVHOTPLUG_LOG", (dir / L"plug.log").c_str());
        GetHotPlugHolder().Reset();
    }
    void TearDown() override {
        GetHotPlugHolder().Reset();
        ::SetEnvironmentVariableW(L"VELMORA_TVHOTPLUG_LOG", nullptr);
    }
    std::vector<std::string> Log() {
        std::ifstream in(dir / L"plug.log", std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    testsupport::TempDir dir{L"hotplug"};
};

TEST_F(HotPlug, EventsBeforeTheStartGoNowhere) {
    SendHotPlugEvent(GetHotPlugHolder(), 0);
    SendHotPlugEvent(GetHotPlugHolder(), 6, L"x");
    EXPECT_EQ(GetHotPlugHolder().Get(), nullptr);
    EXPECT_TRUE(Log().empty());
}

TEST_F(HotPlug, StartEventsUserTextAndReleaseReachThePlugInOrder) {
    CTvHotPlugLoader::StartPlug(GetHotPlugHolder(), L"C:\\data\\config.ini");
    SendHotPlugEvent(GetHotPlugHolder(), 0);
    SendHotPlugEvent(GetHotPlugHolder(), 2);
    GetHotPlugHolder().Get()->GetExport()->SetUserInfo(L"{\"u_id\":\"7\"}");
    SendHotPlugEvent(GetHotPlugHolder(), 6, L"bye");
    GetHotPlugHolder().Reset();
    SendHotPlugEvent(GetHotPlugHolder(), 2);  // unloaded: nothing

    auto log = Log();
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[0].substr(0, 4), "get ");
    EXPECT_EQ(log[1].substr(0, 6), "start ");
    EXPECT_EQ(log[2], "event 0\t");
    EXPECT_EQ(log[3], "event 2\t");
    EXPECT_EQ(log[4], "user {\"u_id\":\"7\"}");
    EXPECT_EQ(log[5], "event 6\tbye");
    EXPECT_EQ(log[6], "release");
    EXPECT_EQ(log[7], "free");
    EXPECT_EQ(::GetModuleHandleW(L"TvHotPlug.dll"), nullptr);
}

TEST_F(HotPlug, StartsWithTheContentServiceAndZero) {
    CTvHotPlugLoader::StartPlug(GetHotPlugHolder(), L"C:\\data\\config.ini");
    auto log = Log();
    ASSERT_EQ(log.size(), 2u);
    // "start <service>\t<json>\t0"
    std::string start = log[1].substr(6);
    size_t tab = start.find('\t');
    ASSERT_NE(tab, std::string::npos);
    EXPECT_EQ(start.substr(0, tab), WideToUtf8(CTvHotPlugLoader::ContentServiceAddress()));
    EXPECT_EQ(start.substr(0, 8), "https://");
    EXPECT_EQ(start.substr(start.rfind('\t')), "\t0");
    EXPECT_NE(start.find("\"savedir\":\"C:\\\\data\\\\Plug\""), std::string::npos);
}

TEST_F(HotPlug, SecondStartKeepsTheLoadedPlug) {
    CTvHotPlugLoader::StartPlug(GetHotPlugHolder(), L"C:\\a\\config.ini");
    IHotPlugLoader* first = GetHotPlugHolder().Get();
    CTvHotPlugLoader::StartPlug(GetHotPlugHolder(), L"C:\\a\\config.ini");
    EXPECT_EQ(GetHotPlugHolder().Get(), first);
    auto log = Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].substr(0, 6), "start ");
}

}  // namespace
