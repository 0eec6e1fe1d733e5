#include "Share/ProtectedFolder.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "Share/DigestText.h"
#include "Share/FileUtils.h"
#include "Share/MD5.h"
#include "Share/RandomText.h"
#include "log/QMLog.h"

namespace protected_folder {

namespace {

std::atomic<IFileTrust*> g_trust{nullptr};

// The access lists given when a folder is created: Administrators and SYSTEM
// full, inherited by files and folders; not inherited from above. Users may
// read and run what the first holds, nothing of the second.
constexpr wchar_t kUsersRead[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
constexpr wchar_t kAdministratorsOnly[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// Rights that change a file or folder, its contents or who may use it.
constexpr ACCESS_MASK kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                      FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                      WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Identity of a folder: its volume, file index and creation time (a file
// system may give a new folder the index of a removed one).
struct FolderId {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    DWORD createdHigh = 0;
    DWORD createdLow = 0;
    bool operator==(const FolderId&) const = default;
};

struct MadeFolder {
    std::wstring path;
    FolderId id;
};

std::mutex g_folderLock;
// The folders this process created, each while it is the one at its path.
std::vector<MadeFolder> g_made;

// Opens the folder itself, never what a reparse point at its place leads to,
// with the rights to read its attributes and security. Others may read and
// write in it but neither rename nor delete it while this handle is open.
handles::UniqueHandle OpenFolderHandle(const std::wstring& path) {
    return handles::UniqueHandle(::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

std::optional<DWORD> AttributesOf(HANDLE object) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(object, FileAttributeTagInfo, &tag, sizeof tag))
        return std::nullopt;
    return tag.FileAttributes;
}

std::optional<FolderId> IdOf(HANDLE object) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(object, &info))
        return std::nullopt;
    return FolderId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow,
                    info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime};
}

// The path the system gives the open file or folder (links resolved), without
// the "\\?\" in front; empty when it cannot be had.
std::wstring FinalPathOf(HANDLE object) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(object, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return {};
        if (n < buffer.size()) {
            std::wstring path(buffer.data(), n);
            if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
                return L"\\\\" + path.substr(8);
            if (path.rfind(L"\\\\?\\", 0) == 0)
                return path.substr(4);
            return path;
        }
        buffer.resize(n);
    }
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

enum class FolderState { kSound, kLink, kNotFolder, kForeign, kUnreadable };

const wchar_t* StateText(FolderState state) {
    switch (state) {
        case FolderState::kSound:
            return L"sound";
        case FolderState::kLink:
            return L"a reparse point or reached through one";
        case FolderState::kNotFolder:
            return L"no folder";
        case FolderState::kForeign:
            return L"not protected";
        case FolderState::kUnreadable:
            break;
    }
    return L"unreadable";
}

// Whether this process made the open folder at the path. Call with
// g_folderLock held.
bool MadeHere(const std::wstring& path, const FolderId& id) {
    for (const MadeFolder& made : g_made)
        if (SamePath(made.path, path) && made.id == id)
            return true;
    return false;
}

void RecordMade(const std::wstring& path, HANDLE folder) {
    const std::optional<FolderId> id = IdOf(folder);
    if (!id)
        return;
    for (MadeFolder& made : g_made) {
        if (SamePath(made.path, path)) {
            made.id = *id;
            return;
        }
    }
    g_made.push_back({path, *id});
}

// What the open folder is, read from its handle alone. Call with
// g_folderLock held.
FolderState CheckFolder(HANDLE folder, const std::wstring& path) {
    const std::optional<DWORD> attributes = AttributesOf(folder);
    if (!attributes)
        return FolderState::kUnreadable;
    if (*attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return FolderState::kLink;
    if (!(*attributes & FILE_ATTRIBUTE_DIRECTORY))
        return FolderState::kNotFolder;
    const std::optional<FolderId> id = IdOf(folder);
    if (!id)
        return FolderState::kUnreadable;
    // Reached through a link further up, the folder is somewhere else.
    if (!SamePath(FinalPathOf(folder), path))
        return FolderState::kLink;
    if (MadeHere(path, *id) || IsTrusted(folder, path))
        return FolderState::kSound;
    return FolderState::kForeign;
}

// The SID of an allow entry of any kind, checked to lie inside the entry;
// null for an entry that is no allow entry or does not hold a whole SID.
const SID* AllowedSid(const ACE_HEADER* header) {
    const auto* start = reinterpret_cast<const BYTE*>(header);
    const BYTE* sid = nullptr;
    switch (header->AceType) {
        case ACCESS_ALLOWED_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
            sid =
                reinterpret_cast<const BYTE*>(&reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header)->SidStart);
            break;
        case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: {
            const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_OBJECT_ACE*>(header);
            sid = reinterpret_cast<const BYTE*>(&ace->ObjectType);
            if (ace->Flags & ACE_OBJECT_TYPE_PRESENT)
                sid += sizeof(GUID);
            if (ace->Flags & ACE_INHERITED_OBJECT_TYPE_PRESENT)
                sid += sizeof(GUID);
            break;
        }
        default:
            return nullptr;
    }
    const size_t room = header->AceSize;
    const size_t at = static_cast<size_t>(sid - start);
    // The fixed part of a SID (revision, count, authority) first, then its
    // sub-authorities.
    if (at + 8 > room)
        return nullptr;
    const size_t length = 8 + 4 * static_cast<size_t>(sid[1]);
    if (at + length > room)
        return nullptr;
    return reinterpret_cast<const SID*>(sid);
}

bool IsAdministratorsOrSystem(const SID* sid) {
    auto* s = const_cast<SID*>(sid);
    return ::IsWellKnownSid(s, WinBuiltinAdministratorsSid) || ::IsWellKnownSid(s, WinLocalSystemSid);
}

// Moves another's folder (or file) out of the way: what it holds is never
// used, and deleting it could follow links inside it.
bool SetAside(const std::wstring& path, FolderState state) {
    const std::wstring aside = path + L".set-aside-" + RandomString(8);
    QMLOG_WARN(L"folder {} is {}: set aside as {}", path, StateText(state), aside);
    if (!::MoveFileExW(path.c_str(), aside.c_str(), 0)) {
        QMLOG_ERROR(L"cannot set aside {}: {}", path, ::GetLastError());
        return false;
    }
    return true;
}

// kPrepare and kRenew. Call with g_folderLock held.
HeldFolder Prepare(const std::wstring& path, FolderUse use, Readers readers) {
    bool emptied = false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD created = CreateProtectedFolder(path, readers);
        if (created != ERROR_SUCCESS && created != ERROR_ALREADY_EXISTS) {
            QMLOG_ERROR(L"cannot create the folder {}: {}", path, created);
            return {};
        }
        handles::UniqueHandle folder = OpenFolderHandle(path);
        if (!folder) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                continue;  // gone again meanwhile: made anew
            QMLOG_ERROR(L"cannot open the folder {}: {}", path, error);
            return {};
        }
        if (created == ERROR_SUCCESS)
            RecordMade(path, folder.get());
        const FolderState state = CheckFolder(folder.get(), path);
        if (state == FolderState::kSound) {
            if (use != FolderUse::kRenew || created == ERROR_SUCCESS || emptied)
                return HeldFolder(std::move(folder), path);
            // A sound folder holds nothing of anybody else's: it goes whole.
            folder.reset();
            emptied = true;
            if (!DeletePathShell(path)) {
                QMLOG_ERROR(L"cannot empty the folder {}", path);
                return {};
            }
            continue;
        }
        if (state == FolderState::kLink || state == FolderState::kUnreadable) {
            // A junction or link could send what is written anywhere: refused,
            // and left as it is.
            QMLOG_ERROR(L"folder {} is {}: refused", path, StateText(state));
            return {};
        }
        folder.reset();
        if (!SetAside(path, state))
            return {};
    }
    return {};
}

}  // namespace

