#pragma once
// The demo machine built from its description: every disk image added to a
// disk-image world, the letters assigned, the world installed behind the disk
// engine. Disks marked "plug=later" stay out of the device list (no media,
// not listed) until Plug(), which lists them and tells this process's
// top-level windows with WM_DEVICECHANGE (DBT_DEVICEARRIVAL), as Windows does
// when a USB disk arrives.
#include <memory>
#include <string>
#include <vector>

#include "testworld/demoworld/WorldFile.h"
#include "testworld/diskimage/DiskImageWorld.h"

namespace demoworld {

class DemoWorld {
public:
    DemoWorld() = default;
    ~DemoWorld();
    DemoWorld(const DemoWorld&) = delete;
    DemoWorld& operator=(const DemoWorld&) = delete;

    // Builds and installs the world; false with a reason when an image cannot
    // be opened or a letter's partition is not on its image.
    bool Start(const WorldDescription& description, std::wstring* error);
    // Plugs every disk still waiting; returns how many were plugged.
    int PlugPending();
    // Disk number of a described disk by its section name, or -1.
    int DiskNumber(const std::wstring& name) const;
    diskimage::World& world() { return *world_; }
    const WorldDescription& description() const { return description_; }

private:
    WorldDescription description_;
    std::unique_ptr<diskimage::World> world_;
    std::unique_ptr<diskimage::Installation> installation_;
    std::vector<int> numbers_;
    std::vector<bool> pending_;
};

// The world the demo start-up built for this process (DemoStartup.cpp, linked
// into the demo build and the end-to-end test program), or null.
DemoWorld* RunningDemoWorld();

// Sends WM_DEVICECHANGE with a device-interface arrival record to every
// top-level window of this process.
void AnnounceDiskArrival();

// A visible top-level window of this process whose title holds the text (any
// visible one when the text is empty), or null.
HWND FindShownWindow(const std::wstring& titlePart);

}  // namespace demoworld
