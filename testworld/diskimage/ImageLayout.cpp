/*
 * Reads and writes partition tables in a raw disk image and converts them to and from the Windows
 * layout structures. ReadLayout inspects sector 0 and chooses between a super floppy, GPT and MBR;
 * the Layout it returns holds byte offsets, while the tables on disk hold sector numbers. In the
 * other direction, WriteLayoutInformation validates a caller's buffer, builds a Layout and hands
 * it to WriteLayout. CreateDisk uses the same table writers with no partitions. Access goes
 * through ImageFile at explicit offsets, and no layout is kept between calls.
 */
#include "testworld/diskimage/ImageLayout.h"

#include <cstring>

#include <objbase.h>

namespace diskimage {
namespace {

// These sizes apply to the tables written here; ReadGpt takes its own from the header it finds.
constexpr uint32_t kGptEntries = 128;
constexpr uint32_t kGptEntrySize = 128;
// The Microsoft reserved partition, which carries no volume and is left out by IsVolumeEntry.
constexpr GUID kMsrType = {0xE3C9E316, 0x0B5C, 0x4DB8, {0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE}};

uint32_t Le32(const BYTE* p) {
    // The top byte is widened to unsigned before the shift, since shifting it as an int could
    // reach the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Le64(const BYTE* p) {
    return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
}
// Copies the value in host byte order, which matches the on-disk order because Windows machines
// are little-endian. memcpy also allows unaligned targets.
void Put32(BYTE* p, uint32_t v) {
    memcpy(p, &v, 4);
}
void Put64(BYTE* p, uint64_t v) {
    memcpy(p, &v, 8);
}

// The three types that mark an extended partition: CHS, LBA and the Linux variant.
bool IsContainer(BYTE type) {
    return type == 0x05 || type == 0x0F || type == 0x85;
}
bool IsZeroGuid(const GUID& g) {
    static const GUID zero{};
    return memcmp(&g, &zero, sizeof(g)) == 0;
}

// A file-system boot sector at byte 0 without a partition table: what
// Windows lists as a "super floppy" with one partition covering the disk.
BYTE SuperFloppyType(const BYTE* sector) {
    // The trailing blanks belong to the eight-byte names compared here. NTFS and exFAT share
    // partition type 7.
    if (memcmp(sector + 3, "NTFS    ", 8) == 0 || memcmp(sector + 3, "EXFAT   ", 8) == 0)
        return 0x07;
    if (memcmp(sector + 0x52, "FAT32   ", 8) == 0)
        return 0x0C;
    if (memcmp(sector + 0x36, "FAT16   ", 8) == 0 || memcmp(sector + 0x36, "FAT     ", 8) == 0)
        return 0x06;
    if (memcmp(sector + 0x36, "FAT12   ", 8) == 0)
        return 0x01;
    // Zero means no known file system, and ReadLayout then goes on to look for a table.
    return 0;
}

// Rounds the 16,384-byte entry array up to whole sectors: 32 sectors of 512 bytes, or 4 of 4096.
uint32_t GptEntrySectors(DWORD sectorSize) {
    return (kGptEntries * kGptEntrySize + sectorSize - 1) / sectorSize;
}

// Reads the primary header in sector 1 and then the entry array it points to. The layout is not
// touched until everything has been read, so after a false return ReadLayout can still fill it
// from the MBR.
bool ReadGpt(const ImageFile& image, Layout& layout) {
    const DWORD ss = image.sectorSize();
    std::vector<BYTE> header(ss);
    if (!image.Read(ss, header.data(), ss) || memcmp(header.data(), "EFI PART", 8) != 0)
        return false;
    const uint64_t firstUsable = Le64(&header[0x28]);
    const uint64_t lastUsable = Le64(&header[0x30]);
    const uint64_t entriesLba = Le64(&header[0x48]);
    const uint32_t count = Le32(&header[0x50]);
    const uint32_t entrySize = Le32(&header[0x54]);
    // The fields read below reach to byte 128 of an entry, so a smaller entry would be overrun.
    // The count limit bounds the allocation.
    if (entrySize < 128 || count > 1024)
        return false;
    std::vector<BYTE> entries(static_cast<size_t>(count) * entrySize);
    // Reads whole sectors: 6 entries of 128 bytes are 768 bytes, which becomes 1024 with 512-byte
    // sectors. The excess is cut off by the copy that follows.
    const size_t readSize = (entries.size() + ss - 1) / ss * ss;
    std::vector<BYTE> raw(readSize);
    if (!image.Read(entriesLba * ss, raw.data(), raw.size()))
        return false;
    memcpy(entries.data(), raw.data(), entries.size());

    layout.style = PARTITION_STYLE_GPT;
    memcpy(&layout.diskId, &header[0x38], sizeof(GUID));
    layout.usableStart = firstUsable * ss;
    // The last sector is inclusive, hence the added one: 34 to 2014 is 1981 sectors.
    layout.usableLength = (lastUsable - firstUsable + 1) * ss;
    layout.maxPartitions = count;
    uint32_t number = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const BYTE* e = &entries[static_cast<size_t>(i) * entrySize];
        LayoutEntry entry;
        memcpy(&entry.type, e, sizeof(GUID));
        // A zero type marks an unused slot. It is skipped without using up a number, so used slots
        // 0 and 2 become partitions 1 and 2.
        if (IsZeroGuid(entry.type))
            continue;
        memcpy(&entry.id, e + 16, sizeof(GUID));
        const uint64_t first = Le64(e + 32), last = Le64(e + 40);
        entry.offset = first * ss;
        // The end is inclusive too: first 2048 and last 4095 give 2048 sectors, or 1,048,576 bytes
        // with 512-byte sectors.
        entry.length = (last - first + 1) * ss;
        entry.attributes = Le64(e + 48);
        memcpy(entry.name, e + 56, sizeof(entry.name));
        entry.number = ++number;
        layout.entries.push_back(entry);
    }
    return true;
}

// Lists the four primary slots, then follows the chain of extended boot records. Empty slots are
// kept as entries, so the list stays in groups of four. Empty and container entries get no number;
// logical partitions continue the count of the primaries.
void ReadMbr(const ImageFile& image, const BYTE* sector, Layout& layout) {
    const DWORD ss = image.sectorSize();
    layout.style = PARTITION_STYLE_MBR;
    layout.signature = Le32(sector + 440);
    uint32_t number = 0;
    uint64_t extendedStart = 0;
    for (int i = 0; i < 4; ++i) {
        const BYTE* p = sector + 446 + 16 * i;
        LayoutEntry entry;
        entry.mbrType = p[4];
        if (entry.mbrType != 0) {
            entry.boot = p[0] == 0x80;
            entry.offset = static_cast<uint64_t>(Le32(p + 8)) * ss;
            entry.length = static_cast<uint64_t>(Le32(p + 12)) * ss;
            entry.hiddenSectors = Le32(p + 8);
            if (IsContainer(entry.mbrType))
                extendedStart = entry.offset;
            else
                entry.number = ++number;
        }
        layout.entries.push_back(entry);
    }
    // Logical partitions: one group of four entries per extended boot record.
    std::vector<BYTE> ebr(ss);
    uint64_t next = extendedStart;
    // Zero ends the chain, so a disk without an extended partition skips the loop. The limit of
    // 128 records makes a chain that loops back on itself come to an end.
    for (int guard = 0; next != 0 && guard < 128; ++guard) {
        // A record that cannot be read or lacks the 55 AA mark ends the walk, and the partitions
        // found so far are kept.
        if (!image.Read(next, ebr.data(), ss) || ebr[510] != 0x55 || ebr[511] != 0xAA)
            break;
        const uint64_t here = next;
        // Cleared before the slots are read, so the chain goes on only if this record has a link.
        next = 0;
        for (int i = 0; i < 4; ++i) {
            const BYTE* p = ebr.data() + 446 + 16 * i;
            LayoutEntry entry;
            // Slots 2 and 3 of an extended boot record are not used, so they are listed as empty
            // to complete the group.
            entry.mbrType = i < 2 ? p[4] : 0;
            if (entry.mbrType != 0) {
                entry.boot = p[0] == 0x80;
                entry.hiddenSectors = Le32(p + 8);
                entry.length = static_cast<uint64_t>(Le32(p + 12)) * ss;
                if (IsContainer(entry.mbrType)) {
                    // Links count from the start of the extended partition, but a logical
                    // partition counts from its own boot record. With the extended partition at
                    // sector 10000, a link of 5000 leads to a record at 15000, and a logical start
                    // of 63 there means sector 15063.
                    entry.offset = extendedStart + static_cast<uint64_t>(Le32(p + 8)) * ss;
                    next = entry.offset;
                } else {
                    entry.offset = here + static_cast<uint64_t>(Le32(p + 8)) * ss;
                    entry.number = ++number;
                }
            }
            layout.entries.push_back(entry);
        }
    }
}

// Writes the highest CHS address: head 254, sector 63, cylinder 1023.
void PutChs(BYTE* p) {
    // Beyond what CHS can address; every tool reads the LBA fields.
    p[0] = 0xFE;
    p[1] = 0xFF;
    p[2] = 0xFF;
}

bool WriteMbrTable(const ImageFile& image, uint32_t signature, const std::vector<LayoutEntry>& entries) {
    const DWORD ss = image.sectorSize();
    std::vector<BYTE> sector(ss, 0);
    // Sector 0 is read first because the boot code in its first 440 bytes is normally carried
    // over.
    if (!image.Read(0, sector.data(), ss))
        return false;
    // A disk that carried a GPT must not keep its headers behind a new MBR.
    if (memcmp(sector.data() + 446 + 4, "\xEE", 1) == 0)
        memset(sector.data(), 0, 440);
    // Clears the signature, the table and the end mark, which are then written anew.
    memset(sector.data() + 440, 0, ss - 440);
    Put32(&sector[440], signature);
    // Counts the slots written, not the entries looked at. Empty entries are passed over, so later
    // ones move up, and anything after the fourth used entry is left out.
    int slot = 0;
    for (const LayoutEntry& entry : entries) {
        if (slot == 4)
            break;
        if (entry.mbrType == 0)
            continue;
        BYTE* p = &sector[446 + 16 * slot++];
        p[0] = entry.boot ? 0x80 : 0x00;
        PutChs(p + 1);
        p[4] = entry.mbrType;
        PutChs(p + 5);
        Put32(p + 8, static_cast<uint32_t>(entry.offset / ss));
        Put32(p + 12, static_cast<uint32_t>(entry.length / ss));
    }
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return image.Write(0, sector.data(), ss);
}

bool WriteGptTables(const ImageFile& image, const GUID& diskId, const std::vector<LayoutEntry>& entries) {
    const DWORD ss = image.sectorSize();
    // The layout is symmetric: header and array at the front, array and header at the back. With
    // 512-byte sectors and 2,097,152 sectors in all, last is 2,097,151, the usable range is 34 to
    // 2,097,118, and the backup array starts at 2,097,119.
    const uint64_t last = image.sectors() - 1;
    const uint32_t entrySectors = GptEntrySectors(ss);
    const uint64_t firstUsable = 2 + entrySectors;
    const uint64_t lastUsable = last - 1 - entrySectors;

    std::vector<BYTE> array(static_cast<size_t>(entrySectors) * ss, 0);
    uint32_t i = 0;
    for (const LayoutEntry& entry : entries) {
        if (i == kGptEntries)
            break;
        if (IsZeroGuid(entry.type))
            continue;
        BYTE* e = &array[static_cast<size_t>(i++) * kGptEntrySize];
        memcpy(e, &entry.type, 16);
        GUID id = entry.id;
        // Partition GUIDs have to be unique, so an entry that comes without one is given a new
        // one.
        if (IsZeroGuid(id))
            ::CoCreateGuid(&id);
        memcpy(e + 16, &id, 16);
        Put64(e + 32, entry.offset / ss);
        // Turns the exclusive end into the inclusive last sector that GPT stores.
        Put64(e + 40, (entry.offset + entry.length) / ss - 1);
        Put64(e + 48, entry.attributes);
        memcpy(e + 56, entry.name, sizeof(entry.name));
    }
    // Covers the entries themselves, without sector padding, and must be computed once the array
    // is complete, because both headers carry it.
    const uint32_t arrayCrc = Crc32(array.data(), kGptEntries * kGptEntrySize);

    // Builds either header. The two differ in their own sector, the sector of their counterpart
    // and the place of their entry array, and so in their checksum.
    auto header = [&](uint64_t self, uint64_t other, uint64_t entriesLba) {
        std::vector<BYTE> h(ss, 0);
        memcpy(&h[0], "EFI PART", 8);
        Put32(&h[8], 0x00010000);
        Put32(&h[12], 92);
        Put64(&h[0x18], self);
        Put64(&h[0x20], other);
        Put64(&h[0x28], firstUsable);
        Put64(&h[0x30], lastUsable);
        memcpy(&h[0x38], &diskId, 16);
        Put64(&h[0x48], entriesLba);
        Put32(&h[0x50], kGptEntries);
        Put32(&h[0x54], kGptEntrySize);
        Put32(&h[0x58], arrayCrc);
        // Must stay last: the checksum covers the 92 header bytes with its own field still zero,
        // so a field changed afterwards would make it wrong.
        Put32(&h[0x10], Crc32(h.data(), 92));
        return h;
    };
    // Protective MBR: one entry of type 0xEE over the whole disk.
    std::vector<BYTE> mbr(ss, 0);
    if (!image.Read(0, mbr.data(), ss))
        return false;
    // Boot code in the first 440 bytes is kept; the rest of the sector is rebuilt.
    memset(mbr.data() + 440, 0, ss - 440);
    BYTE* p = &mbr[446];
    // CHS head 0, sector 2, cylinder 0, which is the same place as sector 1 in the LBA field
    // below.
    p[2] = 0x02;
    p[4] = 0xEE;
    PutChs(p + 5);
    Put32(p + 8, 1);
    // The length leaves out sector 0 itself, and is capped where the disk has more sectors than 32
    // bits can express.
    Put32(p + 12, last > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(last));
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    std::vector<BYTE> primary = header(1, last, 2);
    std::vector<BYTE> backup = header(last, 1, last - entrySectors);
    // The chain stops at the first write that fails; what was written before it stays in the
    // image.
    return image.Write(0, mbr.data(), ss) && image.Write(ss, primary.data(), ss) &&
           image.Write(2ull * ss, array.data(), array.size()) &&
           image.Write((last - entrySectors) * ss, array.data(), array.size()) &&
           image.Write(last * ss, backup.data(), ss);
}

void ZeroGptAreas(const ImageFile& image) {
    const DWORD ss = image.sectorSize();
    // One header plus its array: 33 sectors of 512 bytes, cleared after sector 0 and again at the
    // end of the disk.
    const uint32_t count = 1 + GptEntrySectors(ss);
    std::vector<BYTE> zero(static_cast<size_t>(count) * ss, 0);
    image.Write(ss, zero.data(), zero.size());
    image.Write((image.sectors() - count) * ss, zero.data(), zero.size());
}

}  // namespace

