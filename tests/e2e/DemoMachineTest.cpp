// The demo machine as every flow finds it, inside the session the wrapper
// prepared: D: is the data image's NTFS partition with room for an image,
// the disk engine answers C: and D: from fixed disks, and the USB disk is
// absent until a window of the program shows and then arrives with the
// notice the USB page listens for.
#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "disk/DiskPlatform.h"
#include "testworld/demoworld/DemoWorld.h"

#include <dbt.h>

namespace {

constexpr uint64_t kGiB = 1ull << 30;

size_t ListedDisks(size_t* removable = nullptr) {
    std::vector<disk::DiskDeviceRecord> records;
    disk::DeviceList().ListDiskDevices(records);
    if (removable != nullptr) {
        *removable = 0;
        for (const auto& r : records)
            *removable += r.enumerator == "USBSTOR";
    }
    return records.size();
}

TEST(DemoMachine, DataDriveIsTheMountedPartitionWithRoomForAnImage) {
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(::GetDiskFreeSpaceExW(L"D:\\", &available, &total, &free)) << ::GetLastError();
    EXPECT_GT(available.QuadPart, 8 * kGiB);
    ASSERT_TRUE(::CreateDirectoryW(L"D:\\velmora-e2e", nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
    std::ofstream(L"D:\\velmora-e2e\\machine.txt", std::ios::binary) << "written on D:";
    // The engine sees the same letter on a fixed disk of the machine.
    EXPECT_EQ(disk::Volumes().GetDriveTypeA("D:\\"), static_cast<UINT>(DRIVE_FIXED));
    char volume[MAX_PATH] = {};
    EXPECT_TRUE(disk::Volumes().GetVolumeNameForVolumeMountPointA("D:\\", volume, MAX_PATH));
}

TEST(DemoMachine, SystemDriveIsAnsweredFromTheFixedSystemDisk) {
    EXPECT_EQ(disk::Volumes().WindowsDriveLetter(), 'C');
    char volume[MAX_PATH] = {};
    ASSERT_TRUE(disk::Volumes().GetVolumeNameForVolumeMountPointA("C:\\", volume, MAX_PATH));
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(disk::Volumes().GetDiskFreeSpaceExA("C:\\", &available, &total, &free));
    EXPECT_GE(total.QuadPart, 100 * kGiB) << "too small for every image family";
}

LRESULT CALLBACK ArrivalProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE && wParam == DBT_DEVICEARRIVAL) {
        ::SetPropW(hwnd, L"arrived", reinterpret_cast<HANDLE>(1));
        return TRUE;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(DemoMachine, UsbDiskArrivesOnceAWindowShows) {
    ASSERT_NE(demoworld::RunningDemoWorld(), nullptr);
    size_t removable = 0;
    EXPECT_EQ(ListedDisks(&removable), 2u);
    EXPECT_EQ(removable, 0u) << "the USB disk is there before the program shows";

    WNDCLASSW wc{};
    wc.lpfnWndProc = ArrivalProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"E2eMainStandIn";
    ::RegisterClassW(&wc);
    HWND window = ::CreateWindowW(L"E2eMainStandIn", L"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400,
                                  300, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    // Bounded wait on the notice, pumping this thread's messages.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::GetPropW(window, L"arrived") == nullptr && std::chrono::steady_clock::now() < deadline) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&msg);
    }
    EXPECT_NE(::GetPropW(window, L"arrived"), nullptr) << "no WM_DEVICECHANGE arrival within 20 s";
    EXPECT_EQ(ListedDisks(&removable), 3u);
    EXPECT_EQ(removable, 1u);
    ::RemovePropW(window, L"arrived");
    ::DestroyWindow(window);
}

}  // namespace
