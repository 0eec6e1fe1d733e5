// Network adapters and problem devices over given device sets; the system
// disk's partition style over disk images.
#include <gtest/gtest.h>

#include "hwinfo/DeviceSource.h"
#include "hwinfo/HardwareHelper.h"
#include "tests/disk/DiskTestWorld.h"

#include <cfgmgr32.h>

namespace {

using MultiSz = HwDeviceRecord::MultiSz;

// Serves a fixed device list per class for the scope of the object.
class FakeDevices : public IHwDeviceSource {
public:
    // SetHwDeviceSource returns the source it replaces. The fake keeps that one and puts it back
    // when it dies, so a helper called while the fake lives reads its list.
    FakeDevices() { previous_ = SetHwDeviceSource(this); }
    ~FakeDevices() override { SetHwDeviceSource(previous_); }
    // The call is recorded before the error check, so a failed listing still counts in calls. With
    // error set, devices stays as the caller passed it. Otherwise it is overwritten with the whole
    // list, unfiltered by class or flags, so whatever is absent from a result was dropped by the
    // helper and not here. A null class is recorded as an all-zero GUID.
    DWORD ListDevices(const GUID* classGuid, DWORD flags, std::vector<HwDeviceRecord>& devices) override {
        calls.push_back({classGuid ? *classGuid : GUID{}, flags});
        if (error)
            return error;
        devices = list;
        return 0;
    }
    std::vector<HwDeviceRecord> list;
    DWORD error = 0;
    std::vector<std::pair<GUID, DWORD>> calls;

private:
    IHwDeviceSource* previous_ = nullptr;
};

// Builds a started network device whose properties can all be read; a test then spoils single
// fields. Without ids, the hardware id is the instance id up to its last backslash:
// PCI\VEN_10EC&DEV_8168\01 gives PCI\VEN_10EC&DEV_8168.
HwDeviceRecord Adapter(const std::wstring& instanceId, std::vector<std::wstring> ids = {}) {
    HwDeviceRecord d;
    d.classGuid = kNetClassGuid;
    d.instanceIdRead = true;
    d.instanceId = instanceId;
    d.statusRead = true;
    d.status = DN_STARTED;
    d.className = L"Net";
    // Lower case here, while the network test expects upper case back, so a helper that merely
    // copied this text would fail.
    d.classGuidText = L"{4d36e972-e325-11ce-bfc1-08002be10318}";
    d.friendlyName = L"Adapter " + instanceId;
    d.description = L"Description";
    d.hardwareIdState = MultiSz::Read;
    d.hardwareIds =
        ids.empty() ? std::vector<std::wstring>{instanceId.substr(0, instanceId.rfind(L'\\'))} : ids;
    return d;
}

TEST(HardwareHelper, NetworkAdaptersArePciAndUsbOnes) {
    FakeDevices devices;
    // The first two stay, and the lower-case usb shows that the bus prefix is matched without
    // regard to case. The ROOT, SWD and BTH devices are dropped although their class is the
    // network class.
    devices.list = {
        Adapter(L"PCI\\VEN_8086&DEV_2723\\4&1",
                {L"PCI\\VEN_8086&DEV_2723&SUBSYS_00848086", L"PCI\\VEN_8086&DEV_2723"}),
        Adapter(L"usb\\VID_0BDA&PID_8153\\000001"),
        Adapter(L"ROOT\\NET\\0000"),
        Adapter(L"SWD\\MSRRAS\\MS_NDISWANIP"),
        Adapter(L"BTH\\MS_BTHPAN\\6&1"),
    };
    // An adapter whose class property cannot be read, with no hardware ids.
    HwDeviceRecord bare = Adapter(L"PCI\\VEN_10EC&DEV_8168\\01");
    bare.className.reset();
    bare.classGuidText.reset();
    bare.friendlyName.reset();
    // A failure at the size step leaves the hardware ids empty in the result, unlike the failed
    // read of the next record, which falls back to the instance id.
    bare.hardwareIdState = MultiSz::SizeFailed;
    bare.hardwareIds.clear();
    devices.list.push_back(bare);
    // The second read of the hardware ids fails: the instance id stands in.
    HwDeviceRecord half = Adapter(L"PCI\\VEN_14E4&DEV_1677\\02");
    // The ids that Adapter filled in are still in the record, so the expected text with its \02
    // ending proves that the state decides and the stale list is ignored.
    half.hardwareIdState = MultiSz::ReadFailed;
    devices.list.push_back(half);
    // Unreadable instance id or status: skipped.
    HwDeviceRecord noId = Adapter(L"PCI\\VEN_1\\03");
    // The instance id text still starts with PCI, so the flag alone must cause the skip.
    noId.instanceIdRead = false;
    devices.list.push_back(noId);
    HwDeviceRecord noStatus = Adapter(L"PCI\\VEN_2\\04");
    noStatus.statusRead = false;
    devices.list.push_back(noStatus);

    std::vector<DeviceInfo> adapters;
    ASSERT_EQ(HardwareHelper().GetNetworkAdapters(adapters), 0u);
    ASSERT_EQ(devices.calls.size(), 1u);
    EXPECT_TRUE(IsEqualGUID(devices.calls[0].first, kNetClassGuid));
    EXPECT_EQ(devices.calls[0].second, static_cast<DWORD>(DIGCF_PRESENT));
    // Nine records went in: three fall to the bus rule and two to the unreadable fields, which
    // leaves four, in the order of the list.
    ASSERT_EQ(adapters.size(), 4u);
    EXPECT_EQ(adapters[0].instanceId, L"PCI\\VEN_8086&DEV_2723\\4&1");
    EXPECT_EQ(adapters[0].kind, 18);
    EXPECT_EQ(adapters[0].hardwareIds.size(), 2u);
    EXPECT_EQ(adapters[0].classGuid, L"{4D36E972-E325-11CE-BFC1-08002BE10318}");
    EXPECT_EQ(adapters[0].status, static_cast<uint32_t>(DN_STARTED));
    EXPECT_EQ(adapters[1].instanceId, L"usb\\VID_0BDA&PID_8153\\000001");
    EXPECT_EQ(adapters[2].className, L"Net");
    EXPECT_EQ(adapters[2].classGuid, L"{4D36E972-E325-11CE-BFC1-08002BE10318}");  // from the device's GUID
    EXPECT_TRUE(adapters[2].hardwareIds.empty());
    EXPECT_EQ(adapters[2].friendlyName, L"");
    EXPECT_EQ(adapters[3].hardwareIds, std::vector<std::wstring>{L"PCI\\VEN_14E4&DEV_1677\\02"});

    // A device list that cannot be made: its error, nothing appended.
    devices.error = ERROR_ACCESS_DENIED;
    EXPECT_EQ(HardwareHelper().GetNetworkAdapters(adapters), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The vector still holds the four adapters of the first call, so a failure neither adds
    // entries nor clears those already there.
    EXPECT_EQ(adapters.size(), 4u);
}

TEST(HardwareHelper, ProblemAndUnknownDevices) {
    FakeDevices devices;
    HwDeviceRecord fine = Adapter(L"PCI\\VEN_1\\1");
    HwDeviceRecord flagged = Adapter(L"PCI\\VEN_2\\2");
    // This replaces DN_STARTED, so the record carries both the problem flag and a problem code.
    // The record named numbered keeps DN_STARTED and has only a code, which tells the two
    // selection rules below apart.
    flagged.status = DN_HAS_PROBLEM;
    flagged.problem = 28;
    flagged.compatibleIds = {L"PCI\\CC_0280"};
    flagged.className.reset();
    HwDeviceRecord numbered = Adapter(L"ACPI\\VEN_3\\3");
    numbered.problem = 10;
    numbered.hardwareIdState = MultiSz::ReadFailed;
    devices.list = {fine, flagged, numbered};

    // One empty entry is there beforehand. Two entries afterwards mean the list was replaced;
    // appending would give three.
    std::vector<DeviceProblemInfo> problems = {DeviceProblemInfo{}};
    ASSERT_EQ(HardwareHelper().GetProblemDevices(problems), 0u);
    EXPECT_EQ(devices.calls.back().second, static_cast<DWORD>(DIGCF_ALLCLASSES | DIGCF_PRESENT));
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].problem, 28u);
    EXPECT_EQ(problems[0].compatibleIds, std::vector<std::wstring>{L"PCI\\CC_0280"});
    EXPECT_EQ(problems[1].problem, 10u);
    // A failed read leaves the ids empty here; only the network list puts the instance id in their
    // place.
    EXPECT_TRUE(problems[1].hardwareIds.empty());

