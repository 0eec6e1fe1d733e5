// The small rules of the download page's helpers: overall progress, resource folders, driver ids and system
// texts and the twelve boot-entry lines.
#include <gtest/gtest.h>

#include "UI/online/OnlineBootEntry.h"
#include "UI/online/OnlineDownloadTask.h"
#include "BLL/ImageCatalogue.h"
#include "BLL/MachineFacts.h"
#include "BLL/ResourceFileInfo.h"
#include "UI/common/ResourceRequest.h"
#include "UI/online/WinPePreparation.h"

namespace {

// The pair holds the number of items and the one-based item in progress; the second argument is
// that item's own percentage. Finished items count in full: {4, 1} at 50 is 50 / 4 = 12.5, cut to
// 12, and {4, 3} at 0 is two finished quarters, 50.
TEST(OverallProgressTest, SharesTheWholeAmongTheItems) {
    EXPECT_EQ(ComputeOverallProgress({4, 1}, 50), 12u);
    EXPECT_EQ(ComputeOverallProgress({4, 3}, 0), 50u);
    EXPECT_EQ(ComputeOverallProgress({4, 4}, 100), 100u);
    // Rounding down may happen only once, at the end: {3, 2} at 100 is 200 / 3, cut to 66, while
    // {3, 3} must still reach 100. Adding up shares already cut to 33 would stop at 99.
    EXPECT_EQ(ComputeOverallProgress({3, 2}, 100), 66u);
    EXPECT_EQ(ComputeOverallProgress({3, 3}, 100), 100u);
    // No items means no progress, whatever the item's percentage, and no division by zero.
    EXPECT_EQ(ComputeOverallProgress({0, 0}, 100), 0u);
}

// Names are compared with their letter case, and an empty result means the name has no folder. The
// daemons go below the program folder p, the other known names below the work folder w.
TEST(ResourceFolderTest, ByExactNameAndWinPeFlag) {
    const std::wstring w = L"D:\\$$QMVelmoraReNew$$", p = L"C:\\prog";
    EXPECT_EQ(online_download::ResourceFolder("boot", w, p, true), w + L"\\pe");
    // The flag decides for this name: without it the same package has no folder, whereas the udisk
    // package gets one with the flag off.
    EXPECT_EQ(online_download::ResourceFolder("QMWinPE_Plus_online", w, p, true), w + L"\\pe");
    EXPECT_EQ(online_download::ResourceFolder("QMWinPE_Plus_online", w, p, false), L"");
    EXPECT_EQ(online_download::ResourceFolder("QMWinPE_v2.3_udisk", w, p, false), w + L"\\pe");
    EXPECT_EQ(online_download::ResourceFolder("Windows6.1-KB3087873-v2-x86", w, p, true), w + L"\\upgrades");
    EXPECT_EQ(online_download::ResourceFolder("Devices_Win10x64_7z", w, p, true), w + L"\\driver");
    EXPECT_EQ(online_download::ResourceFolder("DaemonX64_v1.1", w, p, true), p + L"\\x64");
    EXPECT_EQ(online_download::ResourceFolder("DaemonX86_v1.1", w, p, true), p + L"\\x86");
    EXPECT_EQ(online_download::ResourceFolder("BOOT", w, p, true), L"");
}

// Both flows read the resource reply alike: a body that is no object, or a
// "result" that is none, is unreadable; any "code" but the number 200 is a
// refusal; a member of another type than the field's counts as missing.
TEST(ResourceReplyTest, EachFlowReadsTheReplyAlike) {
    using resource_request::Outcome;
    // A negative, fractional or quoted file_size leaves the field at 0 and the reply still counts
    // as received, so an outcome of kReceived alone does not promise a usable url, size or digest.
    const struct {
        const char* body;
        Outcome outcome;
        ResourceFileInfo info;  // name "boot"
    } cases[] = {
        {R"({"code":200,"result":{"file_name":"boot.7z","file_size":4096,"file_md5":"AB","url":"http://h/b"}})",
         Outcome::kReceived,
         {"boot", "http://h/b", "boot.7z", 4096, "AB"}},
        {R"({"code":200,"result":{"file_name":7,"file_size":"4096","file_md5":null,"url":["u"]}})",
         Outcome::kReceived,
         {"boot", "", "", 0, ""}},
        {R"({"code":200,"result":{"file_size":-1}})", Outcome::kReceived, {"boot", "", "", 0, ""}},
        {R"({"code":200,"result":{"file_size":1.5}})", Outcome::kReceived, {"boot", "", "", 0, ""}},
        {R"({"code":"200","result":{}})", Outcome::kRefused, {"boot", "", "", 0, ""}},
        {R"({"code":500,"result":{}})", Outcome::kRefused, {"boot", "", "", 0, ""}},
        {R"({"result":{}})", Outcome::kRefused, {"boot", "", "", 0, ""}},
        {R"({"code":200,"result":[]})", Outcome::kUnreadable, {"boot", "", "", 0, ""}},
        {R"({"code":200})", Outcome::kUnreadable, {"boot", "", "", 0, ""}},
        {R"([{"code":200}])", Outcome::kUnreadable, {"boot", "", "", 0, ""}},
        {R"({"code":200,"result":{)", Outcome::kUnreadable, {"boot", "", "", 0, ""}},
        {"", Outcome::kUnreadable, {"boot", "", "", 0, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // The name comes from the argument, not from the body, so it is set even when the reply is
        // refused or unreadable; the other fields then keep their empty values.
        const resource_request::Reply reply = resource_request::ReadReply("boot", c.body);
        EXPECT_EQ(reply.outcome, c.outcome);
        EXPECT_EQ(reply.info.name, c.info.name);
        EXPECT_EQ(reply.info.url, c.info.url);
        EXPECT_EQ(reply.info.file_name, c.info.file_name);
        EXPECT_EQ(reply.info.file_size, c.info.file_size);
        EXPECT_EQ(reply.info.file_md5, c.info.file_md5);
    }
}

// An id is shortened by dropping its last "&" part until two parts are left, and each shorter form
// follows the longer one it came from. With four parts that gives three ids, with three parts two.
TEST(DriverIdsTest, AddsShorterIdsWithoutDuplicates) {
    using winpe_preparation::ExpandHardwareIds;
    EXPECT_EQ(ExpandHardwareIds({L"PCI\\VEN_10EC&DEV_8168&SUBSYS_1&REV_15"}),
              (std::vector<std::wstring>{L"PCI\\VEN_10EC&DEV_8168&SUBSYS_1&REV_15",
                                         L"PCI\\VEN_10EC&DEV_8168&SUBSYS_1", L"PCI\\VEN_10EC&DEV_8168"}));
    EXPECT_EQ(ExpandHardwareIds({L"PCI\\VEN_1&DEV_2&SUBSYS_3"}),
              (std::vector<std::wstring>{L"PCI\\VEN_1&DEV_2&SUBSYS_3", L"PCI\\VEN_1&DEV_2"}));
    // An id of two parts or fewer is kept as it is, and an empty id is dropped.
    EXPECT_EQ(ExpandHardwareIds({L"PCI\\VEN_1&DEV_2", L"", L"USB\\X"}),
              (std::vector<std::wstring>{L"PCI\\VEN_1&DEV_2", L"USB\\X"}));
    // The first id already yields the other two, so their own turn adds nothing.
    EXPECT_EQ(ExpandHardwareIds({L"A&B&C&D", L"A&B&C", L"A&B"}),
              (std::vector<std::wstring>{L"A&B&C&D", L"A&B&C", L"A&B"}));
}

// Only "win7" gives 6.1 and only "x86" gives x86; other values fall to 10.0 and x64, as "win8"
// with "arm" shows.
TEST(DriverSystemTextTest, FamilyAndArchitecture) {
    SelectedSystemImageInfo image;
    const struct {
        const char* family;
        const char* arch;
        const wchar_t* text;
    } cases[] = {{"win7", "x86", L"6.1x86"},
                 {"win7", "amdx64", L"6.1x64"},
                 {"win10", "x86", L"10.0x86"},
                 {"win11", "amdx64", L"10.0x64"},
                 {"win8", "arm", L"10.0x64"}};
    for (const auto& c : cases) {
        image.system_val = c.family;
        image.mirror.arch = c.arch;
        EXPECT_EQ(winpe_preparation::DriverSystemText(image), c.text) << c.family << " " << c.arch;
    }
}

// The order matters: the old {R} is deleted before it is created again, and both entries exist
// before they are set. The last line puts {L} in the boot sequence, which applies to the next
// start only.
TEST(BootEntryLinesTest, BiosLinesAreExact) {
    const auto lines = online_boot_entry::BuildCommands("", "{R}", "{L}", 'C', "boot.sdi", "pe.wim");
    const std::vector<std::string> expected = {
        "bcdedit /delete {R} /f",
        "bcdedit /create {R} /d \"Qamor PE Online Install Mode\" /device",
        "bcdedit /set {R} ramdisksdidevice partition=C:",
        "bcdedit /set {R} ramdisksdipath \\$$QMVelmoraReNewPE$$\\boot.sdi",
        "bcdedit /create {L} /d \"Qamor Windows PE\" /application osloader",
        "bcdedit /set {L} device ramdisk=[C:]\\$$QMVelmoraReNewPE$$\\pe.wim,{R}",
        "bcdedit /set {L} osdevice ramdisk=[C:]\\$$QMVelmoraReNewPE$$\\pe.wim,{R}",
        "bcdedit /set {L} systemroot \\windows",
        "bcdedit /set {L} detecthal Yes",
        "bcdedit /set {L} winpe Yes",
        "bcdedit /set {L} ems No",
        "bcdedit /bootsequence {L}",
    };
    EXPECT_EQ(lines, expected);
}

// The store text brings its own trailing blank, so it fits straight between "bcdedit " and the
// verb. An empty one leaves the plain command.
TEST(BootEntryLinesTest, StorePrefixStartsEveryLineAndBlanksAreQuoted) {
    const std::string store = "/store \\\\?\\Volume{1}\\EFI\\Microsoft\\Boot\\BCD ";
    const auto lines = online_boot_entry::BuildCommands(store, "{R}", "{L}", 'E', "boot 1.sdi", "pe 2.wim");
    ASSERT_EQ(lines.size(), 12u);
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("bcdedit " + store, 0), 0u) << line;
    EXPECT_EQ(lines[3],
              "bcdedit " + store + "/set {R} ramdisksdipath \"\\$$QMVelmoraReNewPE$$\\boot 1.sdi\"");
    // The quotes enclose the whole argument, from "ramdisk=" to the {R} after the comma, so that
    // bcdedit receives it as one piece.
    EXPECT_EQ(lines[5],
              "bcdedit " + store + "/set {L} device \"ramdisk=[E:]\\$$QMVelmoraReNewPE$$\\pe 2.wim,{R}\"");
    EXPECT_EQ(lines[6],
              "bcdedit " + store + "/set {L} osdevice \"ramdisk=[E:]\\$$QMVelmoraReNewPE$$\\pe 2.wim,{R}\"");
    EXPECT_EQ(lines[1], "bcdedit " + store + "/create {R} /d \"Qamor PE Online Install Mode\" /device");
}

// "bcdedit /store " takes 15 characters, so each line is cut after 1024 of the 1100 filler
// letters, before its verb. That is why twelve different commands end up equally long.
TEST(BootEntryLinesTest, LinesStopAtTheirBuffer) {
    const std::string store = "/store " + std::string(1100, 's') + " ";
    for (const std::string& line : online_boot_entry::BuildCommands(store, "{R}", "{L}", 'C', "b", "p"))
        EXPECT_EQ(line.size(), 1039u);
}

TEST(BootEntryLinesTest, MissingOrUnsafeResourcesThrow) {
    ResourceMap resources;
    resources["boot"].file_name = "boot.sdi";
    // Only "boot" is in the map here, so the lookup of the PE package throws.
    EXPECT_THROW(online_boot_entry::BuildCommandsFor(resources), std::out_of_range);
    // Now both names are present, but this one would climb out of its folder. The exception is of
    // an unrelated type, so neither check can pass on the other's error.
    resources[online_boot_entry::PePackageName()].file_name = "..\\pe.wim";
    EXPECT_THROW(online_boot_entry::BuildCommandsFor(resources), std::runtime_error);
}

}  // namespace
