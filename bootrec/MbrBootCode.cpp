/*
 * Installs and recognises master boot records, and reads or sets the small fields beside the boot
 * code. Writers hand their constant pieces to WriteImage, which adds the boot mark last; matchers
 * hand theirs to MatchImage, which also asks for the mark, except for the two zeroed tests.
 * KnownMbrTable binds the matchers to display names. All access goes through read_data, write_data
 * and ContainsData, so it follows the SectorFile's offset and the process-wide sector size.
 */
#include "bootrec/MbrBootCode.h"

#include "bootrec/BootCodeImages.h"
#include "bootrec/ImagePieces.h"
#include "diskbase/LittleEndian.h"

using namespace bootcode;
using bootrec_detail::ImagePiece;
using bootrec_detail::kBootMark;
using bootrec_detail::MatchPieces;
using bootrec_detail::WritePieces;

namespace {

constexpr uint64_t kBootMarkPosition = 0x1FE;
constexpr uint64_t kDiskSignature = 0x1B8;
constexpr uint64_t kCopyProtect = 0x1BC;
constexpr uint16_t kCopyProtected = 0x5A5A;

// Windows 95B leaves 0x0DA..0x0DF (its disk timestamp) alone.
constexpr uint64_t kWin95BPart2Position = 0x0E0;

// The compared prefixes of the Windows images end where their message texts begin.
constexpr uint64_t kWin7Compared = 355;
constexpr uint64_t kVistaCompared = 354;
constexpr uint64_t kWin2000Compared = 300;

// 446 bytes is 0x1BE, the start of the partition table, so a write of this whole block ends just
// before the first entry.
constexpr unsigned char kZeros[446] = {};

// The mark is written only after every piece succeeded. If the mark itself fails, the result is 0
// although the new code is already on the disk.
int WriteImage(SectorFile& f, std::initializer_list<ImagePiece> pieces) {
    return WritePieces(f, pieces) && f.WriteBootMark();
}

// A 0 can mean different code, a missing mark or a failed read; the callers are not told which.
int MatchImage(SectorFile& f, std::initializer_list<ImagePiece> pieces) {
    return MatchPieces(f, pieces) && f.HasBootMark();
}

}  // namespace

// Each row holds a pointer to a member function, called on a SectorFile as (file.*row.matches)().
// kKnownMbrCount must equal the number of rows: a larger count would leave trailing rows with null
// pointers, and a smaller one does not compile.
const KnownMbr KnownMbrTable[kKnownMbrCount] = {
    {&SectorFile::MatchesMbrDos, "DOS/NT/95A"},
    {&SectorFile::MatchesMbrDosF2, "DOS/NT/95A (F2)"},
    {&SectorFile::MatchesMbrWin95B, "Windows 95B/98/98SE/ME"},
    {&SectorFile::MatchesMbrWin2000, "Windows 2000/XP/2003"},
    {&SectorFile::MatchesMbrVista, "Windows Vista"},
    {&SectorFile::MatchesMbrWin7, "Windows 7"},
    {&SectorFile::MatchesMbrRufus, "Rufus"},
    {&SectorFile::MatchesMbrSyslinux, "Syslinux"},
    {&SectorFile::MatchesMbrReactOS, "ReactOS"},
    {&SectorFile::MatchesMbrKolibriOS, "KolibriOS"},
    {&SectorFile::MatchesMbrGrub4dos, "Grub4DOS"},
    {&SectorFile::MatchesMbrGrub2, "Grub 2.0"},
    {&SectorFile::MatchesMbrZeroed, "Zeroed"},
};

