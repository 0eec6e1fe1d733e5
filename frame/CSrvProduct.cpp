#include "frame/CSrvProduct.h"

#include "Share/WinApi.h"
#include <knownfolders.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "Share/CFileIni.h"
#include "Share/CSysInfo.h"
#include "Share/CodePage.h"
#include "Share/PathUtils.h"
#include "log/ExeDirectory.h"

namespace {

const wchar_t kProductFolder[] = L"QMVelmoraReNew";
const wchar_t kConfigFile[] = L"config.ini";
const wchar_t kAppSetFile[] = L"appset.ini";
const wchar_t kServiceFile[] = L"service.ini";
const wchar_t kLastImageKey[] = L"last_selected_image";

CSrvProduct* const g_instance = new CSrvProduct();

}  // namespace

CSrvProduct* g_srvProduct() {
    return g_instance;
}

std::wstring CSrvProduct::ProductFolderIn(const std::wstring& base) {
    std::wstring path = base;
    NormalizeDirPath(path);
    path += kProductFolder;
    NormalizeDirPath(path);
    return path;
}

std::wstring CSrvProduct::GetConfigPath() {
    return ProductFolderIn(CSysSpecialFolder::GetCommonAppData()) + kConfigFile;
}

bool CBLLAppSelfCheck::CheckIn(const std::wstring& base, const std::wstring& programFolder) {
    std::wstring folder = CSrvProduct::ProductFolderIn(base);
    if (!::PathIsDirectoryW(folder.c_str()))
        return false;
    if (!::PathFileExistsW((folder + kConfigFile).c_str()))
        return false;
    // Without it no request to the web services can be signed.
    // An unknown program folder leaves the bare name.
    const std::wstring service = programFolder.empty() ? kServiceFile : JoinPath(programFolder, kServiceFile);
    return ::PathFileExistsW(service.c_str()) == TRUE;
}

bool CBLLAppSelfCheck::Check() {
    return CheckIn(CSysSpecialFolder::GetCommonAppData(), GetExeDirectory().wstring());
}

namespace AppSetIni {

std::wstring PathIn(const std::wstring& programData) {
    // A relative "QMVelmoraReNew\appset.ini" would land in whatever the
    // current folder is.
    if (programData.empty())
        return {};
    return JoinPath(JoinPath(programData, kProductFolder), kAppSetFile);
}

std::wstring Path() {
    PWSTR raw = nullptr;
    std::wstring programData;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &raw)) && raw)
        programData = raw;
    if (raw)
        ::CoTaskMemFree(raw);
    return PathIn(programData);
}

bool SetLastImageIn(const std::wstring& file, const wchar_t* section, const std::string& mirrorValUtf8) {
    CFileIni ini;
    ini.SetFile(file);
    ini.SetSection(section);
    return ini.WriteString(kLastImageKey, Utf8ToWide(mirrorValUtf8));
}

std::string GetLastImageIn(const std::wstring& file, const wchar_t* section) {
    CFileIni ini;
    ini.SetFile(file);
    ini.SetSection(section);
    return WideToUtf8(ini.GetString(kLastImageKey, L""));
}

bool SetOnlineLastImage(const std::string& v) {
    return SetLastImageIn(Path(), L"OnlineRenew", v);
}
bool SetUDiskLastImage(const std::string& v) {
    return SetLastImageIn(Path(), L"UDiskRenew", v);
}
std::string GetOnlineLastImage() {
    return GetLastImageIn(Path(), L"OnlineRenew");
}
std::string GetUDiskLastImage() {
    return GetLastImageIn(Path(), L"UDiskRenew");
}

}  // namespace AppSetIni
