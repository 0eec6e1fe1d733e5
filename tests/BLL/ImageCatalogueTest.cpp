// The image catalogue: its text rules, the default-image scores and ties, the
// reading of replies (recorded by the API stand-in) and the file-name check
// that every server text passes before it names a file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "BLL/ImageCatalogue.h"
#include "frame/ThreadPool.h"
#include "net/DownloadServiceHosts.h"
#include "net/ServiceConfig.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace BLLUtil;

// Normalizing lowers the case, drops blanks and punctuation and shortens windows to win.
// NormalizeArch does the same and then maps known spellings: x86_64 becomes x8664 and then x64,
// while WOW64_32, which holds both numbers, becomes x86. A 64 alone is not enough, as arm64 stays
// as it is, and text that names no known architecture comes back merely normalized.
TEST(CatalogueTextRules, NormalizeArchAndJoin) {
    struct Row {
        const char* in;
        const char* normalized;
        const char* arch;
    } rows[] = {
        {"Windows 10 Pro", "win10pro", "win10pro"},
        {"WINDOWS windowsXP", "winwinxp", "winwinxp"},
        {"Windowsows", "winows", "winows"},  // scanning goes on after the inserted "win"
        {"(a+b),c-d.e/f[g\\h]i_j{k}l", "abcdefghijkl", "abcdefghijkl"},
        {"AMD64", "amd64", "x64"},
        {"x86_64", "x8664", "x64"},
        {"AMD X64", "amdx64", "x64"},
        {"amdx64", "amdx64", "x64"},
        {"x86-32", "x8632", "x86"},
        {"WOW64_32", "wow6432", "x86"},
        {"x86", "x86", "x86"},
        {"arm64", "arm64", "arm64"},
        {"", "", ""},
        {"专业 版\t", "专业版", "专业版"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(NormalizeMatchText(r.in), r.normalized) << r.in;
        EXPECT_EQ(NormalizeArch(r.in), r.arch) << r.in;
    }
    // Each part is normalized, empty parts vanish, and nothing is put between the rest.
    EXPECT_EQ(JoinMatchText("Windows 10", "", "x64"), "win10x64");
    EXPECT_EQ(JoinMatchText("", "22H2", ""), "22h2");
}

// A build other than 0 decides alone: 21999 is win10 even with a win11 caption. Build 0 means
// unknown and lets the caption decide. An empty caption then gives win10, but one that names no
// known family gives win7.
TEST(CatalogueTextRules, FamilyFromBuildAndCaption) {
    struct Row {
        int64_t build;
        const char* caption;
        const char* family;
    } rows[] = {{22000, "", "win11"},     {21999, "win11pro", "win10"}, {10240, "", "win10"},
                {9200, "", "win8"},       {1, "win11", "win7"},         {0, "win11pro", "win11"},
                {0, "win10pro", "win10"}, {0, "win81", "win8"},         {0, "", "win10"},
                {0, "vista", "win7"}};
    for (const Row& r : rows)
        EXPECT_EQ(GetFamilyFromBuild(r.build, r.caption), r.family) << r.build << " " << r.caption;
}

// The first keyword is what remains of the caption without its family; the edition names in both
// languages follow. Microsoft Windows 11 专业版 leaves microsoft专业版 and then gains 专业 and pro. The
// order is part of the comparison.
TEST(CatalogueTextRules, KeywordsOfACaption) {
    struct Row {
        const char* caption;
        std::vector<std::string> keywords;
    } rows[] = {
        {"Windows 10 Pro", {"pro", "专业"}},
        {"Microsoft Windows 11 专业版", {"microsoft专业版", "专业", "pro"}},
        {" Windows 10 Home China", {"homechina", "家庭", "home"}},
        {"Windows 7 Ultimate", {"ultimate"}},
        {"Windows 10 Enterprise LTSC 2019", {"enterpriseltsc", "企业", "enterprise"}},
        {"Windows 11 Pro for Workstations", {"proforworkstations", "专业", "pro", "工作站", "workstation"}},
        {"Windows 10", {}},
        {"", {}},
    };
    for (const Row& r : rows) {
        const std::string caption = NormalizeMatchText(r.caption);
        std::vector<std::string> keywords = GetCaptionKeywords(caption);
        // Adds to the list it is given and does not repeat a word already there: after pro only 专业
        // is added.
        AddEditionKeywords(caption, keywords);
        EXPECT_EQ(keywords, r.keywords) << r.caption;
    }
}

TEST(CatalogueTextRules, HostProfileOfWindows10Pro) {
    // Build 0 leaves the family to the caption. The line break and the outer blanks are what raw
    // system output may carry, and they must not reach the match text.
    HostSystemProfile p = MakeHostSystemProfile(L" Windows 10 Pro\r\n", L"22H2 ", 64, 0);
    EXPECT_EQ(p.caption, "win10pro");
    EXPECT_EQ(p.display_version, "22h2");
    EXPECT_EQ(p.match_text, "win10pro22h2x64");
    EXPECT_EQ(p.arch, "x64");
    EXPECT_EQ(p.family, "win10");
    EXPECT_EQ(p.keywords, (std::vector<std::string>{"pro", "专业"}));
    EXPECT_EQ(MakeHostSystemProfile(L"Windows 7", L"", 32, 7601).arch, "x86");
}

// The text joins the system name, the image name, the version and the architecture, in that order.
TEST(CatalogueTextRules, MatchTextOfAnImageInBothForms) {
    SystemImageGroup g{"win10", "Windows 10", "", {}};
    SystemImageMirror m;
    m.mirror_name = "专业版 64位";
    m.version = "22H2";
    m.arch = "amdx64";
    EXPECT_EQ(GetImageMatchText(g, m), "win10专业版64位22h2x64");
    // Both overloads must agree, because PickImage stores such a text as match_key, and a text
    // made later from the selected image has to equal it.
    EXPECT_EQ(GetImageMatchText(SelectedSystemImageInfo{"win10", "Windows 10", "", m}),
              GetImageMatchText(g, m));
    // Without a version text the build number takes its place, and a build of 0 counts as missing
    // and adds nothing.
    m.version.clear();
    m.mirror_version = 19045;
    EXPECT_EQ(GetImageMatchText(g, m), "win10专业版64位19045x64");
    m.mirror_version = 0;
    m.mirror_name.clear();
    // The family part disappears although system_val still says win10, so it comes from the system
    // name.
    g.system_name.clear();
    EXPECT_EQ(GetImageMatchText(g, m), "x64");
}

SystemImageMirror Image(const char* val, const char* name, const char* arch, int64_t build, bool recommend,
                        const char* version = "") {
    SystemImageMirror m;
    m.mirror_val = val;
    m.mirror_name = name;
    m.arch = arch;
    m.mirror_version = build;
    m.is_recommend = recommend;
    m.version = version;
    return m;
}

// The fixed 64 is the width of the host, so each profile made here is an x64 one.
HostSystemProfile Profile(const wchar_t* caption, const wchar_t* display, int64_t build) {
    return MakeHostSystemProfile(caption, display, 64, build);
}

TEST(PickImage, ScoresFamilyEditionVersionAndArchitecture) {
    // In the win10 group the home image is the recommended one, so choosing pro shows that the
    // edition outweighs the recommendation. The 32-bit pro image has the same version and build as
    // the other and differs only in name and architecture.
    std::vector<SystemImageGroup> groups = {
        {"win7", "Windows 7", "l7", {Image("win7_ultimate_x64", "旗舰版", "amdx64", 7601, true)}},
        {"win10",
         "Windows 10",
         "l10",
         {Image("win10_home_x64", "家庭版", "amdx64", 19045, true, "22H2"),
          Image("win10_pro_x64", "专业版", "amdx64", 19045, false, "22H2"),
          Image("win10_pro_x86", "专业版 32位", "x86-32", 19045, false, "22H2")}},
        {"win11", "Windows 11", "l11", {Image("win11_pro_x64", "专业版", "amdx64", 22631, true, "23H2")}},
    };
    // A Chinese Windows 10 Pro, 22H2: the edition keyword decides.
    auto d = PickImage(groups, Profile(L"Windows 10 专业版", L"22H2", 19045));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->mirror.mirror_val, "win10_pro_x64");
    EXPECT_EQ(d->system_val, "win10");
    EXPECT_EQ(d->logo_url, "l10");
    EXPECT_EQ(d->match_key, GetImageMatchText(groups[1], groups[1].data[1]));
    // Windows 11 of a close build.
    d = PickImage(groups, Profile(L"Windows 11 Pro", L"23H2", 22621));
    // The image is ten builds away, 22631 against 22621, but agrees in family, edition and version
    // text.
    ASSERT_TRUE(d);
    EXPECT_EQ(d->mirror.mirror_val, "win11_pro_x64");
    // Windows 7 with no facts of version: the build scores.
    d = PickImage(groups, Profile(L"Windows 7 旗舰版", L"", 7601));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->mirror.mirror_val, "win7_ultimate_x64");
    // Nothing known about the host: the recommended image with the highest build.
    d = PickImage(groups, HostSystemProfile{});
    ASSERT_TRUE(d);
    // Three images are recommended, with the builds 7601, 19045 and 22631, and the highest wins.
    EXPECT_EQ(d->mirror.mirror_val, "win11_pro_x64");
}

