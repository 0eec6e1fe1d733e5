/*
 * Turns byte-range requests into whole-sector transfers. read_data and write_data add the offset,
 * let SpanOf find the sectors touched and read them all through ReadSpan; write_data then patches
 * its bytes in memory and writes the same sectors back. ContainsData compares on top of read_data.
 * The sector size comes from one shared value, so SetSectorSize must come before the operations
 * that depend on it.
 */
#include "bootrec/SectorFile.h"

#include <malloc.h>

#include <atomic>
#include <cstring>

#include "bootrec/ImagePieces.h"
#include "diskbase/DiskBase.h"
#include "diskbase/DiskIo.h"

using diskbase::DiskLog;
using diskbase::GetLastErrorText;

namespace {

// One value for the process, set before each series of operations. Atomic so
// that a reader on another thread never sees a torn or stale-cached value.
std::atomic<uint32_t> g_sectorSize{512};

// The largest length that fits the 32-bit DWORD count of one transfer.
constexpr uint64_t kMaxTransfer = 0xFFFFFFFFull;
constexpr DWORD kWriteAttempts = 4;

// A 64 KiB work buffer for one byte-range operation, freed on every path.
class WorkBuffer {
public:
    // A failed allocation leaves a null pointer, so every user tests get() before going on.
    explicit WorkBuffer(size_t alignment)
        : data_(static_cast<uint8_t*>(_aligned_malloc(MAX_DATA_LEN, alignment))) {}
    ~WorkBuffer() { _aligned_free(data_); }
    // A copy would free the same buffer twice.
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
    uint8_t* get() const { return data_; }

private:
    uint8_t* data_;
};

// The whole sectors that hold bytes P .. P + Len - 1.
struct SectorSpan {
    uint64_t first;
    uint64_t count;
    uint64_t bytes;
    uint64_t skip;  // where byte P lies in the span
};

// Example: P = 510, Len = 4, S = 512 gives first 0, count (510 + 4 + 511) / 512 = 2, bytes 1024
// and skip 510. A Len of 0 on a sector boundary gives count 0, which ReadSpan reports as a
// failure.
SectorSpan SpanOf(uint64_t P, uint64_t Len, uint64_t S) {
    SectorSpan s;
    s.first = P / S;
    s.count = (P + Len + S - 1) / S - s.first;
    s.bytes = s.count * S;
    s.skip = P - s.first * S;
    return s;
}

// Reads the span's sectors whole. A short read counts as a failure here: a
// read-modify-write must never put back bytes that were not read.
bool ReadSpan(HANDLE handle, const SectorSpan& span, uint64_t S, uint8_t* buffer) {
    int64_t got = read_sectors(handle, S, span.first, span.count, buffer);
    // The test for a positive count comes first, because -1 cast to unsigned would become a huge
    // number.
    return got > 0 && static_cast<uint64_t>(got) == span.bytes;
}

}  // namespace

uint32_t GetSectorSize() {
    // Relaxed order is enough: the value stands alone and publishes no other data.
    return g_sectorSize.load(std::memory_order_relaxed);
}

void SetSectorSize(uint32_t sectorSize) {
    g_sectorSize.store((sectorSize < 512 || sectorSize > 65536) ? 512 : sectorSize,
                       std::memory_order_relaxed);
}

int64_t read_sectors(HANDLE handle, uint64_t SectorSize, uint64_t StartSector, uint64_t nSectors,
                     void* buffer) {
    const uint64_t size = nSectors * SectorSize;
    if (size > kMaxTransfer) {
        DiskLog("read_sectors: nSectors x SectorSize is too big");
        return -1;
    }
    if (!diskbase::SeekTo(handle, StartSector * SectorSize)) {
        DiskLog("read_sectors: Could not access sector 0x%08llx - %s",
                static_cast<unsigned long long>(StartSector), GetLastErrorText());
        return -1;
    }
    DWORD got = 0;
    BOOL ok = diskbase::Devices().ReadFile(handle, buffer, static_cast<DWORD>(size), &got);
    // Only a full count is returned without logging. A short one is logged and still returned, so
    // a caller that needs every sector must compare the count, as ReadSpan does.
    if (ok && got == size)
        return got;
    DiskLog("read_sectors: Read error %s", ::GetLastError() != 0 ? GetLastErrorText() : "");
    DiskLog("  Read: %d, Expected: %llu", static_cast<int>(got), static_cast<unsigned long long>(size));
    DiskLog("  StartSector: 0x%08llx, nSectors: 0x%llx, SectorSize: 0x%llx",
            static_cast<unsigned long long>(StartSector), static_cast<unsigned long long>(nSectors),
            static_cast<unsigned long long>(SectorSize));
    return static_cast<int64_t>(got);
}

