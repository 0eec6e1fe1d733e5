// The boot-code bytes carried by the program are exactly the published ones.
#include <gtest/gtest.h>

#include "Share/WinApi.h"  // before <bcrypt.h>, which needs the Windows types

#include <bcrypt.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "bootrec/BootCodeImages.h"

namespace {

// Hashes in one call and returns 64 lower-case hex digits. A failure comes back as a plain phrase,
// which can never equal a fingerprint, so the comparing test fails and prints the reason.
std::string Sha256Hex(const unsigned char* data, size_t size) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        return "no sha256";
    unsigned char digest[32] = {};
    // The cast is there because the API takes a non-const input pointer.
    NTSTATUS st = BCryptHash(alg, nullptr, 0, const_cast<PUCHAR>(data), static_cast<ULONG>(size), digest,
                             sizeof(digest));
    BCryptCloseAlgorithmProvider(alg, 0);
    if (!BCRYPT_SUCCESS(st))
        return "hash failed";
    std::string hex;
    // Two digits and the terminator that snprintf adds.
    char two[3];
    for (unsigned char b : digest) {
        snprintf(two, sizeof(two), "%02x", b);
        hex += two;
    }
    return hex;
}

}  // namespace

TEST(BootCodeImageTest, EveryEmbeddedPieceHasItsPublishedFingerprint) {
    ASSERT_EQ(bootcode::kAllImageCount, 31u);
    // A set drops repeated names, so the final count of 31 proves that no piece is listed twice
    // under one file name.
    std::set<std::string> files;
    for (size_t i = 0; i < bootcode::kAllImageCount; ++i) {
        const bootcode::BootCodeImage& image = bootcode::kAllImages[i];
        EXPECT_EQ(Sha256Hex(image.data, image.size), image.sha256) << image.file;
        files.insert(image.file);
    }
    EXPECT_EQ(files.size(), 31u);
}

TEST(BootCodeImageTest, HashOfAKnownTextIsRight) {
    // Guards the check above against a hash routine that answers anything.
    const char* abc = "abc";
    EXPECT_EQ(Sha256Hex(reinterpret_cast<const unsigned char*>(abc), 3),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(BootCodeImageTest, F2CompareImageDiffersFromDosOnlyAtByte22) {
    for (size_t i = 0; i < sizeof(bootcode::kMbrDos); ++i) {
        if (i == 0x16) {
            EXPECT_EQ(bootcode::kMbrDos[i], 0xF3);
            EXPECT_EQ(bootcode::kMbrDosF2[i], 0xF2);
        } else {
            EXPECT_EQ(bootcode::kMbrDos[i], bootcode::kMbrDosF2[i]) << i;
        }
    }
}

// The bodies start behind the parameter block, so the mark sits at 0x1FE less the start. A body
// placed at 0x3E has it at index 0x1C0 (448) and so needs at least 450 bytes; one placed at 0x52
// has it at 0x1AC (428).
TEST(BootCodeImageTest, PartitionBootBodiesCarryTheirTypeAndBootMark) {
    struct Body {
        const unsigned char* data;
        size_t markAt;  // index of 55 AA (0x1FE minus the body's position)
        const char* type;
    } bodies[] = {
        {bootcode::kFat12MsDosBody, 0x1FE - 0x3E, nullptr},
        {bootcode::kFat16FreeLoaderBody, 0x1FE - 0x3E, nullptr},
        {bootcode::kFat16FreeDosBody, 0x1FE - 0x3E, nullptr},
        {bootcode::kFat16MsDosBody, 0x1FE - 0x3E, nullptr},
        {bootcode::kFat32KolibriOsBody, 0x1FE - 0x52, "FAT32   "},
        {bootcode::kFat32FreeLoaderBody, 0x1FE - 0x52, "FAT32   "},
        {bootcode::kFat32Nt6Body, 0x1FE - 0x52, "FAT32   "},
        {bootcode::kFat32Nt5Body, 0x1FE - 0x52, "FAT32   "},
        {bootcode::kFat32FreeDosBody, 0x1FE - 0x52, "FAT32   "},
        {bootcode::kFat32MsDosBody, 0x1FE - 0x52, "FAT32   "},
        {bootcode::kNtfsCode, 0x1FE - 0x54, nullptr},
    };
    for (const Body& b : bodies) {
        EXPECT_EQ(b.data[b.markAt], 0x55);
        EXPECT_EQ(b.data[b.markAt + 1], 0xAA);
        // Only the FAT32 bodies begin at the type text itself. For the other entries the type is
        // null and just the mark is checked.
        if (b.type) {
            EXPECT_EQ(std::memcmp(b.data, b.type, 8), 0);
        }
    }
}