TEST(PickImage, TiesGoToTheHigherVersionThenTheRecommendedThenTheEarlier) {
    // An empty profile gives no points that could tell these images apart, which leaves the
    // recommendation, the version and the order.
    const HostSystemProfile none{};
    struct Row {
        std::vector<SystemImageMirror> images;
        const char* winner;
    } rows[] = {
        {{Image("a", "", "", 100, false), Image("b", "", "", 200, false)}, "b"},
        {{Image("a", "", "", 200, false), Image("b", "", "", 100, false)}, "a"},
        {{Image("a", "", "", 100, false), Image("b", "", "", 100, true)}, "b"},
        // a recommended image scores 5 more, so a higher version cannot beat it
        {{Image("a", "", "", 100, true), Image("b", "", "", 200, false)}, "a"},
        {{Image("a", "", "", 100, true), Image("b", "", "", 100, true)}, "a"},
        {{Image("a", "", "", 100, false), Image("b", "", "", 100, false)}, "a"},
    };
    for (const Row& r : rows) {
        auto d = PickImage({{"win10", "", "", r.images}}, none);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->mirror.mirror_val, r.winner);
    }
}

// A catalogue without families and one whose families are all empty are treated alike: no default,
// and no error.
TEST(PickImage, NoImagesNoDefault) {
    EXPECT_FALSE(PickImage({}, HostSystemProfile{}));
    EXPECT_FALSE(PickImage({{"win7", "Windows 7", "", {}}, {"win10", "", "", {}}}, HostSystemProfile{}));
}