void SetTrust(IFileTrust* trust) {
    g_trust = trust;
}

bool IsOwnedByAdministratorsOrSystem(HANDLE object) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD rc = ::GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                       nullptr, nullptr, &sd);
    if (rc != ERROR_SUCCESS) {
        QMLOG_WARN(L"cannot read the owner of a protected file: {}", rc);
        return false;
    }
    const bool trusted = owner && (::IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                                   ::IsWellKnownSid(owner, WinLocalSystemSid));
    ::LocalFree(sd);
    return trusted;
}

bool AclLetsOnlyAdministratorsChange(const ACL* dacl) {
    if (!dacl)
        return false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(const_cast<ACL*>(dacl), i, &entry))
            return false;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        switch (header->AceType) {
            case ACCESS_DENIED_ACE_TYPE:
            case ACCESS_DENIED_OBJECT_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
                continue;  // denials take rights away
            case ACCESS_ALLOWED_ACE_TYPE:
            case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
            case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
            case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
                break;
            default:
                return false;  // a kind that has no place in an access list
        }
        // Every allow entry has its mask right after its header.
        const ACCESS_MASK mask = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header)->Mask;
        if (!(mask & kChangeRights))
            continue;
        const SID* sid = AllowedSid(header);
        if (!sid || !IsAdministratorsOrSystem(sid))
            return false;
    }
    return true;
}

