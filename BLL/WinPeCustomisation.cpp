#include "BLL/WinPeCustomisation.h"

#include <initializer_list>

#include "BLL/BLLUtil.h"
#include "BLL/MachineFacts.h"
#include "Share/CFileIni.h"
#include "Share/CodePage.h"
#include "Share/CommandLineArgs.h"
#include "Share/FileUtils.h"
#include "Share/Handles.h"
#include "Share/PathUtils.h"
#include "Share/ProtectedFolder.h"
#include "Utility/DigestsAndEncodings.h"
#include "Utility/FileOperations.h"
#include "log/QMLog.h"

namespace winpe_customisation {

namespace {

// 7-Zip reads a path in plain quotes; empty when the path holds a quote.
std::string Quoted(const std::wstring& path) {
    return command_line::QuoteForSevenZip(WideToAnsi(path));
}

// The line, or nothing when a path cannot be given to 7-Zip or the line
// would not fit: a cut line would name the wrong files or none.
std::string Limited(const std::string& line, std::initializer_list<std::wstring> paths) {
    for (const std::wstring& path : paths) {
        if (Quoted(path).empty())
            return std::string();
    }
    return line.size() > kMaxCommandChars ? std::string() : line;
}

}  // namespace

ImageFolders FoldersIn(const std::wstring& mount) {
    ImageFolders folders;
    folders.programFiles = JoinPath(mount, L"Program Files");
    folders.windows = JoinPath(mount, L"Windows");
    folders.qmpe = JoinPath(folders.programFiles, L"QMPE");
    folders.wallpapers = JoinPath(folders.windows, L"Web\\Wallpaper\\Windows");
    folders.system32 = JoinPath(folders.windows, L"System32");
    return folders;
}

SystemImageRecord MakeIdentifierRecord(const SelectedSystemImageInfo& image, const std::wstring& guid,
                                       int32_t runType, const std::wstring& productSellId) {
    const SystemImageMirror& mirror = image.mirror;
    SystemImageRecord record;
    record.Guid = guid;
    record.ArchType = BLLUtil::GetArchCode(mirror.arch);
    record.ImageIndex = mirror.mirror_index;
    record.SystemVersion = static_cast<int32_t>(static_cast<uint32_t>(mirror.mirror_version & 0xFFFFFFFF));
    record.SystemFileType = BLLUtil::GetImageTypeCode(mirror.mirror_suffix);
    record.InstallSystemType = BLLUtil::GetOsCode(image.system_val);
    record.WinPERunType = runType;
    record.SystemDisplayName = Utf8ToWide(image.system_val);
    record.VersionDisplayName = Utf8ToWide(mirror.mirror_name);
    record.ImagePath = BLLUtil::ImageFileName(image);
    record.ProductSellID = productSellId;
    return record;
}

std::wstring ReadProductSellId(const std::wstring& settingsFile) {
    // The settings class creates a file it is pointed at: reading must not
    // leave an empty settings file behind.
    if (!Utility::FileExistsNoRedirect(settingsFile))
        return L"001";
    CFileIni ini;
    ini.SetFile(settingsFile);
    ini.SetSection(L"App");
    return ini.GetString(L"sid", L"001");
}

std::wstring PeProgramSource(const std::wstring& programDir, int32_t archType) {
    return JoinPath(JoinPath(programDir, archType == 2 ? L"x64" : L"x86"), kPeProgramName);
}

void WriteWallpapers(const protected_folder::HeldFolder& folder, HMODULE module) {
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
        if (!data)
            continue;
        // New, owned by Administrators, an earlier picture at the name
        // replaced (never through a link).
        const handles::UniqueHandle out =
            protected_folder::CreateOwnedFile(folder, wallpaper.name, GENERIC_WRITE, true);
        DWORD written = 0;
        if (!out || !::WriteFile(out.get(), data, size, &written, nullptr) || written != size)
            QMLOG_ERROR(L"复制PE背景图片资源失败：{}", wallpaper.id);
    }
}

