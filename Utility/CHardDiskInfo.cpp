/*
 * Finds the physical disk behind a drive letter and reads the names a disk reports about itself.
 * CHardDiskInfo builds device paths from letters and numbers, passes them to an IStorageDevices,
 * and has the answer bytes decoded into an HDInfo. The Win32 implementation opens a handle for one
 * query and closes it on return, so no device stays open between calls. The disk list is rebuilt
 * from empty by each scan.
 */
#include "Utility/CHardDiskInfo.h"

#include <cstring>
#include <winioctl.h>

#include "Share/CodePage.h"
#include "Share/Handles.h"
#include "Share/StringUtil.h"

namespace Utility {

namespace {

constexpr size_t kPropertyAnswerBytes = 10000;
constexpr size_t kLongestText = 259;

class Win32Devices : public IStorageDevices {
public:
    Result DeviceNumber(const std::wstring& volumePath, DWORD& number, DWORD& error) override {
        // An access of 0 is enough for this query and needs no right to read the volume. Sharing
        // both read and write lets the open succeed while the volume is in use.
        handles::UniqueHandle h(::CreateFileW(volumePath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, OPEN_EXISTING, 0, nullptr));
        if (!h) {
            error = ::GetLastError();
            return Result::OpenFailed;
        }
        STORAGE_DEVICE_NUMBER sdn{};
        DWORD got = 0;
        if (!::DeviceIoControl(h.get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &sdn, sizeof sdn, &got,
                               nullptr)) {
            error = ::GetLastError();
            return Result::QueryFailed;
        }
        number = sdn.DeviceNumber;
        return Result::Ok;
    }

