/*
 * Tests the disk information class without touching real disks. FakeDevices stands in for the
 * device layer: its volumes map drive letters to disk numbers and its disks hold the raw answers,
 * which Descriptor builds. A request goes from letter to number to a PhysicalDrive path, and the
 * decoded texts end up in an HDInfo. Each test keeps its shared pointer to the fake, so it can
 * read afterwards which disks were asked for.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "Utility/CHardDiskInfo.h"

namespace {

using Utility::HDInfo;
using Utility::IStorageDevices;

// Builds a STORAGE_DEVICE_DESCRIPTOR answer with the four texts placed after the header.
std::vector<BYTE> Descriptor(const char* vendor, const char* product, const char* revision,
                             const char* serial) {
    // The length equals the size that FakeDevices expects to be requested. The texts start at 64,
    // clear of the offset fields.
    std::vector<BYTE> b(10000, 0);
    size_t at = 64;
    const char* texts[4] = {vendor, product, revision, serial};
    for (int i = 0; i < 4; ++i) {
        uint32_t offset = 0;
        if (texts[i]) {
            offset = static_cast<uint32_t>(at);
            std::memcpy(b.data() + at, texts[i], std::strlen(texts[i]) + 1);
            at += std::strlen(texts[i]) + 1;
        }
        // The four offsets lie at bytes 12, 16, 20 and 24, and a null text leaves 0 there. For
        // "ATA", "Disk One", "1.0" and "SER1" they are 64, 68, 77 and 81, each text taking its
        // closing zero with it.
        std::memcpy(b.data() + 12 + 4 * i, &offset, 4);
    }
    return b;
}

// Offers three outcomes: a path not listed fails to open, a disk listed with an empty answer opens
// but fails the query, and any other returns its bytes.
struct FakeDevices : IStorageDevices {
    std::map<std::wstring, DWORD> volumes;           // volume path -> disk number
    std::map<std::string, std::vector<BYTE>> disks;  // device path -> answer
    std::vector<std::string> asked;
    Result DeviceNumber(const std::wstring& path, DWORD& number, DWORD& error) override {
        auto it = volumes.find(path);
        if (it == volumes.end()) {
            error = ERROR_FILE_NOT_FOUND;
            return Result::OpenFailed;
        }
        number = it->second;
        return Result::Ok;
    }
    Result DeviceProperty(const std::string& path, size_t size, std::vector<BYTE>& answer,
                          DWORD& error) override {
        // Noted before the lookup, so that failed requests appear in the list as well.
        asked.push_back(path);
        EXPECT_EQ(size, 10000u);
        auto it = disks.find(path);
        if (it == disks.end()) {
            error = ERROR_FILE_NOT_FOUND;
            return Result::OpenFailed;
        }
        if (it->second.empty()) {
            error = ERROR_INVALID_FUNCTION;
            return Result::QueryFailed;
        }
        answer = it->second;
        return Result::Ok;
    }
};

TEST(HardDiskInfo, DecodesAndTrimsTheDescriptorTexts) {
    HDInfo info;
    // The blanks around a text are trimmed while those inside stay, and a text without an offset
    // comes out empty.
    Utility::DecodeDeviceDescriptor(Descriptor(nullptr, "  Samsung SSD 870 ", "1B6Q", "  S5Y1NX0R123456 "),
                                    info);
    EXPECT_EQ(info.vendor, L"");
    EXPECT_EQ(info.product, L"Samsung SSD 870");
    EXPECT_EQ(info.revision, L"1B6Q");
    EXPECT_EQ(info.serial, L"S5Y1NX0R123456");
    // An offset beyond the answer is not followed.
    std::vector<BYTE> bad(32, 0);
    uint32_t beyond = 5000;
    // Byte 24 holds the serial's offset, and 5000 lies far outside the 32 bytes. As info still
    // carries the serial decoded above, the empty result also proves that old text is cleared.
    std::memcpy(bad.data() + 24, &beyond, 4);
    Utility::DecodeDeviceDescriptor(bad, info);
    EXPECT_EQ(info.serial, L"");
}

TEST(HardDiskInfo, DriveLetterToDiskNumber) {
    auto fake = std::make_shared<FakeDevices>();
    fake->volumes[L"\\\\.\\C:"] = 1;
    Utility::CHardDiskInfo hd(fake);
    EXPECT_EQ(hd.getPhysicalDriveFromPartitionLetter('C'), 1);
    EXPECT_EQ(hd.getPhysicalDriveFromPath("C:\\Windows"), 1);
    EXPECT_EQ(hd.getPhysicalDriveFromPartitionLetter('Q'), -1);
    // The last number is the Windows error from the fake: ERROR_FILE_NOT_FOUND, which is 2.
    EXPECT_STREQ(hd.GetErrText(), L"Err:CreateFile,CHardDiskInfo::getPhysicalDriveFromPartitionLetter,205,2");
}

TEST(HardDiskInfo, SystemDiskIsReadByItsNumber) {
    auto fake = std::make_shared<FakeDevices>();
    char sys[MAX_PATH] = {};
    ::GetSystemDirectoryA(sys, MAX_PATH);
    // The system volume is placed on disk 1, so code that simply assumed disk 0 would find
    // nothing.
    fake->volumes[std::wstring(L"\\\\.\\") + static_cast<wchar_t>(sys[0]) + L":"] = 1;
    fake->disks["\\\\.\\PhysicalDrive1"] = Descriptor("ATA", "Disk One", "1.0", "SER1");
    Utility::CHardDiskInfo hd(fake);
    HDInfo info;
    ASSERT_TRUE(hd.getSystemHDInfo(info));
    EXPECT_EQ(info.serial, L"SER1");
    EXPECT_EQ(fake->asked.back(), "\\\\.\\PhysicalDrive1");
}

TEST(HardDiskInfo, UnknownSystemVolumeReadsNoDisk) {
    auto fake = std::make_shared<FakeDevices>();
    // Disk 0 would answer, so a silent fallback to it would make the call succeed. The unknown
    // number -1 goes into the path instead, and that open fails.
    fake->disks["\\\\.\\PhysicalDrive0"] = Descriptor("ATA", "Disk", "1", "S");
    Utility::CHardDiskInfo hd(fake);
    HDInfo info;
    EXPECT_FALSE(hd.getSystemHDInfo(info));
    EXPECT_EQ(fake->asked.back(), "\\\\.\\PhysicalDrive-1");
}

TEST(HardDiskInfo, AllDisksStopAtTheFirstGap) {
    auto fake = std::make_shared<FakeDevices>();
    fake->disks["\\\\.\\PhysicalDrive0"] = Descriptor("ATA", "Zero", "1", "S0");
    // Disk 2 answers, but the walk ends at the missing disk 1 and never reaches it.
    fake->disks["\\\\.\\PhysicalDrive2"] = Descriptor("ATA", "Two", "1", "S2");
    Utility::CHardDiskInfo hd(fake);
    ASSERT_TRUE(hd.getAllHDInfo());
    ASSERT_EQ(hd.Disks().size(), 1u);
    EXPECT_EQ(hd.Disks()[0].product, L"Zero");
    ASSERT_TRUE(hd.getAllHDInfo());  // a second walk starts from an empty list
    EXPECT_EQ(hd.Disks().size(), 1u);
}

TEST(HardDiskInfo, QueryFailureSetsTheErrorTextOpenFailureDoesNot) {
    auto fake = std::make_shared<FakeDevices>();
    // An empty answer makes the fake open the disk and then fail the query.
    fake->disks["\\\\.\\PhysicalDrive3"] = {};
    Utility::CHardDiskInfo hd(fake);
    HDInfo info;
    info.serial = L"old";
    // The open failure has to come first, while the error text is still empty, to show that it
    // sets none. The old serial is cleared although nothing was read.
    EXPECT_FALSE(hd.getHDInfoByNumber(4, info));
    EXPECT_EQ(info.serial, L"");
    EXPECT_STREQ(hd.GetErrText(), L"");
    EXPECT_FALSE(hd.getHDInfoByNumber(3, info));
    // The final 1 is ERROR_INVALID_FUNCTION, as set by the fake.
    EXPECT_STREQ(hd.GetErrText(), L"Err:CreateFile,CHardDiskInfo::getHDInfo,125,1");
}

}  // namespace
