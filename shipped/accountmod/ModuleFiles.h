#pragma once
// Where the module keeps its state: the settings file and the key/value store
// (UTF-16 INI files in the product folder, beside config.ini), the protected
// login token, and the machine id under HKCU "Software\TvMid".
#include <map>
#include <string>

namespace accountmod {

// The settings file's name in the product folder.
inline constexpr wchar_t kSettingsFile[] = L"accountmod_settings.ini";
// The store's file name in the product folder.
inline constexpr wchar_t kStoreFile[] = L"accountmod_store.ini";

// Every key of a section of an INI file (empty when the file is missing).
std::map<std::wstring, std::wstring> ReadSection(const std::wstring& file, const wchar_t* section);
// Writes one value, creating the file as UTF-16 when it is missing.
bool WriteValue(const std::wstring& file, const wchar_t* section, const std::wstring& key,
                const std::wstring& value);

// The token sealed for the current user (DPAPI) as base64, and back; empty on
// failure.
std::wstring ProtectText(const std::wstring& text);
std::wstring UnprotectText(const std::wstring& sealed);

// HKCU "Software\TvMid" default value; made once (32 hex digits) when absent.
std::wstring LoadOrMakeMachineId();

}  // namespace accountmod
