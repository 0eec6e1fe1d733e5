/*
 * Implements the disk service interfaces over the COM objects of the Windows Virtual Disk Service.
 * Connect loads the service and wraps it; from there each wrapper hands out the next level:
 * providers, packs, then disks. A wrapper holds its own COM reference, so it stays usable after
 * the enumerator it came from is gone. Strings and arrays returned by the service are copied into
 * C++ types and freed here, so callers have no COM memory to release.
 */
#include "disk/VdsWin32.h"

#include <objbase.h>

#include "Share/ComSecurity.h"
#include "Share/Handles.h"

namespace disk {
namespace {

// The published property records the engine reads (mingw's vds.h does not
// compile on its own, so they are declared here with their layouts).
struct VDS_DISK_PROP {
    GUID id;
    int status;
    int ReserveMode;
    int health;
    DWORD dwDeviceType;
    DWORD dwMediaType;
    ULONGLONG ullSize;
    ULONG ulBytesPerSector;
    ULONG ulSectorsPerTrack;
    ULONG ulTracksPerCylinder;
    ULONG ulFlags;
    int BusType;
    int PartitionStyle;
    // PartitionStyle tells which member holds the disk's identity: the signature for MBR, the GUID
    // for GPT.
    union {
        DWORD dwSignature;
        GUID DiskGuid;
    };
    // The service allocates these five strings and the receiver has to free them, which GetName
    // does.
    LPWSTR pwszDiskAddress;
    LPWSTR pwszName;
    LPWSTR pwszFriendlyName;
    LPWSTR pwszAdaptorName;
    LPWSTR pwszDevicePath;
};
struct VDS_PARTITION_PROP {
    int PartitionStyle;
    ULONG ulFlags;
    ULONG ulPartitionNumber;
    ULONGLONG ullOffset;
    ULONGLONG ullSize;
    union {
        struct {
            BYTE partitionType;
            BOOLEAN bootIndicator;
            BOOLEAN recognizedPartition;
            DWORD hiddenSectors;
        } Mbr;
        struct {
            GUID partitionType;
            GUID partitionId;
            ULONGLONG attributes;
            WCHAR name[36];
        } Gpt;
    };
};
// The three 4-byte fields pad to 16 bytes, the two 8-byte ones bring that to 32, and the GPT
// member adds 16 + 16 + 8 + 72 = 112. The service returns an array of these records, so a wrong
// size would misplace each one after the first.
static_assert(sizeof(VDS_PARTITION_PROP) == 144);

// The service's interfaces, declared slot by slot in their published order;
// slots the engine never calls are placeholders that keep the layout.
#define VDS_UNUSED_SLOT(n) virtual HRESULT STDMETHODCALLTYPE Unused##n() = 0
// Next is the first slot after IUnknown. The slots behind it are never called, so leaving them out
// does not disturb the layout.
struct IEnumVdsObjectRaw : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IUnknown** objects, ULONG* fetched) = 0;
};
// A call goes through the slot's position and not its name, so removing or reordering a
// placeholder would make a later call reach a different method. Declarations may end after the
// last slot in use.
struct IVdsServiceRaw : IUnknown {
    VDS_UNUSED_SLOT(0);  // IsServiceReady
    virtual HRESULT STDMETHODCALLTYPE WaitForServiceReady() = 0;
    VDS_UNUSED_SLOT(1);  // GetProperties
    virtual HRESULT STDMETHODCALLTYPE QueryProviders(DWORD masks, IEnumVdsObjectRaw** providers) = 0;
    VDS_UNUSED_SLOT(2);  // QueryMaskedDisks
    VDS_UNUSED_SLOT(3);  // QueryUnallocatedDisks
    VDS_UNUSED_SLOT(4);  // GetObject
    VDS_UNUSED_SLOT(5);  // QueryDriveLetters
    VDS_UNUSED_SLOT(6);  // QueryFileSystemTypes
    virtual HRESULT STDMETHODCALLTYPE Reenumerate() = 0;
    virtual HRESULT STDMETHODCALLTYPE Refresh() = 0;
};
struct IVdsServiceLoaderRaw : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE LoadService(LPWSTR machine, IVdsServiceRaw** service) = 0;
};
struct IVdsSwProviderRaw : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryPacks(IEnumVdsObjectRaw** packs) = 0;
};
struct IVdsPackRaw : IUnknown {
    VDS_UNUSED_SLOT(0);  // GetProperties
    VDS_UNUSED_SLOT(1);  // GetProvider
    VDS_UNUSED_SLOT(2);  // QueryVolumes
    virtual HRESULT STDMETHODCALLTYPE QueryDisks(IEnumVdsObjectRaw** disks) = 0;
};
struct IVdsDiskRaw : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetProperties(VDS_DISK_PROP* properties) = 0;
};
struct IVdsAdvancedDiskRaw : IUnknown {
    VDS_UNUSED_SLOT(0);  // GetPartitionProperties
    virtual HRESULT STDMETHODCALLTYPE QueryPartitions(VDS_PARTITION_PROP** partitions, LONG* count) = 0;
    VDS_UNUSED_SLOT(1);  // CreatePartition
    virtual HRESULT STDMETHODCALLTYPE DeletePartition(ULONGLONG offset, BOOL force, BOOL forceProtected) = 0;
};
#undef VDS_UNUSED_SLOT

