#pragma once
// Base64 (RFC 4648, standard alphabet, no line breaks) of bytes, texts and files.
#include <cstddef>
#include <string>

#include "Share/CTextBuf.h"

class CBase64Ex {
public:
    CBase64Ex() = default;
    virtual ~CBase64Ex() = default;
    CBase64Ex(const CBase64Ex&) = delete;
    CBase64Ex& operator=(const CBase64Ex&) = delete;

    std::string Encode(const void* bytes, size_t length);
    std::wstring EncodeToWString(const void* bytes, size_t length);
    // Base64 of the text's UTF-8 form.
    // No caller in the program: kept as a named interface.
    std::wstring EncodeText(const std::wstring& text);
    // Base64 of a file's bytes; empty with an error text when the file cannot be
    // read ("Err:FileRead,<path>") or is empty ("Err:FileGetSize,<path>").
    // No caller in the program: kept as a named interface.
    std::wstring EncodeFile(const std::wstring& path);

    // The decoded bytes. Line breaks between groups of four are skipped; a last
    // group cut short decodes as if padded; a character above 'z' fails the whole
    // text (empty result, "Err:DecodeTable 索引越界,<code>,123"). Other characters
    // outside the alphabet count as zero bits.
    std::string Decode(const char* text, size_t length);
    // The decoded bytes read as UTF-8.
    std::wstring DecodeToWString(const char* text, size_t length);
    // The text in UTF-8, decoded, the bytes read as UTF-8.
    // No caller in the program: kept as a named interface.
    std::wstring DecodeText(const std::wstring& text);
    // Writes the decoded bytes to the file (created or replaced). False when
    // nothing decodes, or with "Err:FileUpdate,<path>" when the write fails.
    // No caller in the program: kept as a named interface.
    bool DecodeToFile(const std::wstring& text, const std::wstring& path);

    const wchar_t* GetErrText() const { return errText_.Data(); }

private:
    CTextBuf errText_{260};
};