TEST(PickImage, BuildDistanceSteps) {
    // One image a distance from the host build; the other far away decides nothing.
    struct Row {
        // The rows are 0, 10, 50, 200 and 201 builds away from the host's 19045. Up to 200 the
        // nearness is worth more than the recommendation of the other image, which is 10955 builds
        // away; at 201 it no longer is.
        int64_t imageBuild;
        const char* winner;
    } rows[] = {{19045, "near"}, {19055, "near"}, {19095, "near"}, {19245, "near"}, {19246, "far"}};
    for (const Row& r : rows) {
        // "far" is recommended (+5) with a higher version; "near" wins only by
        // more than 5 points of distance.
        auto d =
            PickImage({{"win10",
                        "",
                        "",
                        {Image("near", "", "", r.imageBuild, false), Image("far", "", "", 30000, true)}}},
                      Profile(L"", L"", 19045));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->mirror.mirror_val, r.winner) << r.imageBuild;
    }
}

TEST(CatalogueReply, ReadsFamiliesDropsX86AndRefusesBadReplies) {
    const std::string good =
        R"({"code":200,"result":[{"system_val":"win7","system_name":"Windows 7","logo_url":"u7","data":[)"
        R"({"mirror_val":"w7_x86","arch":"x86"},{"mirror_val":"w7_x64","arch":"amdx64","is_recommend":1,)"
        R"("mirror_index":4294967297,"mirror_size":5000000000,"mirror_version":7601,"version":"SP1",)"
        R"("update_time":"2024-03-12","mirror_url":"http://h/x","mirror_suffix":"iso","mirror_md5":"abc"}]},)"
        R"({"system_val":"win8","data":{}},{"system_val":"win10","data":[{"mirror_val":"a","arch":"X86"}]}]})";
    auto groups = ParseMirrorList(good);
    // Three families are sent; win8 is left out because its data is an object and not an array.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].system_val, "win7");
    EXPECT_EQ(groups[0].logo_url, "u7");
    ASSERT_EQ(groups[0].data.size(), 1u);
    const SystemImageMirror& m = groups[0].data[0];
    EXPECT_EQ(m.mirror_val, "w7_x64");
    EXPECT_TRUE(m.is_recommend);
    // 2^32 + 1 is cut to 1 here, whereas the integers of the identifier record refuse such a
    // value.
    EXPECT_EQ(m.mirror_index, 1);
    // More than 32 bits can hold, so the size must be read at its full width.
    EXPECT_EQ(m.mirror_size, 5000000000ull);
    EXPECT_EQ(m.mirror_version, 7601);
    EXPECT_EQ(m.mirror_md5, "abc");
    // Only exactly "x86" is dropped.
    ASSERT_EQ(groups[1].data.size(), 1u);
    EXPECT_EQ(groups[1].data[0].arch, "X86");

    // The code must be the number 200 and the result an array. A code sent as text, a missing
    // member or a reply that is no object gives the same empty list as broken JSON.
    for (const char* bad : {"", "[]", "not json", R"({"code":200})", R"({"code":"200","result":[]})",
                            R"({"code":500,"result":[]})", R"({"code":200,"result":{}})", R"({"result":[]})"})
        EXPECT_TRUE(ParseMirrorList(bad).empty()) << bad;
}