    std::vector<DeviceInfo> unknown;
    ASSERT_EQ(HardwareHelper().GetUnknownDevices(unknown), 0u);
    // The fake returns the same three devices whatever class is asked for, so the requested GUID
    // has to be checked separately from the filtering by status.
    EXPECT_TRUE(IsEqualGUID(devices.calls.back().first, kOtherDevicesClassGuid));
    ASSERT_EQ(unknown.size(), 1u);  // only DN_HAS_PROBLEM counts here
    EXPECT_EQ(unknown[0].kind, 34);
    EXPECT_EQ(unknown[0].className, L"");
    // The record has an instance id, a status and problem 28, yet none of them is carried over.
    // Callers that need them must use GetProblemDevices.
    EXPECT_EQ(unknown[0].instanceId, L"");
    EXPECT_EQ(unknown[0].status, 0u);
    EXPECT_EQ(unknown[0].problem, 0u);
}

TEST(HardwareHelper, TextHelpers) {
    // Sizes are in bytes, not characters. The empty string after second ends the list, so ignored
    // is never reached although it lies within the size. Below, 6 bytes hold three two-byte
    // characters, hence abc, and 1 byte holds no whole character.
    const wchar_t multi[] = L"first\0second\0\0ignored\0";
    EXPECT_EQ(HardwareHelper::ParseMultiSz(multi, sizeof(multi)),
              (std::vector<std::wstring>{L"first", L"second"}));
    // No terminator within the size: the last string ends at the buffer's end.
    EXPECT_EQ(HardwareHelper::ParseMultiSz(L"abcdef", 6), (std::vector<std::wstring>{L"abc"}));
    EXPECT_TRUE(HardwareHelper::ParseMultiSz(nullptr, 10).empty());
    EXPECT_TRUE(HardwareHelper::ParseMultiSz(L"a", 1).empty());

    // The device id is what stands before the second backslash. With one backslash or none there
    // is nothing to cut off, so ROOT\NET and ROOT come back whole.
    EXPECT_EQ(HardwareHelper::GetDeviceIdFromInstanceId(L"PCI\\VEN_8086&DEV_15B8\\3&11583659&0&FE"),
              L"PCI\\VEN_8086&DEV_15B8");
    EXPECT_EQ(HardwareHelper::GetDeviceIdFromInstanceId(L"USB\\VID_0BDA&PID_8153\\000001"),
              L"USB\\VID_0BDA&PID_8153");
    EXPECT_EQ(HardwareHelper::GetDeviceIdFromInstanceId(L"ROOT"), L"ROOT");
    EXPECT_EQ(HardwareHelper::GetDeviceIdFromInstanceId(L"ROOT\\NET"), L"ROOT\\NET");

    SetEnvironmentVariableW(L"HWINFO_TEST_VAR", L"value");
    EXPECT_EQ(HardwareHelper::ExpandEnvironment(L"a%HWINFO_TEST_VAR%b"), L"avalueb");
    EXPECT_EQ(HardwareHelper::ExpandEnvironment(L"plain"), L"plain");
}

