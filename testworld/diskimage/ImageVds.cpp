// The Virtual Disk Service of the image machine: one provider, one pack, the
// image disks and their partitions.
#include "testworld/diskimage/WorldState.h"

namespace diskimage {
namespace {

// Serves the Virtual Disk Service object tree from the state of the image machine. A caller goes
// down from Connect to the service, its single provider, the single pack, and then to disks and
// their partitions. Each object is created on request and keeps only a reference to the same Impl,
// so that Impl must outlive them all. Reenumerate advances a counter that QueryDisks consults,
// which lets a disk stay hidden until a rescan has been asked for.
class ImageVdsDisk final : public disk::IVdsDiskObject {
public:
    ImageVdsDisk(Impl& w, int disk) : w_(w), disk_(disk) {}
    HRESULT GetName(std::wstring& name) override {
        name = L"\\\\?\\PhysicalDrive" + std::to_wstring(disk_);
        return S_OK;
    }
    HRESULT QueryAdvancedDisk() override { return S_OK; }
    HRESULT QueryPartitions(std::vector<disk::VdsPartitionProp>& partitions) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        Layout layout = w_.LayoutOf(disk_);
        // Containers and empty slots carry number 0 and are left out; the results are appended to
        // whatever the caller's vector already holds.
        for (const LayoutEntry& e : layout.entries)
            if (e.number != 0)
                partitions.push_back({e.number, e.offset, e.length});
        return S_OK;
    }
    HRESULT DeletePartition(ULONGLONG offset, bool, bool) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        DiskState& d = w_.disks[disk_];
        // A failure registered for this offset wins over everything else and returns before the
        // layout or the letters are touched.
        auto failure = d.vdsFailures.find(offset);
        if (failure != d.vdsFailures.end())
            return failure->second;
        Layout layout = w_.LayoutOf(disk_);
        bool found = false;
        for (LayoutEntry& e : layout.entries) {
            // The number test matters because an emptied slot has offset 0 and must not match a
            // request for offset 0.
            if (e.number != 0 && e.offset == offset) {
                e = LayoutEntry{};  // the slot stays, empty
                found = true;
            }
        }
        if (!found)
            return static_cast<HRESULT>(0x80042440);  // VDS_E_OBJECT_NOT_FOUND
        // Letters that pointed at the deleted partition go with it. Host letters stay, whatever
        // disk and offset their entries hold.
        for (auto it = w_.letters.begin(); it != w_.letters.end();)
            it = (it->second.disk == disk_ && it->second.offset == offset && !it->second.host)
                     ? w_.letters.erase(it)
                     : std::next(it);
        return WriteLayout(w_.Image(disk_), layout) ? S_OK : E_FAIL;
    }

private:
    Impl& w_;
    int disk_;
};

class ImageVdsPack final : public disk::IVdsPackObject {
public:
    explicit ImageVdsPack(Impl& w) : w_(w) {}
    HRESULT QueryDisks(std::vector<std::shared_ptr<disk::IVdsDiskObject>>& disks) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        // The index is the disk number, so skipped disks do not renumber the rest: with disk 1
        // pulled, disk 2 is still PhysicalDrive2.
        for (int disk = 0; disk < static_cast<int>(w_.disks.size()); ++disk) {
            if (w_.disks[disk].pulled)
                continue;
            const DiskState& d = w_.disks[disk];
            if (!d.vdsListed || (d.vdsAfterRescan && w_.vdsRescans == 0))
                continue;
            disks.push_back(std::make_shared<ImageVdsDisk>(w_, disk));
        }
        return S_OK;
    }

private:
    Impl& w_;
};

class ImageVdsProvider final : public disk::IVdsProviderObject {
public:
    explicit ImageVdsProvider(Impl& w) : w_(w) {}
    HRESULT QueryPacks(std::vector<std::shared_ptr<disk::IVdsPackObject>>& packs, const char**) override {
        packs.push_back(std::make_shared<ImageVdsPack>(w_));
        return S_OK;
    }

private:
    Impl& w_;
};

class ImageVdsService final : public disk::IVdsServiceObject {
public:
    explicit ImageVdsService(Impl& w) : w_(w) {}
    HRESULT Refresh() override { return S_OK; }
    HRESULT Reenumerate() override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        ++w_.vdsRescans;
        return S_OK;
    }
    HRESULT QuerySoftwareProviders(
        std::vector<std::shared_ptr<disk::IVdsProviderObject>>& providers) override {
        providers.push_back(std::make_shared<ImageVdsProvider>(w_));
        return S_OK;
    }

private:
    Impl& w_;
};

class ImageVds final : public disk::IVdsApi {
public:
    explicit ImageVds(Impl& w) : w_(w) {}
    HRESULT Connect(std::shared_ptr<disk::IVdsServiceObject>& service, int* failedStep) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        // When the service is unavailable the caller gets step 1 and a class-not-registered error,
        // and its service pointer is left as it was.
        if (!w_.vdsAvailable) {
            *failedStep = 1;
            return REGDB_E_CLASSNOTREG;
        }
        *failedStep = 0;
        service = std::make_shared<ImageVdsService>(w_);
        return S_OK;
    }

private:
    Impl& w_;
};

}  // namespace

std::unique_ptr<disk::IVdsApi> MakeImageVds(Impl& w) {
    return std::make_unique<ImageVds>(w);
}

}  // namespace diskimage