// The API stand-in's catalogue under a prefix of this test's own, signed
// with the fixture's secret.
class CatalogueServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* dir = std::getenv("VELMORA_NET_SERVER_DIR");
        ASSERT_TRUE(dir) << "VELMORA_NET_SERVER_DIR is not set (run through ctest)";
        service_config::SetConfigPath((testsupport::FromHostPath(dir) / L"service.ini").wstring());
        // The prefix becomes part of the host's URL, so the variants, faults and recorded requests
        // on the shared server can be told apart by test.
        prefix_ = nettest::UniquePath("catalogue");
        service_hosts::SetApiHost(nettest::HttpUrl(prefix_));
    }
    // The variant and the fault are held by the server, the API host and the settings path by this
    // process. None of them ends with the fixture object, so each is reset here.
    void TearDown() override {
        Variant("");
        nettest::Control("/_fault?path=" + prefix_ + "/Index/Winre/getMirrorList&clear=1");
        service_hosts::SetApiHost("");
        service_config::SetConfigPath(L"");
    }
    // Switched for this test's own requests only.
    void Variant(const std::string& name) const {
        nettest::Control("/_variant?route=getMirrorList&name=" + name + "&under=" + prefix_ + "/");
    }

    std::string prefix_;
    nettest::ScopedIdentity identity_;
};

TEST_F(CatalogueServiceTest, TheDemoCatalogueAndItsDefault) {
    auto groups = GetMirrorList();
    ASSERT_GE(groups.size(), 4u);
    EXPECT_EQ(groups[0].system_val, "win7");
    for (const auto& g : groups) {
        for (const auto& m : g.data) {
            EXPECT_NE(m.arch, "x86") << m.mirror_val;
            // The MD5 and the suffix together form a file name, so each image of the catalogue
            // must pass the name check with them.
            EXPECT_TRUE(IsSafeServerFileName(m.mirror_md5 + "." + m.mirror_suffix)) << m.mirror_val;
        }
    }
    // The request carried the two parameters and a signature the stand-in accepts.
    const std::string raw = nettest::LastRequest(prefix_ + "/Index/Winre/getMirrorList");
    EXPECT_NE(raw.find("dev=soui"), std::string::npos);
    EXPECT_NE(raw.find("theme=default"), std::string::npos);
    // One verdict for the one request made so far. The check stands before
    // FindImageForCurrentSystem because a further request under this path would add a second.
    EXPECT_EQ(nettest::Control("/_verdicts?path=" + prefix_ + "/Index/Winre/getMirrorList"), "[\"ok\"]");
    EXPECT_TRUE(FindImageForCurrentSystem());
}