    Result DeviceProperty(const std::string& devicePath, size_t answerSize, std::vector<BYTE>& answer,
                          DWORD& error) override {
        handles::UniqueHandle h(::CreateFileA(devicePath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, OPEN_EXISTING, 0, nullptr));
        if (!h) {
            error = ::GetLastError();
            return Result::OpenFailed;
        }
        STORAGE_PROPERTY_QUERY query{};
        query.PropertyId = StorageDeviceProperty;
        query.QueryType = PropertyStandardQuery;
        // The byte count in `got` is not handed back, so the zero fill matters: an offset field
        // the driver did not fill reads as 0 and decodes to an empty text.
        answer.assign(answerSize, 0);
        DWORD got = 0;
        if (!::DeviceIoControl(h.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, answer.data(),
                               static_cast<DWORD>(answer.size()), &got, nullptr)) {
            error = ::GetLastError();
            return Result::QueryFailed;
        }
        return Result::Ok;
    }
};

// A field that would run past the answer reads as 0, which TextAt takes as "no text". The copy
// through memcpy avoids an unaligned read.
uint32_t ReadU32(const std::vector<BYTE>& b, size_t at) {
    if (at + 4 > b.size())
        return 0;
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Reading stops at a zero byte, at the end of the answer or after 259 bytes, so a text without a
// terminator cannot run past the buffer. The limit counts ANSI bytes, before the conversion.
std::wstring TextAt(const std::vector<BYTE>& b, uint32_t offset) {
    if (offset == 0 || offset >= b.size())
        return std::wstring();
    std::string text;
    for (size_t i = offset; i < b.size() && b[i] != 0 && text.size() < kLongestText; ++i)
        text.push_back(static_cast<char>(b[i]));
    return TrimW(Acsi2WideByte(text));
}

}  // namespace

std::shared_ptr<IStorageDevices> Win32StorageDevices() {
    return std::make_shared<Win32Devices>();
}

void DecodeDeviceDescriptor(const std::vector<BYTE>& answer, HDInfo& info) {
    // 12, 16, 20 and 24 are the positions of the four offset fields in STORAGE_DEVICE_DESCRIPTOR.
    // Each holds a distance from the start of the answer: a 40 at position 12 means the vendor
    // text begins at byte 40.
    info.vendor = TextAt(answer, ReadU32(answer, 12));
    info.product = TextAt(answer, ReadU32(answer, 16));
    info.revision = TextAt(answer, ReadU32(answer, 20));
    info.serial = TextAt(answer, ReadU32(answer, 24));
}

CHardDiskInfo::CHardDiskInfo() : CHardDiskInfo(Win32StorageDevices()) {}

CHardDiskInfo::CHardDiskInfo(std::shared_ptr<IStorageDevices> devices) : devices_(std::move(devices)) {
    // While the constructor runs, this virtual call reaches CHardDiskInfo's own Init, not an
    // override in a derived class.
    Init();
}

int CHardDiskInfo::getPhysicalDriveFromPartitionLetter(char letter) {
    const wchar_t* op = L"CHardDiskInfo::getPhysicalDriveFromPartitionLetter";
    // 'C' becomes \\.\C: with no closing backslash, which names the volume itself and not its root
    // folder.
    std::wstring path = L"\\\\.\\" + Acsi2WideByte(std::string(1, letter)) + L":";
    DWORD number = 0, error = 0;
    switch (devices_->DeviceNumber(path, number, error)) {
        case IStorageDevices::Result::Ok:
            return static_cast<int>(number);
        case IStorageDevices::Result::OpenFailed:
            FormatErrText(L"Err:CreateFile,%s,%d,%d", op, 205, static_cast<int>(error));
            return -1;
        default:
            FormatErrText(L"Err:CreateFile,%s,%d,%d", op, 223, static_cast<int>(error));
            return -1;
    }
}

int CHardDiskInfo::getPhysicalDriveFromPath(const std::string& path) {
    return getPhysicalDriveFromPartitionLetter(path.empty() ? '\0' : path[0]);
}

bool CHardDiskInfo::getHDInfo(const std::string& devicePath, HDInfo& info) {
    // Cleared before the query, so a failure leaves no texts from an earlier disk in the caller's
    // struct.
    info = HDInfo{};
    std::vector<BYTE> answer;
    DWORD error = 0;
    switch (devices_->DeviceProperty(devicePath, kPropertyAnswerBytes, answer, error)) {
        case IStorageDevices::Result::OpenFailed:
            // An open failure sets no error text, unlike a failed query. The scan in getAllHDInfo
            // meets this case when it reaches a number with no disk.
            return false;
        case IStorageDevices::Result::QueryFailed:
            FormatErrText(L"Err:CreateFile,%s,%d,%d", L"CHardDiskInfo::getHDInfo", 125,
                          static_cast<int>(error));
            return false;
        default:
            break;
    }
    DecodeDeviceDescriptor(answer, info);
    return true;
}

bool CHardDiskInfo::getHDInfoByNumber(unsigned int number, HDInfo& info) {
    return getHDInfo(FormatStringA("\\\\.\\PhysicalDrive%d", static_cast<int>(number)), info);
}

bool CHardDiskInfo::getSystemHDInfo(HDInfo& info) {
    char system[MAX_PATH] = {};
    if (::GetSystemDirectoryA(system, MAX_PATH) == 0)
        return false;
    // A failed lookup gives -1, which passes through the unsigned parameter and back, so the path
    // asked for ends in PhysicalDrive-1.
    int number = getPhysicalDriveFromPartitionLetter(system[0]);
    return getHDInfoByNumber(static_cast<unsigned int>(number), info);
}

bool CHardDiskInfo::getAllHDInfo() {
    Init();
    for (unsigned int n = 0; n < 16; ++n) {
        HDInfo info;
        // Stopping at the first failure keeps each entry's index in `disks_` equal to its physical
        // drive number. At most drives 0 to 15 are asked.
        if (!getHDInfoByNumber(n, info))
            break;
        disks_.push_back(info);
    }
    return !disks_.empty();
}

}  // namespace Utility