// The mark goes at the end of every whole 512-byte block of the first
// sector, so a disk with large sectors carries it where firmware that reads
// 512-byte blocks looks for it.
int SectorFile::WriteBootMark() {
    // With 512-byte sectors the loop runs once, at 0x1FE. With 4096-byte sectors it writes eight
    // marks, at 0x1FE, 0x3FE and so on up to 0xFFE, and a failure leaves the earlier ones in
    // place.
    const uint32_t sectorSize = GetSectorSize();
    for (uint32_t position = kBootMarkPosition; position < sectorSize; position += 512)
        if (!write_data(position, kBootMark, sizeof(kBootMark)))
            return 0;
    return 1;
}

// Looks only at the mark at 0x1FE, whatever the sector size, so marks that WriteBootMark put in
// later blocks are not needed for a match.
int SectorFile::HasBootMark() {
    return ContainsData(kBootMarkPosition, kBootMark, sizeof(kBootMark));
}

// The text may stand at byte 6 or byte 2. A failed read at 6 looks like a mismatch, so the second
// position is still tried.
int SectorFile::IsLiloBootRecord() {
    static constexpr char kLilo[4] = {'L', 'I', 'L', 'O'};
    if (ContainsData(6, kLilo, sizeof(kLilo)))
        return 1;
    return ContainsData(2, kLilo, sizeof(kLilo));
}

// Returns 0 for a failed read as well as for a stored signature of 0.
uint32_t SectorFile::ReadDiskSignature() {
    unsigned char b[4];
    if (!read_data(kDiskSignature, b, sizeof(b)))
        return 0;
    return diskbase::Le32(b);
}

int SectorFile::WriteDiskSignature(uint32_t signature) {
    unsigned char b[4];
    diskbase::PutLe32(b, signature);
    return write_data(kDiskSignature, b, sizeof(b));
}

// A failed read gives 0xFFFF, which DescribeCopyProtectWord turns into "unknown value", the same
// text as for any word other than 0 and 0x5A5A.
uint16_t SectorFile::ReadCopyProtectWord() {
    unsigned char b[2];
    if (!read_data(kCopyProtect, b, sizeof(b)))
        return 0xFFFF;
    return diskbase::Le16(b);
}

const char* SectorFile::DescribeCopyProtectWord() {
    switch (ReadCopyProtectWord()) {
        case 0:
            return "not copy protected";
        case kCopyProtected:
            return "copy protected";
        default:
            return "unknown value";
    }
}

// The 446 zeros also cover the disk signature at 0x1B8 and the copy-protect word at 0x1BC. A
// caller that wants to keep the signature must read it first and write it back afterwards.
int SectorFile::WriteMbrZeroed() {
    return WriteImage(*this, {{0, kZeros, 446}});
}
int SectorFile::WriteMbrGrub2() {
    return WriteImage(*this, {{0, kMbrGrub2, sizeof(kMbrGrub2)}});
}
int SectorFile::WriteMbrGrub4dos() {
    return WriteImage(*this, {{0, kMbrGrub4dos, sizeof(kMbrGrub4dos)}});
}
int SectorFile::WriteMbrSyslinuxGpt() {
    return WriteImage(*this, {{0, kMbrSyslinuxGpt, sizeof(kMbrSyslinuxGpt)}});
}
int SectorFile::WriteMbrSyslinux() {
    return WriteImage(*this, {{0, kMbrSyslinux, sizeof(kMbrSyslinux)}});
}
int SectorFile::WriteMbrKolibriOS() {
    return WriteImage(*this, {{0, kMbrKolibriOS, sizeof(kMbrKolibriOS)}});
}
int SectorFile::WriteMbrReactOS() {
    return WriteImage(*this, {{0, kMbrReactOS, sizeof(kMbrReactOS)}});
}
int SectorFile::WriteMbrProtectiveMessage() {
    return WriteImage(*this, {{0, kMbrProtectiveMessage, sizeof(kMbrProtectiveMessage)}});
}
int SectorFile::WriteMbrRufus() {
    return WriteImage(*this, {{0, kMbrRufus, sizeof(kMbrRufus)}});
}
int SectorFile::WriteMbrWin7() {
    return WriteImage(*this, {{0, kMbrWin7, sizeof(kMbrWin7)}});
}
int SectorFile::WriteMbrVista() {
    return WriteImage(*this, {{0, kMbrVista, sizeof(kMbrVista)}});
}
int SectorFile::WriteMbrWin2000() {
    return WriteImage(*this, {{0, kMbrWin2000, sizeof(kMbrWin2000)}});
}
int SectorFile::WriteMbrWin95B() {
    return WriteImage(*this, {{0, kMbrWin95BPart1, sizeof(kMbrWin95BPart1)},
                              {kWin95BPart2Position, kMbrWin95BPart2, sizeof(kMbrWin95BPart2)}});
}
int SectorFile::WriteMbrDos() {
    return WriteImage(*this, {{0, kMbrDos, sizeof(kMbrDos)}});
}

