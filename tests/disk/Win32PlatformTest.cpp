// The Win32 implementations, as far as Wine answers them: the same routines
// on the machine itself must not list the system disk or fail outright.
#include <gtest/gtest.h>

#include <cctype>

#include "disk/DiskPlatform.h"
#include "disk/DriveAccess.h"
#include "disk/DriveEnum.h"

namespace {

using namespace disk;

TEST(Win32Platform, FixedDrivesIncludeTheWindowsDrive) {
    ASSERT_EQ(CurrentDiskPlatform().devices, Win32DiskPlatform().devices) << "no image world installed";
    const char windows = Volumes().WindowsDriveLetter();
    ASSERT_NE(windows, 0);
    std::vector<CFixedDriveInfo> drives;
    EXPECT_EQ(EnumFixedDrives(drives), 1);
    bool found = false;
    for (const CFixedDriveInfo& d : drives) {
        if (d.letter != windows)
            continue;
        found = true;
        EXPECT_EQ(d.root, std::string(1, windows) + ":\\");
        EXPECT_EQ(d.driveType, static_cast<UINT>(DRIVE_FIXED));
        EXPECT_GT(d.totalBytes, 0u);
    }
    EXPECT_TRUE(found);
}

TEST(Win32Platform, UsbListNeverHoldsTheWindowsDrive) {
    std::vector<CUsbDiskInfo> disks;
    EnumUsbDisks(disks);
    const char windows = Volumes().WindowsDriveLetter();
    for (const CUsbDiskInfo& d : disks)
        for (char letter : d.letters)
            EXPECT_NE(letter, windows) << d.displayText;
}

TEST(Win32Platform, TimeOutOpenOfAPlainFile) {
    char folder[MAX_PATH] = {};
    ::GetWindowsDirectoryA(folder, MAX_PATH);
    std::string path = std::string(folder) + "\\win.ini";
    HANDLE h = OpenFileWithTimeout(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr, 3000);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(::GetLastError(), 0u);
    ::CloseHandle(h);
}

}  // namespace
