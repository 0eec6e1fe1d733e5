/*
 * Converts the image record to JSON text and back. Reading confirms that the keys are present,
 * then takes the fields in a fixed order, passing each integer through one helper that limits its
 * type and width before the field's own range is checked. The first failure ends the reading, so
 * the record is complete only after a true result.
 */
#include "BLL/SystemImageRecord.h"

#include <cstdint>

#include "Share/CJsonNode.h"

namespace {

// A key that FromJson reads with ReadInt must be listed here, because at() throws for a missing
// key instead of returning false.
const char* const kKeys[] = {"Guid",          "ArchType",          "ImageIndex",
                             "SystemVersion", "SystemFileType",    "InstallSystemType",
                             "WinPERunType",  "SystemDisplayName", "VersionDisplayName",
                             "ImagePath",     "ProductSellID"};

// One integer field: a JSON integer that fits in 32 bits. true and false,
// numbers with a fraction or an exponent and wider numbers are refused (the
// field is set to 0); any other type throws the JSON library's type error.
bool ReadInt(const CJsonNode& node, const char* key, int32_t& field) {
    const nlohmann::json& value = node.Value().at(key);
    field = 0;
    if (value.is_boolean() || value.is_number_float())
        return false;
    // Tested first because is_number_integer is also true for unsigned values:
    // 18446744073709551615 read as int64_t would become -1 and pass the range check below.
    if (value.is_number_unsigned()) {
        const uint64_t number = value.get<uint64_t>();
        if (number > static_cast<uint64_t>(INT32_MAX))
            return false;
        field = static_cast<int32_t>(number);
        return true;
    }
    if (value.is_number_integer()) {
        const int64_t number = value.get<int64_t>();
        if (number < INT32_MIN || number > INT32_MAX)
            return false;
        field = static_cast<int32_t>(number);
        return true;
    }
    field = value.get<int32_t>();  // throws for a text, null, array or object
    return true;
}

}  // namespace

// The strict handler makes dump throw on a text that is not valid UTF-8 instead of replacing the
// bad bytes.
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
    // This runs before any assignment, so a missing key leaves the record as it was, while later
    // failures leave it partly filled.
    for (const char* key : kKeys) {
        if (!node.HasKey(std::string(key)))
            return false;
    }

    Guid = node.GetWString("Guid", L"0");
    // 38 is 32 digits, 4 hyphens and 2 braces; what stands between the braces is not examined.
    if (Guid.size() != 38 || Guid.front() != L'{' || Guid.back() != L'}') {
        Guid.clear();
        return false;
    }
    if (!ReadInt(node, "ArchType", ArchType))
        return false;
    if (ArchType != 1 && ArchType != 2) {
        ArchType = 0;
        return false;
    }
    if (!ReadInt(node, "ImageIndex", ImageIndex) || ImageIndex == 0)
        return false;
    if (!ReadInt(node, "SystemVersion", SystemVersion))
        return false;
    // A number that fits but is out of range is reset to 0, so a refused value never stays in the
    // field: 7600 ends as 0, 7601 is kept.
    if (SystemVersion < 7601) {
        SystemVersion = 0;
        return false;
    }
    if (!ReadInt(node, "SystemFileType", SystemFileType))
        return false;
    if (SystemFileType < 1 || SystemFileType > 3) {
        SystemFileType = 0;
        return false;
    }
    if (!ReadInt(node, "InstallSystemType", InstallSystemType))
        return false;
    if (InstallSystemType < 1 || InstallSystemType > 3) {
        InstallSystemType = 0;
        return false;
    }
    if (!ReadInt(node, "WinPERunType", WinPERunType))
        return false;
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