bool OnlyAdministratorsMayChange(HANDLE object) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const DWORD rc = ::GetSecurityInfo(object, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                       &dacl, nullptr, &sd);
    if (rc != ERROR_SUCCESS) {
        QMLOG_WARN(L"cannot read the access list of a protected file: {}", rc);
        return false;
    }
    const bool onlyAdministrators = AclLetsOnlyAdministratorsChange(dacl);
    ::LocalFree(sd);
    return onlyAdministrators;
}

bool IsTrusted(HANDLE object, const std::wstring& path) {
    if (IFileTrust* trust = g_trust.load())
        return trust->IsTrusted(object, path);
    return IsOwnedByAdministratorsOrSystem(object) && OnlyAdministratorsMayChange(object);
}

DWORD CreateProtectedFolder(const std::wstring& path, Readers readers) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    const wchar_t* access = readers == Readers::kUsers ? kUsersRead : kAdministratorsOnly;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(access, SDDL_REVISION_1, &sd, nullptr)) {
        const DWORD error = ::GetLastError();
        QMLOG_ERROR(L"cannot build a protected folder's access list: {}", error);
        return error ? error : ERROR_INVALID_SECURITY_DESCR;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
    const int rc = ::SHCreateDirectoryExW(nullptr, path.c_str(), &attributes);
    ::LocalFree(sd);
    if (rc == ERROR_FILE_EXISTS)
        return ERROR_ALREADY_EXISTS;
    return static_cast<DWORD>(rc);
}

HeldFolder Open(const std::wstring& path, FolderUse use, Readers readers) {
    if (path.empty())
        return {};
    std::lock_guard<std::mutex> guard(g_folderLock);
    if (use != FolderUse::kExisting)
        return Prepare(path, use, readers);
    handles::UniqueHandle folder = OpenFolderHandle(path);
    if (!folder)
        return {};
    const FolderState state = CheckFolder(folder.get(), path);
    if (state != FolderState::kSound) {
        QMLOG_ERROR(L"folder {} is {}: not used", path, StateText(state));
        return {};
    }
    return HeldFolder(std::move(folder), path);
}

bool IsSound(const HeldFolder& folder) {
    if (!folder)
        return false;
    std::lock_guard<std::mutex> guard(g_folderLock);
    const FolderState state = CheckFolder(folder.Handle(), folder.Path());
    if (state != FolderState::kSound)
        QMLOG_ERROR(L"folder {} is {}: not used", folder.Path(), StateText(state));
    return state == FolderState::kSound;
}

bool IsFileOf(const HeldFolder& folder, const std::wstring& name, HANDLE file) {
    if (!folder || !file || file == INVALID_HANDLE_VALUE)
        return false;
    const std::wstring path = folder.PathOf(name);
    const std::optional<DWORD> attributes = AttributesOf(file);
    if (!attributes || (*attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        QMLOG_WARN(L"file {} is no plain file: refused", path);
        return false;
    }
    // The file the handle holds is the one in the held folder under this name.
    const std::wstring folderPath = FinalPathOf(folder.Handle());
    const std::wstring filePath = FinalPathOf(file);
    if (folderPath.empty() || !SamePath(filePath, folderPath + L"\\" + name)) {
        QMLOG_WARN(L"file {} is {}: refused", path, filePath.empty() ? L"(unknown)" : filePath);
        return false;
    }
    return true;
}

bool IsSoundFile(const HeldFolder& folder, const std::wstring& name, HANDLE file) {
    if (!IsFileOf(folder, name, file))
        return false;
    const std::wstring path = folder.PathOf(name);
    if (!IsTrusted(file, path)) {
        QMLOG_WARN(L"file {} may be changed by others: refused", path);
        return false;
    }
    return true;
}

handles::UniqueHandle OpenFile(const HeldFolder& folder, const std::wstring& name) {
    if (!folder)
        return {};
    const std::wstring path = folder.PathOf(name);
    handles::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            QMLOG_WARN(L"cannot hold file {}: {}", path, error);
        return {};
    }
    if (!IsSoundFile(folder, name, file.get()))
        return {};
    return file;
}

