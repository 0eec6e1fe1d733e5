// The tool-list reply as the page receives it: what is read, what is left out
// and what stays in the order the service sent it; and the local file name.
#include "UI/toolbox/ToolList.h"

#include <gtest/gtest.h>

#include "Share/WinApi.h"
// After the Windows types.
#include <shlobj.h>

#include <regex>

namespace {

// Feeds literal reply bodies to ParseToolListReply and checks the model it fills, then checks how
// a tool's local file is named. The replies are rows of a table: each holds a body, the code and
// message expected from it and the ids expected in both lists, so one row shows what is dropped
// and which order survives. A separate test compares the members of one type and one tool, and the
// last follows GetToolFileName into GetToolLocalPath, which puts the name under GetToolFolder.
struct ReplyCase {
    const char* name;
    const char* body;
    int32_t code;
    const char* msg;
    std::vector<int32_t> typeIds;
    std::vector<int32_t> toolIds;
};

class ToolListReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ToolListReply, ReadsWhatIsThere) {
    const ReplyCase& c = GetParam();
    ToolListResult result;
    // The parser leaves the transport status alone: the 200 set here must still be there after a
    // body that is not JSON.
    result.status = 200;
    ParseToolListReply(c.body, result);
    EXPECT_EQ(200, result.status);
    EXPECT_EQ(c.code, result.code);
    EXPECT_EQ(c.msg, result.msg);
    std::vector<int32_t> typeIds, toolIds;
    for (const ToolType& t : result.types)
        typeIds.push_back(t.id);
    for (const ToolInfo& t : result.tools)
        toolIds.push_back(t.id);
    EXPECT_EQ(c.typeIds, typeIds);
    EXPECT_EQ(c.toolIds, toolIds);
}

// A bad part costs only itself. With types as an object, tool 5 is still read; in
// BadElementLeftOut the type with a text id goes and 3 stays, while the bare 7 and the tool with a
// numeric name go and 6 stays. Sorting by the order member would turn {9, 4, 9} into {4, 9, 9}.
const ReplyCase kReplies[] = {
    {"EmptyArrays", R"({"code":200,"msg":"ok","result":{"types":[],"tools":[]}})", 200, "ok", {}, {}},
    {"TypesNotAnArray",
     R"({"code":200,"msg":"ok","result":{"types":{"id":1},"tools":[{"id":5}]}})",
     200,
     "ok",
     {},
     {5}},
    {"NoResult", R"({"code":201,"msg":"busy"})", 201, "busy", {}, {}},
    {"ResultNotAnObject", R"({"code":200,"msg":"x","result":[1,2]})", 200, "x", {}, {}},
    {"NotJson", "<html>maintenance</html>", 0, "", {}, {}},
    {"RootNotAnObject", "[1,2,3]", 0, "", {}, {}},
    {"KeepsReplyOrderAndDuplicates",
     R"({"code":200,"result":{"types":[{"id":2,"order":1},{"id":1,"order":2}],)"
     R"("tools":[{"id":9,"order":3},{"id":4,"order":1},{"id":9,"order":2}]}})",
     200,
     "",
     {2, 1},
     {9, 4, 9}},
    {"BadElementLeftOut",
     R"({"code":200,"result":{"types":[{"id":"one"},{"id":3}],"tools":[7,{"id":8,"tool_name":5},{"id":6}]}})",
     200,
     "",
     {3},
     {6}},
};

// GoogleTest takes the row's name as the test's suffix, so a new row needs a unique name of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(Cases, ToolListReply, ::testing::ValuesIn(kReplies),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ToolListReplyFields, EveryMemberReadUnchanged) {
    ToolListResult result;
    ParseToolListReply(
        R"({"code":200,"msg":"成功","result":{"types":[{"id":3,"name":"装机必备","module":7,"order":2}],)"
        R"("tools":[{"id":11,"tool_name":"驱动 <助手>","tool_type":3,"logo_url":"https://h/l.png","click_type":2,)"
        R"("click_url":"https://h/a.exe","is_recommend":1,"description":"说明 & more","order":4,"config":"Key"}]}})",
        result);
    ASSERT_EQ(1u, result.types.size());
    EXPECT_EQ("装机必备", result.types[0].name);
    EXPECT_EQ(7, result.types[0].module);
    EXPECT_EQ(2, result.types[0].order);
    ASSERT_EQ(1u, result.tools.size());
    const ToolInfo& t = result.tools[0];
    // Angle brackets and ampersands come through as sent; escaping them is left to the markup.
    EXPECT_EQ("驱动 <助手>", t.tool_name);
    EXPECT_EQ(3, t.tool_type);
    EXPECT_EQ("https://h/l.png", t.logo_url);
    EXPECT_EQ(2, t.click_type);
    EXPECT_EQ("https://h/a.exe", t.click_url);
    EXPECT_EQ(1, t.is_recommend);
    EXPECT_EQ("说明 & more", t.description);
    EXPECT_EQ(4, t.order);
    EXPECT_EQ("Key", t.config);
}

TEST(ToolLocalFile, NamedByTheDigestOfTheAddress) {
    const std::wstring a = GetToolFileName("https://example.test/a.exe");
    EXPECT_TRUE(std::regex_match(a, std::wregex(L"[0-9A-F]{32}\\.exe")));
    EXPECT_EQ(a, GetToolFileName("https://example.test/a.exe"));
    EXPECT_NE(a, GetToolFileName("https://example.test/b.exe"));
    // MD5("") is well known: the name is the digest of the address's bytes.
    EXPECT_EQ(L"D41D8CD98F00B204E9800998ECF8427E.exe", GetToolFileName(""));
    // The ids differ but the address is shared, so both tools map to one local file.
    ToolInfo one, two;
    one.click_url = two.click_url = "https://example.test/shared.exe";
    one.id = 1;
    two.id = 2;
    EXPECT_EQ(GetToolLocalPath(one), GetToolLocalPath(two));
    // Kept under the system's program data, never in the user's temporary folder.
    wchar_t common[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common)));
    EXPECT_EQ(std::wstring(common) + L"\\QMVelmoraReNewToolbox", GetToolFolder());
    EXPECT_EQ(GetToolFolder() + L"\\" + GetToolFileName(one.click_url), GetToolLocalPath(one));
}

}  // namespace
