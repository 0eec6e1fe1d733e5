#include "BLL/SystemImageRecord.h"

#include "Share/CJsonNode.h"

namespace {

const char* const kKeys[] = {"Guid",          "ArchType",          "ImageIndex",
                             "SystemVersion", "SystemFileType",    "InstallSystemType",
                             "WinPERunType",  "SystemDisplayName", "VersionDisplayName",
                             "ImagePath",     "ProductSellID"};

}  // namespace

std::string SystemImageRecord::ToJson() const {
    CJsonNode node(false);
    node.SetWString("Guid", Guid);
    node.SetInt("ArchType", ArchType);
    node.SetInt("ImageIndex", ImageIndex);
    node.SetInt("SystemVersion", SystemVersion);
    node.SetInt("SystemFileType", SystemFileType);
    node.SetInt("InstallSystemType", InstallSystemType);
    node.SetInt("WinPERunType", WinPERunType);
    node.SetWString("SystemDisplayName", SystemDisplayName);
    node.SetWString("VersionDisplayName", VersionDisplayName);
    node.SetWString("ImagePath", ImagePath);
    node.SetWString("ProductSellID", ProductSellID);
    // nlohmann's object keeps its members sorted by key; dump(-1) is compact
    // and leaves non-ASCII characters as UTF-8.
    return node.Value().dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

bool SystemImageRecord::FromJson(const std::string& utf8) {
    CJsonNode node(false);
    node.Parse(utf8);
    for (const char* key : kKeys) {
        if (!node.HasKey(std::string(key)))
            return false;
    }

    Guid = node.GetWString("Guid", L"0");
    if (Guid.size() != 38 || Guid.front() != L'{' || Guid.back() != L'}') {
        Guid.clear();
        return false;
    }
    ArchType = node.GetInt(L"ArchType", 0);
    if (ArchType != 1 && ArchType != 2) {
        ArchType = 0;
        return false;
    }
    ImageIndex = node.GetInt(L"ImageIndex", 0);
    if (ImageIndex == 0)
        return false;
    SystemVersion = node.GetInt(L"SystemVersion", 0);
    if (SystemVersion < 7601) {
        SystemVersion = 0;
        return false;
    }
    SystemFileType = node.GetInt(L"SystemFileType", 0);
    if (SystemFileType < 1 || SystemFileType > 3) {
        SystemFileType = 0;
        return false;
    }
    InstallSystemType = node.GetInt(L"InstallSystemType", 0);
    if (InstallSystemType < 1 || InstallSystemType > 3) {
        InstallSystemType = 0;
        return false;
    }
    WinPERunType = node.GetInt(L"WinPERunType", 0);
    if (WinPERunType < 1 || WinPERunType > 2) {
        WinPERunType = 0;
        return false;
    }
    SystemDisplayName = node.GetWString("SystemDisplayName");
    VersionDisplayName = node.GetWString("VersionDisplayName");
    ImagePath = node.GetWString("ImagePath");
    ProductSellID = node.GetWString("ProductSellID", L"001");
    return true;
}
