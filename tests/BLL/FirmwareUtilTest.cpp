/*
 * Checks how FirmwareUtil tells UEFI from BIOS, decodes the load option of the current boot entry
 * and chooses a BCD store among the volumes. Most tests fill the tables of a fake platform, which
 * the fixture installs before the test and takes out after it, and compare what FirmwareUtil makes
 * of them. The load options are put together byte by byte by small helpers, so that malformed ones
 * can be made on purpose. The last test installs no platform and gets the answers FirmwareUtil
 * gives without one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "BLL/FirmwareUtil.h"

namespace {

using Guid16 = std::array<uint8_t, 16>;

// Sixteen consecutive bytes starting at seed, so different seeds give different ids: G(7) runs
// from 0x07 to 0x16.
Guid16 G(uint8_t seed) {
    Guid16 g{};
    for (size_t i = 0; i < g.size(); ++i)
        g[i] = static_cast<uint8_t>(seed + i);
    return g;
}

// A machine made of tables: firmware type, variables and their read error,
// volumes with their partition ids and files.
class FakeFirmware : public IFirmwarePlatform {
public:
    // Empty stands for a system that cannot tell its firmware type; the privilege and the read of
    // BootCurrent then decide.
    std::optional<DWORD> firmwareType;
    bool privilege = true;
    // The last error left behind when a variable is not in the table. With this default and no
    // firmware type, a fake without BootCurrent passes for a BIOS PC.
    DWORD readError = ERROR_INVALID_FUNCTION;
    std::map<std::wstring, std::vector<uint8_t>> variables;
    struct Volume {
        std::wstring path;
        // Empty for a volume that is not a GPT partition; GetGptPartition then has no answer for
        // it.
        std::optional<Guid16> gptId;
        // Relative to the volume and without a leading backslash, because the volume path ends
        // with one and IsFile simply joins the two.
        std::vector<std::wstring> files;
        // This member and the next have defaults, so a volume given only a path, an id and files
        // is an EFI system partition on disk 0.
        Guid16 type = FirmwareUtil::kEspPartitionType;
        std::optional<DWORD> disk = 0;  // the disk that holds it
    };
    std::vector<Volume> volumes;
    // The volume of the Windows folder, on disk 0 unless a test says otherwise.
    std::wstring windowsVolume = L"\\\\?\\Volume{windows}\\";
    std::optional<DWORD> windowsDisk = 0;

    std::optional<DWORD> GetFirmwareType() override { return firmwareType; }
    bool EnableSystemEnvironmentPrivilege() override { return privilege; }
    // Keeps the Win32 convention: the number of bytes on success, 0 with the last error set on
    // failure. A variable larger than the buffer fails as a whole and nothing is copied.
    DWORD GetFirmwareVariable(const wchar_t* name, const wchar_t* guid, void* buffer, DWORD size) override {
        // The namespace of the UEFI global variables, to which BootCurrent and the Boot####
        // entries belong. A read from another one fails the test.
        EXPECT_STREQ(guid, L"{8BE4DF61-93CA-11D2-AA0D-00E098032B8C}");
        auto it = variables.find(name);
        if (it == variables.end()) {
            ::SetLastError(readError);
            return 0;
        }
        if (it->second.size() > size) {
            ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(buffer, it->second.data(), it->second.size());
        return static_cast<DWORD>(it->second.size());
    }
    std::vector<std::wstring> EnumVolumes() override {
        std::vector<std::wstring> paths;
        for (const Volume& v : volumes)
            paths.push_back(v.path);
        return paths;
    }
    std::optional<GptPartition> GetGptPartition(const std::wstring& path) override {
        for (const Volume& v : volumes) {
            if (v.path == path && v.gptId)
                return GptPartition{*v.gptId, v.type};
        }
        return std::nullopt;
    }
    // The Windows volume is compared first and need not be in the table, so a test can set its
    // disk without describing the volume itself.
    std::optional<DWORD> DiskOfVolume(const std::wstring& path) override {
        if (path == windowsVolume)
            return windowsDisk;
        for (const Volume& v : volumes) {
            if (v.path == path)
                return v.disk;
        }
        return std::nullopt;
    }
    std::wstring WindowsVolume() override { return windowsVolume; }
    // The comparison is exact, case included, unlike that of a Windows file system, so the paths
    // in the tables must be spelled as FirmwareUtil builds them.
    bool IsFile(const std::wstring& path) override {
        for (const Volume& v : volumes) {
            for (const std::wstring& f : v.files) {
                if (v.path + f == path)
                    return true;
            }
        }
        return false;
    }
};

// An EFI load option: attributes, device path length, description, nodes.
std::vector<uint8_t> LoadOption(const std::wstring& description,
                                const std::vector<std::vector<uint8_t>>& nodes) {
    // The nodes are joined first because their total length stands in the header, ahead of the
    // description.
    std::vector<uint8_t> list;
    for (const auto& n : nodes)
        list.insert(list.end(), n.begin(), n.end());
    // Four bytes of attributes, then the length of the node list, low byte first. A hard drive
    // node of 42 bytes and an end node of 4 give 46, 0.
    std::vector<uint8_t> data{
        1, 0, 0, 0, static_cast<uint8_t>(list.size()), static_cast<uint8_t>(list.size() >> 8)};
    for (wchar_t c : description) {
        data.push_back(static_cast<uint8_t>(c));
        data.push_back(static_cast<uint8_t>(c >> 8));
    }
    // The zero character that ends the description. A reader finds the first node only by looking
    // for it, since no field states the length of the description.
    data.push_back(0);
    data.push_back(0);
    data.insert(data.end(), list.begin(), list.end());
    return data;
}

// A hard drive node as the UEFI specification lays it out: type 4, subtype 1, 42 bytes, with the
// signature at offset 24, the partition format at 40 and the signature type at 41. Signature type
// 2 means a GUID, 1 an MBR signature. The partition number, start and size stay zero.
std::vector<uint8_t> HardDriveNode(const Guid16& guid, uint8_t signatureType = 2) {
    std::vector<uint8_t> node(42, 0);
    node[0] = 4;
    node[1] = 1;
    node[2] = 42;
    std::memcpy(node.data() + 24, guid.data(), 16);
    node[40] = 2;  // GPT
    node[41] = signatureType;
    return node;
}

// The length goes into the header as given, but the node itself has at least the four header
// bytes. Node(1, 1, 2) is therefore four bytes long and claims to be two, which gives
// LoadOptionTable its malformed node.
std::vector<uint8_t> Node(uint8_t type, uint8_t subtype, uint16_t length) {
    std::vector<uint8_t> node(length < 4 ? 4 : length, 0);
    node[0] = type;
    node[1] = subtype;
    node[2] = static_cast<uint8_t>(length);
    node[3] = static_cast<uint8_t>(length >> 8);
    return node;
}

// The node that ends a whole device path; its own length is 4.
const std::vector<uint8_t> kEnd{0x7F, 0xFF, 4, 0};

// Each test gets a fake of its own with empty tables. Taking it out in TearDown matters because
// FirmwareUtil holds a plain pointer to it, which would outlive the fixture.
class Firmware : public ::testing::Test {
protected:
    void SetUp() override { FirmwareUtil::SetPlatform(&fake); }
    void TearDown() override { FirmwareUtil::SetPlatform(nullptr); }
    // Makes the given entry the current one. Number 0x1A is stored as the bytes 1A 00 and its
    // option under Boot001A, with four upper-case digits. The firmware type is left alone, so a
    // test that needs UEFI sets it separately; a second call with the same number replaces the
    // option.
    void UefiBootingFrom(uint16_t number, const std::vector<uint8_t>& option) {
        fake.variables[L"BootCurrent"] = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)};
        wchar_t name[16];
        std::swprintf(name, 16, L"Boot%04X", number);
        fake.variables[name] = option;
    }
    // Leaving out the BCD still leaves bootmgfw.efi, the file by which EnumEspVolumes recognises
    // the volume.
    void AddEsp(const std::wstring& path, const Guid16& id, bool withBcd) {
        std::vector<std::wstring> files{L"EFI\\Microsoft\\Boot\\bootmgfw.efi"};
        if (withBcd)
            files.push_back(L"EFI\\Microsoft\\Boot\\BCD");
        fake.volumes.push_back({path, id, files});
    }
    FakeFirmware fake;
};

// The variable is consulted only when the firmware type is empty. In that case a missing privilege
// means no UEFI even with BootCurrent in the table, while ERROR_PRIVILEGE_NOT_HELD from the read
// itself counts as UEFI.
TEST_F(Firmware, FirmwareTypeTable) {
    struct Row {
        std::optional<DWORD> type;
        bool privilege;
        bool hasBootCurrent;
        DWORD readError;
        bool uefi;
    } rows[] = {
        {2, true, false, ERROR_INVALID_FUNCTION, true},
        {1, true, true, 0, false},  // GetFirmwareType wins when it answers
        {std::nullopt, true, true, 0, true},
        {std::nullopt, true, false, ERROR_INVALID_FUNCTION, false},  // a BIOS PC
        {std::nullopt, true, false, ERROR_PRIVILEGE_NOT_HELD, true},
        {std::nullopt, false, true, 0, false},
    };
    for (const Row& row : rows) {
        fake.firmwareType = row.type;
        fake.privilege = row.privilege;
        fake.readError = row.readError;
        // The rows share one fake, so a BootCurrent left by one row would be found by the next row
        // that is meant to lack it.
        fake.variables.clear();
        if (row.hasBootCurrent)
            fake.variables[L"BootCurrent"] = {3, 0};
        EXPECT_EQ(FirmwareUtil::IsUefiBoot(), row.uefi)
            << (row.type ? int(*row.type) : -1) << " " << row.readError;
    }
}

// An id is found only in a hard drive node with a GUID signature that is reached over intact nodes
// and before any end node.
TEST_F(Firmware, LoadOptionTable) {
    const Guid16 id = G(0x40);
    struct Row {
        const char* name;
        std::vector<uint8_t> option;
        bool found;
    } rows[] = {
        {"hard drive node after a vendor node",
         LoadOption(L"Windows Boot Manager", {Node(1, 4, 8), HardDriveNode(id), kEnd}), true},
        {"MBR signature", LoadOption(L"x", {HardDriveNode(id, 1), kEnd}), false},
        {"end node first", LoadOption(L"x", {kEnd, HardDriveNode(id)}), false},
        {"node shorter than its header", LoadOption(L"x", {Node(1, 1, 2), HardDriveNode(id)}), false},
        {"no device path", LoadOption(L"Windows", {}), false},
    };
    for (const Row& row : rows) {
        auto guid = FirmwareUtil::PartitionGuidOfLoadOption(row.option.data(), row.option.size());
        EXPECT_EQ(guid.has_value(), row.found) << row.name;
        if (guid && row.found) {
            EXPECT_EQ(*guid, id) << row.name;
        }
    }
    // A node that runs past the stated list.
    auto cut = LoadOption(L"x", {HardDriveNode(id)});
    // Byte 4 is the low byte of the list length. It drops from 42 to 20 while the node still
    // claims 42, so the node must be refused although the buffer holds all its bytes.
    cut[4] = 20;
    EXPECT_FALSE(FirmwareUtil::PartitionGuidOfLoadOption(cut.data(), cut.size()));
}

TEST_F(Firmware, CurrentBootEntry) {
    fake.firmwareType = 2;
    // UEFI alone is not enough: without BootCurrent there is no entry to look up.
    EXPECT_FALSE(FirmwareUtil::GetCurrentBootEntry());
    UefiBootingFrom(0x1A, LoadOption(L"Windows Boot Manager", {HardDriveNode(G(7)), kEnd}));
    EXPECT_EQ(FirmwareUtil::GetBootCurrent(), 0x1A);
    auto entry = FirmwareUtil::GetCurrentBootEntry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->number, 0x1A);
    EXPECT_TRUE(entry->hasPartition);
    EXPECT_EQ(entry->partitionGuid, G(7));

    // BootCurrent still says 0x1A, so the entry can only fail because of the option itself.
    fake.variables[L"Boot001A"] = {1, 0, 0, 0, 0};  // five bytes: too short
    EXPECT_FALSE(FirmwareUtil::GetCurrentBootEntry());
}

TEST_F(Firmware, TwoEspsGiveTheOneTheFirmwareBootedFrom) {
    fake.firmwareType = 2;
    AddEsp(L"\\\\?\\Volume{aaaa}\\", G(1), true);
    fake.volumes.push_back({L"\\\\?\\Volume{data}\\", G(9), {}});  // GPT, no boot manager
    fake.volumes.push_back({L"\\\\?\\Volume{mbr}\\", std::nullopt, {L"EFI\\Microsoft\\Boot\\bootmgfw.efi"}});
    AddEsp(L"\\\\?\\Volume{bbbb}\\", G(2), true);
    UefiBootingFrom(1, LoadOption(L"Windows Boot Manager", {HardDriveNode(G(2)), kEnd}));

    const auto esps = FirmwareUtil::EnumEspVolumes();
    // The data volume lacks the boot manager file and the MBR volume lacks a GPT id, which leaves
    // two of the four.
    ASSERT_EQ(esps.size(), 2u);
    EXPECT_EQ(esps[0].volumePath, L"\\\\?\\Volume{aaaa}\\");
    EXPECT_EQ(esps[1].bcdPath, L"\\\\?\\Volume{bbbb}\\EFI\\Microsoft\\Boot\\BCD");
    // The load option carries G(2), the id of the second volume. A search that ignored the boot
    // entry would return the first.
    EXPECT_EQ(FirmwareUtil::FindBcdStorePath(), L"\\\\?\\Volume{bbbb}\\EFI\\Microsoft\\Boot\\BCD");

    // No partition in the load option: the first ESP with a BCD.
    UefiBootingFrom(1, LoadOption(L"Windows Boot Manager", {Node(1, 4, 8), kEnd}));
    EXPECT_EQ(FirmwareUtil::FindBcdStorePath(), L"\\\\?\\Volume{aaaa}\\EFI\\Microsoft\\Boot\\BCD");
}

TEST_F(Firmware, EspWithoutBcdAndBiosFallback) {
    AddEsp(L"\\\\?\\Volume{aaaa}\\", G(1), false);
    AddEsp(L"\\\\?\\Volume{bbbb}\\", G(2), true);
    // A BIOS answer: no GetFirmwareType, BootCurrent unreadable with ERROR_INVALID_FUNCTION.
    EXPECT_FALSE(FirmwareUtil::IsUefiBoot());
    EXPECT_FALSE(FirmwareUtil::GetCurrentBootEntry());
    const auto esps = FirmwareUtil::EnumEspVolumes();
    ASSERT_EQ(esps.size(), 2u);
    EXPECT_FALSE(esps[0].hasBcd);
    EXPECT_TRUE(esps[0].bcdPath.empty());
    // The first volume is listed but has no store, so the search passes on to the second.
    EXPECT_EQ(FirmwareUtil::FindBcdStorePath(), L"\\\\?\\Volume{bbbb}\\EFI\\Microsoft\\Boot\\BCD");

    fake.volumes.clear();
    // bootmgfw.efi as a folder does not count (IsFile is false for it).
    fake.volumes.push_back({L"\\\\?\\Volume{cccc}\\", G(3), {L"EFI\\Microsoft\\Boot\\BCD"}});
    // A store without the boot manager does not make a volume an ESP, so it is neither listed nor
    // chosen.
    EXPECT_TRUE(FirmwareUtil::EnumEspVolumes().empty());
    EXPECT_EQ(FirmwareUtil::FindBcdStorePath(), L"");
}

// A basic data partition ({EBD0A0A2-B9E5-4433-87C0-68B6B72699C7}) that a user
// filled with a boot manager and a store of their own.
const Guid16 kDataPartitionType{0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};

TEST_F(Firmware, WithoutTheBootEntryOnlyAnEfiSystemPartitionsStoreIsTaken) {
    const std::vector<std::wstring> bootFiles{L"EFI\\Microsoft\\Boot\\bootmgfw.efi",
                                              L"EFI\\Microsoft\\Boot\\BCD"};
    struct Row {
        const char* name;
        std::optional<DWORD> firmwareType;
        // Adds a boot entry whose only node before the end is a vendor node, so the firmware is
        // asked but gives no partition id.
        bool bootEntryWithPartition;
    } rows[] = {
        {"UEFI, no BootCurrent", 2, false},
        {"UEFI, the entry names no partition", 2, true},
        {"BIOS", 1, false},
    };
    for (const Row& row : rows) {
        fake.variables.clear();
        fake.volumes.clear();
        fake.firmwareType = row.firmwareType;
        if (row.bootEntryWithPartition)
            UefiBootingFrom(1, LoadOption(L"Windows Boot Manager", {Node(1, 4, 8), kEnd}));
        // The data volume comes first in the volume order.
        fake.volumes.push_back({L"\\\\?\\Volume{data}\\", G(9), bootFiles, kDataPartitionType});
        EXPECT_EQ(FirmwareUtil::FindBcdStorePath(), L"") << row.name;
        // The listing goes by the files and still shows the data volume. Its partition type
        // appears only as systemPartition, and the choice of the store depends on that.
        const auto listed = FirmwareUtil::EnumEspVolumes();
        ASSERT_EQ(listed.size(), 1u) << row.name;
        EXPECT_FALSE(listed[0].systemPartition) << row.name;

        AddEsp(L"\\\\?\\Volume{esp}\\", G(1), true);
        EXPECT_EQ(FirmwareUtil::FindBcdStorePath(), L"\\\\?\\Volume{esp}\\EFI\\Microsoft\\Boot\\BCD")
            << row.name;
    }
    // The partition the firmware booted from is taken by its id, whatever its type.
    fake.variables.clear();
    fake.firmwareType = 2;
    // The volumes of the last row are still there, so a real system partition with a store
    // competes with the data volume and loses to the id G(9).
    UefiBootingFrom(1, LoadOption(L"Windows Boot Manager", {HardDriveNode(G(9)), kEnd}));
    EXPECT_EQ(FirmwareUtil::FindBcdStorePath(), L"\\\\?\\Volume{data}\\EFI\\Microsoft\\Boot\\BCD");
}

// Without the firmware's word the store is the system partition's of the disk
// Windows runs from: never one of a USB disk or another disk that comes
// first in the volume order, and none when the Windows disk is not known.
TEST_F(Firmware, WithoutTheBootEntryOnlyTheWindowsDisksSystemPartitionIsTaken) {
    const std::vector<std::wstring> bootFiles{L"EFI\\Microsoft\\Boot\\bootmgfw.efi",
                                              L"EFI\\Microsoft\\Boot\\BCD"};
    const std::wstring usb = L"\\\\?\\Volume{usb}\\", other = L"\\\\?\\Volume{other}\\",
                       own = L"\\\\?\\Volume{own}\\", unknown = L"\\\\?\\Volume{unknown}\\";
    struct Row {
        const char* name;
        // Empty when the platform cannot tell the disk of the Windows volume; then no store may be
        // chosen, even if there is just one.
        std::optional<DWORD> windowsDisk;
        std::vector<std::pair<std::wstring, std::optional<DWORD>>> esps;  // in volume order
        std::wstring expected;                                            // the volume, or none
    } rows[] = {
        {"a USB disk's comes first", 0, {{usb, 2}, {own, 0}}, own},
        {"another disk's comes first", 1, {{other, 0}, {own, 1}}, own},
        {"only another disk has one", 0, {{usb, 2}, {other, 1}}, L""},
        {"a partition whose disk is unknown", 0, {{unknown, std::nullopt}, {own, 0}}, own},
        {"the Windows disk is unknown", std::nullopt, {{own, 0}}, L""},
    };
    for (const Row& row : rows) {
        // The ids follow the position in the row, G(1) for the first volume, so no two volumes of
        // a row share one.
        fake.volumes.clear();
        fake.windowsDisk = row.windowsDisk;
        for (const auto& [path, disk] : row.esps)
            fake.volumes.push_back({path, G(static_cast<uint8_t>(fake.volumes.size() + 1)), bootFiles,
                                    FirmwareUtil::kEspPartitionType, disk});
        // BIOS, then UEFI. No variable has been set so far, so neither has a boot entry, and both
        // must come to the same store by the disk alone.
        for (const std::optional<DWORD> firmware : {std::optional<DWORD>(1), std::optional<DWORD>(2)}) {
            fake.firmwareType = firmware;
            EXPECT_EQ(FirmwareUtil::FindBcdStorePath(),
                      row.expected.empty() ? L"" : row.expected + L"EFI\\Microsoft\\Boot\\BCD")
                << row.name;
        }
    }
    // The firmware's own word still names the partition it booted from.
    fake.windowsDisk = 0;
    fake.volumes.clear();
    fake.volumes.push_back({usb, G(7), bootFiles, FirmwareUtil::kEspPartitionType, 2});
    fake.firmwareType = 2;
    // The only volume lies on disk 2 while Windows is on disk 0. The rows above would refuse it;
    // the matching id G(7) makes the disk irrelevant.
    UefiBootingFrom(1, LoadOption(L"Windows Boot Manager", {HardDriveNode(G(7)), kEnd}));
    EXPECT_EQ(FirmwareUtil::FindBcdStorePath(), usb + L"EFI\\Microsoft\\Boot\\BCD");
}

TEST(FirmwareWin32, WineHasNoFirmwareVariablesOrEsp) {
    // Under Wine: no GetFirmwareType result and no ESP; the neutral answers.
    EXPECT_TRUE(FirmwareUtil::EnumEspVolumes().empty());
    EXPECT_EQ(FirmwareUtil::FindBcdStorePath(), L"");
}

}  // namespace
