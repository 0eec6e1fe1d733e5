#pragma once
// MD5 digests written as 32 hexadecimal characters.
#include <string>

// Upper case unless `lowerCase`.
std::string MD5HexOfBytes(const void* bytes, int length, bool lowerCase);
// The bytes of a zero-terminated narrow text.
std::string MD5TextHexA(const char* text, bool lowerCase);
// The digest of the text in the OEM code page.
std::wstring MD5TextHexW(const std::wstring& text, bool lowerCase);
// The digest of a file's bytes; 32 zeros for a file that cannot be read.
std::wstring FileMD5HexW(const std::wstring& path, bool lowerCase);
// True for exactly 32 hexadecimal digits, either case: the only text a
// computed digest can equal. An empty or malformed expected digest matches no file.
bool IsMd5Hex(const std::string& text);
