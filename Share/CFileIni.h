#pragma once
// One section of one INI file, read and written through the Windows profile
// functions. A missing file is created as an empty UTF-16LE file (byte-order
// mark only) so that the profile functions keep the whole file in UTF-16.
#include <cstdint>
#include <string>
#include <vector>

// Included here so that the GetProfileInt macro of <windows.h> renames the
// member the same way in every file.
#include "Share/WinApi.h"

class CFileIni {
public:
    CFileIni() = default;
    virtual ~CFileIni() = default;

    void SetFile(const std::wstring& path);
    void SetSection(const std::wstring& section) { section_ = section; }
    const wchar_t* GetFile() const { return file_.c_str(); }
    const wchar_t* GetSection() const { return section_.c_str(); }
    // A spare text kept for callers; nothing depends on it.
    void SetSpare(const std::wstring& text) { spare_ = text; }
    const wchar_t* GetSpare() const { return spare_.c_str(); }

    // Writers: true when WritePrivateProfileStringW succeeded.
    bool WriteString(const wchar_t* key, const wchar_t* value);
    bool WriteString(const wchar_t* key, const std::wstring& value) {
        return WriteString(key, value.c_str());
    }
    bool WriteInt(const wchar_t* key, int32_t value);
    // Written through WriteInt: values of 2^31 and above appear negative, and
    // GetInt reads them back as the same bits.
    // The next three have no caller in the program: kept as a named interface.
    bool WriteUInt(const wchar_t* key, uint32_t value);
    bool WriteByte(const wchar_t* key, uint8_t value);
    bool WriteBool(const wchar_t* key, bool value);
    bool WriteInt64(const wchar_t* key, int64_t value);
    // The next two have no caller in the program: kept as a named interface.
    bool WriteFloat(const wchar_t* key, float value);
    bool WriteDouble(const wchar_t* key, double value);
    bool WriteList(const wchar_t* key, const std::vector<std::wstring>& list, const std::wstring& separator);
    bool WriteList(const wchar_t* key, const std::vector<std::wstring>& list) {
        return WriteList(key, list, L",");
    }

    // Readers: the default when the key, the section or the file is missing.
    std::wstring GetString(const wchar_t* key, const wchar_t* defaultValue) const;
    int32_t GetInt(const wchar_t* key, int32_t defaultValue) const;
    unsigned int GetProfileInt(const wchar_t* key, int defaultValue) const;
    bool GetBool(const wchar_t* key, bool defaultValue) const;
    int64_t GetInt64(const wchar_t* key, int64_t defaultValue) const;
    float GetFloat(const wchar_t* key, float defaultValue) const;
    double GetDouble(const wchar_t* key, double defaultValue) const;
    // No caller in the program: kept as a named interface.
    std::vector<std::wstring> GetList(const wchar_t* key, const std::wstring& separator) const;

    static std::vector<std::wstring> Split(const std::wstring& text, const std::wstring& separator);
    // Removes runs of blanks, then tabs, then CRs, then LFs from both ends.
    static std::wstring Trim(const std::wstring& text);
    // No caller in the program: kept as a named interface.
    static std::wstring TrimBlanks(const std::wstring& text);

private:
    bool WriteFormatted(const wchar_t* key, const wchar_t* format, ...);

    std::wstring file_;
    std::wstring section_;
    std::wstring spare_;
};