class SystemDiskStyleTest : public disktest::DiskWorldTest {};

TEST_F(SystemDiskStyleTest, GptMbrAndUnreadableDisks) {
    using namespace disktest;
    HardwareHelper helper;
    std::wstring drive;
    DWORD partition = 0;
    // No disk exists yet and C has no volume, so the lookup must fail with this error.
    EXPECT_EQ(helper.GetVolumeDiskInfo(L"C:\\", drive, partition), static_cast<DWORD>(ERROR_INVALID_DATA));

    diskimage::DiskSpec fixed;
    fixed.removable = false;
    int mbr = AddDisk(64 * MiB, fixed);
    // The partition starts at sector 2048; times 512 bytes that is 1 MiB, the offset by which
    // AssignLetter finds it below.
    WriteMbr(mbr, 0x1234, {{0x07, 2048, 2048 * 20}});
    int gpt = AddDisk(64 * MiB, fixed);
    WriteGpt(gpt, {{kBasic, 1 * MiB, 20 * MiB, L"Windows"}});

    ASSERT_TRUE(world.AssignLetter('C', gpt, 1 * MiB));
    ASSERT_EQ(helper.GetVolumeDiskInfo(L"C:", drive, partition), 0u);
    EXPECT_EQ(drive, L"\\\\.\\PhysicalDrive" + std::to_wstring(gpt));
    EXPECT_EQ(partition, 1u);
    // 99 is no partition style, so a call that left the variable alone would be noticed.
    DWORD style = 99;
    EXPECT_EQ(helper.GetSystemDiskPartitionStyle(style), 0u);
    EXPECT_EQ(style, static_cast<DWORD>(PARTITION_STYLE_GPT));

    // C moves to the other disk while the helper stays the same, so the helper must look the disk
    // up again on each call and not remember the first answer.
    ASSERT_TRUE(world.AssignLetter('C', mbr, 2048 * 512));
    EXPECT_EQ(helper.GetSystemDiskPartitionStyle(style), 0u);
    EXPECT_EQ(style, static_cast<DWORD>(PARTITION_STYLE_MBR));

    style = 99;
    EXPECT_NE(helper.GetDiskPartitionStyle(L"\\\\.\\PhysicalDrive42", style), 0u);
    // A disk that cannot be opened gives an error and also overwrites the 99 with RAW, so the
    // output is defined even on failure.
    EXPECT_EQ(style, static_cast<DWORD>(PARTITION_STYLE_RAW));
}

}  // namespace
