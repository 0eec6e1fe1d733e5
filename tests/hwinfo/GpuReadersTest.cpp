// The NVML and ADL readers over the stand-in libraries.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>

#include "hwinfo/AdlGpuReader.h"
#include "hwinfo/NvmlGpuReader.h"
#include "tests/hwinfo/GpuStandIns.h"
#include "tests/support/Windows7Loader.h"

namespace {

using namespace gpustandins;

class NvmlReaderTest : public ::testing::Test {
protected:
    // Program folders the environment names, holding no NVML unless a test
    // puts one there: whoever starts the program sets its environment, so the
    // reader never looks there.
    testsupport::TempDir programFiles{L"pf"};
    testsupport::TempDir program6432{L"pw"};
    testsupport::TempDir programX86{L"px"};
    ScopedEnv pf{L"ProgramFiles", programFiles.path().c_str()};
    ScopedEnv pw{L"ProgramW6432", program6432.path().c_str()};
    ScopedEnv px{L"ProgramFiles(x86)", programX86.path().c_str()};
    ScopedEnv temperature{L"VELMORA_NVML_TEMPERATURE", L"67"};
};

std::filesystem::path Nvsmi(const std::filesystem::path& base) {
    return base / L"NVIDIA Corporation\\NVSMI\\nvml.dll";
}

TEST_F(NvmlReaderTest, NotInstalledLeavesTheReaderNotReady) {
    NvmlGpuReader reader;
    EXPECT_FALSE(reader.Update());
    EXPECT_FALSE(reader.IsReady());
}

TEST_F(NvmlReaderTest, LoadsFromEachSearchedPlace) {
    struct Place {
        const char* what;
        std::filesystem::path path;
    } places[] = {
        {"system folder", SystemFolder() / L"nvml.dll"},
        {"program files", Nvsmi(KnownFolder(FOLDERID_ProgramFiles))},
        {"program files (x86)", Nvsmi(KnownFolder(FOLDERID_ProgramFilesX86))},
    };
    for (const Place& place : places) {
        Placed dll(Built(L"nvml-full", L"nvml.dll"), place.path);
        {
            NvmlGpuReader reader;
            EXPECT_TRUE(reader.Update()) << place.what;
            EXPECT_TRUE(reader.IsReady()) << place.what;
            EXPECT_EQ(reader.Temperature(), 67.0) << place.what;
            EXPECT_NE(GetModuleHandleW(L"nvml.dll"), nullptr);
        }
        EXPECT_EQ(GetModuleHandleW(L"nvml.dll"), nullptr) << place.what;
    }
}

// Beside the program, or in the current folder, a library does not come from
// NVIDIA's installation: it may have been planted there.
TEST_F(NvmlReaderTest, ALibraryBesideTheProgramIsNotLoaded) {
    Placed planted(Built(L"nvml-full", L"nvml.dll"), testsupport::ExeDir() / L"nvml.dll");
    testsupport::TempDir current{L"cwd"};
    Placed plantedInCurrent(Built(L"nvml-full", L"nvml.dll"), current / L"nvml.dll");
    wchar_t before[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    SetCurrentDirectoryW(current.path().c_str());
    {
        NvmlGpuReader reader;
        EXPECT_FALSE(reader.Update());
        EXPECT_FALSE(reader.IsReady());
        EXPECT_EQ(GetModuleHandleW(L"nvml.dll"), nullptr);
    }
    SetCurrentDirectoryW(before);
}

// Under the program folders that the environment names, in place of the
// system's: the library is not NVIDIA's installation either.
TEST_F(NvmlReaderTest, ALibraryUnderAProgramFolderOfTheEnvironmentIsNotLoaded) {
    for (const testsupport::TempDir* folder : {&programFiles, &program6432, &programX86}) {
        Placed planted(Built(L"nvml-full", L"nvml.dll"), Nvsmi(folder->path()));
        NvmlGpuReader reader;
        EXPECT_FALSE(reader.Update()) << folder->path();
        EXPECT_FALSE(reader.IsReady());
        EXPECT_EQ(GetModuleHandleW(L"nvml.dll"), nullptr);
    }
}

TEST_F(NvmlReaderTest, FailuresOfTheCalls) {
    Placed dll(Built(L"nvml-full", L"nvml.dll"), Nvsmi(KnownFolder(FOLDERID_ProgramFiles)));
    {
        ScopedEnv none(L"VELMORA_NVML_COUNT", L"0");
        NvmlGpuReader reader;
        EXPECT_FALSE(reader.Update());
        EXPECT_TRUE(reader.IsReady());  // loaded, just no device
    }
    {
        ScopedEnv broken(L"VELMORA_NVML_TEMPERATURE", L"-1");
        NvmlGpuReader reader;
        EXPECT_FALSE(reader.Update());
    }
    {
        ScopedEnv init(L"VELMORA_NVML_INIT", L"3");
        NvmlGpuReader reader;
        EXPECT_FALSE(reader.Update());  // initialisation refused
    }
}

TEST_F(NvmlReaderTest, AnInstallationLackingAnExportIsFreed) {
    Placed dll(Built(L"nvml-notemp", L"nvml.dll"), Nvsmi(KnownFolder(FOLDERID_ProgramFiles)));
    NvmlGpuReader reader;
    EXPECT_FALSE(reader.Load());
    EXPECT_FALSE(reader.IsReady());
    EXPECT_EQ(GetModuleHandleW(L"nvml.dll"), nullptr);
    EXPECT_FALSE(reader.Update());
}

TEST(VendorIdFromUdid, Readings) {
    EXPECT_EQ(VendorIdFromUdid("PCI_VEN_1002&DEV_73BF&SUBSYS_0E3A1002&REV_C1_4&1"), 0x1002);
    EXPECT_EQ(VendorIdFromUdid("PCI_VEN_10DE&DEV_2484"), 0x10DE);
    EXPECT_EQ(VendorIdFromUdid("xxPCI_VEN_10"), 0);          // fewer than four characters follow
    EXPECT_EQ(VendorIdFromUdid("PCI_VEN_0000:1:2:3:4"), 0);  // zero is no vendor
    EXPECT_EQ(VendorIdFromUdid("3:0:1002:5:6"), 1002);       // the third of five numbers
    EXPECT_EQ(VendorIdFromUdid("3:0:1002"), 0);
    EXPECT_EQ(VendorIdFromUdid("no vendor here"), 0);
    EXPECT_EQ(VendorIdFromUdid(""), 0);
}

class AdlReaderTest : public ::testing::Test {
protected:
    void Script(const wchar_t* adapters) { env_.emplace(L"VELMORA_ADL_ADAPTERS", adapters); }
    Placed dll{Built(L"adl-full", L"atiadlxx.dll"), SystemFolder() / L"atiadlxx.dll"};
    std::optional<ScopedEnv> env_;
};

TEST_F(AdlReaderTest, TemperatureRangesAndFallbacks) {
    struct Case {
        const wchar_t* script;
        bool ok;
        double temperature;
        double activity;
    } cases[] = {
        // vendor,udid,active,od5Temp,odnTemp,od5Act,odnAct,pmTemp,pmAct
        {L"1002,x,1,45000,-,30,-,-,-", true, 45.0, 30},
        {L"1002,x,1,200000,50000,30,-,-,-", true, 50.0, 30},  // 200 degrees refused, OverdriveN tried
        {L"1002,x,1,-,-,-,101,-,-", false, 0, 0},             // activity out of range, nothing else
        {L"1002,x,1,-,-,-,77,61,-", true, 61.0, 77},          // temperature from the PM log
        {L"1002,x,1,-,-,-,-,70,20", true, 70.0, 20},          // both from the PM log
        {L"0,PCI_VEN_1002&DEV_73BF,1,41000,-,10,-,-,-", true, 41.0, 10},  // AMD by its UDID
        {L"4318,PCI_VEN_10DE,1,41000,-,10,-,-,-", false, 0, 0},           // another vendor
    };
    for (const Case& c : cases) {
        Script(c.script);
        AdlGpuReader reader;
        EXPECT_TRUE(reader.Load());
        EXPECT_EQ(reader.Update(), c.ok) << std::string(c.script, c.script + wcslen(c.script));
        EXPECT_DOUBLE_EQ(reader.Temperature(), c.temperature);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(reader.Activity(), c.activity);
        }
    }
}

// Windows 7 without its loader update refuses the search flags: each reader
// then loads its library by the same full path, and works.
TEST_F(AdlReaderTest, LoadsByItsFullPathOnAWindows7ThatRefusesTheSearchFlags) {
    Script(L"1002,x,1,45000,-,30,-,-,-");
    testsupport::Windows7Loader loader;
    {
        AdlGpuReader reader;
        EXPECT_TRUE(reader.Load());
        EXPECT_TRUE(reader.Update());
        EXPECT_DOUBLE_EQ(reader.Temperature(), 45.0);
    }
    const auto calls = loader.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(std::filesystem::equivalent(calls[1].first, SystemFolder() / L"atiadlxx.dll"));
    EXPECT_EQ(calls[1].second, static_cast<DWORD>(LOAD_WITH_ALTERED_SEARCH_PATH));
}

TEST_F(NvmlReaderTest, LoadsByItsFullPathOnAWindows7ThatRefusesTheSearchFlags) {
    Placed dll(Built(L"nvml-full", L"nvml.dll"), SystemFolder() / L"nvml.dll");
    testsupport::Windows7Loader loader;
    {
        NvmlGpuReader reader;
        EXPECT_TRUE(reader.Update());
        EXPECT_EQ(reader.Temperature(), 67.0);
    }
    const auto calls = loader.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_TRUE(std::filesystem::equivalent(calls[1].first, SystemFolder() / L"nvml.dll"));
    EXPECT_EQ(calls[1].second, static_cast<DWORD>(LOAD_WITH_ALTERED_SEARCH_PATH));
}

TEST_F(AdlReaderTest, InactiveAdapterBeforeAnActiveOne) {
    // The inactive adapter gives the temperature; the scan goes on and stops
    // at the active adapter that gives the activity; the third is not read.
    Script(L"1002,a,0,40000,-,-,-,-,-;1002,b,1,60000,-,30,-,-,-;1002,c,1,90000,-,90,-,-,-");
    AdlGpuReader reader;
    EXPECT_TRUE(reader.Update());
    EXPECT_DOUBLE_EQ(reader.Temperature(), 40.0);
    EXPECT_DOUBLE_EQ(reader.Activity(), 30.0);
}

TEST_F(AdlReaderTest, NoAdaptersOrNoContext) {
    Script(L"");
    {
        AdlGpuReader reader;
        EXPECT_TRUE(reader.Load());
        EXPECT_FALSE(reader.Update());
    }
    ScopedEnv refuse(L"VELMORA_ADL_CREATE", L"-5");
    Script(L"1002,x,1,45000,-,30,-,-,-");
    AdlGpuReader reader;
    EXPECT_FALSE(reader.Load());
    EXPECT_EQ(GetModuleHandleW(L"atiadlxx.dll"), nullptr);
}

TEST(AdlReader, AnInstallationLackingAnExportIsFreed) {
    Placed dll(Built(L"adl-noinfo", L"atiadlxx.dll"), SystemFolder() / L"atiadlxx.dll");
    AdlGpuReader reader;
    EXPECT_FALSE(reader.Load());
    EXPECT_EQ(GetModuleHandleW(L"atiadlxx.dll"), nullptr);
}

TEST(AdlReader, ALibraryBesideTheProgramIsNotLoaded) {
    Placed planted(Built(L"adl-full", L"atiadlxx.dll"), testsupport::ExeDir() / L"atiadlxx.dll");
    ScopedEnv adapters(L"VELMORA_ADL_ADAPTERS", L"1002,x,1,45000,-,30,-,-,-");
    AdlGpuReader reader;
    EXPECT_FALSE(reader.Load());
    EXPECT_FALSE(reader.Update());
    EXPECT_EQ(GetModuleHandleW(L"atiadlxx.dll"), nullptr);
}

TEST(AdlReader, NotInstalled) {
    AdlGpuReader reader;
    EXPECT_FALSE(reader.Update());
    EXPECT_FALSE(reader.IsReady());
}

}  // namespace
