/*
 * Sets or clears the volume label of a FAT file system directly in the image bytes. The boot
 * sector is read first, because its fields tell the FAT type, where the label field lies and where
 * the root directory starts. The boot sector is written next, then the FAT32 backup if there is
 * one, and the root directory last. A failure part way therefore leaves the earlier writes in
 * place.
 */
#include "testworld/diskimage/FatLabel.h"

#include <cstring>
#include <string>
#include <vector>

#include "Share/CodePage.h"

namespace diskimage {

namespace {

// The OVERLAPPED carries the position, split into two halves: offset 0x100000200 becomes Offset
// 0x200 and OffsetHigh 1. A short read counts as failure.
bool ReadAt(HANDLE h, uint64_t offset, void* buffer, DWORD size) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    return ::ReadFile(h, buffer, size, &done, &at) && done == size;
}

bool WriteAt(HANDLE h, uint64_t offset, const void* buffer, DWORD size) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    return ::WriteFile(h, buffer, size, &done, &at) && done == size;
}

uint32_t U16(const BYTE* p) {
    return p[0] | (p[1] << 8);
}
uint32_t U32(const BYTE* p) {
    // The top byte is widened first, since shifting a value of 0x80 or more by 24 would overflow a
    // signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

bool WriteFatVolumeLabel(HANDLE image, uint32_t sectorSize, uint64_t offset, const wchar_t* label) {
    std::vector<BYTE> boot(sectorSize < 512 ? 512 : sectorSize);
    if (!ReadAt(image, offset, boot.data(), static_cast<DWORD>(boot.size())))
        return false;
    const BYTE* b = boot.data();
    const uint32_t bps = U16(b + 11), spc = b[13], reserved = U16(b + 14), fats = b[16];
    // bps is a divisor below and spc sizes the FAT32 root, so zero must not get past here.
    if (bps < 512 || spc == 0)
        return false;
    size_t labelAt = 0;
    uint64_t root = 0;
    uint32_t rootBytes = 0;
    bool fat32 = memcmp(b + 0x52, "FAT32", 5) == 0;
    if (fat32) {
        labelAt = 0x47;
        // Clusters count from 2. With 32 reserved sectors, 2 FATs of 1000 sectors, root cluster 2
        // and 512-byte sectors, the root starts 2032 sectors in, at byte 1,040,384. Only the
        // root's first cluster is searched.
        root = offset +
               (reserved + static_cast<uint64_t>(fats) * U32(b + 36) + (U32(b + 44) - 2ull) * spc) * bps;
        rootBytes = spc * bps;
    } else if (memcmp(b + 0x36, "FAT1", 4) == 0) {
        // "FAT1" covers both FAT12 and FAT16. Their root directory follows the FATs and has a
        // fixed size, rounded up to whole sectors: 100 entries take 3200 bytes, so 3584 are read.
        labelAt = 0x2B;
        root = offset + (reserved + static_cast<uint64_t>(fats) * U16(b + 22)) * bps;
        rootBytes = (U16(b + 17) * 32 + bps - 1) / bps * bps;
    } else {
        return false;
    }
    // The label as Windows stores it on FAT: OEM code page, upper case, 11 bytes.
    char name[11];
    memset(name, ' ', sizeof(name));
    const bool empty = label == nullptr || label[0] == L'\0';
    if (!empty) {
        const std::string oem = WideToMultiByteInline(CP_OEMCP, label);
        for (size_t i = 0; i < oem.size() && i < 11; ++i) {
            char c = oem[i];
            name[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
    }
    // With no label the field gets the standard "NO NAME" text, padded to 11 bytes.
    memcpy(boot.data() + labelAt, empty ? "NO NAME    " : name, 11);
    if (!WriteAt(image, offset, boot.data(), static_cast<DWORD>(boot.size())))
        return false;
    // 0 and 0xFFFF mean no backup sector. The copy is updated only if it looks like FAT32, and a
    // failure here does not fail the call.
    if (fat32 && U16(b + 50) != 0 && U16(b + 50) != 0xFFFF) {
        std::vector<BYTE> backup(boot.size());
        const uint64_t at = offset + static_cast<uint64_t>(U16(b + 50)) * bps;
        if (ReadAt(image, at, backup.data(), static_cast<DWORD>(backup.size())) &&
            memcmp(backup.data() + 0x52, "FAT32", 5) == 0) {
            memcpy(backup.data() + labelAt, boot.data() + labelAt, 11);
            WriteAt(image, at, backup.data(), static_cast<DWORD>(backup.size()));
        }
    }
    std::vector<BYTE> dir(rootBytes);
    if (!ReadAt(image, root, dir.data(), rootBytes))
        return false;
    BYTE* slot = nullptr;
    for (uint32_t i = 0; i + 32 <= rootBytes; i += 32) {
        BYTE* e = &dir[i];
        if (e[0] == 0x00) {
            if (slot == nullptr)
                slot = e;
            break;
        }
        // Long-name entries have attribute 0x0F, which includes the label bit 0x08, so they are
        // ruled out first. A live label wins over a deleted entry found earlier, which is only a
        // fallback.
        if (e[0] != 0xE5 && e[11] != 0x0F && (e[11] & 0x08) != 0) {
            slot = e;
            break;
        }
        if (e[0] == 0xE5 && slot == nullptr)
            slot = e;
    }
    // No label and no free entry: the label stays in the boot sector alone, and this still counts
    // as success.
    if (slot == nullptr)
        return true;
    if (empty) {
        if (slot[0] != 0x00 && slot[0] != 0xE5)
            slot[0] = 0xE5;
    } else {
        // A reused entry is cleared so that the old file's size, cluster and times don't survive.
        // An existing label keeps its other fields.
        const bool fresh = slot[0] == 0x00 || slot[0] == 0xE5;
        if (fresh)
            memset(slot, 0, 32);
        memcpy(slot, name, 11);
        slot[11] = 0x08;
    }
    return WriteAt(image, root, dir.data(), rootBytes);
}

}  // namespace diskimage