const CLSID kClsidVdsLoader = {0x9C38ED61, 0xD565, 0x4728, {0xAE, 0xEE, 0xC8, 0x09, 0x52, 0xF0, 0xEC, 0xDE}};
const IID kIidServiceLoader = {0xE0393303, 0x90D4, 0x4A97, {0xAB, 0x71, 0xE9, 0xB6, 0x71, 0xEE, 0x27, 0x29}};
const IID kIidProvider = {0x10C5E575, 0x7984, 0x4E81, {0xA5, 0x6B, 0x43, 0x1F, 0x5F, 0x92, 0xAE, 0x42}};
const IID kIidSwProvider = {0x9AA58360, 0xCE33, 0x4F92, {0xB6, 0x58, 0xED, 0x24, 0xB1, 0x44, 0x25, 0xB8}};
const IID kIidPack = {0x3B69D7F5, 0x9D94, 0x4648, {0x91, 0xCA, 0x79, 0x93, 0x9B, 0xA2, 0x63, 0xBF}};
const IID kIidDisk = {0x07E5C822, 0xF00C, 0x47A1, {0x8F, 0xCE, 0xB2, 0x44, 0xDA, 0x56, 0xFD, 0x06}};
const IID kIidAdvancedDisk = {0x6E6F6B40, 0x977C, 0x4069, {0xBD, 0xDD, 0xAC, 0x71, 0x00, 0x59, 0xF8, 0xC0}};
// The top bit is clear, so this is a success code: the properties were delivered with some values
// absent.
constexpr HRESULT kPropertiesIncomplete = 0x00042715;
constexpr DWORD kSoftwareProviders = 0x1;  // VDS_QUERY_SOFTWARE_PROVIDERS

template <class T>
using Ref = handles::ComPtr<T>;

// Hands out every object of an enumerator, one call at a time.
template <class Each>
HRESULT ForEachObject(IEnumVdsObjectRaw* objects, Each each) {
    // Next returns something other than S_OK at the end of the list and also on an error, and both
    // end the loop with S_OK. The holder drops the reference after each round, so a callback that
    // keeps the object must take a reference of its own. Returning false from the callback stops
    // the loop early.
    for (;;) {
        IUnknown* unknown = nullptr;
        ULONG fetched = 0;
        HRESULT hr = objects->Next(1, &unknown, &fetched);
        if (hr != S_OK || unknown == nullptr)
            return S_OK;
        Ref<IUnknown> holder(unknown);
        if (!each(unknown))
            return S_OK;
    }
}

