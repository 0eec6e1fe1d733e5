#pragma once
// The description of the Windows image that the WinPE-side installer puts on
// the PC. Both flows fill one and store it in the WinPE image as the file
// "identifier" (see BLLUtil.h); the WinPE side reads it back. The JSON keys,
// their types and the ranges checked by FromJson are a format shared with the
// WinPE program.
#include <cstdint>
#include <string>

struct SystemImageRecord {
    std::wstring Guid;     // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
    int32_t ArchType = 0;  // 1 x86, 2 x64
    int32_t ImageIndex = 0;
    int32_t SystemVersion = 0;      // build number, at least 7601
    int32_t SystemFileType = 0;     // 1 iso, 2 esd (readers accept 1..3)
    int32_t InstallSystemType = 0;  // 1 win7, 2 win10, 3 win11
    int32_t WinPERunType = 0;       // 1 online reinstall, 2 USB boot disk
    std::wstring SystemDisplayName;
    std::wstring VersionDisplayName;
    std::wstring ImagePath;  // "<md5>.<suffix>"
    std::wstring ProductSellID;

    // Compact UTF-8 JSON, keys in byte order, non-ASCII as raw UTF-8.
    std::string ToJson() const;
    // Fills the record from UTF-8 JSON; true when it is complete and valid.
    // Stops at the first failing check (earlier fields keep what they got).
    // An integer field must be a JSON integer that fits in 32 bits: true,
    // false, a fraction or a wider number fails and leaves the field 0.
    // A top-level array throws CJsonNodeError ("No Is ObjJson"); a value of the
    // wrong JSON type throws the JSON library's type error.
    bool FromJson(const std::string& utf8);
};
