#pragma once
// The encoding half of the unit Utility: MD5 of a file (with progress and
// cancellation) and of a text, Base64 through CryptoAPI, zip extraction
// through minizip, and GUID texts. Nothing here throws or logs.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace Utility {

// Progress of a file digest: (bytes done, total bytes); false stops it.
using DigestProgress = std::function<bool(uint64_t done, uint64_t total)>;
// Progress of an extraction: (entry name, bytes written, total uncompressed
// bytes of the archive); false stops it.
using UnzipProgress = std::function<bool(const std::string& entryName, uint64_t done, uint64_t total)>;

// 32 upper-case hexadecimal digits of the file's MD5, read in 8192-byte
// chunks with `progress` asked after each. False, with `digest` untouched,
// when the file cannot be opened or read or when `progress` says stop.
bool MD5FileHex(std::wstring path, std::string& digest, const DigestProgress& progress = {});
// 32 upper-case hexadecimal digits of the MD5 of the text's bytes.
std::string MD5StringHex(const std::string& text);
bool MD5StringHex(const std::string& text, std::string& digest);

// Base64 without line breaks; empty on failure.
std::string Base64EncodeA(const std::string& bytes);
std::string Base64DecodeA(const std::string& text);
// Base64 of the UTF-16LE bytes of the text, and back.
// The next two have no caller in the program: kept as a named interface.
std::wstring Base64EncodeW(const std::wstring& text);
std::wstring Base64DecodeW(const std::wstring& text);

// Kept with no caller in the program: it makes folders and writes files by path, through whatever link stands
// there. file_door_check fails on any call of it outside this file.
//
// Extracts every entry of the zip archive into `destination` (both narrow
// texts in the ANSI code page). False at the first failure, when `progress`
// says stop, or at an entry whose name would leave the destination (a "..",
// a rooted name or a drive); what was extracted before stays.
bool UnzipFile(const std::string& archive, const std::string& destination,
               const UnzipProgress& progress = {});
// Creates the folder with every missing parent unless it exists; errors are
// ignored.
void EnsureDirectoryExists(const std::filesystem::path& path);

// A new GUID in braces, upper case: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::wstring NewGuidString();
// A new GUID's Data1, Data2, Data3, Data4[0..1] as one 16-bit number and
// Data4[2..7] as one 48-bit number (Data4[2] least significant) passed to the
// printf-style `format`, for example "%08X-%04X-%04X-%04X-%012llX". Empty when
// no GUID can be made.
std::wstring NewGuidStringFormatted(const wchar_t* format);
// 38 characters between "{" and "}".
// No caller in the program: kept as a named interface.
bool IsGuidString(const std::wstring& text);

}  // namespace Utility