// QueryAdvancedDisk must succeed before partitions can be listed or deleted; until then both calls
// return E_POINTER. GetVdsDisk makes that call before it hands the disk out.
class ComDisk final : public IVdsDiskObject {
public:
    explicit ComDisk(IVdsDiskRaw* disk) : disk_(disk) {}
    HRESULT GetName(std::wstring& name) override {
        VDS_DISK_PROP prop{};
        HRESULT hr = disk_->GetProperties(&prop);
        // An incomplete record is accepted because only the name is needed. Other codes return
        // before the strings are touched.
        if (hr != S_OK && hr != kPropertiesIncomplete)
            return hr;
        // Without a name the caller's string stays as it was, and the result is still S_OK.
        if (prop.pwszName)
            name = prop.pwszName;
        ::CoTaskMemFree(prop.pwszName);
        ::CoTaskMemFree(prop.pwszDiskAddress);
        ::CoTaskMemFree(prop.pwszFriendlyName);
        ::CoTaskMemFree(prop.pwszAdaptorName);
        ::CoTaskMemFree(prop.pwszDevicePath);
        return S_OK;
    }
    HRESULT QueryAdvancedDisk() override {
        return disk_->QueryInterface(kIidAdvancedDisk, advanced_.put_void());
    }
    HRESULT QueryPartitions(std::vector<VdsPartitionProp>& partitions) override {
        if (!advanced_)
            return E_POINTER;
        VDS_PARTITION_PROP* props = nullptr;
        LONG count = 0;
        HRESULT hr = advanced_->QueryPartitions(&props, &count);
        if (FAILED(hr))
            return hr;
        // Covers a call that reports success but delivers no array.
        if (props == nullptr)
            return E_POINTER;
        // Copies number, offset and size by value, so the service's array can be freed straight
        // after the loop.
        for (LONG i = 0; i < count; ++i)
            partitions.push_back({props[i].ulPartitionNumber, props[i].ullOffset, props[i].ullSize});
        ::CoTaskMemFree(props);
        return hr;
    }
    HRESULT DeletePartition(ULONGLONG offset, bool force, bool forceProtected) override {
        if (!advanced_)
            return E_POINTER;
        return advanced_->DeletePartition(offset, force, forceProtected);
    }

private:
    Ref<IVdsDiskRaw> disk_;
    Ref<IVdsAdvancedDiskRaw> advanced_;
};

class ComPack final : public IVdsPackObject {
public:
    explicit ComPack(IVdsPackRaw* pack) : pack_(pack) {}
    HRESULT QueryDisks(std::vector<std::shared_ptr<IVdsDiskObject>>& disks) override {
        IEnumVdsObjectRaw* list = nullptr;
        HRESULT hr = pack_->QueryDisks(&list);
        if (FAILED(hr))
            return hr;
        Ref<IEnumVdsObjectRaw> holder(list);
        // The callback writes to hr, so the first object that is not a disk ends the list and its
        // error is returned together with the disks gathered before it. GetVdsDisk relies on this
        // to search a partial list.
        ForEachObject(list, [&](IUnknown* unknown) {
            IVdsDiskRaw* disk = nullptr;
            hr = unknown->QueryInterface(kIidDisk, reinterpret_cast<void**>(&disk));
            if (FAILED(hr))
                return false;
            // The reference obtained by QueryInterface passes to the new wrapper, which releases
            // it when the last shared pointer goes.
            disks.push_back(std::make_shared<ComDisk>(disk));
            return true;
        });
        return hr;
    }

private:
    Ref<IVdsPackRaw> pack_;
};

