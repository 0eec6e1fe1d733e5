/*
 * Checks the answer file writer, the WinPE command runners and the disk scripts. The answer file
 * tests read the generated XML back and search it for fragments. The runner and script tests make
 * a ToolRecord first, call the product function, then compare the recorded tool starts, in order,
 * with the expected list; lines sent to diskpart are entries of that list too. Which tool or
 * diskpart line fails is chosen by environment variables that a ScopedEnv holds for its own scope,
 * so these have to be set before the call under test.
 */
#include <gtest/gtest.h>

#include "BLL/PeRoutines.h"
#include "BllTestUtil.h"
#include "tests/support/FastFlowClock.h"

// The WinPE routines' fixed pauses (diskpart's pacing) run scaled down in
// this program.
VELMORA_FAST_FLOW_CLOCK();

namespace {

using blltest::ReadBytes;
using blltest::ToolRecord;
using testsupport::RunOf;
using testsupport::RunsOf;
using testsupport::ToolRun;

// Writes an answer file, reads it back and deletes it, so no test leaves one behind. An empty
// result stands for a refused write; callers that look for absent parts must rule it out first,
// since an empty text lacks every part.
std::string AnswerText(int architecture, unsigned options) {
    const std::string path = WriteAnswerFile(architecture, options);
    if (path.empty())
        return std::string();
    const std::filesystem::path file(Utf8ToWide(path));
    std::string text = ReadBytes(file);
    // This overload throws when the delete fails, which ends the test with an error rather than
    // leaving the file unnoticed.
    std::filesystem::remove(file);
    return text;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(AnswerFile, RefusedWithoutArchitectureOrOptions) {
    // The first two rows are refused for their architecture, 5 and 0, with an option set that is
    // accepted elsewhere. The third has an accepted architecture, 2, and no options.
    for (auto [architecture, options] : {std::pair{5, 0x04u}, {0, 0x04u}, {2, 0u}}) {
        ::SetLastError(0);
        EXPECT_EQ(WriteAnswerFile(architecture, options), "");
        // The last error was cleared before the call, so a nonzero value comes from the refusal
        // itself and not from an earlier one.
        EXPECT_NE(::GetLastError(), 0u);
    }
}

// One row an option set: parts the file must hold and parts it must not.
struct OptionRow {
    // A bit mask: options can be joined, as 0x04 | 0x08 is further down.
    unsigned options;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

// Each row sets a single bit, so the absent parts show that one option does not bring in the
// output of another. 0x40 and 0x08 both write a Shell-Setup component, hence the 0x40 row also
// refuses <OOBE>. 0x10 alone gives a file with its root element and no settings.
TEST(AnswerFile, EachOptionRow) {
    const OptionRow rows[] = {
        {0x04,
         {"<settings pass=\"specialize\">", "Microsoft-Windows-Deployment", "<Order>1</Order>",
          "<Order>2</Order>", "BypassNRO /t REG_DWORD /d 1 /f</Path>",
          "{20D04FE0-3AEA-1069-A2D8-08002B30309D} /t REG_DWORD /d 0 /f"},
         {"oobeSystem"}},
        {0x20,
         {"<settings pass=\"oobeSystem\">", "Microsoft-Windows-International-Core",
          "<InputLocale>00000804</InputLocale>", "<UILanguageFallback>zh-CN</UILanguageFallback>"},
         {"specialize", "Shell-Setup", "SecureStartup"}},
        {0x40,
         {"Microsoft-Windows-Shell-Setup", "<TimeZone>China Standard Time</TimeZone>",
          "<LogonCount>65432</LogonCount>",
          "<CommandLine>C:\\Windows\\Setup\\Scripts\\FirstLogon.cmd</CommandLine>"},
         {"<OOBE>", "International-Core"}},
        {0x08,
         {"Microsoft-Windows-Shell-Setup", "<SkipMachineOOBE>true</SkipMachineOOBE>",
          "<SkipUserOOBE>true</SkipUserOOBE>"},
         {}},
        {0x80,
         {"Microsoft-Windows-SecureStartup-FilterDriver",
          "<PreventDeviceEncryption>true</PreventDeviceEncryption>", "Microsoft-Windows-EnhancedStorage-Adm",
          "<TCGSecurityActivationDisabled>1</TCGSecurityActivationDisabled>"},
         {"Shell-Setup"}},
        {0x10,
         {"<unattend xmlns=\"urn:schemas-microsoft-com:unattend\">", "</unattend>"},
         {"<settings", "<component"}},
    };
    for (const OptionRow& row : rows) {
        const std::string text = AnswerText(2, row.options);
        // Ends the test on an empty text, for which the checks for absent parts would pass without
        // proving anything.
        ASSERT_FALSE(text.empty()) << row.options;
        // Searching backwards from position 0 can match only at the very start, so 0 means that
        // nothing, not even a byte order mark, precedes the declaration.
        EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n", 0), 0u);
        for (const std::string& part : row.present)
            EXPECT_TRUE(Has(text, part)) << std::hex << row.options << ": " << part << "\n" << text;
        for (const std::string& part : row.absent)
            EXPECT_FALSE(Has(text, part)) << std::hex << row.options << ": " << part;
        // Text mode: every line ends in CR LF, none in a bare LF.
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                // A line feed as the first character has no predecessor; stopping here keeps i - 1
                // from wrapping around.
                ASSERT_GT(i, 0u);
                ASSERT_EQ(text[i - 1], '\r');
            }
        }
    }
}

TEST(AnswerFile, ComponentsCarryTheArchitectureAndTheFixedAttributes) {
    const std::string text = AnswerText(2, 0x04 | 0x08 | 0x20 | 0x80);
    size_t count = 0;
    // The blank after the name limits the search to opening tags that carry attributes; starting
    // again at at + 1 moves past the one just found.
    for (size_t at = text.find("<component "); at != std::string::npos;
         at = text.find("<component ", at + 1)) {
        ++count;
        const std::string tag = text.substr(at, text.find('>', at) - at);
        EXPECT_TRUE(Has(tag, "processorArchitecture=\"amd64\" language=\"neutral\"")) << tag;
        EXPECT_TRUE(Has(tag, "publicKeyToken=\"31bf3856ad364e35\" versionScope=\"nonSxS\"")) << tag;
        EXPECT_TRUE(Has(tag, "xmlns:wcm=\"http://schemas.microsoft.com/WMIConfig/2002/State\"")) << tag;
    }
    // 0x04, 0x08 and 0x20 give one component each and 0x80 gives two, so 1 + 1 + 1 + 2 = 5. The
    // count also shows that the loop above had tags to check.
    EXPECT_EQ(count, 5u);
    EXPECT_TRUE(Has(AnswerText(4, 0x04), "processorArchitecture=\"arm64\""));
    EXPECT_TRUE(Has(AnswerText(1, 0x04), "processorArchitecture=\"x86\""));
}

TEST(AnswerFile, InstallNeverOverwritesAndFailsWithoutAFile) {
    // X: is laid out like WinPE's system drive by the test fixture.
    std::error_code ec;
    // With the folder gone, the first install has to create it as well as the file.
    std::filesystem::remove_all(L"X:\\Windows\\Panther", ec);
    EXPECT_EQ(InstallAnswerFile('X', 2, 0x20), 0u);
    const std::string installed = ReadBytes(L"X:\\Windows\\Panther\\unattend.xml");
    EXPECT_TRUE(Has(installed, "International-Core"));

    // The options differ from the first call, so an overwrite would change the content and the
    // comparison of the bytes below would show it.
    EXPECT_EQ(InstallAnswerFile('X', 2, 0x80), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(ReadBytes(L"X:\\Windows\\Panther\\unattend.xml"), installed);

    // Nothing to write: an error, never an empty unattend.xml.
    std::filesystem::remove(L"X:\\Windows\\Panther\\unattend.xml");
    // Architecture 0 makes WriteAnswerFile refuse. The earlier file had to go first, or the call
    // could fail merely because the file exists.
    EXPECT_NE(InstallAnswerFile('X', 0, 0x20), 0u);
    EXPECT_FALSE(std::filesystem::exists(L"X:\\Windows\\Panther\\unattend.xml"));
    std::filesystem::remove_all(L"X:\\Windows\\Panther", ec);
}

TEST(PeRunners, CommandLinesFromWinPeSystemFolder) {
    ToolRecord record;
    EXPECT_EQ(FormatPeVolume('D', L"NTFS", 4096, L"系统"), 0);
    EXPECT_EQ(RebootPe(), 0);
    // Filled beforehand to show that RunPeDism replaces the caller's text and does not append to
    // it.
    std::string output = "stale";
    EXPECT_EQ(RunPeDism(L"/Image:C:\\ /Add-Package /PackagePath:\"C:\\u.cab\"", output), 0);
    EXPECT_TRUE(Has(output, "The operation completed successfully.")) << output;
    EXPECT_FALSE(Has(output, "stale"));
    // The exit code of the command is both the return value and the last error.
    EXPECT_EQ(RunPeCommand(L"exit 3"), 3);
    EXPECT_EQ(::GetLastError(), 3u);
    // The record holds arguments as the tool received them, so the quotes around the package path
    // are gone. RunPeCommand adds no entry.
    EXPECT_EQ(record.Runs(), (std::vector<ToolRun>{
                                 RunOf(L"format D: /fs:NTFS /a:4096 /q /y /v:系统"), RunOf(L"wpeutil reboot"),
                                 RunOf(L"dism /Image:C:\\ /Add-Package /PackagePath:C:\\u.cab")}));
}

// The expected run is spelled out argument by argument because the label holds blanks. Without
// quoting, format would receive 加 and 卷 as arguments of their own.
TEST(PeRunners, ALabelWithBlanksStaysOneArgument) {
    ToolRecord record;
    EXPECT_EQ(FormatPeVolume('E', L"FAT32", 0, L"新 加 卷"), 0);
    EXPECT_EQ(
        record.Runs(),
        (std::vector<ToolRun>{{L"format", L"E:", L"/fs:FAT32", L"/a:0", L"/q", L"/y", L"/v:新 加 卷"}}));
}

TEST(PeRunners, LongCommandTextsAreCut) {
    ToolRecord record;
    // Longer than the whole line may be, so the cut falls inside the label whatever stands before
    // it.
    const std::wstring label(600, L'L');
    FormatPeVolume('D', L"FAT32", 0, label);
    const auto runs = record.Runs();
    ASSERT_EQ(runs.size(), 1u);
    // 511 characters of the line reach the tool: the label is cut.
    const std::wstring before = L"X:\\Windows\\system32\\format.com D: /fs:FAT32 /a:0 /q /y /v:";
    // The text before the label is 58 characters long, so 511 - 58 = 453 of the 600 letters
    // remain.
    EXPECT_EQ(runs[0].back(), L"/v:" + std::wstring(511 - before.size(), L'L'));
}

// Each path reaches the tool as it was given, a drive root and a folder with
// a blank and a trailing backslash among them.
TEST(PeRunners, ImageWrappersPassThePathsUnchanged) {
    ToolRecord record;
    testsupport::TempDir dir(L"pe");
    blltest::WriteBytes(dir / L"系统.wim", "x");
    const std::wstring wim = (dir / L"系统.wim").wstring();
    EXPECT_EQ(WimLibApplyW(wim, 2, L"C:\\"), 0);
    EXPECT_EQ(AddPackageW(L"C:\\", L"C:\\更新.cab"), 0);
    // A backslash right before a closing quote would escape that quote under the usual Windows
    // argument rules and run the next argument into this one. The folder must arrive with its
    // single trailing backslash.
    EXPECT_EQ(AddPackageW(L"C:\\mount dir\\", L"C:\\更新 包.cab"), 0);
    // The missing image does not keep dism from being started: the run is in the record, and the
    // tool's exit code 2 is what comes back.
    EXPECT_EQ(DismApplyW(L"C:\\no such.wim", 1, L"D:\\new root\\"), 2);
    EXPECT_EQ(record.Runs(),
              (std::vector<ToolRun>{
                  {L"wimlib-imagex", L"apply", wim, L"2", L"C:\\"},
                  {L"dism", L"/Image:C:\\", L"/Add-Package", L"/PackagePath:C:\\更新.cab"},
                  {L"dism", L"/Image:C:\\mount dir\\", L"/Add-Package", L"/PackagePath:C:\\更新 包.cab"},
                  {L"dism", L"/apply-image", L"/imagefile:C:\\no such.wim", L"/index:1",
                   L"/applydir:D:\\new root\\"},
              }));
}

TEST(DiskScripts, MakeDiskBootableRunsInTheStatedOrder) {
    ToolRecord record;
    // The extra drive D comes before C, both as the source of the boot files and as their target.
    // Each source is written to both drives and then once without a target: 2 x (2 + 1) = 6
    // bcdboot runs after the one of bootsect.
    EXPECT_EQ(MakeDiskBootable(1, 'C', {'D'}), 0);
    EXPECT_EQ(record.Runs(), RunsOf({
                                 L"bootsect /nt60 C: /force",
                                 L"bcdboot D:\\Windows /s D: /f ALL",
                                 L"bcdboot D:\\Windows /s C: /f ALL",
                                 L"bcdboot D:\\Windows",
                                 L"bcdboot C:\\Windows /s D: /f ALL",
                                 L"bcdboot C:\\Windows /s C: /f ALL",
                                 L"bcdboot C:\\Windows",
                             }));
}

// Shared by the accepted and the refused case, since a refused "active" must leave the same trace.
// The entries starting with diskpart> are lines sent at its prompt, each kept as one argument.
const std::vector<ToolRun> kBiosActiveRuns = {
    RunOf(L"bootsect /nt60 C: /force /mbr"),
    {L"diskpart"},
    {L"diskpart>", L"select volume C"},
    {L"diskpart>", L"active"},
    {L"diskpart>", L"exit"},
    RunOf(L"bcdboot C:\\Windows /s C: /f ALL"),
    RunOf(L"bcdboot C:\\Windows /s C: /f BIOS"),
};

TEST(DiskScripts, BiosModeMarksThePartitionActive) {
    ToolRecord record;
    EXPECT_EQ(MakeDiskBootable(0, 'C', {}), 0);
    EXPECT_EQ(record.Runs(), kBiosActiveRuns);
    // A mode of 2 is refused, with the same code returned and left as the last error.
    EXPECT_EQ(MakeDiskBootable(2, 'C', {}), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// diskpart refusing "active" leaves the disk unbootable: a failure, though
// diskpart itself ends with 0. bcdboot still runs.
TEST(DiskScripts, BiosModeFailsWhenDiskPartRefusesActive) {
    ToolRecord record;
    blltest::ScopedEnv fail(L"VELMORA_DISKPART_FAIL", L"active");
    EXPECT_EQ(MakeDiskBootable(0, 'C', {}), kDiskPartCommandFailed);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(kDiskPartCommandFailed));
    EXPECT_EQ(record.Runs(), kBiosActiveRuns);
}

TEST(DiskScripts, FailuresAreReportedAfterEveryRun) {
    ToolRecord record;
    blltest::ScopedEnv fail(L"VELMORA_TOOLS_FAIL", L"bcdboot=5");
    EXPECT_EQ(MakeDiskBootable(1, 'C', {}), 5);
    EXPECT_EQ(record.Runs().size(), 3u);  // every run still made
    // Overrides the outer setting until the end of the test. The first failure is the result:
    // bootsect ends with 2, the bcdboot runs after it with 5, and 2 comes back.
    blltest::ScopedEnv bootsect(L"VELMORA_TOOLS_FAIL", L"bootsect=2;bcdboot=5");
    EXPECT_EQ(MakeDiskBootable(1, 'C', {}), 2);
}

// Builds the expected record of one diskpart session: the start without arguments, then an entry
// for each line sent. A line stays whole, blanks included, and is not split into words.
std::vector<ToolRun> DiskPartRuns(std::initializer_list<const wchar_t*> lines) {
    std::vector<ToolRun> runs{{L"diskpart"}};
    for (const wchar_t* line : lines)
        runs.push_back({L"diskpart>", line});
    return runs;
}

TEST(DiskScripts, PrepareEspAndWindowsPartitions) {
    ToolRecord record;
    // Disk 1, partition 3, letter W. The order matters because format and assign name no
    // partition: they act on the one diskpart has selected, which is the one just created. The
    // second create gives no size and so takes the space the 260 MB partition leaves.
    EXPECT_EQ(PrepareEspAndWindowsPartitions(1, 3, 'W'), 0);
    EXPECT_EQ(record.Runs(), DiskPartRuns({
                                 L"sel disk 1",
                                 L"sel par 3",
                                 L"del par",
                                 L"create par efi size=260",
                                 L"format quick fs=fat32 label=\"ESP\"",
                                 L"create par pri",
                                 L"format quick fs=ntfs label=\"Windows\"",
                                 L"assign letter=W",
                                 L"exit",
                             }));
}

// The script stops at the step diskpart refused; diskpart's own exit code,
// when it sets one, is the result.
TEST(DiskScripts, PrepareStopsAtTheFailedStep) {
    ToolRecord record;
    {
        blltest::ScopedEnv fail(L"VELMORA_DISKPART_FAIL", L"del par");
        EXPECT_EQ(PrepareEspAndWindowsPartitions(1, 3, 'W'), kDiskPartCommandFailed);
    }
    // After the refused line only "exit" is sent, so nothing is created or formatted.
    EXPECT_EQ(record.Runs(), DiskPartRuns({L"sel disk 1", L"sel par 3", L"del par", L"exit"}));
    blltest::ScopedEnv code(L"VELMORA_TOOLS_FAIL", L"diskpart=5");
    blltest::ScopedEnv fail(L"VELMORA_DISKPART_FAIL", L"sel disk");
    EXPECT_EQ(PrepareEspAndWindowsPartitions(1, 3, 'W'), 5);
}

TEST(DiskScripts, ADiskPartThatNeverAnswersIsGivenUpOn) {
    ToolRecord record;
    blltest::ScopedEnv hang(L"VELMORA_DISKPART_HANG", L"1");
    // Has to be set before the call, which would otherwise wait for the longer default.
    SetDiskPartWaitLimit(2000);
    const ULONGLONG start = ::GetTickCount64();
    // No prompt ever comes: nothing is sent, diskpart is ended (exit code 1).
    EXPECT_EQ(PrepareEspAndWindowsPartitions(1, 3, 'W'), 1);
    // Leaves a slow machine ample room above the limit of 2000 and still stays below the 30000 set
    // at the end.
    EXPECT_LT(::GetTickCount64() - start, 20000u);
    EXPECT_EQ(record.Runs(), (std::vector<ToolRun>{{L"diskpart"}}));
    // The BIOS script is given up on the same way, and that is a failure;
    // bcdboot still runs.
    EXPECT_EQ(MakeDiskBootable(0, 'C', {}), 1);
    EXPECT_EQ(record.Runs().back(), RunOf(L"bcdboot C:\\Windows /s C: /f BIOS"));
    // The limit outlives this test, so it is raised again for later ones. The checks above are
    // EXPECT and not ASSERT, so a failed one does not skip this line.
    SetDiskPartWaitLimit(30000);
}

}  // namespace