TEST_F(CatalogueServiceTest, RecordedReplies) {
    struct Row {
        const char* variant;
        size_t families;
    } rows[] = {{"empty", 0},   {"noresult", 0}, {"codetext", 0},
                {"code500", 0}, {"notjson", 0},  {"http500", 0}};
    for (const Row& r : rows) {
        Variant(r.variant);
        // The caller cannot tell the causes apart: an HTTP error, a wrong code and text that is no
        // JSON all look like an empty catalogue.
        EXPECT_EQ(GetMirrorList().size(), r.families) << r.variant;
        EXPECT_FALSE(FindImageForCurrentSystem()) << r.variant;
    }
    // A family of x86 images only stays, empty; there is no default.
    Variant("x86only");
    auto groups = GetMirrorList();
    // The x86 rule removes images, not families, so a family that loses all of its images is still
    // listed.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].system_val, "win7");
    EXPECT_TRUE(groups[0].data.empty());
    EXPECT_FALSE(FindImageForCurrentSystem());
}

TEST_F(CatalogueServiceTest, AReplyOfUnreadableFamiliesGivesNone) {
    Variant("oddmembers");
    // win10 holds an element that is no image, win8's "data" is an object,
    // win11 has no "data", and the last family is no object: none is read.
    EXPECT_TRUE(GetMirrorList().empty());
    EXPECT_FALSE(FindImageForCurrentSystem());
}

TEST(CatalogueReply, MembersOfTheWrongTypeKeepTheirDefaults) {
    const std::string body =
        R"({"code":200,"result":[{"system_val":"win10","logo_url":7,"data":[)"
        R"({"mirror_val":"win10_pro_x64","is_recommend":"1","mirror_index":4294967297,"arch":"amdx64",)"
        R"("mirror_size":"3145728","update_time":20241008,"mirror_version":19045.5,"version":["22H2"]},)"
        R"({"mirror_val":"win10_home_x64","is_recommend":2,"mirror_index":-1,"mirror_size":1572864}]}]})";
    auto groups = ParseMirrorList(body);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].logo_url, "");
    // A member of the wrong type costs only its own value. The image stays and its well-formed
    // members are read, whereas an element that is no object at all costs the whole family.
    ASSERT_EQ(groups[0].data.size(), 2u);
    const SystemImageMirror& a = groups[0].data[0];
    EXPECT_EQ(a.mirror_val, "win10_pro_x64");
    EXPECT_FALSE(a.is_recommend);  // "1" is text
    EXPECT_EQ(a.mirror_index, 1);  // 4294967297 keeps its low 32 bits
    // Digits in quotation marks are text and are not converted.
    EXPECT_EQ(a.mirror_size, 0u);
    EXPECT_EQ(a.update_time, "");
    EXPECT_EQ(a.mirror_version, 0);  // a fraction is no integer
    EXPECT_EQ(a.version, "");
    const SystemImageMirror& c = groups[0].data[1];
    EXPECT_FALSE(c.is_recommend);  // 2 is not 1
    // Negative numbers that fit 32 bits pass unchanged.
    EXPECT_EQ(c.mirror_index, -1);
    EXPECT_EQ(c.mirror_size, 1572864u);
}

// A family with an element that is no image is left out whole, so that no
// blank image can be proposed or chosen; the families around it stay. Both
// readings (the default image's and the chooser's) are the same reader.
TEST(CatalogueReply, AFamilyWithAnUnreadableImageIsLeftOut) {
    // Three elements: a text, a win10 family with a text among its images, and an intact win11
    // family. Only the last survives, and of its two images the x86 one is dropped.
    const std::string body =
        R"({"code":200,"result":["no family",{"system_val":"win10","data":[{"mirror_val":"a"},"no image"]},)"
        R"({"system_val":"win11","data":[{"mirror_val":"b","arch":"x86"},{"mirror_val":"c"}]}]})";
    auto groups = ParseMirrorList(body);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].system_val, "win11");
    ASSERT_EQ(groups[0].data.size(), 1u);
    EXPECT_EQ(groups[0].data[0].mirror_val, "c");

    std::vector<SystemImageGroup> all;
    EXPECT_EQ(ReadCatalogueReply(body, false, all), CatalogueRead::kRead);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].data.size(), 2u);  // without the x86 rule
    // The return value separates cases that ParseMirrorList folds into one empty list: a reply
    // whose result has the wrong type, and text that is no catalogue at all.
    EXPECT_EQ(ReadCatalogueReply(R"({"code":200,"result":{}})", false, all), CatalogueRead::kResultNotArray);
    EXPECT_EQ(ReadCatalogueReply("not json", false, all), CatalogueRead::kNotCatalogue);
}