void DropUnsoundFile(const HeldFolder& folder, const std::wstring& name) {
    if (!folder)
        return;
    const std::wstring path = folder.PathOf(name);
    // The entry itself (a link as a link), with the right to delete it.
    handles::UniqueHandle file(
        ::CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES | DELETE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file || IsSoundFile(folder, name, file.get()))
        return;
    QMLOG_WARN(L"file not administrators' own, removed: {}", path);
    FILE_DISPOSITION_INFO dispose{TRUE};
    if (!::SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose))
        QMLOG_ERROR(L"cannot remove {}: {}", path, ::GetLastError());
}

int64_t HeldFileSize(HANDLE file) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size))
        return -1;
    return size.QuadPart;
}

namespace {

constexpr DWORD kChunk = 1 << 20;

// Reads the file from its start in chunks, hands each to `take` (false ends
// the read as kFailed), and holds the whole against the expected length and
// digest.
CheckResult ReadChecked(HANDLE file, const Expected& expected, const CancelQuery& cancelled,
                        const std::function<bool(const unsigned char*, DWORD)>& take) {
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        QMLOG_ERROR(L"cannot read a held file: {}", ::GetLastError());
        return CheckResult::kFailed;
    }
    std::vector<unsigned char> buffer(kChunk);
    MD5_CTX md5;
    MD5Init(&md5);
    uint64_t total = 0;
    for (;;) {
        if (cancelled && cancelled())
            return CheckResult::kCancelled;
        DWORD got = 0;
        if (!::ReadFile(file, buffer.data(), kChunk, &got, nullptr)) {
            QMLOG_ERROR(L"cannot read a held file: {}", ::GetLastError());
            return CheckResult::kFailed;
        }
        if (got == 0)
            break;
        total += got;
        // Past the expected length it is another file, whatever follows.
        if (expected.size && total > expected.size)
            return CheckResult::kDiffers;
        MD5Update(&md5, buffer.data(), got);
        if (!take(buffer.data(), got))
            return CheckResult::kFailed;
    }
    unsigned char digest[16] = {};
    MD5Final(digest, &md5);
    char hex[33] = {};
    MD5DigestToHex(digest, hex, sizeof hex, 1);
    if (expected.size && total != expected.size) {
        QMLOG_ERROR(L"held file: {} bytes, {} expected", total, expected.size);
        return CheckResult::kDiffers;
    }
    // An expected digest that is empty or no digest at all matches no file.
    if (!IsMd5Hex(expected.md5)) {
        QMLOG_ERROR(L"held file: the expected MD5 \"{}\" is no digest, the file is not taken",
                    std::wstring(expected.md5.begin(), expected.md5.end()));
        return CheckResult::kDiffers;
    }
    if (_stricmp(hex, expected.md5.c_str()) != 0) {
        QMLOG_ERROR(L"held file: MD5 {}, {} expected", std::wstring(hex, hex + 32),
                    std::wstring(expected.md5.begin(), expected.md5.end()));
        return CheckResult::kDiffers;
    }
    return CheckResult::kMatches;
}

}  // namespace

CheckResult CheckHeldFile(HANDLE file, const Expected& expected, const CancelQuery& cancelled) {
    return ReadChecked(file, expected, cancelled, [](const unsigned char*, DWORD) { return true; });
}

CheckResult CopyHeldFile(HANDLE source, const HeldFolder& folder, const std::wstring& name,
                         const Expected& expected, const CancelQuery& cancelled) {
    if (!IsSound(folder))
        return CheckResult::kFailed;
    const std::wstring path = folder.PathOf(name);
    // New, never what stands at the name (a link included); written by this
    // handle alone, and deleted through it unless the copy checks out.
    handles::UniqueHandle target(::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target) {
        QMLOG_ERROR(L"cannot create {}: {}", path, ::GetLastError());
        return CheckResult::kFailed;
    }
    const CheckResult result =
        ReadChecked(source, expected, cancelled, [&](const unsigned char* bytes, DWORD size) {
            DWORD written = 0;
            if (::WriteFile(target.get(), bytes, size, &written, nullptr) && written == size)
                return true;
            QMLOG_ERROR(L"cannot write {}: {}", path, ::GetLastError());
            return false;
        });
    if (result != CheckResult::kMatches) {
        FILE_DISPOSITION_INFO dispose{TRUE};
        if (!::SetFileInformationByHandle(target.get(), FileDispositionInfo, &dispose, sizeof dispose))
            QMLOG_ERROR(L"cannot remove {}: {}", path, ::GetLastError());
    }
    return result;
}

}  // namespace protected_folder