namespace {

// The copy of the WinPE program takes paths of at most 259 characters; a
// longer one is that copy's failure, never a cut path.
constexpr size_t kCopyPathLimit = 259;

// The folders of the image below its mount or staging folder, as FoldersIn
// names them.
constexpr wchar_t kQmpeBelow[] = L"Program Files\\QMPE";
constexpr wchar_t kWallpapersBelow[] = L"Windows\\Web\\Wallpaper\\Windows";
constexpr wchar_t kSystem32Below[] = L"Windows\\System32";

// The WinPE program boots with full rights on the PC. It is copied from the
// held file of its held folder into Q (an older copy there gives way), the
// copy owned by Administrators and only theirs to change; then the copy is
// held (nobody may write or delete it) and must have the source's length
// and MD5. It stays held in `held` for the flow's tool.
bool CopyPeProgram(const std::wstring& source, const protected_folder::HeldFolder& qmpe,
                   handles::UniqueHandle& held) {
    const std::wstring target = qmpe.PathOf(kPeProgramName);
    if (source.size() > kCopyPathLimit || target.size() > kCopyPathLimit) {
        QMLOG_ERROR(L"路径过长，未复制：{} -> {}", source, target);
        return false;
    }
    const std::wstring folderPath = source.substr(0, source.rfind(L'\\'));
    const protected_folder::HeldFolder folder =
        protected_folder::Open(folderPath, protected_folder::FolderUse::kExisting);
    const handles::UniqueHandle file =
        folder ? protected_folder::OpenFile(folder, kPeProgramName) : handles::UniqueHandle();
    const int64_t size = file ? protected_folder::HeldFileSize(file.get()) : -1;
    protected_folder::Expected expected;
    if (size < 0 || !Utility::MD5FileHex(source, expected.md5)) {
        QMLOG_ERROR(L"PE程序不可用：{}", source);
        return false;
    }
    expected.size = static_cast<uint64_t>(size);
    if (protected_folder::CopyOpenFileInto(file.get(), qmpe, kPeProgramName) !=
        protected_folder::CheckResult::kMatches)
        return false;
    // Only administrators' to change, whatever the image's folder passes on.
    handles::UniqueHandle copy;
    if (protected_folder::ClaimFile(qmpe, kPeProgramName, protected_folder::Readers::kAdministratorsOnly))
        copy = protected_folder::OpenFile(qmpe, kPeProgramName);
    if (copy &&
        protected_folder::CheckHeldFile(copy.get(), expected) == protected_folder::CheckResult::kMatches) {
        held = std::move(copy);
        return true;
    }
    QMLOG_ERROR(L"PE程序副本与源文件不符：{}", target);
    copy.reset();
    protected_folder::RemoveTree(target);
    return false;
}

void Checkpoint(const FillFlow& flow) {
    if (flow.checkpoint)
        flow.checkpoint();
}

bool Fail(const FillFlow& flow, const std::wstring& text) {
    if (flow.fail)
        flow.fail(text);
    return false;
}

// The identifier record, new in Q, owned by Administrators (an earlier one
// replaced, never through a link); none is left when it cannot be written
// whole.
bool WriteIdentifier(const protected_folder::HeldFolder& qmpe, const SystemImageRecord& record) {
    const handles::UniqueHandle file =
        protected_folder::CreateOwnedFile(qmpe, L"identifier", GENERIC_WRITE | DELETE, true);
    if (!file)
        return false;
    if (BLLUtil::WriteIdentifierTo(file.get(), record))
        return true;
    protected_folder::RemoveOpenFile(file.get(), qmpe.PathOf(L"identifier"));
    return false;
}

}  // namespace

bool FillImage(const protected_folder::HeldFolder& mount, const SelectedSystemImageInfo& image,
               const std::wstring& guid, const FillFlow& flow, handles::UniqueHandle& heldProgram) {
    heldProgram.reset();
    protected_folder::HeldFolder qmpe, wallpapers, system32;
    const struct {
        const wchar_t* relative;
        const std::wstring& text;
        bool wanted;
        protected_folder::HeldFolder& held;
    } made[] = {{kQmpeBelow, flow.texts.qmpeFolder, true, qmpe},
                {kWallpapersBelow, flow.texts.wallpaperFolder, true, wallpapers},
                {kSystem32Below, flow.texts.system32Folder, flow.system32Folder, system32}};
    for (const auto& m : made) {
        if (!m.wanted)
            continue;
        // Each missing folder made through the door inside the one above,
        // owned by Administrators, and held; the image's own taken as they
        // stand; a link on the way refused.
        m.held = mount ? protected_folder::OpenBelow(mount, m.relative,
                                                     protected_folder::Readers::kAdministratorsOnly)
                       : protected_folder::HeldFolder();
        if (!m.held) {
            QMLOG_ERROR(L"创建目录失败：{}", JoinPath(mount.Path(), m.relative));
            return Fail(flow, m.text);
        }
    }
    Checkpoint(flow);
    if (flow.beforeIdentifier)
        flow.beforeIdentifier();
    const SystemImageRecord record =
        MakeIdentifierRecord(image, guid, flow.runType, ReadProductSellId(flow.settingsFile));
    if (!WriteIdentifier(qmpe, record)) {
        QMLOG_ERROR(L"写入唯一资源标识符失败：{}", qmpe.PathOf(L"identifier"));
        return Fail(flow, flow.texts.identifier);
    }
    Checkpoint(flow);
    const std::wstring programSource = PeProgramSource(flow.programDir, record.ArchType);
    if (!CopyPeProgram(programSource, qmpe, heldProgram)) {
        QMLOG_ERROR(L"复制PE程序失败：源路径：{} 目标路径：{}", programSource, qmpe.PathOf(kPeProgramName));
        return Fail(flow, flow.texts.program);
    }
    Checkpoint(flow);
    WriteWallpapers(wallpapers);
    return true;
}

std::wstring SevenZipProgram(const std::wstring& programDir) {
    return JoinPath(programDir, L"7z.exe");
}

std::string SevenZipAddCommand(const std::wstring& image, const std::wstring& source) {
    return Limited("7z.exe a " + Quoted(image) + " -o\\ " + Quoted(source), {image, source});
}

std::string SevenZipExtractCommand(const std::wstring& image, const std::wstring& folder,
                                   const std::wstring& innerPath) {
    return Limited("7z.exe x " + Quoted(image) + " -o" + Quoted(folder) + " " + Quoted(innerPath) + " -aoa",
                   {image, folder, innerPath});
}

}  // namespace winpe_customisation
