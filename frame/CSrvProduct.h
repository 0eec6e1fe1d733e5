#pragma once
// The product folder under the common application-data folder, the files the
// frame keeps there, and the start-up completeness check.
#include <string>

class CSrvProduct {
public:
    virtual ~CSrvProduct() = default;
    // <common application data>\QMVelmoraReNew\config.ini
    static std::wstring GetConfigPath();
    // <base>\QMVelmoraReNew\ with separators normalised (a trailing backslash).
    static std::wstring ProductFolderIn(const std::wstring& base);
};

// The one instance made at start-up; it is never deleted.
CSrvProduct* g_srvProduct();

class CBLLAppSelfCheck {
public:
    virtual ~CBLLAppSelfCheck() = default;
    // True when the product folder and its config.ini exist and service.ini
    // (the web services' signing settings) stands beside the program.
    virtual bool Check();
    // The same test under another base folder than the common application
    // data and another program folder.
    static bool CheckIn(const std::wstring& base, const std::wstring& programFolder);
};

// The last chosen images of the online and USB flows, kept in appset.ini.
namespace AppSetIni {
// <ProgramData>\QMVelmoraReNew\appset.ini; empty when the known folder cannot be had.
std::wstring Path();
// The same under the given ProgramData folder; empty for an empty folder.
std::wstring PathIn(const std::wstring& programData);
bool SetOnlineLastImage(const std::string& mirrorValUtf8);
bool SetUDiskLastImage(const std::string& mirrorValUtf8);
// The next two have no caller in the program: kept as a named interface.
std::string GetOnlineLastImage();
std::string GetUDiskLastImage();
// The same on a given file (for tests and tools).
bool SetLastImageIn(const std::wstring& file, const wchar_t* section, const std::string& mirrorValUtf8);
std::string GetLastImageIn(const std::wstring& file, const wchar_t* section);
}  // namespace AppSetIni
