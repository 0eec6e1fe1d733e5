// The USB disk list and the fixed drives, over image disks with synthetic
// device records: what may be offered for erasing and what never is.
#include <functional>

// The case table names only the fields a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "disk/DriveEnum.h"
#include "tests/disk/DiskTestWorld.h"

namespace {

using namespace disk;
using disktest::DiskWorldTest;
using disktest::MiB;

// Each case gets a fresh world, so its disk is the only one added and cannot be confused with that
// of an earlier case. The log sink remains the fixture's, so Logged() and ClearLog() work across
// these worlds.
class DriveEnumTest : public DiskWorldTest {
protected:
    // A disk in a world of its own: size, device identity, then a FAT32
    // partition at 1 MiB when a letter or label is asked for.
    struct Case {
        const char* what;
        uint64_t size = 16 * MiB;
        // Changes the spec before the disk is added, so it decides the identity and media type the
        // world reports.
        std::function<void(diskimage::DiskSpec&)> device;
        // A letter or a label, either one, makes Run write the partition; with neither, the disk
        // stays blank.
        char letter = 0;
        const char* label = nullptr;
        // Runs last before the enumeration, when disk and letter already exist; this is the place
        // for changes to the world itself.
        std::function<void(diskimage::World&, int)> after;
        bool listed = true;
        // Every text must occur somewhere in the log of the case; their order is not checked.
        std::vector<std::string> logged;
    };

    // Builds the disk of one case, enumerates, and returns the list. The world is gone on return,
    // so the caller can use only the records and, through diskOut, the disk number.
    std::vector<CUsbDiskInfo> Run(const Case& c, int* diskOut = nullptr) {
        diskimage::World w;
        // Declared after w, so it is destroyed first and never refers to a dead world.
        diskimage::Installation install(w);
        std::wstring path = (dir / (L"case" + std::to_wstring(cases_++) + L".img")).wstring();
        EXPECT_TRUE(diskimage::World::CreateSparseImage(path, c.size));
        diskimage::DiskSpec spec;
        spec.imagePath = path;
        if (c.device)
            c.device(spec);
        int d = w.AddDisk(spec);
        if (c.letter || c.label) {
            BYTE mbr[512] = {};
            // The partition fills the disk behind the first MiB: 16 MiB are 32768 sectors, minus
            // 2048 leaves 30720. The size must exceed 1 MiB, or the unsigned subtraction wraps.
            const uint32_t start = 2048, length = static_cast<uint32_t>(c.size / 512 - 2048);
            mbr[446 + 4] = 0x0C;
            memcpy(mbr + 446 + 8, &start, 4);
            memcpy(mbr + 446 + 12, &length, 4);
            mbr[510] = 0x55;
            mbr[511] = 0xAA;
            // Done through the path, since the fixture's WriteBytes looks disks up in its own
            // world and does not know this one.
            WriteTo(path, 0, mbr, 512);
            BYTE boot[512] = {0xEB, 0x58, 0x90};
            memcpy(boot + 0x52, "FAT32   ", 8);
            // Twelve bytes hold the 11 label characters and a terminator. The format pads "STICK"
            // with six spaces and cuts a longer label at 11; the terminator is not copied to the
            // disk.
            char label[12] = "NO NAME    ";
            if (c.label)
                snprintf(label, sizeof(label), "%-11s", c.label);
            memcpy(boot + 0x47, label, 11);
            boot[510] = 0x55;
            boot[511] = 0xAA;
            WriteTo(path, 1 * MiB, boot, 512);
        }
        if (c.letter) {
            // The offset must match the partition start written above, as the letter belongs to
            // the volume found there.
            EXPECT_TRUE(w.AssignLetter(c.letter, d, 1 * MiB));
        }
        if (c.after)
            c.after(w, d);
        if (diskOut)
            *diskOut = d;
        std::vector<CUsbDiskInfo> disks;
        // The result is 1 even for the cases that end with an empty list: finding nothing is not
        // an error.
        EXPECT_EQ(EnumUsbDisks(disks), 1);
        return disks;
    }

    // Passes on only the low 32 bits of the offset, so it must stay below 4 GiB; the callers use 0
    // and 1 MiB.
    static void WriteTo(const std::wstring& path, uint64_t offset, const void* data, DWORD size) {
        HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        DWORD done = 0;
        ::WriteFile(h, data, size, &done, &at);
        ::CloseHandle(h);
    }

