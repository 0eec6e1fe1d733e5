#pragma once
// Which physical disk holds a drive letter, and what a physical disk calls
// itself, through the storage I/O controls. Failures are a flag or -1 with an
// error text, never exceptions.
#include <memory>
#include <string>
#include <vector>

#include "Share/CUniteBase.h"
#include "Share/WinApi.h"

namespace Utility {

struct HDInfo {
    std::wstring vendor;
    std::wstring product;
    std::wstring revision;
    std::wstring serial;
};

// The two storage queries, so that the decoding can be tested without disks.
class IStorageDevices {
public:
    enum class Result { Ok, OpenFailed, QueryFailed };
    virtual ~IStorageDevices() = default;
    // IOCTL_STORAGE_GET_DEVICE_NUMBER on a volume path such as \\.\C:.
    virtual Result DeviceNumber(const std::wstring& volumePath, DWORD& number, DWORD& error) = 0;
    // IOCTL_STORAGE_QUERY_PROPERTY (StorageDeviceProperty, standard query) into a
    // zero-filled buffer of `answerSize` bytes.
    virtual Result DeviceProperty(const std::string& devicePath, size_t answerSize, std::vector<BYTE>& answer,
                                  DWORD& error) = 0;
};
// The Win32 implementation.
std::shared_ptr<IStorageDevices> Win32StorageDevices();

// Decodes a STORAGE_DEVICE_DESCRIPTOR answer: the texts at the vendor, product,
// revision and serial offsets (a zero offset leaves the text empty), each
// converted from ANSI and trimmed. Offsets outside the answer leave the text empty.
void DecodeDeviceDescriptor(const std::vector<BYTE>& answer, HDInfo& info);

class CHardDiskInfo : public CUniteBase {
public:
    CHardDiskInfo();
    explicit CHardDiskInfo(std::shared_ptr<IStorageDevices> devices);
    ~CHardDiskInfo() override = default;
    void Init() override { disks_.clear(); }

    int getPhysicalDriveFromPartitionLetter(char letter);
    int getPhysicalDriveFromPath(const std::string& path);
    bool getHDInfo(const std::string& devicePath, HDInfo& info);
    bool getHDInfoByNumber(unsigned int number, HDInfo& info);
    bool getSystemHDInfo(HDInfo& info);
    bool getAllHDInfo();
    const std::vector<HDInfo>& Disks() const { return disks_; }

private:
    std::shared_ptr<IStorageDevices> devices_;
    std::vector<HDInfo> disks_;
};

// A class kept for the unit's completeness: it holds nothing and does nothing.
class CCPUID {
public:
    CCPUID() = default;
    virtual ~CCPUID() = default;
    virtual bool Init() { return true; }
    virtual bool Load() { return true; }
    virtual void Reset() {}
};

}  // namespace Utility
