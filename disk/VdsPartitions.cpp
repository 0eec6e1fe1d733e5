/*
 * Finds a drive's disk object in the Virtual Disk Service and deletes partitions through it. Each
 * refresh or search makes its own connection, then walks from providers to packs to disks until a
 * device name matches. DeletePartitionsVds builds on that search and forces one rescan when the
 * service does not know the drive.
 */
#include "disk/VdsPartitions.h"

#include <cwchar>
#include <vector>

#include "disk/DriveAccess.h"
#include "disk/DriveInfo.h"

namespace disk {
namespace {

constexpr DWORD kRescanDelayMs = 1000;

// The step number set by Connect selects the message. A success code without a service object
// still counts as a failure.
bool ConnectVds(std::shared_ptr<IVdsServiceObject>& service) {
    int step = 0;
    HRESULT hr = Vds().Connect(service, &step);
    if (SUCCEEDED(hr) && service)
        return true;
    if (step == 1)
        DiskLog("Could not create VDS Loader Instance: %s", HresultErrorText(hr));
    else if (step == 2)
        DiskLog("Could not load VDS Service: %s", HresultErrorText(hr));
    else
        DiskLog("VDS Service is not ready: %s", HresultErrorText(hr));
    return false;
}

}  // namespace

const char* HresultErrorText(HRESULT hr) {
    ::SetLastError(static_cast<DWORD>(hr));
    return GetLastErrorText();
}

// The two steps are independent: a failed refresh does not prevent the re-enumeration, and the
// wait happens either way. Only a failed connection returns early.
bool RefreshVds(DWORD flags, DWORD delayMs) {
    std::shared_ptr<IVdsServiceObject> service;
    if (!ConnectVds(service))
        return false;
    bool result = true;
    if (flags & 1) {
        HRESULT hr = service->Refresh();
        if (FAILED(hr)) {
            DiskLog("VDS Refresh failed: %s", HresultErrorText(hr));
            result = false;
        }
    }
    if (flags & 2) {
        HRESULT hr = service->Reenumerate();
        if (FAILED(hr)) {
            DiskLog("VDS Re-enumeration failed: %s", HresultErrorText(hr));
            result = false;
        }
    }
    if (delayMs != 0)
        Clock().Sleep(delayMs);
    return result;
}

// True with an empty disk means that the search ran well but found no match, so callers have to
// test both.
bool GetVdsDisk(DWORD driveIndex, std::shared_ptr<IVdsDiskObject>* disk) {
    disk->reset();
    if (!IsValidDriveIndex(driveIndex))
        return false;
    std::shared_ptr<IVdsServiceObject> service;
    if (!ConnectVds(service))
        return false;

    wchar_t wanted[32];
    // Drive indexes start at kFirstDriveIndex while Windows counts from 0, so kFirstDriveIndex + 1
    // looks for PhysicalDrive1.
    swprintf(wanted, 32, L"\\\\?\\PhysicalDrive%lu",
             static_cast<unsigned long>(driveIndex - kFirstDriveIndex));

    std::vector<std::shared_ptr<IVdsProviderObject>> providers;
    HRESULT hr = service->QuerySoftwareProviders(providers);
    if (FAILED(hr)) {
        DiskLog("Could not query VDS Service Providers: %s", HresultErrorText(hr));
        return false;
    }
    for (const auto& provider : providers) {
        std::vector<std::shared_ptr<IVdsPackObject>> packs;
        const char* failedStep = "Could not get VDS Software Provider Packs";
        hr = provider->QueryPacks(packs, &failedStep);
        if (FAILED(hr)) {
            DiskLog("%s: %s", failedStep, HresultErrorText(hr));
            break;  // a provider-level failure ends the search
        }
        for (const auto& pack : packs) {
            if (!pack) {
                hr = E_NOINTERFACE;
                DiskLog("Could not query VDS Software Provider Pack: %s", HresultErrorText(hr));
                // Leaves the packs of this provider only; the next provider is still searched and
                // its calls replace this error.
                break;
            }
            std::vector<std::shared_ptr<IVdsDiskObject>> disks;
            hr = pack->QueryDisks(disks);
            // A list cut short by an error is still searched, since the wanted disk may be among
            // those already delivered.
            if (FAILED(hr) && disks.empty()) {
                DiskLog("Could not query VDS disks: %s", HresultErrorText(hr));
                break;
            }
            HRESULT listHr = hr;
            for (const auto& candidate : disks) {
                std::wstring name;
                hr = candidate->GetName(name);
                if (FAILED(hr)) {
                    DiskLog("Could not query VDS Disk Properties: %s", HresultErrorText(hr));
                    break;
                }
                if (_wcsicmp(name.c_str(), wanted) == 0) {
                    // Partition calls on the disk object need this interface, so the disk is
                    // handed out only once it has been obtained.
                    hr = candidate->QueryAdvancedDisk();
                    if (FAILED(hr))
                        DiskLog("Could not access the requested Disk interface: %s", HresultErrorText(hr));
                    else
                        *disk = candidate;
                    break;  // on with the next pack
                }
                hr = S_OK;
            }
            // The loop has overwritten hr, so the error that cut the list short is put back,
            // unless a newer one took its place.
            if (SUCCEEDED(hr) && FAILED(listHr)) {
                hr = listHr;
                DiskLog("Could not query VDS Disk Interface: %s", HresultErrorText(hr));
            }
        }
    }
    return SUCCEEDED(hr);
}

bool DeletePartitionsVds(DWORD driveIndex, uint64_t offset) {
    std::shared_ptr<IVdsDiskObject> disk;
    if (!GetVdsDisk(driveIndex, &disk))
        return false;
    if (!disk) {
        DiskLog("Looks like Windows has \"lost\" our disk - Forcing a VDS rescan...");
        // Flags 3 ask for both refresh and re-enumeration, followed by a one-second wait. The
        // search is repeated once, and a disk still missing then is an error.
        RefreshVds(3, kRescanDelayMs);
        if (!GetVdsDisk(driveIndex, &disk) || !disk) {
            DiskLog("Could not locate disk - Aborting.");
            return false;
        }
    }
    std::vector<VdsPartitionProp> partitions;
    HRESULT hr = disk->QueryPartitions(partitions);
    // A failed query is treated like an empty disk and reported as success.
    if (FAILED(hr) || partitions.empty()) {
        DiskLog("No partition to delete on disk");
        return true;
    }
    DiskLog("Deleting partition%s:", offset == 0 ? "s" : "");
    // Any failed deletion fails the whole call: a partition left behind is
    // not a deleted one, whatever happened to the others.
    bool result = true;
    for (const VdsPartitionProp& partition : partitions) {
        // Offset 0 selects all partitions; any other value must equal the partition's start
        // exactly.
        if (offset != 0 && partition.offset != offset)
            continue;
        DiskLog("\u25CF Partition %d (offset: %lld, size: %s)", static_cast<int>(partition.number),
                static_cast<long long>(partition.offset), SizeText(partition.size).c_str());
        hr = disk->DeletePartition(partition.offset, true, true);
        if (FAILED(hr)) {
            DiskLog("Could not delete partition: %s", HresultErrorText(hr));
            result = false;
        }
    }
    return result;
}

}  // namespace disk
