#include <gtest/gtest.h>

#include "BLL/Bcdedit.h"
#include "BllTestUtil.h"
#include "Share/CommandInteractor.h"
#include "StoreFixture.h"

namespace {

TEST(Bcdedit, DisplayOrderTakesTheFirstBlockOnly) {
    const char output[] =
        "\r\nWindows Boot Manager\r\n--------------------\r\n"
        "identifier              {bootmgr}\r\n"
        "displayorder            {current}\r\n"
        "                        {0a1b2c3d-0000-0000-0000-000000000001}\r\n"
        "                        {0a1b2c3d-0000-0000-0000-000000000002}\r\n"
        "timeout                 30\r\n"
        "displayorder            {other}\r\n";
    // The two indented lines continue the list and "timeout" is not part of it, which gives three
    // ids. The later "displayorder" with {other} is ignored.
    EXPECT_EQ(Bcdedit::ParseDisplayOrder(output),
              (std::vector<std::string>{"{current}", "{0a1b2c3d-0000-0000-0000-000000000001}",
                                        "{0a1b2c3d-0000-0000-0000-000000000002}"}));
    // An empty continuation line ends the list; a line without "{" gives an empty id.
    EXPECT_EQ(
        Bcdedit::ParseDisplayOrder("displayorder            {a}\n                        none\n\n   {b}\n"),
        (std::vector<std::string>{"{a}", ""}));
    // Without a "displayorder" line the result is empty; the id of another field is not taken
    // instead.
    EXPECT_TRUE(Bcdedit::ParseDisplayOrder("identifier {bootmgr}\r\n").empty());
}

TEST(Bcdedit, DescriptionIsTheLastLineFromColumn25) {
    // The field name is padded to 24 characters, so the value starts at column 25 and keeps its
    // inner space.
    EXPECT_EQ(
        Bcdedit::ParseDescription("identifier              {x}\r\ndescription             Windows 10\r\n"),
        "Windows 10");
    // With two description lines the later one wins.
    EXPECT_EQ(Bcdedit::ParseDescription("description             one\r\ndescription             two\r\n"),
              "two");
    EXPECT_EQ(Bcdedit::ParseDescription("identifier              {x}\r\n"), "");
}

TEST(Bcdedit, ReadsAndDeletesInTheSeededStore) {
    blltest::BcdStore store;
    EXPECT_EQ(Bcdedit::GetDisplayOrder(),
              (std::vector<std::string>{"{current}", blltest::kOldPe, blltest::kOtherOs}));
    // Compared as wide text, because one of the names holds Chinese characters and the narrow
    // answer depends on its encoding.
    EXPECT_EQ(AnsiToWide(Bcdedit::GetDescription("{current}")), L"Windows 10");
    EXPECT_EQ(AnsiToWide(Bcdedit::GetDescription(blltest::kOldPe)), L"Qamor 旧的 PE");
    // An unknown id gives an empty description, not an exception.
    EXPECT_EQ(Bcdedit::GetDescription("{missing}"), "");

    Bcdedit::DeleteEntry(blltest::kOldPe);
    EXPECT_EQ(Bcdedit::GetDisplayOrder(), (std::vector<std::string>{"{current}", blltest::kOtherOs}));
    EXPECT_EQ(store.Text().find(blltest::kOldPe), std::string::npos);
    // Deleting it again fails inside bcdedit and changes nothing.
    Bcdedit::DeleteEntry(blltest::kOldPe);
    // Still the two entries left by the first deletion; the failed one raised nothing either.
    EXPECT_EQ(Bcdedit::GetDisplayOrder().size(), 2u);
}

// With the store file missing, both readers give empty answers rather than throwing, so a caller
// cannot tell this from a store without entries.
TEST(Bcdedit, NoStoreGivesEmptyAnswers) {
    testsupport::TempDir dir(L"bcd");
    blltest::ScopedEnv env(L"VELMORA_BCD_STORE", (dir / L"none.store").wstring());
    EXPECT_TRUE(Bcdedit::GetDisplayOrder().empty());
    EXPECT_EQ(Bcdedit::GetDescription("{current}"), "");
}

// The stand-in itself, with the command lines of the one-time WinPE entry.
int RunBcdedit(const std::string& arguments, std::string* output = nullptr) {
    // Each call starts a process of its own, so whatever a later call sees has to come from the
    // store file.
    command_interaction::CommandInteractor runner;
    auto* channel = runner.Execute(std::string_view("bcdedit " + arguments));
    if (!channel)
        return -1;
    // The output and the exit code are read after the process has ended, so both are final.
    channel->Wait(INFINITE);
    if (output)
        *output = channel->ReadOutput();
    return channel->GetExitCode();
}

// Follows the order of a one-time boot: the ramdisk options r are created first, then the loader l
// whose device names r, and last the boot sequence that points to l.
TEST(BcdeditStandIn, KeepsEntriesOfTheWinPeBootAcrossRuns) {
    blltest::BcdStore store;
    const std::string r = "{6d2b7f7e-1111-4222-8333-944455556666}";
    const std::string l = "{6d2b7f7e-aaaa-4bbb-8ccc-9ddddeeeeeee}";
    EXPECT_NE(RunBcdedit("/delete " + r + " /f"), 0);  // not there yet
    EXPECT_EQ(RunBcdedit("/create " + r + " /d \"Qamor PE Online Install Mode\" /device"), 0);
    // A second create with the same id has to fail, not overwrite the entry.
    EXPECT_NE(RunBcdedit("/create " + r + " /d \"again\" /device"), 0);
    EXPECT_EQ(RunBcdedit("/set " + r + " ramdisksdidevice partition=C:"), 0);
    EXPECT_EQ(RunBcdedit("/create " + l + " /d \"Qamor Windows PE\" /application osloader"), 0);
    EXPECT_EQ(RunBcdedit("/set " + l + " device ramdisk=[C:]\\$$QMVelmoraReNewPE$$\\boot.wim," + r), 0);
    EXPECT_EQ(RunBcdedit("/set " + l + " winpe Yes"), 0);
    EXPECT_EQ(RunBcdedit("/bootsequence " + l), 0);
    // Setting a value does not create the entry it names.
    EXPECT_NE(RunBcdedit("/set {missing} winpe Yes"), 0);

    std::string out;
    ASSERT_EQ(RunBcdedit("/enum " + l, &out), 0);
    EXPECT_NE(out.find("description             Qamor Windows PE\r\n"), std::string::npos) << out;
    // The value comes back as it was set, with the id of r after the comma, behind the name padded
    // to 24 characters.
    EXPECT_NE(out.find("device                  ramdisk=[C:]\\$$QMVelmoraReNewPE$$\\boot.wim," + r + "\r\n"),
              std::string::npos)
        << out;
    // /bootsequence was given no id to change; its value is kept in the {bootmgr} entry.
    ASSERT_EQ(RunBcdedit("/enum {bootmgr}", &out), 0);
    EXPECT_NE(out.find("bootsequence            " + l + "\r\n"), std::string::npos) << out;
    // List values continue on indented lines.
    EXPECT_NE(out.find("displayorder            {current}\r\n                        " +
                       std::string(blltest::kOldPe)),
              std::string::npos)
        << out;
}

TEST(BcdeditStandIn, VolumeGuidStoreMapsToAFileOfItsOwn) {
    blltest::BcdStore store;
    const std::string volumeStore =
        "\\\\?\\Volume{12345678-aaaa-bbbb-cccc-1234567890ab}\\EFI\\Microsoft\\Boot\\BCD";
    // Nothing seeded under that name yet.
    EXPECT_NE(RunBcdedit("/store " + volumeStore + " /enum all"), 0);
    // From here on the same /store argument finds a seeded store, so the create below succeeds
    // where the first /enum failed.
    store.SeedAt(volumeStore);
    EXPECT_EQ(RunBcdedit("/store " + volumeStore +
                         " /create {aaaaaaaa-0000-0000-0000-000000000000} /d \"x\" /device"),
              0);
    std::string out;
    // Read back by a separate run, which shows that the new entry was written under the volume
    // name.
    ASSERT_EQ(RunBcdedit("/store " + volumeStore + " /enum all", &out), 0);
    EXPECT_NE(out.find("{aaaaaaaa-0000-0000-0000-000000000000}"), std::string::npos);
    // The default store did not change.
    EXPECT_EQ(store.Text().find("{aaaaaaaa-0000-0000-0000-000000000000}"), std::string::npos);
}

}  // namespace