int64_t write_sectors(HANDLE handle, uint64_t SectorSize, uint64_t StartSector, uint64_t nSectors,
                      const void* buffer) {
    const uint64_t size = nSectors * SectorSize;
    if (size > kMaxTransfer) {
        DiskLog("write_sectors: nSectors x SectorSize is too big");
        return -1;
    }
    if (!diskbase::SeekTo(handle, StartSector * SectorSize)) {
        DiskLog("write_sectors: Could not access sector 0x%08llx - %s",
                static_cast<unsigned long long>(StartSector), GetLastErrorText());
        return -1;
    }
    DWORD written = 0;
    // Unlike a read, a failed write returns -1 and no partial count.
    if (!diskbase::WriteFileWithRetry(handle, buffer, static_cast<DWORD>(size), &written, kWriteAttempts)) {
        DiskLog("write_sectors: Write error %s", GetLastErrorText());
        DiskLog("  StartSector: 0x%08llx, nSectors: 0x%llx, SectorSize: 0x%llx",
                static_cast<unsigned long long>(StartSector), static_cast<unsigned long long>(nSectors),
                static_cast<unsigned long long>(SectorSize));
        return -1;
    }
    return written;
}

// The caller's buffer is filled only after the whole span was read, so on failure it keeps its old
// contents.
int SectorFile::read_data(uint64_t Position, void* buffer, uint64_t Len) {
    WorkBuffer work(16);
    if (!work.get())
        return 0;
    const uint64_t S = GetSectorSize();
    const SectorSpan span = SpanOf(Position + offset, Len, S);
    // The limit applies to the span, not to Len: 65536 bytes from position 1 touch 129 sectors of
    // 512 bytes, or 66048 bytes, and are refused.
    if (span.bytes > MAX_DATA_LEN) {
        DiskLog("read_data: Please increase MAX_DATA_LEN in file");
        return 0;
    }
    if (Len > kMaxTransfer) {
        DiskLog("read_data: Len is too big");
        return 0;
    }
    if (!ReadSpan(handle, span, S, work.get()))
        return 0;
    memcpy(buffer, work.get() + span.skip, static_cast<size_t>(Len));
    return 1;
}

int SectorFile::write_data(uint64_t Position, const void* data, uint64_t Len) {
    WorkBuffer work(4096);
    if (!work.get())
        return 0;
    const uint64_t S = GetSectorSize();
    const SectorSpan span = SpanOf(Position + offset, Len, S);
    if (span.bytes > MAX_DATA_LEN) {
        DiskLog("write_data: Please increase MAX_DATA_LEN in file");
        return 0;
    }
    if (Len > kMaxTransfer) {
        DiskLog("write_data: Len is too big");
        return 0;
    }
    if (!ReadSpan(handle, span, S, work.get()))
        return 0;
    // Only Len bytes change; the rest of the span goes back as it was read, so a change made to
    // those sectors in between would be lost.
    memcpy(work.get() + span.skip, data, static_cast<size_t>(Len));
    return write_sectors(handle, S, span.first, span.count, work.get()) > 0 ? 1 : 0;
}

// Returns 0 for a failed read as well as for a difference. An accepted Len fits the work buffer,
// because read_data refuses spans above MAX_DATA_LEN.
int SectorFile::ContainsData(uint64_t Position, const void* expected, uint64_t Len) {
    WorkBuffer work(16);
    if (!work.get())
        return 0;
    if (!read_data(Position, work.get(), Len))
        return 0;
    return memcmp(work.get(), expected, static_cast<size_t>(Len)) == 0 ? 1 : 0;
}
