/*
 * Turns a world description into disks of a disk-image world and later brings in those that were
 * held back. Start adds the disks in the order of the description and installs the world only when
 * all of them, with their letters, are in place. The disk numbers and pending flags it records are
 * what PlugPending and DiskNumber work from, so both need a Start first. PlugPending changes the
 * disks under the world's lock, then tells the process's windows. The same window search also
 * serves to find a visible window by its title.
 */
#include "testworld/demoworld/DemoWorld.h"

#include <mutex>

#include "Share/CodePage.h"
#include "testworld/diskimage/WorldState.h"

#include <dbt.h>
#include <initguid.h>
// The disk device interface class, the one SetupAPI lists disks under.
DEFINE_GUID(kDemoDiskInterface, 0x53f56307L, 0xb6bf, 0x11d0, 0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b);

namespace demoworld {

// The installation was built on *world_, so it has to go before the world does.
DemoWorld::~DemoWorld() {
    installation_.reset();
    world_.reset();
}

bool DemoWorld::Start(const WorldDescription& description, std::wstring* error) {
    description_ = description;
    world_ = std::make_unique<diskimage::World>();
    numbers_.clear();
    pending_.clear();
    for (const DiskEntry& d : description.disks) {
        diskimage::DiskSpec spec;
        spec.imagePath = d.image;
        spec.sectorSize = d.sectorSize;
        spec.removable = d.removable;
        spec.hotplug = d.removable;
        spec.realDrives = d.realDrives;
        if (!d.removable) {
            // A fixed disk sits on a SATA controller, not on a USB hub.
            std::string n = std::to_string(world_->impl().disks.size());
            spec.device.enumerator = "SCSI";
            spec.device.hardwareId = "SCSI\\DiskVelmora_Fixed_Disk____1.00";
            // The count of disks already added keeps the ids apart: a fixed disk added third
            // becomes IMG2.
            spec.device.instanceId = "SCSI\\DISK&VEN_VELMORA&PROD_FIXED\\IMG" + n + "&0";
            spec.device.friendlyName = "Velmora Fixed Disk";
            spec.device.onHub = false;
            spec.device.removalPolicy = 1;  // CM_REMOVAL_POLICY_EXPECT_NO_REMOVAL
        }
        // Comes after the fixed-disk defaults so that a name from the description wins for both
        // kinds of disk.
        if (!d.friendlyName.empty())
            spec.device.friendlyName = WideToUtf8(d.friendlyName);
        // The disk is still added now, so it has its number and a bad image is reported at start,
        // not when it is plugged.
        if (d.plugLater) {
            spec.hasMedia = false;
            spec.device.listed = false;
        }
        int n = world_->AddDisk(spec);
        if (n < 0) {
            *error = L"[" + d.name + L"] image cannot be opened: " + d.image;
            return false;
        }
        // Letter 0 means the disk gets none.
        if (d.letter != 0 && !world_->AssignLetter(static_cast<char>(d.letter), n, d.offset)) {
            *error =
                L"[" + d.name + L"] no partition at offset " + std::to_wstring(d.offset) + L" of " + d.image;
            return false;
        }
        // Both lists grow together, in the order of description_.disks, so one index means the
        // same disk in all three.
        numbers_.push_back(n);
        pending_.push_back(d.plugLater);
    }
    world_->SetWindowsLetter(static_cast<char>(description.windowsLetter));
    installation_ = std::make_unique<diskimage::Installation>(*world_);
    return true;
}

int DemoWorld::PlugPending() {
    int plugged = 0;
    {
        // The lock ends with this block, before the announcement: that waits for each window to
        // answer, and a window on another thread may need the lock to look at the disks.
        std::lock_guard<std::recursive_mutex> lock(world_->impl().m);
        for (size_t i = 0; i < pending_.size(); ++i) {
            if (!pending_[i])
                continue;
            // Cleared so that a second call plugs nothing, returns 0 and sends no message.
            pending_[i] = false;
            diskimage::DiskSpec& spec = world_->Spec(numbers_[i]);
            spec.device.listed = true;
            spec.hasMedia = true;
            ++plugged;
        }
    }
    if (plugged > 0)
        AnnounceDiskArrival();
    return plugged;
}

int DemoWorld::DiskNumber(const std::wstring& name) const {
    // After a Start that failed, numbers_ can be shorter than the list of disks, hence both
    // bounds.
    for (size_t i = 0; i < description_.disks.size() && i < numbers_.size(); ++i)
        if (description_.disks[i].name == name)
            return numbers_[i];
    return -1;
}

namespace {

struct WindowSearch {
    std::wstring titlePart;
    std::vector<HWND> found;
    bool visibleOnly = true;
};

// Returns TRUE even for windows it skips, because FALSE would end the enumeration.
BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    if (pid != ::GetCurrentProcessId())
        return TRUE;
    if (search->visibleOnly && !::IsWindowVisible(hwnd))
        return TRUE;
    if (!search->titlePart.empty()) {
        wchar_t title[512] = {};
        ::GetWindowTextW(hwnd, title, 512);
        if (std::wstring(title).find(search->titlePart) == std::wstring::npos)
            return TRUE;
    }
    search->found.push_back(hwnd);
    return TRUE;
}

}  // namespace

void AnnounceDiskArrival() {
    WindowSearch search;
    // Hidden windows are told too, as a program may listen for devices on one it never shows.
    search.visibleOnly = false;
    ::EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    DEV_BROADCAST_DEVICEINTERFACE_W record{};
    record.dbcc_size = sizeof(record);
    record.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    record.dbcc_classguid = kDemoDiskInterface;
    for (HWND hwnd : search.found) {
        // Windows are told one after another, each given up to 5 seconds, so one that does not
        // answer cannot block the caller for good.
        DWORD_PTR result = 0;
        ::SendMessageTimeoutW(hwnd, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&record),
                              SMTO_ABORTIFHUNG, 5000, &result);
    }
}

HWND FindShownWindow(const std::wstring& titlePart) {
    WindowSearch search;
    search.titlePart = titlePart;
    ::EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.found.empty() ? nullptr : search.found.front();
}

}  // namespace demoworld
