// The demo machine's description file and the world built from it: what the
// file says reaches the disk engine, bad files are refused with the key at
// fault, and a disk plugged later appears only when plugged, with the
// arrival notice every top-level window of the program gets.
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "disk/DiskPlatform.h"
#include "testworld/demoworld/DemoWorld.h"
#include "tests/support/TestSupport.h"

#include <dbt.h>

namespace {

using demoworld::DemoWorld;
using demoworld::ReadWorldFile;
using demoworld::WorldDescription;
using testing::HasSubstr;

void WriteText(const std::filesystem::path& path, const std::string& text) {
    // Binary mode keeps the \r\n of the texts as written. The temporary stream closes at the end
    // of the statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << text;
}

// A sparse image of the size with one MBR partition (type 7) at 1 MiB to the end.
void MakeMbrImage(const std::filesystem::path& path, uint64_t size) {
    ASSERT_TRUE(diskimage::World::CreateSparseImage(path.wstring(), size));
    unsigned char mbr[512] = {};
    // The partition table starts at byte 446. In its first entry the type is at byte 4, the first
    // sector at byte 8 and the sector count at byte 12, both little-endian.
    unsigned char* e = mbr + 446;
    e[4] = 0x07;
    // Sector 2048 of 512 bytes is byte 1048576, the offset WorldText gives for the system disk. An
    // image of 64 MiB has 131072 sectors, so the count is 129024. The size must be above 1 MiB, or
    // the count would wrap.
    const uint32_t first = 2048, count = static_cast<uint32_t>(size / 512 - 2048);
    memcpy(e + 8, &first, 4);
    memcpy(e + 12, &count, 4);
    // Without this signature the sector does not count as a master boot record.
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    // Opening for both reading and writing keeps the image's length; writing alone would cut it
    // down to these 512 bytes.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.write(reinterpret_cast<const char*>(mbr), sizeof(mbr));
}

// The two disks differ on purpose: the system disk has a letter and is there from the start, the
// USB disk has none and is plugged later. The removable key is written once as 0 and once as yes,
// so both spellings are read.
std::string WorldText(const std::filesystem::path& dir) {
    return "[world]\r\ndisks=system, usb\r\nwindows=C\r\nplug_after_window=Demo\r\nplug_delay_ms=0\r\n"
           "[system]\r\nimage=" +
           (dir / L"system.img").string() +
           "\r\nremovable=0\r\nletter=C:\r\noffset=1048576\r\n"
           "[usb]\r\nimage=" +
           (dir / L"usb.img").string() +
           "\r\nremovable=yes\r\nplug=later\r\nreal_drives=1\r\nfriendly_name=Demo Stick\r\n";
}

TEST(DemoWorldFileTest, ReadsDisksLettersAndPlugSettings) {
    testsupport::TempDir dir(L"dw");
    WriteText(dir / L"w.ini", WorldText(dir.path()));
    WorldDescription d;
    std::wstring error;
    ASSERT_TRUE(ReadWorldFile((dir / L"w.ini").wstring(), &d, &error)) << error.size();
    ASSERT_EQ(d.disks.size(), 2u);
    EXPECT_EQ(d.disks[0].name, L"system");
    EXPECT_FALSE(d.disks[0].removable);
    // The file says "C:"; the colon is dropped.
    EXPECT_EQ(d.disks[0].letter, L'C');
    EXPECT_EQ(d.disks[0].offset, 1048576u);
    EXPECT_FALSE(d.disks[0].plugLater);
    EXPECT_TRUE(d.disks[1].removable);
    EXPECT_TRUE(d.disks[1].plugLater);
    // A disk without a letter key gets 0, and one without real_drives, such as the system disk,
    // gets false.
    EXPECT_EQ(d.disks[1].letter, 0);
    EXPECT_EQ(d.disks[1].friendlyName, L"Demo Stick");
    EXPECT_FALSE(d.disks[0].realDrives);
    EXPECT_TRUE(d.disks[1].realDrives);
    EXPECT_EQ(d.plugAfterWindow, L"Demo");
    EXPECT_EQ(d.plugDelayMs, 0u);
}

// The whole text of a world file, and the part of the error that must show up when it is read.
struct BadFile {
    const char* text;
    const char* reason;
};

class DemoWorldFileRefusesTest : public testing::TestWithParam<BadFile> {};

TEST_P(DemoWorldFileRefusesTest, NamesTheKeyAtFault) {
    testsupport::TempDir dir(L"dw");
    WriteText(dir / L"w.ini", GetParam().text);
    WorldDescription d;
    std::wstring error;
    EXPECT_FALSE(ReadWorldFile((dir / L"w.ini").wstring(), &d, &error));
    EXPECT_THAT(std::string(error.begin(), error.end()), HasSubstr(GetParam().reason));
}

// Each text is sound up to its one fault, so the error can only be about that. The image x need
// not exist, as reading the file does not open it. The letters E and e: clash although written
// differently, and the error gives the letter as "E:".
INSTANTIATE_TEST_SUITE_P(
    Cases, DemoWorldFileRefusesTest,
    testing::Values(
        BadFile{"[world]\r\n", "[world] disks"}, BadFile{"[world]\r\ndisks=a\r\n", "[a] image"},
        BadFile{"[world]\r\ndisks=a\r\n[a]\r\nimage=x\r\nremovable=maybe\r\n", "[a] removable"},
        BadFile{"[world]\r\ndisks=a\r\n[a]\r\nimage=x\r\nletter=CD\r\n", "[a] letter"},
        BadFile{"[world]\r\ndisks=a\r\n[a]\r\nimage=x\r\noffset=1000\r\n", "[a] offset"},
        BadFile{"[world]\r\ndisks=a\r\n[a]\r\nimage=x\r\nsector_size=520\r\n", "[a] sector_size"},
        BadFile{"[world]\r\ndisks=a\r\n[a]\r\nimage=x\r\nplug=soon\r\n", "[a] plug"},
        BadFile{"[world]\r\ndisks=a\r\n[a]\r\nimage=x\r\nreal_drives=maybe\r\n", "[a] real_drives"},
        BadFile{"[world]\r\ndisks=a\r\n[a]\r\nimage=x\r\nplug=later\r\nletter=E\r\n", "plugged later"},
        BadFile{"[world]\r\ndisks=a,b\r\n[a]\r\nimage=x\r\nletter=E\r\n[b]\r\nimage=y\r\nletter=e:\r\n",
                "[b] letter E: is already given"},
        BadFile{"[world]\r\ndisks=a,a\r\n[a]\r\nimage=x\r\n", "twice"},
        BadFile{"[world]\r\ndisks=a\r\nwindows=9\r\n", "[world] windows"}));

TEST(DemoWorldFileTest, AMissingFileIsNamed) {
    WorldDescription d;
    std::wstring error;
    EXPECT_FALSE(ReadWorldFile(L"Z:\\no\\such\\demo-world.ini", &d, &error));
    EXPECT_THAT(std::string(error.begin(), error.end()), HasSubstr("no world file"));
}

// Counts the disks of the disk interface class the engine sees.
size_t ListedDisks() {
    std::vector<disk::DiskDeviceRecord> records;
    disk::DeviceList().ListDiskDevices(records);
    return records.size();
}

// Keeps its records as properties of the window, where the test reads them back. A property not
// yet set reads as null, so the first arrival makes the count 1. The "interface" mark is set only
// when the notice is about a device interface.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE && wParam == DBT_DEVICEARRIVAL) {
        auto* hdr = reinterpret_cast<DEV_BROADCAST_HDR*>(lParam);
        ::SetPropW(hwnd, L"arrivals",
                   reinterpret_cast<HANDLE>(reinterpret_cast<INT_PTR>(::GetPropW(hwnd, L"arrivals")) + 1));
        if (hdr != nullptr && hdr->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE)
            ::SetPropW(hwnd, L"interface", reinterpret_cast<HANDLE>(1));
        return TRUE;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(DemoWorldTest, LettersReachTheEngineAndTheLaterDiskArrivesWhenPlugged) {
    testsupport::TempDir dir(L"dw");
    // The system disk needs a real partition because its letter is tied to an offset. The USB disk
    // has no letter, so a blank image will do.
    MakeMbrImage(dir / L"system.img", 64ull << 20);
    ASSERT_TRUE(diskimage::World::CreateSparseImage((dir / L"usb.img").wstring(), 32ull << 20));
    WriteText(dir / L"w.ini", WorldText(dir.path()));
    WorldDescription d;
    std::wstring error;
    ASSERT_TRUE(ReadWorldFile((dir / L"w.ini").wstring(), &d, &error));

    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"DemoWorldTestWindow";
    ::RegisterClassW(&wc);
    // Created before the plug so that it can get the arrival notice, and without WS_VISIBLE, so it
    // starts hidden for the check of FindShownWindow.
    HWND window = ::CreateWindowW(L"DemoWorldTestWindow", L"Demo main", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                  nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);

    {
        // The block ends the demo while the window still exists; the window and its properties are
        // removed after it.
        DemoWorld demo;
        ASSERT_TRUE(demo.Start(d, &error));
        EXPECT_EQ(disk::Volumes().WindowsDriveLetter(), 'C');
        EXPECT_EQ(disk::Volumes().GetDriveTypeA("C:\\"), static_cast<UINT>(DRIVE_FIXED));
        char volume[MAX_PATH] = {};
        EXPECT_TRUE(disk::Volumes().GetVolumeNameForVolumeMountPointA("C:\\", volume, MAX_PATH));
        EXPECT_EQ(ListedDisks(), 1u) << "the USB disk is listed before it is plugged";
        // Not shown yet: the window the demo waits for is a shown one.
        EXPECT_EQ(demoworld::FindShownWindow(L"Demo"), nullptr);
        ::ShowWindow(window, SW_SHOWNOACTIVATE);
        // The title is "Demo main", so part of a title is enough for a match.
        EXPECT_EQ(demoworld::FindShownWindow(L"Demo"), window);
        EXPECT_EQ(demoworld::FindShownWindow(L"Other title"), nullptr);

        // The answer is the number of disks plugged by this call: 1 now, and 0 below, when nothing
        // is left waiting.
        EXPECT_EQ(demo.PlugPending(), 1);
        EXPECT_EQ(ListedDisks(), 2u);
        // The test runs no message loop in between, so the notice must have been handled by the
        // window before PlugPending returned.
        EXPECT_EQ(reinterpret_cast<INT_PTR>(::GetPropW(window, L"arrivals")), 1);
        EXPECT_EQ(reinterpret_cast<INT_PTR>(::GetPropW(window, L"interface")), 1);
        EXPECT_EQ(demo.PlugPending(), 0) << "a disk is plugged once";
        // Still 1: a call that plugs nothing sends no notice either.
        EXPECT_EQ(reinterpret_cast<INT_PTR>(::GetPropW(window, L"arrivals")), 1);
        int usb = demo.DiskNumber(L"usb");
        // Stops the test on a negative number before Spec is asked with it.
        ASSERT_GE(usb, 0);
        EXPECT_TRUE(demo.world().Spec(usb).removable);
        EXPECT_FALSE(demo.world().Spec(demo.DiskNumber(L"system")).removable);
    }
    ::RemovePropW(window, L"arrivals");
    ::RemovePropW(window, L"interface");
    ::DestroyWindow(window);
}

TEST(DemoWorldTest, AMissingImageOrPartitionIsRefused) {
    testsupport::TempDir dir(L"dw");
    WorldDescription d;
    std::wstring error;
    WriteText(dir / L"w.ini", WorldText(dir.path()));
    // Reading succeeds though neither image exists yet: the reader judges the text, and Start
    // finds what is wrong with the images.
    ASSERT_TRUE(ReadWorldFile((dir / L"w.ini").wstring(), &d, &error));
    {
        DemoWorld demo;
        EXPECT_FALSE(demo.Start(d, &error));
        // Both images are missing, but the error is about the system disk, the first in the list.
        EXPECT_THAT(std::string(error.begin(), error.end()), HasSubstr("[system] image cannot be opened"));
    }
    // The image is there but blank: no partition at the lettered offset.
    ASSERT_TRUE(diskimage::World::CreateSparseImage((dir / L"system.img").wstring(), 64ull << 20));
    {
        // The same description serves again, since only the image on disk has changed. The USB
        // image is still missing, yet the system disk's missing partition is what gets reported.
        DemoWorld demo;
        EXPECT_FALSE(demo.Start(d, &error));
        EXPECT_THAT(std::string(error.begin(), error.end()),
                    HasSubstr("[system] no partition at offset 1048576"));
    }
}

}  // namespace