// Stops at byte 440, which is 0x1B8, and ignores the boot mark, so a sector with cleared code
// still matches when it holds a disk signature.
int SectorFile::MatchesMbrZeroed() {
    return MatchPieces(*this, {{0, kZeros, 440}});
}
// The stricter test: the signature and the copy-protect word must be zero too, as WriteMbrZeroed
// leaves them.
int SectorFile::MatchesMbrZeroedWhole() {
    return MatchPieces(*this, {{0, kZeros, 446}});
}
int SectorFile::MatchesMbrGrub2() {
    return MatchImage(*this, {{0, kMbrGrub2, sizeof(kMbrGrub2)}});
}
int SectorFile::MatchesMbrGrub4dos() {
    return MatchImage(*this, {{0, kMbrGrub4dos, sizeof(kMbrGrub4dos)}});
}
int SectorFile::MatchesMbrSyslinuxGpt() {
    return MatchImage(*this, {{0, kMbrSyslinuxGpt, sizeof(kMbrSyslinuxGpt)}});
}
int SectorFile::MatchesMbrSyslinux() {
    return MatchImage(*this, {{0, kMbrSyslinux, sizeof(kMbrSyslinux)}});
}
int SectorFile::MatchesMbrKolibriOS() {
    return MatchImage(*this, {{0, kMbrKolibriOS, sizeof(kMbrKolibriOS)}});
}
int SectorFile::MatchesMbrReactOS() {
    return MatchImage(*this, {{0, kMbrReactOS, sizeof(kMbrReactOS)}});
}
int SectorFile::MatchesMbrProtectiveMessage() {
    return MatchImage(*this, {{0, kMbrProtectiveMessage, sizeof(kMbrProtectiveMessage)}});
}
int SectorFile::MatchesMbrRufus() {
    return MatchImage(*this, {{0, kMbrRufus, sizeof(kMbrRufus)}});
}
// Compares 355 bytes although the writer stores the whole image, so a sector whose message texts
// differ still matches.
int SectorFile::MatchesMbrWin7() {
    return MatchImage(*this, {{0, kMbrWin7, kWin7Compared}});
}
int SectorFile::MatchesMbrVista() {
    return MatchImage(*this, {{0, kMbrVista, kVistaCompared}});
}
int SectorFile::MatchesMbrWin2000() {
    return MatchImage(*this, {{0, kMbrWin2000, kWin2000Compared}});
}
// The gap between the two pieces is not compared, so the bytes there cannot spoil a match.
int SectorFile::MatchesMbrWin95B() {
    return MatchImage(*this, {{0, kMbrWin95BPart1, sizeof(kMbrWin95BPart1)},
                              {kWin95BPart2Position, kMbrWin95BPart2, sizeof(kMbrWin95BPart2)}});
}
int SectorFile::MatchesMbrDosF2() {
    return MatchImage(*this, {{0, kMbrDosF2, sizeof(kMbrDosF2)}});
}
int SectorFile::MatchesMbrDos() {
    return MatchImage(*this, {{0, kMbrDos, sizeof(kMbrDos)}});
}