    int cases_ = 0;
};

// Turns the default USB stick into a SCSI disk away from a USB hub. The policy and the media type
// are separate inputs, because the list checks them separately. Both are captured by value, as the
// returned function outlives this call.
auto Scsi(DWORD policy, bool removableMedia) {
    return [=](diskimage::DiskSpec& s) {
        s.device.enumerator = "SCSI";
        s.device.hardwareId = "SCSI\\DiskVelmora_Internal_____1.00";
        s.device.storageService = "";
        s.device.onHub = false;
        s.device.removalPolicy = policy;
        s.removable = removableMedia;
        s.device.friendlyName = "Velmora SCSI Disk";
    };
}

TEST_F(DriveEnumTest, WhatTheUsbListKeepsAndEliminates) {
    // Each case changes as little as it can from a listed stick, so the outcome can be put down to
    // that change. Fields must appear in the order Case declares them. The two sizes around 8 MiB
    // differ by one sector and fix the limit as inclusive.
    const Case cases[] = {
        {.what = "a USB stick with a letter",
         .letter = 'E',
         .label = "STICK",
         .logged = {"Found USB 2.0 device 'Velmora Image USB Device' (0781:5567)\r\n",
                    "  Matched with Hub: '"}},
        {.what = "a USB stick without partitions",
         .logged = {"  Matched with ID: USB\\VID_0781&PID_5567\\IMG0"}},
        {.what = "a USB disk holding the Windows folder",
         .letter = 'W',
         .after = [](diskimage::World& w, int) { w.SetWindowsLetter('W'); },
         .listed = false,
         .logged = {"Removing W: from the list: This is the system disk!"}},
        {.what = "a fixed USB disk holding the Windows folder",
         .device = [](diskimage::DiskSpec& s) { s.removable = false; },
         .letter = 'C',
         .after = [](diskimage::World& w, int) { w.SetWindowsLetter('C'); },
         .listed = false,
         .logged = {"Removing C: from the list: This is the system disk!"}},
        {.what = "a fixed USB hard disk",
         .device =
             [](diskimage::DiskSpec& s) {
                 // Neither fixed media nor a removal policy of 1 keeps a USB disk off the list;
                 // the same pair on the internal SCSI disk below eliminates it.
                 s.removable = false;
                 s.device.removalPolicy = 1;
             },
         .letter = 'F'},
        {.what = "a card reader without a card",
         .after = [](diskimage::World& w, int d) { w.SetMedia(d, false); },
         .listed = false,
         .logged = {"Device eliminated because it appears to contain no media"}},
        {.what = "a disk below 8 MiB",
         .size = 8 * MiB - 512,
         .listed = false,
         .logged = {"Device eliminated because it is smaller than 8.00MB"}},
        {.what = "a disk of exactly 8 MiB", .size = 8 * MiB},
        {.what = "an internal SCSI disk",
         .device = Scsi(1, false),
         .letter = 'G',
         .listed = false,
         .logged = {"Found non-USB non-removable device 'Velmora SCSI Disk' => Eliminated"}},
        {.what = "a removable SCSI disk whose volume is fixed",
         .device = Scsi(3, false),
         .letter = 'G',
         .listed = false,
         .logged =
             {"Found non-USB removable device 'Velmora SCSI Disk'",
              "Device eliminated because it contains a mounted partition that is set as non-removable"}},
        {.what = "a removable SCSI disk", .device = Scsi(3, true), .letter = 'G'},
        {.what = "a SCSI disk that is not removable by policy",
         .device =
             [](diskimage::DiskSpec& s) {
                 // The common SCSI setup must run first, since it assigns enumerator and hardware
                 // id and would undo a change made before it. The same holds for the two virtual
                 // disk cases.
                 Scsi(1, true)(s);
                 s.device.enumerator = "SD";  // a card reader: classified, then dropped silently
             },
         .listed = false,
         .logged = {"Found card reader device 'Velmora SCSI Disk'"}},
        {.what = "the Windows Sandbox disk",
         .device =
             [](diskimage::DiskSpec& s) {
                 // Removable by policy and media, so neither of those checks can drop the disk and
                 // the volume label set afterwards is what decides.
                 Scsi(3, true)(s);
                 // This id is what classes the disk as virtual, which the log shows as a VHD
                 // device.
                 s.device.hardwareId = "SCSI\\DiskMsft____Virtual_Disk____1.0_";
             },
         .letter = 'S',
         .after = [](diskimage::World&,
                     int) { disk::Volumes().SetVolumeLabelW(L"S:\\", L"PortableBaseLayer"); },
         .listed = false,
         .logged = {"Found VHD device 'Velmora SCSI Disk'",
                    "Device eliminated because it is a Windows Sandbox VHD"}},
        {.what = "another virtual disk",
         .device =
             [](diskimage::DiskSpec& s) {
                 // The same policy and media as the internal SCSI disk that is eliminated above.
                 // This one is listed, so being recognised as virtual takes it past that check.
                 Scsi(1, false)(s);
                 s.device.hardwareId = "SCSI\\DiskVMware__VMware_Virtual_S1.0_";
             },
         .logged = {"Found VHD device 'Velmora SCSI Disk'"}},
        {.what = "an IDE disk",
         .device = [](diskimage::DiskSpec& s) { s.device.enumerator = "IDE"; },
         .listed = false,
         .logged = {"Processing 'IDE' device:", "  Unsupported or disabled by policy"}},
        {.what = "a device that is no disk",
         .after =
             [](diskimage::World& w, int) {
                 // This record comes on top of the case's own stick, which must still be listed:
                 // one device that is not a disk may not end the enumeration.
                 disk::DiskDeviceRecord r;
                 r.enumerator = "USBSTOR";
                 r.instanceId = "USBSTOR\\OTHER\\1";
                 r.friendlyName = "Not a disk";
                 w.AddRawDevice(r);
             },
         .logged = {"A device was eliminated because it didn't report itself as a disk"}},
        {.what = "a hub that does not answer, an id without numbers",
         .device =
             [](diskimage::DiskSpec& s) {
                 // Vendor and product can come from neither the id nor the hub, so the log shows
                 // question marks for both. The disk is still listed, because the numbers only
                 // describe it.
                 s.device.storageId = "USB\\STORAGE\\IMG";
                 s.device.usb.answers = false;
             },
         .logged = {"Found USB device 'Velmora Image USB Device' (\?\?\?\?:\?\?\?\?)\r\n",
                    "Could not get node connection information for 'USB\\STORAGE\\IMG'"}},
        {.what = "a stick matched through its parent",
         .device = [](diskimage::DiskSpec& s) { s.device.parentId = "USB\\VID_0781&PID_5567\\COMPOSITE"; },
         .logged = {"  Matched with (GP) ID: USB\\VID_0781&PID_5567\\COMPOSITE",
                    "Found USB 2.0 device 'Velmora Image USB Device' (0781:5567)\r\n"}},
        {.what = "a stick found as a sibling",
         .device = [](diskimage::DiskSpec& s) { s.device.matchAsSibling = true; },
         .logged = {"NOTE: Matched instance from sibling for 'USB\\VID_0781&PID_5567\\IMG0'"}},
        {.what = "a USB 3.0 stick in a USB 2.0 port",
         .device = [](diskimage::DiskSpec& s) { s.device.usb.superSpeedCapable = true; },
         .logged = {"NOTE: This device is a USB 3.0 device operating at lower speed..."}},
        {.what = "a USB 3.1 stick at full speed",
         .device =
             [](diskimage::DiskSpec& s) {
                 s.device.usb.speed = 3;
                 // The case above sets only the capability and gets a note about lower speed. Here
                 // the device reports that it operates at the higher rate, and the log names it
                 // USB 3.1.
                 s.device.usb.operatingSuperSpeedPlus = true;
             },
         .logged = {"Found USB 3.1 device"}},
        {.what = "an unreadable friendly name",
         .device = [](diskimage::DiskSpec& s) { s.device.friendlyNameError = ERROR_INVALID_DATA; },
         .logged = {"SetupDiGetDeviceRegistryProperty (Friendly Name) failed: [0x0000000D]",
                    "Found USB device 'USB Storage Device (Generic)' (\?\?\?\?:\?\?\?\?)"}},
    };
    for (const Case& c : cases) {
        // Names the case in any failure message, as all cases share the same checks.
        SCOPED_TRACE(c.what);
        // Without this, a text logged by an earlier case could satisfy the current one.
        ClearLog();
        int d = -1;
        std::vector<CUsbDiskInfo> disks = Run(c, &d);
        bool listed = false;
        // Looks for the case's own disk by index, 0x80 for disk 0, instead of counting records, so
        // another entry could not pass for it.
        for (const CUsbDiskInfo& info : disks)
            listed |= info.driveIndex == 0x80u + d;
        EXPECT_EQ(listed, c.listed) << Log();
        for (const std::string& text : c.logged)
            EXPECT_TRUE(Logged(text)) << text << "\n" << Log();
    }
}

TEST_F(DriveEnumTest, RecordOfAListedStick) {
    int d = -1;
    Case c{.what = "stick", .letter = 'E', .label = "STICK"};
    std::vector<CUsbDiskInfo> disks = Run(c, &d);
    ASSERT_EQ(disks.size(), 1u);
    const CUsbDiskInfo& info = disks[0];
    // Letters, size and name joined by bars. The blank disk below has no letter, and its text
    // starts with the size, without an empty first part.
    EXPECT_EQ(info.displayText, "E: | 16.00MB | Velmora Image USB Device");
    // The padding to 11 characters on the disk is gone from the record.
    EXPECT_EQ(info.label, "STICK");
    EXPECT_EQ(info.name, "Velmora Image USB Device");
    EXPECT_EQ(info.instanceId, "USBSTOR\\DISK&VEN_VELMORA&PROD_IMAGE\\IMG0&0");
    EXPECT_EQ(info.letters, std::vector<char>{'E'});
    EXPECT_EQ(info.size, 16 * MiB);
    EXPECT_EQ(info.driveIndex, 0x80u);
    EXPECT_EQ(info.port, 1u);
    EXPECT_FALSE(info.hubPath.empty());

    disks = Run(Case{.what = "blank"});
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0].displayText, "16.00MB | Velmora Image USB Device");
    // A fixed placeholder stands in when there is no volume to read a label from.
    EXPECT_EQ(disks[0].label, "NO_LABEL");
    EXPECT_TRUE(disks[0].letters.empty());
}

