// The Win32 implementations, as far as Wine answers them: the same routines
// on the machine itself must not list the system disk or fail outright.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>

#include "disk/DiskPlatform.h"
#include "disk/DriveAccess.h"
#include "disk/DriveEnum.h"
#include "diskbase/DiskBase.h"
#include "tests/disk/FailingAllocation.h"
#include "tests/support/TestSupport.h"

#include <setupapi.h>

namespace {

using namespace disk;

// Runs the drive layer against the real Win32 platform instead of a simulated one, so expectations
// are taken from the machine where they can differ between machines. The drive lists are compared
// with the Windows drive letter, and the BitLocker lookup is tried with a planted library in the
// current folder. The last test needs no device: it feeds scripted answers to the interface detail
// reader and compares the returned path and the log. Process-wide state, such as the current
// folder and the log sink, is put back after use.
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

// The list may well be empty on a machine without USB disks; the rule is only that no entry
// carries the Windows letter.
TEST(Win32Platform, UsbListNeverHoldsTheWindowsDrive) {
    std::vector<CUsbDiskInfo> disks;
    EnumUsbDisks(disks);
    const char windows = Volumes().WindowsDriveLetter();
    for (const CUsbDiskInfo& d : disks)
        for (char letter : d.letters)
            EXPECT_NE(letter, windows) << d.displayText;
}

// The BitLocker library is the system's: one planted in the current folder
// (which a bare library name searches) is never loaded. It would answer
// "encrypted" for every volume.
TEST(Win32Platform, TheBitLockerLibraryComesOnlyFromTheSystemFolder) {
    testsupport::TempDir current(L"fve");
    std::filesystem::copy_file(testsupport::ExeDir() / L"planted-fveapi" / L"fveapi.dll",
                               current / L"fveapi.dll");
    // The current folder belongs to the whole process. It is put back before the checks, so a
    // failing check cannot leave later tests in the temporary folder, which Windows could not
    // delete while it is current.
    wchar_t before[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(::SetCurrentDirectoryW(current.path().c_str()));
    // Zeroed, so a nonzero byte 8 must have been written by a library; the planted one puts the
    // word 1 there.
    unsigned char status[64] = {};
    bool available = false;
    Win32DiskPlatform().fve->GetStatus(L"C:\\", status, &available);
    ::SetCurrentDirectoryW(before);
    EXPECT_EQ(status[8], 0) << "the planted library answered";
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    // Whether the system has the library depends on the machine, so the expected availability is
    // worked out here and not fixed.
    const bool systemHasOne = std::filesystem::exists(std::filesystem::path(system) / L"fveapi.dll");
    EXPECT_EQ(available, systemHasOne);
}

TEST(Win32Platform, TimeOutOpenOfAPlainFile) {
    char folder[MAX_PATH] = {};
    ::GetWindowsDirectoryA(folder, MAX_PATH);
    std::string path = std::string(folder) + "\\win.ini";
    HANDLE h = OpenFileWithTimeout(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr, 3000);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A successful open must leave the last error at 0. It is read before CloseHandle, which could
    // change it.
    EXPECT_EQ(::GetLastError(), 0u);
    ::CloseHandle(h);
}

// The two-call detail read: each failing step has its line and costs only
// that interface (an empty path); a buffer that cannot be had is one of them.
TEST(Win32Platform, InterfaceDetailStepsAndABufferThatCannotBeHad) {
    const char path[] = "\\\\?\\usbstor#disk&ven_x#1#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
    // The path begins inside the structure, so the size is the offset of that field plus the
    // string with its terminating zero.
    const DWORD needed =
        static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + sizeof(path));
    struct Case {
        DWORD dummyError;  // what the size query leaves (ERROR_INSUFFICIENT_BUFFER: the normal answer)
        DWORD size;
        bool actualFails;
        bool allocationFails;
        const char* logged;
    };
    // Each row after the first breaks a single step and keeps the others good, so the logged line
    // shows which step stopped the read.
    const Case cases[] = {
        {ERROR_INSUFFICIENT_BUFFER, needed, false, false, nullptr},
        {ERROR_INVALID_USER_BUFFER, needed, false, false,
         "SetupDiGetDeviceInterfaceDetail (dummy) failed: [0x000006F8]"},
        {ERROR_INSUFFICIENT_BUFFER, 0, false, false,
         "SetupDiGetDeviceInterfaceDetail (dummy) - no data was allocated"},
        {ERROR_INSUFFICIENT_BUFFER, needed, true, false, "SetupDiGetDeviceInterfaceDetail (actual) failed"},
        {ERROR_INSUFFICIENT_BUFFER, needed, false, true,
         "Unable to allocate data for SP_DEVICE_INTERFACE_DETAIL_DATA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged != nullptr ? c.logged : "success");
        std::string log;
        // The sink is a plain function pointer and cannot capture, so the string is passed through
        // the context pointer.
        diskbase::SetDiskLogSink([](const char* line, void* out) { *static_cast<std::string*>(out) += line; },
                                 &log);
        // Fails only an allocation of exactly this size, the reported size plus one structure, so
        // the test's own allocations are left alone.
        if (c.allocationFails)
            disktest::FailNextAllocationOf(c.size + sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
        // Tells a returned empty path from a call that threw before it could return one.
        std::string got = "unset";
        EXPECT_NO_THROW(got = ReadInterfaceDetailPath(
                            [&](SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD size, DWORD* required) {
                                // First call: no buffer yet, so it reports the size and fails,
                                // which is the normal answer when the error is
                                // ERROR_INSUFFICIENT_BUFFER.
                                if (detail == nullptr) {
                                    *required = c.size;
                                    ::SetLastError(c.dummyError);
                                    return FALSE;
                                }
                                // SetupAPI expects the size of the fixed structure here, not that
                                // of the whole buffer.
                                EXPECT_EQ(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A), detail->cbSize);
                                // The size check also keeps the copy below from writing past a
                                // buffer that is too short.
                                if (c.actualFails || size < needed) {
                                    ::SetLastError(ERROR_GEN_FAILURE);
                                    return FALSE;
                                }
                                memcpy(detail->DevicePath, path, sizeof(path));
                                return TRUE;
                            }));
        // The log string dies at the end of this pass, so the sink must let go of it first.
        diskbase::SetDiskLogSink(nullptr, nullptr);
        // The planned failure must have been used up, or it would hit a later allocation.
        EXPECT_FALSE(disktest::AllocationFailureArmed());
        if (c.logged == nullptr) {
            EXPECT_EQ(got, path);
            EXPECT_EQ(log, "");
        } else {
            EXPECT_EQ(got, "");
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
    }
}

}  // namespace