class ComProvider final : public IVdsProviderObject {
public:
    // Keeps its own reference: the enumerator's goes when the enumeration moves on.
    explicit ComProvider(IUnknown* provider) {
        // The reference is added first because the smart pointer takes over one reference without
        // adding its own.
        provider->AddRef();
        provider_ = Ref<IUnknown>(provider);
    }
    // Goes from the stored object to the provider interface, from there to the software provider
    // interface, and then asks for the packs. Each failure sets its own text in failedStep, which
    // GetVdsDisk puts in front of the error in the log.
    HRESULT QueryPacks(std::vector<std::shared_ptr<IVdsPackObject>>& packs,
                       const char** failedStep) override {
        IUnknown* provider = nullptr;
        HRESULT hr = provider_->QueryInterface(kIidProvider, reinterpret_cast<void**>(&provider));
        if (FAILED(hr)) {
            *failedStep = "Could not get VDS Provider";
            return hr;
        }
        Ref<IUnknown> providerHolder(provider);
        IVdsSwProviderRaw* software = nullptr;
        hr = provider->QueryInterface(kIidSwProvider, reinterpret_cast<void**>(&software));
        if (FAILED(hr)) {
            *failedStep = "Could not get VDS Software Provider";
            return hr;
        }
        Ref<IVdsSwProviderRaw> softwareHolder(software);
        IEnumVdsObjectRaw* list = nullptr;
        hr = software->QueryPacks(&list);
        if (FAILED(hr)) {
            *failedStep = "Could not get VDS Software Provider Packs";
            return hr;
        }
        Ref<IEnumVdsObjectRaw> listHolder(list);
        ForEachObject(list, [&](IUnknown* unknown) {
            IVdsPackRaw* pack = nullptr;
            HRESULT packHr = unknown->QueryInterface(kIidPack, reinterpret_cast<void**>(&pack));
            if (FAILED(packHr)) {
                packs.push_back(nullptr);  // the caller logs a pack it cannot query
                // Unlike the disk list in ComPack, one bad pack does not end the enumeration, and
                // the call still returns S_OK.
                return true;
            }
            packs.push_back(std::make_shared<ComPack>(pack));
            return true;
        });
        return S_OK;
    }

private:
    Ref<IUnknown> provider_;
};

class ComService final : public IVdsServiceObject {
public:
    explicit ComService(IVdsServiceRaw* service) : service_(service) {}
    HRESULT Refresh() override { return service_->Refresh(); }
    HRESULT Reenumerate() override { return service_->Reenumerate(); }
    // The mask limits the query to software providers, the kind whose packs ComProvider can list.
    HRESULT QuerySoftwareProviders(std::vector<std::shared_ptr<IVdsProviderObject>>& providers) override {
        IEnumVdsObjectRaw* list = nullptr;
        HRESULT hr = service_->QueryProviders(kSoftwareProviders, &list);
        if (FAILED(hr))
            return hr;
        Ref<IEnumVdsObjectRaw> holder(list);
        ForEachObject(list, [&](IUnknown* unknown) {
            providers.push_back(std::make_shared<ComProvider>(unknown));
            return true;
        });
        return S_OK;
    }

private:
    Ref<IVdsServiceRaw> service_;
};

class ComVdsApi final : public IVdsApi {
public:
    // Connects in three steps, and failedStep gives the number of the one that failed: 1 creating
    // the loader, 2 loading the service, 3 waiting for it. ConnectVds picks its log message from
    // that number.
    HRESULT Connect(std::shared_ptr<IVdsServiceObject>& service, int* failedStep) override {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        // The process's one setting, before the service is asked for anything.
        com_security::EnsureProcessSecurity();
        IVdsServiceLoaderRaw* loader = nullptr;
        // The loader runs in a separate process, so only server contexts outside this process are
        // asked for.
        HRESULT hr = ::CoCreateInstance(kClsidVdsLoader, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                                        kIidServiceLoader, reinterpret_cast<void**>(&loader));
        if (FAILED(hr)) {
            *failedStep = 1;
            return hr;
        }
        Ref<IVdsServiceLoaderRaw> loaderHolder(loader);
        IVdsServiceRaw* raw = nullptr;
        // A null machine name selects the local computer.
        hr = loader->LoadService(nullptr, &raw);
        if (FAILED(hr)) {
            *failedStep = 2;
            return hr;
        }
        // Wrapped before the wait, so the service reference is released if the wait fails.
        auto wrapped = std::make_shared<ComService>(raw);
        hr = raw->WaitForServiceReady();
        if (FAILED(hr)) {
            *failedStep = 3;
            return hr;
        }
        // The caller's pointer is set only once the service is ready; after a failure it keeps its
        // former value.
        service = wrapped;
        *failedStep = 0;
        return S_OK;
    }
};

}  // namespace

IVdsApi& Win32VdsApi() {
    // Created on the first call and shared by all callers. It has no data members, so each Connect
    // is independent of the others.
    static ComVdsApi api;
    return api;
}

}  // namespace disk
