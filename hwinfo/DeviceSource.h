#pragma once
// The SetupAPI and configuration-manager walk over one device class, reduced
// to what the hardware helpers read of each device. Win32 by default; tests
// install a source that serves given device sets.
#include <optional>
#include <string>
#include <vector>

#include "Share/WinApi.h"

struct HwDeviceRecord {
    GUID classGuid{};                           // the device's class GUID as the device list gives it
    bool instanceIdRead = false;                // the instance id call returned TRUE
    std::wstring instanceId;                    // up to 1024 characters
    bool statusRead = false;                    // CM_Get_DevNode_Status succeeded
    ULONG status = 0;                           // DN_... flags
    ULONG problem = 0;                          // CM_PROB_...
    std::optional<std::wstring> className;      // SPDRP_CLASS
    std::optional<std::wstring> classGuidText;  // SPDRP_CLASSGUID
    std::optional<std::wstring> friendlyName;   // SPDRP_FRIENDLYNAME
    std::optional<std::wstring> description;    // SPDRP_DEVICEDESC
    // SPDRP_HARDWAREID: how the two-step read went and the strings it gave.
    enum class MultiSz { Read, ReadFailed, SizeFailed };
    MultiSz hardwareIdState = MultiSz::SizeFailed;
    std::vector<std::wstring> hardwareIds;
    std::vector<std::wstring> compatibleIds;  // SPDRP_COMPATIBLEIDS, empty when unreadable
};

class IHwDeviceSource {
public:
    virtual ~IHwDeviceSource() = default;
    // The devices of one setup class (all classes when classGuid is null) with
    // the given DIGCF_ flags, in enumeration order. A Windows error code when
    // the device list cannot be made, else 0.
    virtual DWORD ListDevices(const GUID* classGuid, DWORD flags, std::vector<HwDeviceRecord>& devices) = 0;
};

// Replaces the source for the whole process (null restores the Win32 one); returns the previous one.
IHwDeviceSource* SetHwDeviceSource(IHwDeviceSource* source);
IHwDeviceSource& HwDeviceSource();

// {4D36E972-E325-11CE-BFC1-08002BE10318}, the setup class of network adapters.
extern const GUID kNetClassGuid;
// {4D36E97E-E325-11CE-BFC1-08002BE10318}, the setup class "Other devices".
extern const GUID kOtherDevicesClassGuid;
