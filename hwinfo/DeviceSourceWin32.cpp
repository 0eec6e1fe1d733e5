/*
 * Lists Windows devices through SetupAPI and the configuration manager and hands them out as plain
 * records behind a replaceable source. ListDevices opens a device list, walks it by index and
 * copies what it can read of each device into its own record, with marks telling which reads
 * worked. SetHwDeviceSource swaps the process-wide pointer that HwDeviceSource dereferences, so a
 * caller gets the source installed at that moment.
 */
#include <atomic>

#include "hwinfo/DeviceSource.h"
#include "hwinfo/HardwareHelper.h"

#include <cfgmgr32.h>
#include <setupapi.h>

const GUID kNetClassGuid = {0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
const GUID kOtherDevicesClassGuid = {
    0x4D36E97E, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

namespace {

// A text property read into a zeroed 2048-byte buffer with a stated size of 1024 bytes.
std::optional<std::wstring> TextProperty(HDEVINFO list, SP_DEVINFO_DATA* device, DWORD property) {
    // The stated size is half the buffer, so the last 512 characters stay zero and the text ends
    // even when the stored value has no terminator. A value over 1024 bytes makes the call fail
    // and gives nullopt.
    wchar_t buffer[1024] = {};
    if (!SetupDiGetDeviceRegistryPropertyW(list, device, property, nullptr, reinterpret_cast<BYTE*>(buffer),
                                           1024, nullptr))
        return std::nullopt;
    return std::wstring(buffer);
}

class Win32DeviceSource : public IHwDeviceSource {
public:
    DWORD ListDevices(const GUID* classGuid, DWORD flags, std::vector<HwDeviceRecord>& devices) override {
        HDEVINFO list = SetupDiGetClassDevsW(classGuid, nullptr, nullptr, flags);
        if (list == INVALID_HANDLE_VALUE)
            return GetLastError();
        SP_DEVINFO_DATA data{};
        // SetupAPI rejects the structure unless cbSize is set before the first call.
        data.cbSize = sizeof(data);
        for (DWORD index = 0; SetupDiEnumDeviceInfo(list, index, &data); ++index) {
            HwDeviceRecord record;
            record.classGuid = data.ClassGuid;
            wchar_t id[1024] = {};
            if (SetupDiGetDeviceInstanceIdW(list, &data, id, 1024, nullptr) == TRUE) {
                record.instanceIdRead = true;
                record.instanceId = id;
            }
            ULONG status = 0, problem = 0;
            if (CM_Get_DevNode_Status(&status, &problem, data.DevInst, 0) == CR_SUCCESS) {
                record.statusRead = true;
                record.status = status;
                record.problem = problem;
            }
            record.className = TextProperty(list, &data, SPDRP_CLASS);
            record.classGuidText = TextProperty(list, &data, SPDRP_CLASSGUID);
            record.friendlyName = TextProperty(list, &data, SPDRP_FRIENDLYNAME);
            record.description = TextProperty(list, &data, SPDRP_DEVICEDESC);
            DWORD size = 0;
            // A call without a buffer is meant to fail with ERROR_INSUFFICIENT_BUFFER and give the
            // size; on another outcome the state stays as the record began.
            if (!SetupDiGetDeviceRegistryPropertyW(list, &data, SPDRP_HARDWAREID, nullptr, nullptr, 0,
                                                   &size) &&
                GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
                // Four spare zero bytes end the list with two null characters, even if the stored
                // data lacks them.
                std::vector<BYTE> buffer(size + 4, 0);
                if (SetupDiGetDeviceRegistryPropertyW(list, &data, SPDRP_HARDWAREID, nullptr, buffer.data(),
                                                      size, nullptr)) {
                    record.hardwareIdState = HwDeviceRecord::MultiSz::Read;
                    record.hardwareIds =
                        HardwareHelper::ParseMultiSz(reinterpret_cast<const wchar_t*>(buffer.data()), size);
                } else {
                    record.hardwareIdState = HwDeviceRecord::MultiSz::ReadFailed;
                }
            }
            record.compatibleIds = HardwareHelper::GetDeviceMultiSzProperty(list, &data, SPDRP_COMPATIBLEIDS);
            devices.push_back(std::move(record));
        }
        SetupDiDestroyDeviceInfoList(list);
        return 0;
    }
};

Win32DeviceSource g_win32Source;
std::atomic<IHwDeviceSource*> g_source{&g_win32Source};

}  // namespace

// No ownership passes: an installed source must outlive its use, and the returned pointer lets the
// caller put the previous one back.
IHwDeviceSource* SetHwDeviceSource(IHwDeviceSource* source) {
    return g_source.exchange(source ? source : &g_win32Source);
}

IHwDeviceSource& HwDeviceSource() {
    return *g_source.load();
}
