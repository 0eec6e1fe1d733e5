/*
 * Computes MD5 digests of memory, of files or of whatever a read callback supplies, and turns them
 * into hexadecimal text. Data flows through one context: MD5Init sets the start state, MD5Update
 * gathers input into 64-byte blocks and hands full ones to Transform, and MD5Final pads, writes
 * the digest and clears the context, which then needs MD5Init before it can serve again. MD5Buffer
 * and MD5Reader run that sequence on a context of their own. The bit count doubles as the fill
 * level of the context's buffer, so the two must change together.
 */
#include "Share/MD5.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <share.h>

namespace {

// Copying through memcpy lets p have any alignment, which matters because MD5Update passes
// pointers straight into the caller's input.
inline uint32_t Load32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);  // x86-64 is little-endian, as MD5 words are
    return v;
}
inline void Store32(unsigned char* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
// n must lie between 1 and 31, since a shift by 32 is undefined; the rounds use 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// One step: a takes in the word x, the constant t and the mix of the other three, is rotated by s,
// and then b is added. Sums wrap modulo 2^32, as MD5 requires. The macro expands to several bare
// statements and names its arguments more than once, so it must stand alone and not be the body of
// an unbraced if.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
    a += (x) + (t);                      \
    a += f(b, c, d);                     \
    a = Rotl(a, s) + b;

// Round 2 adds its two disjoint halves separately: more work can run in parallel.
#define MD5_STEP_G(a, b, c, d, x, t, s) \
    a += (x) + (t);                     \
    a += (c) & ~(d);                    \
    a += (b) & (d);                     \
    a = Rotl(a, s) + b;

// The round functions in the forms that need the fewest operations.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// Round 1 of one 64-byte block: F over the words in order.
[[gnu::always_inline]] inline void Round1(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d,
                                          const unsigned char* p) {
    // The four variables swap roles instead of values: successive steps update a, d, c and b, and
    // each uses the result of the step before, so the lines cannot be reordered. Word k of the
    // block is at byte 4 * k.
    MD5_STEP(MD5_F, a, b, c, d, Load32(p + 0), 0xd76aa478, 7)
    MD5_STEP(MD5_F, d, a, b, c, Load32(p + 4), 0xe8c7b756, 12)
    MD5_STEP(MD5_F, c, d, a, b, Load32(p + 8), 0x242070db, 17)
    MD5_STEP(MD5_F, b, c, d, a, Load32(p + 12), 0xc1bdceee, 22)
    MD5_STEP(MD5_F, a, b, c, d, Load32(p + 16), 0xf57c0faf, 7)
    MD5_STEP(MD5_F, d, a, b, c, Load32(p + 20), 0x4787c62a, 12)
    MD5_STEP(MD5_F, c, d, a, b, Load32(p + 24), 0xa8304613, 17)
    MD5_STEP(MD5_F, b, c, d, a, Load32(p + 28), 0xfd469501, 22)
    MD5_STEP(MD5_F, a, b, c, d, Load32(p + 32), 0x698098d8, 7)
    MD5_STEP(MD5_F, d, a, b, c, Load32(p + 36), 0x8b44f7af, 12)
    MD5_STEP(MD5_F, c, d, a, b, Load32(p + 40), 0xffff5bb1, 17)
    MD5_STEP(MD5_F, b, c, d, a, Load32(p + 44), 0x895cd7be, 22)
    MD5_STEP(MD5_F, a, b, c, d, Load32(p + 48), 0x6b901122, 7)
    MD5_STEP(MD5_F, d, a, b, c, Load32(p + 52), 0xfd987193, 12)
    MD5_STEP(MD5_F, c, d, a, b, Load32(p + 56), 0xa679438e, 17)
    MD5_STEP(MD5_F, b, c, d, a, Load32(p + 60), 0x49b40821, 22)
}

// Round 2: G, the words taken in steps of five from the second.
[[gnu::always_inline]] inline void Round2(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d,
                                          const unsigned char* p) {
    // Word numbers wrap at 16: 1, 6, 11, then 16 becomes 0, which gives the byte offsets 4, 24, 44
    // and 0.
    MD5_STEP_G(a, b, c, d, Load32(p + 4), 0xf61e2562, 5)
    MD5_STEP_G(d, a, b, c, Load32(p + 24), 0xc040b340, 9)
    MD5_STEP_G(c, d, a, b, Load32(p + 44), 0x265e5a51, 14)
    MD5_STEP_G(b, c, d, a, Load32(p + 0), 0xe9b6c7aa, 20)
    MD5_STEP_G(a, b, c, d, Load32(p + 20), 0xd62f105d, 5)
    MD5_STEP_G(d, a, b, c, Load32(p + 40), 0x02441453, 9)
    MD5_STEP_G(c, d, a, b, Load32(p + 60), 0xd8a1e681, 14)
    MD5_STEP_G(b, c, d, a, Load32(p + 16), 0xe7d3fbc8, 20)
    MD5_STEP_G(a, b, c, d, Load32(p + 36), 0x21e1cde6, 5)
    MD5_STEP_G(d, a, b, c, Load32(p + 56), 0xc33707d6, 9)
    MD5_STEP_G(c, d, a, b, Load32(p + 12), 0xf4d50d87, 14)
    MD5_STEP_G(b, c, d, a, Load32(p + 32), 0x455a14ed, 20)
    MD5_STEP_G(a, b, c, d, Load32(p + 52), 0xa9e3e905, 5)
    MD5_STEP_G(d, a, b, c, Load32(p + 8), 0xfcefa3f8, 9)
    MD5_STEP_G(c, d, a, b, Load32(p + 28), 0x676f02d9, 14)
    MD5_STEP_G(b, c, d, a, Load32(p + 48), 0x8d2a4c8a, 20)
}

// Round 3: H, the words taken in steps of three from the sixth.
[[gnu::always_inline]] inline void Round3(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d,
                                          const unsigned char* p) {
    // Words 5, 8, 11 and 14 come first, then 17 wraps to 1, hence offset 4 in the fifth step.
    MD5_STEP(MD5_H, a, b, c, d, Load32(p + 20), 0xfffa3942, 4)
    MD5_STEP(MD5_H, d, a, b, c, Load32(p + 32), 0x8771f681, 11)
    MD5_STEP(MD5_H, c, d, a, b, Load32(p + 44), 0x6d9d6122, 16)
    MD5_STEP(MD5_H, b, c, d, a, Load32(p + 56), 0xfde5380c, 23)
    MD5_STEP(MD5_H, a, b, c, d, Load32(p + 4), 0xa4beea44, 4)
    MD5_STEP(MD5_H, d, a, b, c, Load32(p + 16), 0x4bdecfa9, 11)
    MD5_STEP(MD5_H, c, d, a, b, Load32(p + 28), 0xf6bb4b60, 16)
    MD5_STEP(MD5_H, b, c, d, a, Load32(p + 40), 0xbebfbc70, 23)
    MD5_STEP(MD5_H, a, b, c, d, Load32(p + 52), 0x289b7ec6, 4)
    MD5_STEP(MD5_H, d, a, b, c, Load32(p + 0), 0xeaa127fa, 11)
    MD5_STEP(MD5_H, c, d, a, b, Load32(p + 12), 0xd4ef3085, 16)
    MD5_STEP(MD5_H, b, c, d, a, Load32(p + 24), 0x04881d05, 23)
    MD5_STEP(MD5_H, a, b, c, d, Load32(p + 36), 0xd9d4d039, 4)
    MD5_STEP(MD5_H, d, a, b, c, Load32(p + 48), 0xe6db99e5, 11)
    MD5_STEP(MD5_H, c, d, a, b, Load32(p + 60), 0x1fa27cf8, 16)
    MD5_STEP(MD5_H, b, c, d, a, Load32(p + 8), 0xc4ac5665, 23)
}

// Round 4: I, the words taken in steps of seven from the first.
[[gnu::always_inline]] inline void Round4(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d,
                                          const unsigned char* p) {
    // Words 0, 7 and 14 come first, then 21 wraps to 5, hence offset 20 in the fourth step.
    MD5_STEP(MD5_I, a, b, c, d, Load32(p + 0), 0xf4292244, 6)
    MD5_STEP(MD5_I, d, a, b, c, Load32(p + 28), 0x432aff97, 10)
    MD5_STEP(MD5_I, c, d, a, b, Load32(p + 56), 0xab9423a7, 15)
    MD5_STEP(MD5_I, b, c, d, a, Load32(p + 20), 0xfc93a039, 21)
    MD5_STEP(MD5_I, a, b, c, d, Load32(p + 48), 0x655b59c3, 6)
    MD5_STEP(MD5_I, d, a, b, c, Load32(p + 12), 0x8f0ccc92, 10)
    MD5_STEP(MD5_I, c, d, a, b, Load32(p + 40), 0xffeff47d, 15)
    MD5_STEP(MD5_I, b, c, d, a, Load32(p + 4), 0x85845dd1, 21)
    MD5_STEP(MD5_I, a, b, c, d, Load32(p + 32), 0x6fa87e4f, 6)
    MD5_STEP(MD5_I, d, a, b, c, Load32(p + 60), 0xfe2ce6e0, 10)
    MD5_STEP(MD5_I, c, d, a, b, Load32(p + 24), 0xa3014314, 15)
    MD5_STEP(MD5_I, b, c, d, a, Load32(p + 52), 0x4e0811a1, 21)
    MD5_STEP(MD5_I, a, b, c, d, Load32(p + 16), 0xf7537e82, 6)
    MD5_STEP(MD5_I, d, a, b, c, Load32(p + 44), 0xbd3af235, 10)
    MD5_STEP(MD5_I, c, d, a, b, Load32(p + 8), 0x2ad7d2bb, 15)
    MD5_STEP(MD5_I, b, c, d, a, Load32(p + 36), 0xeb86d391, 21)
}

// Transforms `blocks` consecutive 64-byte blocks. The rounds are inlined, so
// the block's four words stay in registers throughout.
void Transform(uint32_t state[4], const unsigned char* p, size_t blocks) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    // With zero blocks the loop does not run and the state is written back unchanged; MD5Update
    // relies on this when no whole block remains.
    for (; blocks; --blocks, p += 64) {
        // The values from before the block are added back after the four rounds. This chains each
        // block to the previous ones and keeps the transformation from being simply run backwards.
        const uint32_t aa = a, bb = b, cc = c, dd = d;
        Round1(a, b, c, d, p);
        Round2(a, b, c, d, p);
        Round3(a, b, c, d, p);
        Round4(a, b, c, d, p);
        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#undef MD5_STEP
#undef MD5_F
#undef MD5_STEP_G
#undef MD5_H
#undef MD5_I

}  // namespace

void MD5Init(MD5_CTX* context) {
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void MD5Update(MD5_CTX* context, const unsigned char* input, unsigned int length) {
    // Bytes already waiting in the buffer, 0 to 63, taken from the bit count. It must be read
    // before the count grows below.
    unsigned int index = (context->count[0] >> 3) & 0x3F;
    // The length in bits may overflow the low word. A sum smaller than what was added shows a
    // wrap: 0xFFFFFFF8 plus 8 bits gives 0, which is less than 8, so one is carried.
    if ((context->count[0] += (length << 3)) < (length << 3))
        context->count[1]++;
    // The top three bits of length are lost by the shift by 3 and belong in the high word:
    // 0x20000000 bytes add 0 to the low word and 1 here.
    context->count[1] += (length >> 29);

    const unsigned int partLen = 64 - index;
    unsigned int i = 0;
    // With 10 bytes waiting and 200 arriving, 54 complete the buffered block, two whole blocks
    // (128 bytes) are hashed straight from the input, and the last 18 go to the start of the
    // buffer. If the input cannot complete the block, it is only appended behind the waiting
    // bytes.
    if (length >= partLen) {
        std::memcpy(&context->buffer[index], input, partLen);
        Transform(context->state, context->buffer, 1);
        i = partLen;
        const size_t blocks = (length - i) / 64;
        Transform(context->state, input + i, blocks);
        i += static_cast<unsigned int>(blocks * 64);
        index = 0;
    }
    if (length > i)
        std::memcpy(&context->buffer[index], &input[i], length - i);
}

void MD5Final(unsigned char digest[16], MD5_CTX* context) {
    // The remaining 63 bytes are zero. The longest padding needed is 64 bytes, so this array is
    // enough.
    static const unsigned char kPadding[64] = {0x80};
    unsigned char bits[8];
    // The length has to be saved before padding, because the MD5Update calls below also raise the
    // count. The digest must cover the message length alone.
    Store32(bits, context->count[0]);
    Store32(bits + 4, context->count[1]);
    const unsigned int index = (context->count[0] >> 3) & 0x3F;
    // Padding runs to byte 56 of a block, leaving 8 for the length, and is at least one byte. With
    // 55 bytes waiting it is 1; with 56 there is no room left, so it is 64 and ends in the next
    // block.
    const unsigned int padLen = (index < 56) ? (56 - index) : (120 - index);
    MD5Update(context, kPadding, padLen);
    // These 8 bytes fill the block exactly, so this call runs the last Transform and the state is
    // final afterwards.
    MD5Update(context, bits, 8);
    for (int i = 0; i < 4; ++i)
        Store32(digest + 4 * i, context->state[i]);
    // Leave nothing of the message behind.
    volatile unsigned char* wipe = reinterpret_cast<volatile unsigned char*>(context);
    // Writing through a volatile pointer keeps the compiler from dropping these stores as writes
    // to memory nobody reads again.
    for (size_t i = 0; i < sizeof(*context); ++i)
        wipe[i] = 0;
}

void MD5Buffer(const unsigned char* bytes, int length, unsigned char digest[16]) {
    MD5_CTX context;
    MD5Init(&context);
    // A zero or negative length adds nothing, and the result is the digest of the empty message;
    // bytes is not touched then.
    if (length > 0)
        MD5Update(&context, bytes, static_cast<unsigned int>(length));
    MD5Final(digest, &context);
}

bool md5_detail::MD5Reader(ReadFn read, void* source, unsigned char digest[16]) {
    MD5_CTX context;
    MD5Init(&context);
    unsigned char chunk[1024];
    int got;
    // A short read is not the end: any positive count is hashed and reading goes on until 0 or a
    // negative value.
    while ((got = read(source, chunk, sizeof(chunk))) > 0) {
        MD5Update(&context, chunk, static_cast<unsigned int>(got));
    }
    // MD5Final, which would have cleared the context, is skipped on this path, so the clearing is
    // done here.
    if (got < 0) {
        // A digest of part of the file would be a wrong answer: report the failure.
        volatile unsigned char* wipe = reinterpret_cast<volatile unsigned char*>(&context);
        for (size_t i = 0; i < sizeof(context); ++i)
            wipe[i] = 0;
        return false;
    }
    MD5Final(digest, &context);
    return true;
}

void MD5File(const wchar_t* path, unsigned char digest[16]) {
    if (!path)
        return;
    // _SH_DENYNO lets other processes keep reading and writing the file, so a file in use
    // elsewhere can still be opened if its other users allow it.
    FILE* file = _wfsopen(path, L"rb", _SH_DENYNO);
    if (!file)
        return;
    // Reads of 1024 bytes, served from a large stream buffer so the system sees few reads.
    constexpr size_t kStreamBuffer = 1 << 20;
    // The stream uses this memory until fclose, so it must outlive that call; it is released only
    // when the function returns.
    std::unique_ptr<char[]> streamBuffer(new char[kStreamBuffer]);
    setvbuf(file, streamBuffer.get(), _IOFBF, kStreamBuffer);
    auto readFile = [](void* source, unsigned char* buffer, unsigned size) -> int {
        FILE* f = static_cast<FILE*>(source);
        const size_t got = fread(buffer, 1, size, f);
        // Bytes delivered before an error are returned first. The stream's error flag stays set,
        // so a later read that yields nothing is reported as -1 and not taken for the end of the
        // file.
        if (got == 0 && ferror(f))
            return -1;
        return static_cast<int>(got);
    };
    // The result can be ignored because MD5Reader writes the digest only on success.
    md5_detail::MD5Reader(readFile, file, digest);
    fclose(file);
}

void MD5DigestToHex(const unsigned char digest[16], char* out, size_t size, int lowerCase) {
    if (!out || size == 0)
        return;
    // The zero fill also supplies the terminator after the 32 digits, and leaves an empty string
    // when the buffer is too small.
    std::memset(out, 0, size);
    if (size < 33)
        return;
    const char* alphabet = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        // The high half of each byte comes first: 0x3F gives "3" and then "F".
        out[2 * i] = alphabet[digest[i] >> 4];
        out[2 * i + 1] = alphabet[digest[i] & 0x0F];
    }
}
