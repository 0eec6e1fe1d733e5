/*
 * Reads machine facts from WMI, one query per kind, and copies the rows into plain records. Init
 * must succeed first: it sets the flag that each collector tests before running its query. The
 * collectors for a single item take the first row only, while those filling a vector append to
 * what the caller already holds and report whether this call added anything. Numbers that may
 * arrive as text go through the shared 64-bit helpers at the top.
 */
#include "hwinfo/CHardwareInfoCollector.h"

#include <atomic>
#include <cstdio>
#include <cwchar>

namespace {

void DefaultSleep(DWORD milliseconds) {
    ::Sleep(milliseconds);
}
// Atomic, so the pause function can be exchanged while another thread is in the retry loop.
std::atomic<WmiRetrySleep> g_sleep{&DefaultSleep};

// Leading decimal digits of a text as an unsigned 64-bit number.
bool ParseUnsigned(const std::wstring& text, uint64_t& value) {
    uint64_t result = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        uint64_t digit = static_cast<uint64_t>(text[i] - L'0');
        // Tests for overflow before multiplying. With 1844674407370955161 read so far, a next
        // digit of 5 just fits the 64-bit maximum, while 6 is refused. On failure value keeps what
        // it had.
        if (result > (UINT64_MAX - digit) / 10)
            return false;
        result = result * 10 + digit;
    }
    // Parsing stops at the first character that is not a digit, so "3200 MHz" gives 3200, but a
    // text with no leading digit is a failure, not 0.
    if (i == 0)
        return false;
    value = result;
    return true;
}

// Sizes, capacities and speeds: a 64-bit number, or (as WMI gives them) a
// decimal text. False when neither yields a number.
bool Read64(const CWmiQuery::Iterator& it, const wchar_t* name, uint64_t& value) {
    if (it.GetUInt64(name, value))
        return true;
    std::wstring text;
    if (!it.GetString(name, text))
        return false;
    return ParseUnsigned(text, value);
}

uint64_t Read64OrZero(const CWmiQuery::Iterator& it, const wchar_t* name) {
    uint64_t value = 0;
    // For fields where a missing number should not cost the whole row; the caller cannot tell it
    // from a real 0.
    return Read64(it, name, value) ? value : 0;
}

// A signed decimal field of a fixed width; false when it holds no number.
bool ParseField(const std::wstring& text, size_t offset, size_t width, int& value) {
    // Cutting the field out first stops wcstol at its width; otherwise the year would swallow all
    // the digits after it. The offset must not lie beyond the end of the text, or substr throws,
    // which the length test in FormatWmiDateTime ensures.
    std::wstring field = text.substr(offset, width);
    wchar_t* endPtr = nullptr;
    long parsed = std::wcstol(field.c_str(), &endPtr, 10);
    if (endPtr == field.c_str())
        return false;
    value = static_cast<int>(parsed);
    return true;
}

}  // namespace

WmiRetrySleep SetWmiRetrySleep(WmiRetrySleep sleep) {
    // Returns the function that was installed before, so a caller can put it back. Null is
    // replaced by the default, so the stored pointer can always be called.
    return g_sleep.exchange(sleep ? sleep : &DefaultSleep);
}

std::wstring FormatWmiDateTime(const std::wstring& cimDate) {
    // The last field takes characters 12 and 13, so at least 14 are needed. For example,
    // "20190523143000.000000+000" gives "2019-05-23 14:30:00"; the fraction and the zone offset
    // are ignored and the time is not shifted.
    if (cimDate.size() <= 13)
        return {};
    int fields[6] = {};
    static const size_t kOffsets[6] = {0, 4, 6, 8, 10, 12};
    static const size_t kWidths[6] = {4, 2, 2, 2, 2, 2};
    for (int i = 0; i < 6; ++i) {
        if (!ParseField(cimDate, kOffsets[i], kWidths[i], fields[i]))
            return {};
    }
    wchar_t buffer[32];
    swprintf(buffer, 32, L"%04d-%02d-%02d %02d:%02d:%02d", fields[0], fields[1], fields[2], fields[3],
             fields[4], fields[5]);
    return buffer;
}

bool ConnectWmiWithRetries(CWmiQuery& query) {
    for (int attempt = 1; attempt <= 11; ++attempt) {
        if (query.Connect())
            break;
        // No pause follows the eleventh attempt. When all of them fail, the ten pauses add up to
        // 5500 ms, spent on the calling thread.
        if (attempt <= 10)
            g_sleep.load()(100 * attempt);
    }
    return query.IsConnected();
}

bool CHardwareInfoCollector::Init() {
    // Success is remembered, so later calls return at once; after a failure the next call goes
    // through all the attempts again.
    if (ready_)
        return true;
    ready_ = ConnectWmiWithRetries(*this);
    return ready_;
}

bool CHardwareInfoCollector::GetBaseBoard(BaseBoardInfo& info) {
    if (!ready_ || !ExecQuery(L"select Manufacturer, Product from Win32_BaseBoard"))
        return false;
    Iterator it = begin();
    if (it == end())
        return false;
    // The results of the field reads are not tested: once there is a row the answer is true, even
    // if a field could not be read.
    it.GetString(L"Manufacturer", info.Manufacturer);
    it.GetString(L"Product", info.Product);
    return true;
}

