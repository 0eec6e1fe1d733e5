/*
 * Turns folder paths, a chosen image and the module's resources into files on disk, a filled
 * record and 7-Zip command lines; nothing here starts a process. The functions keep no state
 * between calls, so what links them is the folder the caller passes: one command line takes the
 * boot script out into a staging folder, the script is rewritten in place, and the other command
 * line puts the tree back. A failure shows as false, an empty string or a default value, and for
 * the wallpapers only in the log.
 */
#include "UI/udisk/PeCustomization.h"

#include <cstdio>
#include <vector>

#include "BLL/MachineFacts.h"
#include "Share/CFileIni.h"
#include "Share/CodePage.h"
#include "Share/CommandLineArgs.h"
#include "Share/Handles.h"
#include "Utility/FileOperations.h"
#include "log/QMLog.h"

namespace udisk_pe {

namespace {

// Whole file as raw bytes; empty when it cannot be read.
std::string ReadAllBytes(const std::wstring& path) {
    std::string bytes;
    FILE* in = ::_wfopen(path.c_str(), L"rb");
    if (!in)
        return bytes;
    char block[8192];
    size_t n;
    // The last block is usually short, so the count that was read is appended and not the block's
    // size: a file of 10000 bytes arrives as 8192 and then 1808. Zero bytes inside the file are
    // kept.
    while ((n = std::fread(block, 1, sizeof block, in)) > 0)
        bytes.append(block, n);
    std::fclose(in);
    return bytes;
}

// 7-Zip reads a path in plain quotes; empty when the path holds a quote.
std::string Quoted(const std::wstring& path) {
    return command_line::QuoteForSevenZip(WideToAnsi(path));
}

// A path that cannot be quoted leaves a gap in a line that is already built, so the paths are
// tested again here and the whole line is dropped. The limit counts narrow characters after the
// conversion: 647 pass, 648 give an empty string.
std::string Limited(std::string line, std::initializer_list<std::wstring> paths) {
    for (const std::wstring& path : paths) {
        if (Quoted(path).empty())
            return std::string();
    }
    return line.size() > kMaxCommandChars ? std::string() : line;
}

}  // namespace

std::wstring ProductLine() {
    return L"SET QmProductName=Velmora一键重装\r\n";
}

bool RewriteBootScript(const std::wstring& path) {
    // The old content has to be in memory before the next open, because mode "wb" empties the
    // file.
    const std::string old = ReadAllBytes(path);
    FILE* out = ::_wfopen(path.c_str(), L"wb");
    if (!out)
        return false;
    const std::wstring line = ProductLine();
    static const unsigned char kBom[] = {0xFF, 0xFE};
    bool ok = std::fwrite(kBom, 1, sizeof kBom, out) == sizeof kBom;
    // wchar_t is UTF-16LE here, so the line's bytes are already the file's.
    const size_t lineBytes = line.size() * sizeof(wchar_t);
    ok = ok && std::fwrite(line.data(), 1, lineBytes, out) == lineBytes;
    ok = ok && (old.empty() || std::fwrite(old.data(), 1, old.size(), out) == old.size());
    // Closing writes out what is still buffered, so its result counts too. It stands first in the
    // condition so that the file is closed even after a failed write.
    ok = std::fclose(out) == 0 && ok;
    return ok;
}

void WriteWallpapers(const std::wstring& folder, HMODULE module) {
    if (!module)
        module = ::GetModuleHandleW(nullptr);
    const struct {
        int id;
        const wchar_t* name;
    } kWallpapers[] = {{201, L"img0.jpg"}, {202, L"img1.jpg"}};
    for (const auto& wallpaper : kWallpapers) {
        HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(wallpaper.id), L"RESDATA");
        if (!found)
            continue;
        HGLOBAL loaded = ::LoadResource(module, found);
        const void* data = loaded ? ::LockResource(loaded) : nullptr;
        const DWORD size = ::SizeofResource(module, found);
        // The data belongs to the loaded module and stays mapped with it, so nothing is freed on
        // any way out of this loop.
        if (!data)
            continue;
        const std::wstring file = folder + L"\\" + wallpaper.name;
        handles::UniqueHandle out(::CreateFileW(file.c_str(), GENERIC_ALL, FILE_SHARE_WRITE, nullptr,
                                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (!out || !::WriteFile(out.get(), data, size, &written, nullptr) || written != size)
            QMLOG_ERROR(L"复制PE背景图片资源失败：{}", wallpaper.id);
    }
}

SystemImageRecord MakeIdentifierRecord(const SelectedSystemImageInfo& image, const std::wstring& guid,
                                       const std::wstring& productSellId) {
    SystemImageRecord record;
    record.Guid = guid;
    record.ArchType = BLLUtil::GetArchCode(image.mirror.arch);
    record.ImageIndex = image.mirror.mirror_index;
    record.SystemVersion = static_cast<int32_t>(image.mirror.mirror_version);
    record.SystemFileType = BLLUtil::GetImageTypeCode(image.mirror.mirror_suffix);
    record.InstallSystemType = BLLUtil::GetOsCode(image.system_val);
    record.WinPERunType = 2;
    record.SystemDisplayName = Utf8ToWide(image.system_val);
    record.VersionDisplayName = Utf8ToWide(image.mirror.mirror_name);
    // Only a file name made of the digest and the suffix, with no folder: "ab12" and "esd" give
    // "ab12.esd".
    record.ImagePath = Utf8ToWide(image.mirror.mirror_md5 + "." + image.mirror.mirror_suffix);
    record.ProductSellID = productSellId;
    return record;
}

std::wstring ReadProductSellId(const std::wstring& settingsFile) {
    // Reading must not leave an empty settings file behind.
    if (!Utility::FileExistsNoRedirect(settingsFile))
        return L"001";
    CFileIni ini;
    ini.SetFile(settingsFile);
    ini.SetSection(L"App");
    return ini.GetString(L"sid", L"001");
}

std::string ExtractBootScriptCommand(const std::wstring& image, const std::wstring& staging) {
    // The x command keeps the folders of the archive, so the script lands in Windows\System32
    // below the staging folder. The switch -aoa overwrites a script left there earlier without
    // asking.
    return Limited(
        "7z.exe x " + Quoted(image) + " -o" + Quoted(staging) + " \"Windows\\System32\\pecmd.ini\" -aoa",
        {image, staging});
}

std::string RepackCommand(const std::wstring& image, const std::wstring& staging) {
    // The trailing \* makes the stored names start below the staging folder, so the script goes
    // back under the same inner path it came from.
    return Limited("7z.exe a " + Quoted(image) + " -o\\ " + Quoted(staging + L"\\*"), {image, staging});
}

}  // namespace udisk_pe