// The storage service marks the stick as UAS. The name then has its "SCSI Disk Device" ending
// replaced, while the display text keeps the name as it was read, so the two fields differ on
// purpose.
TEST_F(DriveEnumTest, UasDiskIsRenamedButShownAsRead) {
    Case c{.what = "uas", .device = [](diskimage::DiskSpec& s) {
               s.device.storageService = "UASPSTOR";
               s.device.friendlyName = "Samsung SCSI Disk Device";
           }};
    std::vector<CUsbDiskInfo> disks = Run(c);
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0].name, "Samsung UAS Device");
    EXPECT_EQ(disks[0].displayText, "16.00MB | Samsung SCSI Disk Device");
    EXPECT_TRUE(Logged("Found UAS (USB 2.0) device 'Samsung UAS Device' (0781:5567)\r\n"));
}

TEST_F(DriveEnumTest, AtMost64DisksAreListed) {
    // 8 MiB is the smallest size the list accepts, so the 65th disk is lost to the limit on the
    // count and not to its size.
    for (int i = 0; i < 65; ++i)
        AddDisk(8 * MiB);
    std::vector<CUsbDiskInfo> disks;
    // Reaching the limit still counts as success; the warning alone tells that a disk was left
    // out.
    EXPECT_EQ(EnumUsbDisks(disks), 1);
    EXPECT_EQ(disks.size(), 64u);
    EXPECT_EQ(CountLogged("Warning: Found more than 64 drives - ignoring remaining ones..."), 1);
}

