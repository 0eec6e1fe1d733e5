// The SetupAPI device walk of the image machine: hubs, storage services
// and disk devices.
#include "testworld/diskimage/WorldState.h"

#include <cstring>

namespace diskimage {
namespace {

// Answers device queries straight from each disk's DeviceIdentity, under the world's lock, so a
// changed spec or a pulled disk shows on the next call. Pulled disks are skipped in every method.
// The list methods append to the caller's vector without clearing it.
class ImageDeviceList final : public disk::IDeviceList {
public:
    explicit ImageDeviceList(Impl& w) : w_(w) {}

    // Groups disks by hub path, so two disks with the same path give one record with two children.
    // Whether a disk is listed plays no part here; only onHub does.
    bool ListUsbHubs(std::vector<disk::UsbHubRecord>& hubs) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        std::map<std::string, std::vector<std::string>> byHub;
        // The map sorts its keys, so this keeps the hubs in the order their first disk appears.
        std::vector<std::string> order;
        for (int disk = 0; disk < static_cast<int>(w_.disks.size()); ++disk) {
            if (w_.disks[disk].pulled)
                continue;
            const DeviceIdentity& id = w_.disks[disk].spec.device;
            if (!id.onHub)
                continue;
            std::string hub = w_.HubPath(disk);
            if (!byHub.count(hub))
                order.push_back(hub);
            // When a parent id is set, it is the parent that hangs on the hub, with the storage
            // node below it.
            byHub[hub].push_back(id.parentId.empty() ? w_.StorageId(disk) : id.parentId);
        }
        for (const std::string& hub : order)
            hubs.push_back({hub, byHub[hub]});
        return true;
    }
    // Service names match without regard to case. The result is false when ids is still empty at
    // the end, unlike the other two lists, which return true even with nothing to report.
    bool ListServiceDeviceIds(const char* service, std::vector<std::string>& ids) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        for (int disk = 0; disk < static_cast<int>(w_.disks.size()); ++disk) {
            if (w_.disks[disk].pulled)
                continue;
            const DeviceIdentity& id = w_.disks[disk].spec.device;
            if (id.listed && !id.storageService.empty() && _stricmp(id.storageService.c_str(), service) == 0)
                ids.push_back(w_.StorageId(disk));
        }
        return !ids.empty();
    }
    // Raw devices follow the image disks and are added as recorded, with no pulled or listed
    // check.
    bool ListDiskDevices(std::vector<disk::DiskDeviceRecord>& devices) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        for (int disk = 0; disk < static_cast<int>(w_.disks.size()); ++disk) {
            if (w_.disks[disk].pulled)
                continue;
            const DeviceIdentity& id = w_.disks[disk].spec.device;
            if (!id.listed)
                continue;
            disk::DiskDeviceRecord record;
            record.enumerator = id.enumerator;
            record.hardwareId = id.hardwareId;
            record.instanceId = w_.InstanceId(disk);
            // The error codes travel with the values, so a test can make one property fail for a
            // single device while the rest of its record stays filled.
            record.instanceIdError = id.instanceIdError;
            record.removalPolicy = id.removalPolicy;
            record.friendlyName = id.friendlyName;
            record.friendlyNameError = id.friendlyNameError;
            record.interfacePaths.push_back(w_.InterfacePath(disk));
            devices.push_back(record);
        }
        devices.insert(devices.end(), w_.rawDevices.begin(), w_.rawDevices.end());
        return true;
    }
    // Looks for the storage node with this id and gives the disk node below it. The first match
    // ends the search.
    DWORD LocateChildren(const std::string& deviceId, bool* nodeFound,
                         std::vector<std::string>& children) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        *nodeFound = false;
        for (int disk = 0; disk < static_cast<int>(w_.disks.size()); ++disk) {
            if (w_.disks[disk].pulled)
                continue;
            if (_stricmp(w_.StorageId(disk).c_str(), deviceId.c_str()) != 0)
                continue;
            *nodeFound = true;
            // The extra first child makes the disk node second, so a caller that looks only at the
            // first child does not find it.
            if (w_.disks[disk].spec.device.matchAsSibling)
                children.push_back("USB\\VID_0000&PID_0000\\HIDDEN");
            children.push_back(w_.InstanceId(disk));
            return 0;
        }
        return 0x0D;  // CR_NO_SUCH_DEVNODE
    }
    // Knows only storage nodes: the id of a disk node, or of a parent set in the spec, is not
    // found, and parentId is then left unchanged.
    DWORD GetParentId(const std::string& deviceId, std::string& parentId) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        for (int disk = 0; disk < static_cast<int>(w_.disks.size()); ++disk) {
            if (w_.disks[disk].pulled)
                continue;
            if (_stricmp(w_.StorageId(disk).c_str(), deviceId.c_str()) != 0)
                continue;
            const std::string& parent = w_.disks[disk].spec.device.parentId;
            parentId = parent.empty() ? "USB\\ROOT_HUB30\\IMAGEHUB" : parent;
            return 0;
        }
        return 0x0D;
    }
    // Matches the same id that ListUsbHubs reports as the hub's child. With parentId set, the port
    // is found under that parent and not under the storage id.
    DWORD GetDeviceAddress(const std::string& deviceId, DWORD* address, bool* locateFailed) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        for (int disk = 0; disk < static_cast<int>(w_.disks.size()); ++disk) {
            if (w_.disks[disk].pulled)
                continue;
            const DeviceIdentity& id = w_.disks[disk].spec.device;
            std::string hubChild = id.parentId.empty() ? w_.StorageId(disk) : id.parentId;
            if (_stricmp(hubChild.c_str(), deviceId.c_str()) != 0)
                continue;
            *locateFailed = false;
            *address = id.port;
            return 0;
        }
        *locateFailed = true;
        return 0x0D;
    }

private:
    // A reference, not a copy: the Impl must outlive this object. World keeps the object inside
    // that same Impl.
    Impl& w_;
};

}  // namespace

std::unique_ptr<disk::IDeviceList> MakeImageDeviceList(Impl& w) {
    return std::make_unique<ImageDeviceList>(w);
}

}  // namespace diskimage