// The OVERLAPPED structure gives the read its own offset, split into two 32-bit halves, so it does
// not depend on where the file pointer stands.
bool ImageFile::Read(uint64_t offset, void* buffer, size_t size) const {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    if (!::ReadFile(file_, buffer, static_cast<DWORD>(size), &done, &at)) {
        // Reading at or beyond the end of the file is not an error; the whole buffer is then
        // zero-filled below.
        if (::GetLastError() != ERROR_HANDLE_EOF)
            return false;
    }
    // An image file may be shorter than the disk it represents: 1024 bytes read at 512 from a
    // 1024-byte file give 512 real bytes and 512 zeros.
    if (done < size)
        memset(static_cast<BYTE*>(buffer) + done, 0, size - done);  // sparse tail
    return true;
}

bool ImageFile::Write(uint64_t offset, const void* buffer, size_t size) const {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    // A short write counts as a failure.
    return ::WriteFile(file_, buffer, static_cast<DWORD>(size), &done, &at) && done == size;
}

// The reflected CRC-32 that GPT requires, processed a byte at a time through a table.
uint32_t Crc32(const void* data, size_t size) {
    static uint32_t table[256];
    // Initialising a static runs the lambda once, even if several threads arrive together.
    static bool ready = [] {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        return true;
    }();
    (void)ready;
    uint32_t crc = 0xFFFFFFFFu;
    const BYTE* p = static_cast<const BYTE*>(data);
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Without the 55 AA mark, the default-constructed Layout is returned.
Layout ReadLayout(const ImageFile& image) {
    Layout layout;
    const DWORD ss = image.sectorSize();
    std::vector<BYTE> sector(ss);
    if (!image.Read(0, sector.data(), ss) || sector[510] != 0x55 || sector[511] != 0xAA)
        return layout;
    // This test must come before the table is read. A file-system boot sector also ends in 55 AA,
    // but the bytes at 446 are then boot code and would be misread as partitions.
    if (BYTE type = SuperFloppyType(sector.data())) {
        layout.style = PARTITION_STYLE_MBR;
        LayoutEntry entry;
        entry.mbrType = type;
        entry.offset = 0;
        entry.length = image.size();
        entry.number = 1;
        layout.entries.push_back(entry);
        return layout;
    }
    // If the protective entry is there but no GPT can be read, the sector is interpreted as a
    // plain MBR and the 0xEE entry shows up as a partition.
    if (sector[446 + 4] == 0xEE && ReadGpt(image, layout))
        return layout;
    ReadMbr(image, sector.data(), layout);
    return layout;
}

// Tells whether an entry can carry a volume. Unnumbered entries are out at once, which covers the
// empty and container slots of ReadMbr.
bool IsVolumeEntry(const Layout& layout, const LayoutEntry& entry) {
    if (entry.number == 0)
        return false;
    if (layout.style == PARTITION_STYLE_GPT)
        return memcmp(&entry.type, &kMsrType, sizeof(GUID)) != 0;
    return entry.mbrType != 0 && !IsContainer(entry.mbrType);
}

bool FillLayoutInformation(const Layout& layout, void* out, DWORD outSize, DWORD* returned) {
    // Room for at least one entry is demanded because the structure declares one. That makes 192
    // bytes for an empty layout and 48 + 4 * 144 = 624 for four entries.
    const size_t needed =
        offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) +
        sizeof(PARTITION_INFORMATION_EX) * (layout.entries.empty() ? 1 : layout.entries.size());
    if (outSize < needed) {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    memset(out, 0, needed);
    auto* info = static_cast<DRIVE_LAYOUT_INFORMATION_EX*>(out);
    info->PartitionStyle = layout.style;
    info->PartitionCount = static_cast<DWORD>(layout.entries.size());
    if (layout.style == PARTITION_STYLE_MBR) {
        info->Mbr.Signature = layout.signature;
    } else if (layout.style == PARTITION_STYLE_GPT) {
        info->Gpt.DiskId = layout.diskId;
        info->Gpt.StartingUsableOffset.QuadPart = static_cast<LONGLONG>(layout.usableStart);
        info->Gpt.UsableLength.QuadPart = static_cast<LONGLONG>(layout.usableLength);
        info->Gpt.MaxPartitionCount = layout.maxPartitions;
    }
    for (size_t i = 0; i < layout.entries.size(); ++i) {
        const LayoutEntry& e = layout.entries[i];
        PARTITION_INFORMATION_EX& p = info->PartitionEntry[i];
        p.PartitionStyle = layout.style;
        p.StartingOffset.QuadPart = static_cast<LONGLONG>(e.offset);
        p.PartitionLength.QuadPart = static_cast<LONGLONG>(e.length);
        p.PartitionNumber = e.number;
        if (layout.style == PARTITION_STYLE_MBR) {
            p.Mbr.PartitionType = e.mbrType;
            p.Mbr.BootIndicator = e.boot;
            // Empty slots and containers have number 0 and are therefore reported as not
            // recognised.
            p.Mbr.RecognizedPartition = e.number != 0;
            p.Mbr.HiddenSectors = e.hiddenSectors;
            p.Mbr.PartitionId = e.id;
        } else {
            p.Gpt.PartitionType = e.type;
            p.Gpt.PartitionId = e.id;
            p.Gpt.Attributes = e.attributes;
            memcpy(p.Gpt.Name, e.name, sizeof(e.name));
        }
    }
    *returned = static_cast<DWORD>(needed);
    return true;
}

bool WriteLayoutInformation(const ImageFile& image, const DRIVE_LAYOUT_INFORMATION_EX* info, DWORD size) {
    // The first test makes sure that PartitionCount itself lies inside the buffer before the
    // second one reads it. The product is computed in 64 bits so that a huge count cannot wrap
    // round.
    if (size < offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) ||
        size < offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) +
                   static_cast<uint64_t>(info->PartitionCount) * sizeof(PARTITION_INFORMATION_EX)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    Layout layout;
    layout.style = static_cast<PARTITION_STYLE>(info->PartitionStyle);
    const DWORD ss = image.sectorSize();
    for (DWORD i = 0; i < info->PartitionCount; ++i) {
        const PARTITION_INFORMATION_EX& p = info->PartitionEntry[i];
        // Callers pass unused slots with length zero; these are dropped here.
        if (p.PartitionLength.QuadPart == 0)
            continue;
        // Offsets are stored as sector numbers, so a value that is not a whole number of sectors
        // could not be represented. A partition ending exactly at the end of the image is
        // accepted.
        if (p.StartingOffset.QuadPart % ss != 0 || p.PartitionLength.QuadPart % ss != 0 ||
            static_cast<uint64_t>(p.StartingOffset.QuadPart + p.PartitionLength.QuadPart) > image.size()) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        // The partition number is not taken over, because ReadLayout derives numbers from the
        // order of the entries.
        LayoutEntry e;
        e.offset = static_cast<uint64_t>(p.StartingOffset.QuadPart);
        e.length = static_cast<uint64_t>(p.PartitionLength.QuadPart);
        if (layout.style == PARTITION_STYLE_MBR) {
            e.mbrType = p.Mbr.PartitionType;
            e.boot = p.Mbr.BootIndicator;
        } else {
            e.type = p.Gpt.PartitionType;
            e.id = p.Gpt.PartitionId;
            e.attributes = p.Gpt.Attributes;
            memcpy(e.name, p.Gpt.Name, sizeof(e.name));
        }
        layout.entries.push_back(e);
    }
    if (layout.style == PARTITION_STYLE_MBR) {
        layout.signature = info->Mbr.Signature;
    } else if (layout.style == PARTITION_STYLE_GPT) {
        layout.diskId = info->Gpt.DiskId;
    } else {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        // Nothing has been written yet at this point, so an unsupported style leaves the image as
        // it was.
        return false;
    }
    if (!WriteLayout(image, layout)) {
        ::SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

bool WriteLayout(const ImageFile& image, const Layout& layout) {
    if (layout.style == PARTITION_STYLE_GPT)
        return WriteGptTables(image, layout.diskId, layout.entries);
    if (layout.style == PARTITION_STYLE_MBR) {
        std::vector<LayoutEntry> primaries;
        // The first four entries are the primary slots in the order ReadMbr lists them. Extended
        // boot records are not written.
        for (size_t i = 0; i < layout.entries.size() && i < 4; ++i)
            primaries.push_back(layout.entries[i]);
        // Removes an earlier GPT from both ends of the disk before the MBR takes over.
        ZeroGptAreas(image);
        return WriteMbrTable(image, layout.signature, primaries);
    }
    // Raw and unknown styles have no table to write.
    return false;
}

bool CreateDisk(const ImageFile& image, const CREATE_DISK& create) {
    const DWORD ss = image.sectorSize();
    switch (create.PartitionStyle) {
        case PARTITION_STYLE_RAW: {
            std::vector<BYTE> zero(ss, 0);
            // A raw disk has no table of either kind, so sector 0 and both GPT areas are cleared.
            ZeroGptAreas(image);
            return image.Write(0, zero.data(), ss);
        }
        case PARTITION_STYLE_MBR: {
            ZeroGptAreas(image);
            std::vector<BYTE> zero(ss, 0);
            // Sector 0 is cleared first because WriteMbrTable keeps existing boot code. What
            // remains is the signature, an empty table and the end mark.
            return image.Write(0, zero.data(), ss) && WriteMbrTable(image, create.Mbr.Signature, {});
        }
        case PARTITION_STYLE_GPT:
            // Writes both headers with the caller's disk GUID and an array without partitions.
            return WriteGptTables(image, create.Gpt.DiskId, {});
        default:
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return false;
    }
}

}  // namespace diskimage