TEST_F(CatalogueServiceTest, WithoutTheSigningSettingsNothingIsSent) {
    testsupport::TempDir empty(L"nosecret");
    // Replaces the path set by the fixture with one in an empty folder, so there is no settings
    // file to read a secret from. TearDown resets it.
    service_config::SetConfigPath((empty / L"service.ini").wstring());
    EXPECT_TRUE(GetMirrorList().empty());
    // An empty list of verdicts shows that no request arrived, rather than that one was sent and
    // refused.
    EXPECT_EQ(nettest::Control("/_verdicts?path=" + prefix_ + "/Index/Winre/getMirrorList"), "[]");
}

TEST_F(CatalogueServiceTest, ACancelledTaskEndsAStalledTransfer) {
    // The server sends the head and a few bytes, then nothing for a minute.
    nettest::Control("/_fault?path=" + prefix_ +
                     "/Index/Winre/getMirrorList&cut=10&cutcount=-1&trickle=60000");
    // The task has an empty body and is never run; the context only carries the command field
    // through which the fetch is told to stop.
    auto task = std::make_shared<task_scheduler::Context>(
        std::make_shared<task_scheduler::TopTask>("t", task_scheduler::TaskBody()));
    auto started = std::chrono::steady_clock::now();
    // The shared pointer is captured by value, so the context lives as long as the worker thread
    // uses it.
    auto fetch = std::async(std::launch::async, [task] { return GetMirrorList(task); });
    // Still running after 800 ms shows that the transfer has stalled. Had it ended already, the
    // cancel below would prove nothing.
    EXPECT_EQ(fetch.wait_for(std::chrono::milliseconds(800)), std::future_status::timeout);
    task->command = task_scheduler::kCommandCancel;
    // Ten seconds are far less than the server's pause of a minute, so the end must come from the
    // cancel. Should this fail, the future from std::async still waits in its destructor until the
    // fetch has ended.
    ASSERT_EQ(fetch.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(fetch.get().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// A name must be a single path component that Windows keeps as written. That excludes separators,
// colons, wildcards and control characters, a dot or blank at the end, which Windows strips, and
// device names in any case, even with an extension or a blank before it. CONSOLE, LPT0 and com10
// only resemble device names and pass.
TEST(ServerFileName, RefusesWhatCouldLeaveOrBendAPath) {
    struct Row {
        // A std::string, so that rows can be computed. The row with the control character is
        // joined from two pieces because \x01b in one literal would be read as a single
        // hexadecimal escape.
        std::string name;
        bool safe;
    } rows[] = {
        {"0123456789abcdef0123456789abcdef.iso", true},
        {"QMWinPE_Plus_online.7z", true},
        {"镜像 文件.esd", true},
        {"a", true},
        {".hidden", true},
        {"com10.txt", true},
        {"CONSOLE.txt", true},
        {"LPT0", true},
        {"", false},
        {".", false},
        {"..", false},
        {"..\\x", false},
        {"a/b", false},
        {"c:x", false},
        {"a<b", false},
        {"a>b", false},
        {"a\"b", false},
        {"a|b", false},
        {"a?b", false},
        {"a*b", false},
        {std::string("a\x01") + "b", false},
        {"a\tb", false},
        {"name.", false},
        {"name ", false},
        {"CON", false},
        {"con.iso", false},
        {"Nul.tar.gz", false},
        {"aux ", false},
        {"PRN .txt", false},
        {"COM1", false},
        {"com9.md5", false},
        {"LPT5.x", false},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {"\xff\xfe", false},  // not UTF-8
    };
    for (const Row& r : rows)
        EXPECT_EQ(IsSafeServerFileName(r.name), r.safe) << r.name;
    // The length counts characters, not bytes.
    std::string chinese;
    for (int i = 0; i < 200; ++i)
        chinese += "镜";
    // 200 characters of three UTF-8 bytes each make 600 bytes, well over 255, and the name still
    // passes.
    EXPECT_TRUE(IsSafeServerFileName(chinese));
}

}  // namespace
