// QMDuvEzoduPE.exe: decodes the "identifier" beside it and prints the record,
// one "key=value" line a field (UTF-8). Exit 0 for a valid record, 1 for one
// FromJson refuses or a missing file, 2 for a record of the wrong JSON shape.
#include <cstdio>
#include <exception>
#include <string>

#include "BLL/BLLUtil.h"
#include "Share/CodePage.h"
#include "Share/WinApi.h"
#include "log/ExeDirectory.h"

int wmain() {
    const std::wstring file = (GetExeDirectory() / L"identifier").wstring();
    SystemImageRecord record;
    bool valid = false;
    try {
        valid = BLLUtil::ReadIdentifierFileAt(file, record);
    } catch (const std::exception& e) {
        std::printf("error=%s\n", e.what());
        return 2;
    }
    const auto line = [](const char* key, const std::wstring& value) {
        std::printf("%s=%s\n", key, WideToUtf8(value).c_str());
    };
    line("Guid", record.Guid);
    std::printf(
        "ArchType=%d\nImageIndex=%d\nSystemVersion=%d\nSystemFileType=%d\nInstallSystemType=%d\n"
        "WinPERunType=%d\n",
        record.ArchType, record.ImageIndex, record.SystemVersion, record.SystemFileType,
        record.InstallSystemType, record.WinPERunType);
    line("SystemDisplayName", record.SystemDisplayName);
    line("VersionDisplayName", record.VersionDisplayName);
    line("ImagePath", record.ImagePath);
    line("ProductSellID", record.ProductSellID);
    std::printf("valid=%d\n", valid ? 1 : 0);
    std::fflush(stdout);
    return valid ? 0 : 1;
}
