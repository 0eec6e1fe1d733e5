// The hot-plug plug-in through the process-wide holder: the start record, the
// events and the user text in order, and the release on unload.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "Share/CodePage.h"
#include "UI/promo/CTvHotPlugLoader.h"
#include "tests/UI/promo/PromoTestSupport.h"
#include "tests/support/FakeAccountModule.h"
#include "tests/support/TestSupport.h"

namespace {

struct FolderCase {
    const wchar_t* configPath;
    const wchar_t* savedir;
};

// Whatever follows the last backslash gives way to "Plug": a path that already ends in a backslash
// keeps its whole folder, and one without a backslash, even an empty one, gives the relative name
// "Plug".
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

struct StartCase {
    const char* name;
    const wchar_t* plugConfig;
    const wchar_t* configPath;
    const wchar_t* json;
};

// Keys come out sorted by name, so "doloadinfo", the copy of the configuration's "res", stands
// before the shared tail. Each expected prefix therefore ends in a comma when there is a "res" and
// is a bare brace when there is none, when the text does not parse, or when its top level is an
// array.
TEST(HotPlugStart, RecordHoldsTheSessionValuesAndTheResCopyInNameOrder) {
    auto& account = promotest::Account();
    account.texts[L"package_name"] = L"velmora_pkg";
    account.userId = L"u-1";
    const wchar_t* tail = L"\"key\":\"client-key\",\"m_id\":\"machine-id\",\"package_name\":\"velmora_pkg\",";
    const StartCase cases[] = {
        {"res as an array", L"{\"res\": [1, \"a\", {\"k\": true}], \"other\": 2}", L"C:\\d\\config.ini",
         L"{\"doloadinfo\":[1,\"a\",{\"k\":true}],"},
        {"res as text", L"{\"res\":\"中\"}", L"C:\\d\\config.ini", L"{\"doloadinfo\":\"中\","},
        {"no res", L"{\"other\":1}", L"C:\\d\\config.ini", L"{"},
        {"empty configuration", L"", L"C:\\d\\config.ini", L"{"},
        {"not JSON", L"{\"res\": [1,", L"C:\\d\\config.ini", L"{"},
        {"not an object", L"[{\"res\":1}]", L"C:\\d\\config.ini", L"{"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        account.plugConfig = c.plugConfig;
        EXPECT_EQ(
            CTvHotPlugLoader::BuildStartJson(c.configPath),
            std::wstring(c.json) + tail +
                L"\"savedir\":\"C:\\\\d\\\\Plug\",\"u_id\":\"u-1\",\"version_information\":\"661350001\"}");
    }
    // An empty user id keeps its key with an empty value, and a bare file name gives a relative
    // savedir.
    account.userId.clear();
    account.plugConfig = L"{}";
    EXPECT_EQ(CTvHotPlugLoader::BuildStartJson(L"config.ini"),
              std::wstring(L"{") + tail +
                  L"\"savedir\":\"Plug\",\"u_id\":\"\",\"version_information\":\"661350001\"}");
}

class HotPlug : public ::testing::Test {
protected:
    // The log variable is in place before a test starts the plug-in, because the first line is
    // written during that start.
    void SetUp() override {
        promotest::Account();
        ::SetEnvironmentVariableW(L"VELMORA_TVHOTPLUG_LOG", (dir / L"plug.log").c_str());
        GetHotPlugHolder().Reset();
    }
    // The holder is emptied while the variable and the temporary folder still exist, since the
    // release itself writes log lines.
    void TearDown() override {
        GetHotPlugHolder().Reset();
        ::SetEnvironmentVariableW(L"VELMORA_TVHOTPLUG_LOG", nullptr);
    }
    // Reads the file afresh at each call. If the plug-in never wrote, the file can't be opened and
    // the list is empty, which the test of early events relies on.
    std::vector<std::string> Log() {
        std::ifstream in(dir / L"plug.log", std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    testsupport::TempDir dir{L"hotplug"};
};

// Sending an event does not load the plug-in: the holder stays empty.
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
    // Get() is null until a start has loaded the plug-in, so this direct call has to come after
    // StartPlug.
    GetHotPlugHolder().Get()->GetExport()->SetUserInfo(L"{\"u_id\":\"7\"}");
    SendHotPlugEvent(GetHotPlugHolder(), 6, L"bye");
    GetHotPlugHolder().Reset();
    SendHotPlugEvent(GetHotPlugHolder(), 2);  // unloaded: nothing

    auto log = Log();
    // Two lines come from the start, four from the events and the user text, two from the reset. A
    // ninth would mean that the event sent after the reset still arrived.
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[0].substr(0, 4), "get ");
    EXPECT_EQ(log[1].substr(0, 6), "start ");
    EXPECT_EQ(log[2], "event 0\t");
    EXPECT_EQ(log[3], "event 2\t");
    EXPECT_EQ(log[4], "user {\"u_id\":\"7\"}");
    EXPECT_EQ(log[5], "event 6\tbye");
    EXPECT_EQ(log[6], "release");
    EXPECT_EQ(log[7], "free");
    // The log shows the release; this shows that the DLL has left the process as well.
    EXPECT_EQ(::GetModuleHandleW(L"TvHotPlug.dll"), nullptr);
}

TEST_F(HotPlug, StartsWithTheContentServiceAndZero) {
    CTvHotPlugLoader::StartPlug(GetHotPlugHolder(), L"C:\\data\\config.ini");
    auto log = Log();
    ASSERT_EQ(log.size(), 2u);
    // "start <service>\t<json>\t0"
    std::string start = log[1].substr(6);
    // The first tab ends the service address and the last one precedes the zero, so the JSON
    // between them needs no parsing here.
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
    // One "get" and two "start" lines: the second call starts the plug-in again through the loader
    // already held, without fetching it anew.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].substr(0, 6), "start ");
}

}  // namespace

namespace {

TEST_F(HotPlug, CaptionStartRunsThroughTheInstalledStarterWithTheSessionPath) {
    // With no starter installed the default start does nothing. This also clears one that an
    // earlier test may have left, so the later success is due to Install.
    SetHotPlugStarter(nullptr);
    StartDefaultHotPlug(GetHotPlugHolder());
    EXPECT_EQ(GetHotPlugHolder().Get(), nullptr);
    CTvHotPlugLoader::Install();
    StartDefaultHotPlug(GetHotPlugHolder());
    SetHotPlugStarter(nullptr);
    auto log = Log();
    ASSERT_EQ(log.size(), 2u);
    // The session's configuration path (the test module's): the savedir derives from it.
    ASSERT_EQ(CBLLUserSession::Instance()->GetConfigPath(), L"C:\\velmora-test\\config.ini");
    EXPECT_NE(log[1].find("\"savedir\":\"C:\\\\velmora-test\\\\Plug\""), std::string::npos) << log[1];
}

}  // namespace
