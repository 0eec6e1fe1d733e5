#include "BLL/SystemImageRecord.h"

#include "Share/CJsonNode.h"

namespace {

const char* const kKeys[] = {"Guid",          "ArchType",          "ImageIndex",
                             "SystemVersion", "SystemFileType",    "InstallSystemType",
                             "WinPERunType",  "SystemDisplayName", "VersionDisplayName",
                             "ImagePath",     "ProductSellID"};

// Integer member by key; the node must be an object (the wrapper's check).
void SetInt(CJsonNode& node, const std::string& key, int32_t value) {
    node.Set(key, nlohmann::json(value));
}

}  // namespace

std::string SystemImageRecord::ToJson() const {
    CJsonNode node(false);
    node.SetWString("Guid", Guid);
    SetInt(node, "ArchType", ArchType);
    SetInt(node, "ImageIndex", ImageIndex);
    SetInt(node, "SystemVersion", SystemVersion);
    SetInt(node, "SystemFileType", SystemFileType);
    SetInt(node, "InstallSystemType", InstallSystemType);
    SetInt(node, "WinPERunType", WinPERunType);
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
    ArchType = node.GetInt("ArchType", 0);
    if (ArchType != 1 && ArchType != 2) {
        ArchType = 0;
        return false;
    }
    ImageIndex = node.GetInt("ImageIndex", 0);
    if (ImageIndex == 0)
        return false;
    SystemVersion = node.GetInt("SystemVersion", 0);
    if (SystemVersion < 7601) {
        SystemVersion = 0;
        return false;
    }
    SystemFileType = node.GetInt("SystemFileType", 0);
    if (SystemFileType < 1 || SystemFileType > 3) {
        SystemFileType = 0;
        return false;
    }
    InstallSystemType = node.GetInt("InstallSystemType", 0);
    if (InstallSystemType < 1 || InstallSystemType > 3) {
        InstallSystemType = 0;
        return false;
    }
    WinPERunType = node.GetInt("WinPERunType", 0);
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