// The comparison ignores case, and the card flag comes in addition to the USB or SCSI flag. An
// unknown enumerator sets none of the three.
TEST_F(DriveEnumTest, EnumeratorTables) {
    struct Row {
        const char* enumerator;
        bool usb, scsi, card;
    } rows[] = {
        {"USBSTOR", true, false, false}, {"usbstor", true, false, false},  {"RTSUER", true, false, true},
        {"EUCR", true, false, true},     {"UASPSTOR", true, false, false}, {"ASUSSTPT", true, false, false},
        {"SCSI", false, true, false},    {"SD", false, true, true},        {"GLREADER", false, true, true},
        {"IDE", false, false, false},    {"NVME", false, false, false}};
    for (const Row& row : rows) {
        // A new record for each row, so a flag set by one enumerator cannot carry over to the
        // next.
        UsbDeviceProps p;
        ClassifyEnumerator(row.enumerator, &p);
        EXPECT_EQ(p.isUsb, row.usb) << row.enumerator;
        EXPECT_EQ(p.isScsi, row.scsi) << row.enumerator;
        EXPECT_EQ(p.isCard, row.card) << row.enumerator;
    }
    // A marker counts in either case and only when set apart by separators, as SD, SDXC and MS are
    // here. The last id has SD and MS only inside longer words and is refused.
    EXPECT_TRUE(HasCardMarker("SCSI\\DiskGeneric_SD_MMC____1.00"));
    EXPECT_TRUE(HasCardMarker("scsi\\disk&Ven_Generic&Prod_SDXC&Rev_1.0"));
    EXPECT_TRUE(HasCardMarker("SCSI\\Disk&Ven_X&Prod_MS&Rev"));
    EXPECT_FALSE(HasCardMarker("USBSTOR\\DiskGeneric_SD_MMC____1.00")) << "only SCSI disk ids";
    EXPECT_FALSE(HasCardMarker("SCSI\\DiskSamsung_SSD_860_____1.0"));
    // The two ids differ in a single word, so the vendor part alone does not make a disk virtual.
    EXPECT_TRUE(IsVirtualDiskId("SCSI\\DiskMsft____Virtual_Disk____1.0_"));
    EXPECT_FALSE(IsVirtualDiskId("SCSI\\DiskMsft____Physical_Disk___1.0_"));
    // Policies 2 and 3 count as removable; 0 and 1 do not.
    EXPECT_FALSE(IsRemovablePolicy(1));
    EXPECT_TRUE(IsRemovablePolicy(2));
    EXPECT_TRUE(IsRemovablePolicy(3));
    EXPECT_FALSE(IsRemovablePolicy(0));
}