bool CHardwareInfoCollector::GetComputerSystem(ComputerSystemInfo& info) {
    if (!ready_ || !ExecQuery(L"select Manufacturer, Model from Win32_ComputerSystem"))
        return false;
    {
        // The block ends this iterator before the second query runs on the same object.
        Iterator it = begin();
        if (it == end())
            return false;
        it.GetString(L"Manufacturer", info.Manufacturer);
        it.GetString(L"Model", info.Model);
    }
    // The chassis is an extra: if this query fails or has no usable row, Chassis is left as it was
    // and the method still returns true.
    if (ExecQuery(L"select ChassisTypes FROM Win32_SystemEnclosure")) {
        Iterator it = begin();
        std::vector<int32_t> types;
        if (it != end() && it.GetIntList(L"ChassisTypes", types)) {
            // An enclosure can list several types, and the last recognised one wins: {3, 10} ends
            // as "笔记本". Other codes change nothing.
            for (int32_t type : types) {
                if (type == 8 || type == 9 || type == 10 || type == 14)
                    info.Chassis = L"笔记本";
                else if (type >= 3 && type <= 7)
                    info.Chassis = L"台式电脑";
            }
        }
    }
    return true;
}

bool CHardwareInfoCollector::GetBios(BiosInfo& info) {
    if (!ready_ || !ExecQuery(L"SELECT SMBIOSBIOSVersion, ReleaseDate FROM Win32_BIOS"))
        return false;
    Iterator it = begin();
    if (it == end())
        return false;
    it.GetString(L"SMBIOSBIOSVersion", info.Version);
    std::wstring date;
    // A date that cannot be converted leaves ReleaseDate empty and does not fail the call.
    if (it.GetString(L"ReleaseDate", date))
        info.ReleaseDate = FormatWmiDateTime(date);
    return true;
}

bool CHardwareInfoCollector::GetProcessor(ProcessorInfo& info) {
    if (!ready_ || !ExecQuery(L"SELECT Name, MaxClockSpeed, NumberOfCores FROM Win32_Processor"))
        return false;
    Iterator it = begin();
    if (it == end())
        return false;
    it.GetString(L"Name", info.Name);
    it.GetUInt32(L"MaxClockSpeed", info.MaxClockSpeed);
    it.GetUInt32(L"NumberOfCores", info.NumberOfCores);
    return true;
}

bool CHardwareInfoCollector::GetPhysicalMemory(std::vector<uint64_t>& capacities) {
    if (!ready_ || !ExecQuery(L"SELECT Capacity FROM Win32_PhysicalMemory"))
        return false;
    bool appended = false;
    for (Iterator it = begin(); it != end(); ++it) {
        uint64_t capacity = 0;
        // A module whose capacity cannot be read is left out, not stored as 0, so the vector may
        // have fewer entries than there were rows.
        if (Read64(it, L"Capacity", capacity)) {
            capacities.push_back(capacity);
            appended = true;
        }
    }
    return appended;
}

bool CHardwareInfoCollector::GetOperatingSystem(OperatingSystemInfo& info) {
    if (!ready_ || !ExecQuery(L"SELECT Caption, BuildNumber, OSArchitecture FROM Win32_OperatingSystem"))
        return false;
    Iterator it = begin();
    if (it == end())
        return false;
    it.GetString(L"Caption", info.Caption);
    it.GetString(L"BuildNumber", info.BuildNumber);
    it.GetString(L"OSArchitecture", info.OSArchitecture);
    return true;
}

bool CHardwareInfoCollector::GetVideoControllers(std::vector<VideoControllerInfo>& controllers) {
    if (!ready_ ||
        !ExecQuery(L"SELECT Name, AdapterRAM FROM Win32_VideoController where PNPDeviceID like 'PCI\\%'"))
        return false;
    bool appended = false;
    for (Iterator it = begin(); it != end(); ++it) {
        VideoControllerInfo info;
        if (!it.GetString(L"Name", info.Name))
            continue;
        uint32_t ram32 = 0;
        // The 32-bit read is tried first; the fallback also accepts a 64-bit number or decimal
        // text, and gives 0 when there is none.
        if (it.GetUInt32(L"AdapterRAM", ram32))
            info.AdapterRAM = ram32;
        else
            info.AdapterRAM = Read64OrZero(it, L"AdapterRAM");
        controllers.push_back(std::move(info));
        appended = true;
    }
    return appended;
}

bool CHardwareInfoCollector::GetWmiNetworkAdapters(std::vector<NetworkAdapterInfo>& adapters) {
    if (!ready_ || !ExecQuery(L"SELECT NetConnectionID, MACAddress, Speed FROM Win32_NetworkAdapter where "
                              L"PNPDeviceID like 'PCI\\%'"))
        return false;
    bool appended = false;
    for (Iterator it = begin(); it != end(); ++it) {
        NetworkAdapterInfo info;
        // A row needs both its connection name and its MAC address to be kept, whereas an
        // unreadable speed is stored as 0.
        if (!it.GetString(L"NetConnectionID", info.NetConnectionID) ||
            !it.GetString(L"MACAddress", info.MACAddress))
            continue;
        info.Speed = Read64OrZero(it, L"Speed");
        adapters.push_back(std::move(info));
        appended = true;
    }
    return appended;
}

bool CHardwareInfoCollector::GetLogicalDisks(std::vector<LogicalDiskInfo>& disks) {
    if (!ready_ ||
        !ExecQuery(L"SELECT Name, VolumeName, Size, FileSystem FROM Win32_LogicalDisk WHERE DriveType = 3"))
        return false;
    bool appended = false;
    for (Iterator it = begin(); it != end(); ++it) {
        LogicalDiskInfo info;
        // All three texts must be readable or the disk is skipped; only the size may be missing,
        // and is then 0.
        if (!it.GetString(L"Name", info.Name) || !it.GetString(L"VolumeName", info.VolumeName) ||
            !it.GetString(L"FileSystem", info.FileSystem))
            continue;
        info.Size = Read64OrZero(it, L"Size");
        disks.push_back(std::move(info));
        appended = true;
    }
    return appended;
}
