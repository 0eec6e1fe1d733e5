#pragma once
// The demo machine's description: a small INI file (UTF-16LE or ANSI, read
// through the profile functions) that names the disk images the demo build
// serves as disks and the drive letters on them. Example:
//
//   [world]
//   disks=system,data,usb
//   windows=C
//   plug_after_window=Velmora
//   [system]
//   image=Z:\srv\demo\system.img
//   removable=0
//   letter=C
//   offset=1048576
//   [usb]
//   image=Z:\srv\demo\usb.img
//   removable=1
//   plug=later
//   real_drives=1
//
// "plug=later" keeps a disk out of the machine until it is plugged (the demo
// plugs it once a top-level window whose title holds plug_after_window shows).
// "real_drives=1" makes the letters the program gives the disk's partitions
// drives of the Wine prefix through the host bridge, so that files written
// there land in the image.
#include <cstdint>
#include <string>
#include <vector>

namespace demoworld {

struct DiskEntry {
    std::wstring name;  // the section
    std::wstring image;
    bool removable = true;
    uint32_t sectorSize = 512;
    wchar_t letter = 0;   // 0: no letter
    uint64_t offset = 0;  // the lettered partition's byte offset
    bool plugLater = false;
    bool realDrives = false;
    std::wstring friendlyName;
};

struct WorldDescription {
    std::vector<DiskEntry> disks;
    wchar_t windowsLetter = L'C';
    std::wstring plugAfterWindow;  // title text; empty: the first visible top-level window
    uint32_t plugDelayMs = 1000;
};

// Reads and checks the file. False with a reason (naming the section and key)
// when the file is missing, a disk has no image, a value does not parse, a
// letter is used twice or a lettered disk is plugged later.
bool ReadWorldFile(const std::wstring& path, WorldDescription* out, std::wstring* error);

}  // namespace demoworld
