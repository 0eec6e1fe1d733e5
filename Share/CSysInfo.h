#pragma once
// Facts about the running Windows: version, build, names, bitness, screen.
#include <map>
#include <string>

#include "Share/WinApi.h"

class CSysInfo {
public:
    CSysInfo() { Init(); }
    virtual ~CSysInfo() = default;
    virtual void Init() {}

    static bool QueryVersion();
    static bool GetVersionInfo(RTL_OSVERSIONINFOEXW& info);
    static int GetCurrentBuild();
    static std::wstring GetOSName();
    // No caller in the program: kept as a named interface.
    static std::wstring GetProductName();
    static void GetNativeSystemInfo(SYSTEM_INFO* info);
    static int GetSystemBits();
    static bool Is64BitOS() { return GetSystemBits() == 64; }
    static int GetProcessBits() { return static_cast<int>(sizeof(void*) * 8); }
    // No caller in the program: kept as a named interface.
    static void GetScreenSize(int& width, int& height);

    static bool IsWinXPx64() { return GetOSName() == L"Microsoft Windows XP Professional x64 Edition"; }
    static bool IsWinXP() { return GetOSName() == L"Microsoft Windows XP"; }
    static bool IsWin2008R2() { return GetOSName() == L"Microsoft Windows Server 2008 R2"; }
    static bool IsWin2008() { return GetOSName() == L"Microsoft Windows Server 2008"; }
    static bool IsWin2003R2() { return GetOSName() == L"Microsoft Windows Server 2003 R2"; }
    static bool IsWin2003() { return GetOSName() == L"Microsoft Windows Server 2003"; }
    static bool IsWin7() { return GetOSName() == L"Microsoft Windows 7"; }
    static bool IsWin81() { return GetOSName() == L"Microsoft Windows 8.1"; }
    static bool IsWin8() { return GetOSName() == L"Microsoft Windows 8"; }
    static bool IsWin10() { return GetOSName() == L"Microsoft Windows 10"; }
    static bool IsWin11() { return GetOSName() == L"Microsoft Windows 11"; }

    // The naming rules of GetOSName on given facts (the build as the registry has it).
    struct VersionFacts {
        DWORD major = 0, minor = 0, platformId = 0;
        BYTE productType = 0;
        WORD architecture = 0;
        DWORD build = 0;
        bool serverR2 = false;
    };
    static std::wstring OSNameFor(const VersionFacts& facts);
    // The product name rule: ProductName below build 21996, "Windows 11 " + EditionID from it.
    static std::wstring ProductNameFor(DWORD build, const std::wstring& productName,
                                       const std::wstring& editionId);
    // Bits of a processor architecture (PROCESSOR_ARCHITECTURE_*).
    static int BitsOf(WORD architecture);
};

// Display name -> short name ("Microsoft Windows 7" -> "Win 7").
// No caller in the program: kept as a named interface.
const std::map<std::wstring, std::wstring>& OSShortNameMap();

class CSysSpecialFolder {
public:
    virtual ~CSysSpecialFolder() = default;

    // Each ends with a backslash, or is empty when the folder cannot be found.
    static std::wstring GetFolderPath(int csidl);
    static std::wstring GetStartup() { return GetFolderPath(0x07); }
    static std::wstring GetWindowsDir() { return GetFolderPath(0x24); }
    static std::wstring GetUserProfile() { return GetFolderPath(0x28); }
    // No caller in the program: kept as a named interface.
    static std::wstring GetMyDocuments();
    static std::wstring GetMyVideos() { return GetFolderPath(0x0E); }
    static std::wstring GetMyPictures() { return GetFolderPath(0x27); }
    static std::wstring GetMyMusic() { return GetFolderPath(0x0D); }
    static std::wstring GetFonts() { return GetFolderPath(0x14); }
    static std::wstring GetFavorites() { return GetFolderPath(0x06); }
    static std::wstring GetCommonDesktop() { return GetFolderPath(0x19); }
    static std::wstring GetDesktopDir() { return GetFolderPath(0x10); }
    static std::wstring GetDesktop() { return GetFolderPath(0x00); }
    static std::wstring GetPublicDesktop() { return GetFolderPath(0x19); }
    static std::wstring GetRecent() { return GetFolderPath(0x08); }
    static std::wstring GetPrograms() { return GetFolderPath(0x02); }
    static std::wstring GetCommonPrograms() { return GetFolderPath(0x17); }
    static std::wstring GetCommonAppData() { return GetFolderPath(0x23); }
    static std::wstring GetProgramFiles() { return GetFolderPath(0x26); }
    static std::wstring GetAppData() { return GetFolderPath(0x1A); }
    // Without a trailing backslash.
    // No caller in the program: kept as a named interface.
    static std::wstring GetDownloads();
};
