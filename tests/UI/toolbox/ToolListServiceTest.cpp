// The tool-list request against the API stand-in: signed, with the headers the
// service checks, and read into the model in reply order; failures show only
// in the status.
#include <gtest/gtest.h>

#include "UI/toolbox/ToolList.h"
#include "tests/UI/toolbox/ToolboxTestEnv.h"
#include "Share/WinApi.h"
#include "net/DownloadServiceHosts.h"
#include "net/ServiceConfig.h"
#include "tests/net/NetTestServer.h"

#include <nlohmann/json.hpp>

namespace {

TEST(ToolListService, SignedRequestGivesTheCatalogueInReplyOrder) {
    ASSERT_FALSE(toolboxtest::StateDir().empty()) << "run through ctest";
    toolboxtest::Env env;
    const ToolListResult result = GetToolList();
    EXPECT_EQ(200, result.status);
    EXPECT_EQ(200, result.code);
    EXPECT_EQ("success", result.msg);
    ASSERT_EQ(3u, result.types.size());
    EXPECT_EQ(result.types[0].name, result.types[2].name);
    std::vector<int32_t> ids;
    for (const ToolInfo& t : result.tools)
        ids.push_back(t.id);
    // The second 202 is kept, and 103 and 104 follow it as in the reply, so sorting or dropping
    // duplicates fails here.
    EXPECT_EQ((std::vector<int32_t>{101, 102, 201, 202, 202, 103, 104, 901}), ids);
    const std::string path = env.PathOf("Index/Driver/toolList");
    const auto verdicts = nlohmann::json::parse(nettest::Control("/_verdicts?path=" + path));
    // Exactly one verdict is expected, so a repeated request fails here as well as a refused one.
    EXPECT_EQ(nlohmann::json::array({"ok"}), verdicts);
    const std::string request = nettest::LastRequest(path);
    EXPECT_NE(std::string::npos, request.find("dev=soui"));
    EXPECT_NE(std::string::npos, request.find("theme=default"));
    EXPECT_NE(std::string::npos, request.find("Chrome/58.0.3029.110 Safari/537.3 VelmoraDemo/1.0\r\n"));
}

TEST(ToolListService, ErrorStatusLeavesTheListsEmpty) {
    toolboxtest::Env env;
    env.ArmFault(env.PathOf("Index/Driver/toolList"), "fail500=1");
    const ToolListResult result = GetToolList();
    EXPECT_EQ(500, result.status);
    EXPECT_TRUE(result.types.empty());
    EXPECT_TRUE(result.tools.empty());
}

TEST(ToolListService, NoReplyIsStatusMinusOne) {
    toolboxtest::Env env;
    // Nothing is expected to answer on port 9, so there is no HTTP status to report and -1 takes
    // its place.
    service_hosts::SetApiHost("https://127.0.0.1:9");
    const ToolListResult result = GetToolList();
    service_hosts::SetApiHost("");
    EXPECT_EQ(-1, result.status);
    EXPECT_TRUE(result.tools.empty());
}

TEST(ToolListService, WithoutASigningSecretNothingIsSent) {
    toolboxtest::Env env;
    testsupport::TempDir dir(L"unsigned");
    const auto ini = dir / L"service.ini";
    // The change goes into a copy, so the service.ini that other tests read stays as it was.
    ASSERT_TRUE(::CopyFileW(service_config::GetConfigPath().c_str(), ini.c_str(), FALSE));
    ::WritePrivateProfileStringW(L"service", L"sign_secret", L"", ini.c_str());
    service_config::SetConfigPath(ini.wstring());
    const ToolListResult result = GetToolList();
    EXPECT_EQ(-1, result.status);
    EXPECT_TRUE(result.tools.empty());
    // An unreachable host gives -1 too, so only the empty request log shows that nothing went out.
    EXPECT_TRUE(nettest::AllRequests(env.PathOf("Index/Driver/toolList")).empty());
}

}  // namespace
