#pragma once
// MD5 message digest (RFC 1321) with the RFC's context and three-step interface.
#include <cstddef>
#include <cstdint>

struct MD5_CTX {
    uint32_t state[4];         // A, B, C, D
    uint32_t count[2];         // message length in bits, modulo 2^64, low word first
    unsigned char buffer[64];  // block being filled
};

void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const unsigned char* input, unsigned int length);
// Writes the 16-byte digest and wipes the context.
void MD5Final(unsigned char digest[16], MD5_CTX* context);

// Digest of a memory buffer.
void MD5Buffer(const unsigned char* bytes, int length, unsigned char digest[16]);
// Digest of a file's whole content. When the file cannot be opened, or a read
// fails part-way, the digest buffer is left as it was: callers that zero it
// first get the all-zero digest for a file they could not read.
void MD5File(const wchar_t* path, unsigned char digest[16]);
namespace md5_detail {
// Reads up to `size` bytes into `buffer`: the count read, 0 at the end, -1 on a read error.
using ReadFn = int (*)(void* source, unsigned char* buffer, unsigned size);
// Digest of everything `read` yields, in reads of 1024 bytes; false (digest untouched) on a read error.
bool MD5Reader(ReadFn read, void* source, unsigned char digest[16]);
}  // namespace md5_detail

// 32 hexadecimal characters (lower case when `lowerCase` is non-zero) into a
// buffer of `size` bytes, which is zero-filled first; needs at least 33 bytes.
void MD5DigestToHex(const unsigned char digest[16], char* out, size_t size, int lowerCase);