TEST_F(DriveEnumTest, FixedDrivesAreTheFixedLetters) {
    int d = AddDisk(32 * MiB);
    // The second partition follows the first directly: 2048 + 16384 = 18432 sectors, which is 9
    // MiB, where the NTFS boot sector goes. It gets no letter and so must not appear in either
    // list.
    WriteMbr(d, 1, {{0x0C, 2048, 16384}, {0x07, 18432, 16384}});
    WriteBootSector(d, 1 * MiB, "FAT32");
    WriteBootSector(d, 9 * MiB, "NTFS");
    int fixed = AddDisk(16 * MiB, diskimage::DiskSpec{.removable = false});
    WriteMbr(fixed, 2, {{0x07, 2048, 16384}});
    WriteBootSector(fixed, 1 * MiB, "NTFS");
    world.AssignLetter('E', d, 1 * MiB);
    world.AssignLetter('F', fixed, 1 * MiB);
    // An optical drive is neither fixed nor removable: both lists must skip it, while the plain
    // list of roots still has it.
    world.AddHostDrive('D', DRIVE_CDROM);

    std::vector<CFixedDriveInfo> drives;
    EXPECT_EQ(EnumFixedDrives(drives), 1);
    ASSERT_EQ(drives.size(), 2u);
    // C: was not added by this test; the world supplies it from the start.
    EXPECT_EQ(drives[0].letter, 'C');
    EXPECT_EQ(drives[0].root, "C:\\");
    EXPECT_EQ(drives[0].fileSystem, "NTFS");
    EXPECT_EQ(drives[1].letter, 'F');
    EXPECT_EQ(drives[1].fileSystem, "NTFS");
    // 16384 sectors of 512 bytes: the size is that of the partition, not of the 16 MiB disk.
    EXPECT_EQ(drives[1].totalBytes, 8 * MiB);
    EXPECT_EQ(drives[1].driveType, static_cast<UINT>(DRIVE_FIXED));

    // Emptied first so that the count below can come from this call alone.
    drives.clear();
    EnumFixedAndRemovableDrives(drives);
    ASSERT_EQ(drives.size(), 3u);
    // E: stands between C: and F:, so the combined list follows the letters instead of putting
    // fixed drives first.
    EXPECT_EQ(drives[1].letter, 'E');
    EXPECT_EQ(drives[1].driveType, static_cast<UINT>(DRIVE_REMOVABLE));
    // The volume does hold a FAT32 boot sector, yet for a removable drive the file system is left
    // empty; callers must not take that as unformatted.
    EXPECT_TRUE(drives[1].fileSystem.empty());
    EXPECT_EQ(ListDriveRoots(), (std::vector<std::string>{"C:\\", "D:\\", "E:\\", "F:\\"}));
}

}  // namespace
