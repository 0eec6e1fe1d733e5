#include "Share/ProtectedFolder.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "Share/DigestText.h"
#include "Share/FileUtils.h"
#include "Share/MD5.h"
#include "Share/ProcAddress.h"
#include "Share/RandomText.h"
#include "log/QMLog.h"

namespace protected_folder {

namespace {

std::atomic<IFileTrust*> g_trust{nullptr};

// The descriptors given when a folder is created: owned by Administrators
// (never by the account that runs the program, which some PCs give new
// objects of an elevated process), Administrators and SYSTEM full,
// inherited by files and folders; not inherited from above. Users may read
// and run what the first holds, nothing of the second.
constexpr wchar_t kUsersRead[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
constexpr wchar_t kAdministratorsOnly[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
// A file made in a held folder: owned by Administrators, the access list
// its folder passes on.
constexpr wchar_t kNewFile[] = L"O:BA";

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
// The folders that stood where this process reached them, part by part,
// inside one of its sound folders (what a mounted image holds): the image's
// own, used as they stand, each while it is the one at its path.
std::vector<MadeFolder> g_reached;

// The rights a held folder is opened with: its attributes, its security and
// its list of entries.
constexpr ACCESS_MASK kFolderAccess = FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE | FILE_LIST_DIRECTORY;

// Opens the folder itself, never what a reparse point at its place leads to,
// with the rights to read its attributes and security (and its entries,
// where the folder's access list gives that). Others may read and write in
// it but neither rename nor delete it while this handle is open.
handles::UniqueHandle OpenFolderHandle(const std::wstring& path) {
    for (const ACCESS_MASK access : {kFolderAccess, kFolderAccess & ~FILE_LIST_DIRECTORY}) {
        handles::UniqueHandle folder(
            ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (folder || ::GetLastError() != ERROR_ACCESS_DENIED)
            return folder;
    }
    return {};
}

// The native open, for what the Win32 calls cannot do: create a folder and
// hold it in one step, and open an entry by its name inside an open folder
// (never by a path that could be changed on the way).
struct NtName {
    USHORT length;
    USHORT maximumLength;
    PWSTR buffer;
};
struct NtObjectAttributes {
    ULONG length;
    HANDLE rootDirectory;
    NtName* objectName;
    ULONG attributes;
    PVOID securityDescriptor;
    PVOID securityQualityOfService;
};
struct NtIoStatus {
    union {
        LONG status;
        PVOID pointer;
    };
    ULONG_PTR information;
};
using NtCreateFileFn = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, NtObjectAttributes*, NtIoStatus*, PLARGE_INTEGER,
                                    ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(LONG);

constexpr ULONG kObjCaseInsensitive = 0x40;
constexpr ULONG kFileOpen = 1;
constexpr ULONG kFileCreate = 2;
constexpr ULONG kFileDirectoryFile = 0x1;
constexpr ULONG kFileSynchronousIoNonalert = 0x20;
constexpr ULONG kFileOpenForBackupIntent = 0x4000;
constexpr ULONG kFileOpenReparsePoint = 0x200000;
constexpr LONG kStatusObjectNameCollision = static_cast<LONG>(0xC0000035);
constexpr LONG kStatusObjectPathNotFound = static_cast<LONG>(0xC000003A);
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// `name`: a whole path (root null) or an entry's name inside `root`. The
// Windows error in `error` when nothing was opened.
handles::UniqueHandle NtOpen(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG share,
                             ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR sd, DWORD* error) {
    static const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    static const auto create = GetProcAs<NtCreateFileFn>(ntdll, "NtCreateFile");
    static const auto toError = GetProcAs<RtlNtStatusToDosErrorFn>(ntdll, "RtlNtStatusToDosError");
    std::wstring full = name;
    if (!root)
        full = name.rfind(L"\\\\?\\", 0) == 0 ? L"\\??\\" + name.substr(4) : L"\\??\\" + name;
    if (!create || !toError || full.size() * sizeof(wchar_t) > 0xFFFC) {
        *error = ERROR_INVALID_FUNCTION;
        return {};
    }
    NtName objectName{static_cast<USHORT>(full.size() * sizeof(wchar_t)),
                      static_cast<USHORT>(full.size() * sizeof(wchar_t)), full.data()};
    NtObjectAttributes attributes{sizeof attributes, root, &objectName, kObjCaseInsensitive, sd, nullptr};
    NtIoStatus io{};
    HANDLE handle = nullptr;
    const LONG status =
        create(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
               disposition, options | kFileSynchronousIoNonalert, nullptr, 0);
    if (status < 0) {
        *error = status == kStatusObjectNameCollision  ? ERROR_ALREADY_EXISTS
                 : status == kStatusObjectPathNotFound ? ERROR_PATH_NOT_FOUND
                                                       : toError(status);
        return {};
    }
    *error = ERROR_SUCCESS;
    return handles::UniqueHandle(handle);
}

// The rights an entry is removed with (a file's data is not read).
constexpr ACCESS_MASK kRemoveAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
// An entry itself: a reparse point as a reparse point.
constexpr ULONG kEntryOptions = kFileOpenReparsePoint | kFileOpenForBackupIntent;

// The entry `name` inside the open folder, never followed; with the right to
// list it when it is a folder.
handles::UniqueHandle OpenEntry(HANDLE folder, const std::wstring& name, DWORD* error) {
    handles::UniqueHandle entry = NtOpen(folder, name, kRemoveAccess | FILE_LIST_DIRECTORY, kShareAll,
                                         kFileOpen, kEntryOptions, nullptr, error);
    if (!entry && *error == ERROR_ACCESS_DENIED)
        entry = NtOpen(folder, name, kRemoveAccess, kShareAll, kFileOpen, kEntryOptions, nullptr, error);
    return entry;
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

// Whether this process made the open folder at the path, or reached it
// inside one of its own. Call with g_folderLock held.
bool MadeHere(const std::wstring& path, const FolderId& id) {
    for (const std::vector<MadeFolder>* list : {&g_made, &g_reached})
        for (const MadeFolder& made : *list)
            if (SamePath(made.path, path) && made.id == id)
                return true;
    return false;
}

void RecordIn(std::vector<MadeFolder>& list, const std::wstring& path, HANDLE folder) {
    const std::optional<FolderId> id = IdOf(folder);
    if (!id)
        return;
    for (MadeFolder& made : list) {
        if (SamePath(made.path, path)) {
            made.id = *id;
            return;
        }
    }
    list.push_back({path, *id});
}

void RecordMade(const std::wstring& path, HANDLE folder) {
    RecordIn(g_made, path, folder);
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

// An entry of a folder's list.
struct Entry {
    std::wstring name;
    DWORD attributes = 0;
};

// The entries of the open folder ("." and ".." left out); nullopt when it
// cannot be listed.
std::optional<std::vector<Entry>> ListEntries(HANDLE folder) {
    std::vector<Entry> entries;
    alignas(8) std::vector<unsigned char> buffer(64 * 1024);
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (!::GetFileInformationByHandleEx(folder, kind, buffer.data(), static_cast<DWORD>(buffer.size()))) {
            if (::GetLastError() == ERROR_NO_MORE_FILES)
                return entries;
            return std::nullopt;
        }
        kind = FileIdBothDirectoryInfo;
        for (size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
            std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..")
                entries.push_back({std::move(name), entry->FileAttributes});
            if (!entry->NextEntryOffset)
                break;
            at += entry->NextEntryOffset;
        }
    }
}

// How an entry opened by its name inside its folder turned out.
enum class EntryKind {
    kPlain,       // a file or folder, the entry itself
    kLink,        // the reparse point itself (its handle shows it)
    kLinkTarget,  // a reparse point whose handle leads to what it points at
                  // (its list entry or its final path tells): nothing to
                  // touch through that handle
    kUnreadable,
};

EntryKind KindOf(HANDLE entry, DWORD listed, const std::wstring& expectedPath, DWORD* attributes) {
    const std::optional<DWORD> own = AttributesOf(entry);
    if (!own)
        return EntryKind::kUnreadable;
    *attributes = *own;
    if (*own & FILE_ATTRIBUTE_REPARSE_POINT)
        return EntryKind::kLink;
    if ((listed & FILE_ATTRIBUTE_REPARSE_POINT) || !SamePath(FinalPathOf(entry), expectedPath))
        return EntryKind::kLinkTarget;
    return EntryKind::kPlain;
}

// Marks the open entry to go when its last handle closes (at once where the
// system can: POSIX semantics). A read-only file loses that attribute
// first, unless other names lead to it.
bool MarkRemoved(HANDLE entry, DWORD attributes) {
    struct {
        ULONG flags;
    } posix{0x1 | 0x2 | 0x10};  // delete, POSIX semantics, ignore the read-only attribute
    if (::SetFileInformationByHandle(entry, static_cast<FILE_INFO_BY_HANDLE_CLASS>(21), &posix, sizeof posix))
        return true;
    FILE_DISPOSITION_INFO dispose{TRUE};
    if (::SetFileInformationByHandle(entry, FileDispositionInfo, &dispose, sizeof dispose))
        return true;
    if (::GetLastError() != ERROR_ACCESS_DENIED || !(attributes & FILE_ATTRIBUTE_READONLY))
        return false;
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(entry, FileStandardInfo, &standard, sizeof standard) ||
        standard.NumberOfLinks > 1)
        return false;
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = (attributes & ~FILE_ATTRIBUTE_READONLY) ? (attributes & ~FILE_ATTRIBUTE_READONLY)
                                                                   : FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic) &&
           ::SetFileInformationByHandle(entry, FileDispositionInfo, &dispose, sizeof dispose);
}

constexpr int kDeepest = 128;

void RemoveOpen(HANDLE entry, DWORD listed, const std::wstring& path, const std::wstring& finalPath,
                Removed& removed, int depth);

// Removes what the open folder holds, each entry opened by its name inside
// it. `finalPath`: the folder's path as the system gives it.
void EmptyOpen(HANDLE folder, const std::wstring& path, const std::wstring& finalPath, Removed& removed,
               int depth) {
    const std::optional<std::vector<Entry>> entries = ListEntries(folder);
    if (!entries) {
        QMLOG_ERROR(L"cannot list {}: {}", path, ::GetLastError());
        removed.complete = false;
        return;
    }
    for (const Entry& listed : *entries) {
        DWORD error = 0;
        const handles::UniqueHandle entry = OpenEntry(folder, listed.name, &error);
        if (!entry) {
            QMLOG_WARN(L"cannot open {}\\{} to remove it: {}", path, listed.name, error);
            removed.complete = false;
            continue;
        }
        RemoveOpen(entry.get(), listed.attributes, path + L"\\" + listed.name,
                   finalPath + L"\\" + listed.name, removed, depth + 1);
    }
}

// Removes the open entry: a reparse point as the link it is (what it leads
// to is never entered), a folder after what it holds, a file with its size
// counted.
void RemoveOpen(HANDLE entry, DWORD listed, const std::wstring& path, const std::wstring& finalPath,
                Removed& removed, int depth) {
    DWORD attributes = 0;
    switch (KindOf(entry, listed, finalPath, &attributes)) {
        case EntryKind::kUnreadable:
            removed.complete = false;
            return;
        case EntryKind::kLinkTarget:
            QMLOG_WARN(L"{} is a reparse point the system opens through: left", path);
            removed.complete = false;
            return;
        case EntryKind::kLink:
            QMLOG_WARN(L"{} is a reparse point: removed as a link", path);
            break;
        case EntryKind::kPlain:
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
                break;
            if (depth > kDeepest) {
                QMLOG_ERROR(L"{} lies too deep: left", path);
                removed.complete = false;
                return;
            }
            EmptyOpen(entry, path, finalPath, removed, depth);
            break;
    }
    const int64_t size =
        (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ? 0 : HeldFileSize(entry);
    if (!MarkRemoved(entry, attributes)) {
        QMLOG_WARN(L"cannot remove {}: {}", path, ::GetLastError());
        removed.complete = false;
        return;
    }
    removed.bytes += size > 0 ? static_cast<uint64_t>(size) : 0;
}

std::mutex g_secretLock;
std::vector<std::wstring> g_secretNames;

bool IsSecretName(const std::wstring& name) {
    std::lock_guard<std::mutex> guard(g_secretLock);
    for (const std::wstring& secret : g_secretNames)
        if (SamePath(secret, name))
            return true;
    return false;
}

// In a folder set aside: every folder of secrets emptied, at any depth; no
// link entered.
void EmptySecrets(HANDLE folder, const std::wstring& path, const std::wstring& finalPath, bool secret,
                  int depth) {
    if (secret) {
        Removed removed;
        EmptyOpen(folder, path, finalPath, removed, depth);
        QMLOG_WARN(L"secrets in {} {}", path, removed.complete ? L"removed" : L"not all removed");
        return;
    }
    const std::optional<std::vector<Entry>> entries = ListEntries(folder);
    if (!entries || depth > kDeepest)
        return;
    for (const Entry& listed : *entries) {
        if (!(listed.attributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        DWORD error = 0;
        const handles::UniqueHandle entry =
            NtOpen(folder, listed.name, FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY, kShareAll, kFileOpen,
                   kEntryOptions | kFileDirectoryFile, nullptr, &error);
        DWORD attributes = 0;
        const std::wstring entryFinal = finalPath + L"\\" + listed.name;
        if (entry && KindOf(entry.get(), listed.attributes, entryFinal, &attributes) == EntryKind::kPlain)
            EmptySecrets(entry.get(), path + L"\\" + listed.name, entryFinal, IsSecretName(listed.name),
                         depth + 1);
    }
}

std::wstring LeafOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Moves another's folder (or file) out of the way: what it holds is never
// used, and deleting it could follow links inside it. It is left visible
// (the cache cleaning removes it), and what it holds of secrets is removed.
bool SetAside(const std::wstring& path, FolderState state) {
    const std::wstring aside = path + L".set-aside-" + RandomString(8);
    QMLOG_WARN(L"folder {} is {}: set aside as {}", path, StateText(state), aside);
    if (!::MoveFileExW(path.c_str(), aside.c_str(), 0)) {
        QMLOG_ERROR(L"cannot set aside {}: {}", path, ::GetLastError());
        return false;
    }
    DWORD error = 0;
    const handles::UniqueHandle moved =
        NtOpen(nullptr, aside, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | FILE_LIST_DIRECTORY, kShareAll,
               kFileOpen, kEntryOptions, nullptr, &error);
    const std::optional<DWORD> attributes = moved ? AttributesOf(moved.get()) : std::nullopt;
    if (!attributes || (*attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    if (*attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) {
        FILE_BASIC_INFO basic{};
        const DWORD visible = *attributes & ~(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        basic.FileAttributes = visible ? visible : FILE_ATTRIBUTE_NORMAL;
        if (!::SetFileInformationByHandle(moved.get(), FileBasicInfo, &basic, sizeof basic))
            QMLOG_WARN(L"cannot show {}: {}", aside, ::GetLastError());
    }
    if (*attributes & FILE_ATTRIBUTE_DIRECTORY)
        EmptySecrets(moved.get(), aside, FinalPathOf(moved.get()), IsSecretName(LeafOf(path)), 0);
    return true;
}

// The path with "\\" for "/" and without trailing separators, but for a
// drive's root ("C:\\").
std::wstring FolderPathOf(std::wstring path) {
    std::replace(path.begin(), path.end(), L'/', L'\\');
    while (path.size() > 1 && path.back() == L'\\' && path[path.size() - 2] != L':')
        path.pop_back();
    return path;
}

// Where a walk down a path stops: at a part that is a link, or that a link
// leads to (ERROR_REPARSE_POINT_ENCOUNTERED).
constexpr DWORD kLinkOnTheWay = 4395;

// The root a path starts from (C:\ or \\?\C:\, or \\server\share) and the
// names of the parts below it. False for a path of no such form (a volume's
// own name, which no held folder is reached by) or with a part that names no
// entry ("." or "..").
bool SplitFolderPath(const std::wstring& path, std::wstring& root, std::vector<std::wstring>& names) {
    const size_t prefix = path.rfind(L"\\\\?\\", 0) == 0 ? 4 : 0;
    size_t rest = 0;
    if (path.size() >= prefix + 2 && path[prefix + 1] == L':') {
        rest = prefix + 3;
        root = path.substr(0, prefix + 2) + L'\\';
    } else if (prefix == 0 && path.rfind(L"\\\\", 0) == 0) {
        const size_t server = path.find(L'\\', 2);
        const size_t share = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
        rest = share == std::wstring::npos ? path.size() : share + 1;
        root = path.substr(0, share);
    } else {
        return false;
    }
    names.clear();
    for (size_t at = rest; at < path.size();) {
        const size_t end = std::min(path.find(L'\\', at), path.size());
        const std::wstring name = path.substr(at, end - at);
        if (name == L"." || name == L"..")
            return false;
        if (!name.empty())
            names.push_back(name);
        at = end + 1;
    }
    return true;
}

// The folder at the path with every missing parent. Each part is opened, or
// created, by its name inside the open handle of the one above, never by a
// path, and held until the next is opened: a part that is a link (or that a
// link leads to, where the system opens a link as its target) ends the walk
// with nothing made below it (kLinkOnTheWay), and a part renamed or replaced
// by a link meanwhile is never followed. What is made gets `sd`; the last
// folder's handle is returned, ERROR_ALREADY_EXISTS in `error` when
// something is at its path.
handles::UniqueHandle CreateWithParents(const std::wstring& target, PSECURITY_DESCRIPTOR sd, DWORD* error) {
    constexpr ULONG kMadeShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    constexpr ULONG kMadeOptions = kFileDirectoryFile | kEntryOptions;
    const std::wstring path = FolderPathOf(target);
    std::wstring root;
    std::vector<std::wstring> names;
    if (!SplitFolderPath(path, root, names)) {
        *error = ERROR_BAD_PATHNAME;
        return {};
    }
    // A folder that is there is only walked through: its attributes are all
    // that is read (what an administrator may read of a folder it cannot list).
    constexpr ACCESS_MASK kWalkAccess = FILE_READ_ATTRIBUTES;
    handles::UniqueHandle parent = NtOpen(nullptr, root, kWalkAccess, kShareAll, kFileOpen,
                                          kFileDirectoryFile | kFileOpenForBackupIntent, nullptr, error);
    if (!parent)
        return {};
    if (names.empty()) {
        *error = ERROR_ALREADY_EXISTS;
        return {};
    }
    // Each part's path as the system gives it back when it is reached by its own name.
    std::wstring finalPath = FinalPathOf(parent.get());
    std::wstring made = root;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::wstring& name = names[i];
        const bool last = i + 1 == names.size();
        made += (made.back() == L'\\' ? L"" : L"\\") + name;
        finalPath += (finalPath.empty() || finalPath.back() == L'\\' ? L"" : L"\\") + name;
        handles::UniqueHandle next;
        if (!last)
            next =
                NtOpen(parent.get(), name, kWalkAccess, kShareAll, kFileOpen, kMadeOptions, nullptr, error);
        if (!next && (last || *error == ERROR_FILE_NOT_FOUND || *error == ERROR_PATH_NOT_FOUND)) {
            next =
                NtOpen(parent.get(), name, kFolderAccess, kMadeShare, kFileCreate, kMadeOptions, sd, error);
            if (next && !last) {
                if (ISecurityWatch* watch = CurrentSecurityWatch())
                    watch->ParentMade(made);
            } else if (!next && *error == ERROR_ALREADY_EXISTS && !last) {
                // Made by someone else meanwhile: taken as a folder that was there.
                next = NtOpen(parent.get(), name, kWalkAccess, kShareAll, kFileOpen, kMadeOptions, nullptr,
                              error);
            }
        }
        if (!next)
            return {};
        if (!last) {
            // The handle, or the name's own entry (where the system opens a
            // link as what it leads to), or the path the system gives back.
            const DWORD listed = ::GetFileAttributesW(made.c_str());
            DWORD attributes = 0;
            if (KindOf(next.get(), listed == INVALID_FILE_ATTRIBUTES ? 0 : listed, finalPath, &attributes) !=
                EntryKind::kPlain) {
                QMLOG_ERROR(L"{} is a reparse point or reached through one: nothing made below it", made);
                *error = kLinkOnTheWay;
                return {};
            }
        }
        parent = std::move(next);
    }
    return parent;
}

// Whether the open entry is a reparse point standing at the path itself:
// its folder is reached by its own name, no link on the way.
bool IsLinkAtItsName(HANDLE entry, const std::wstring& path) {
    // The handle, or the name's own entry in its folder (where the system
    // opens a link as what it leads to), says it is a link.
    const std::optional<DWORD> attributes = AttributesOf(entry);
    const DWORD listed = ::GetFileAttributesW(path.c_str());
    const bool link = (attributes && (*attributes & FILE_ATTRIBUTE_REPARSE_POINT)) ||
                      (listed != INVALID_FILE_ATTRIBUTES && (listed & FILE_ATTRIBUTE_REPARSE_POINT));
    const size_t slash = path.find_last_of(L"\\/");
    if (!link || slash == std::wstring::npos)
        return false;
    std::wstring parentPath = path.substr(0, slash);
    if (parentPath.size() == 2 && parentPath[1] == L':')
        parentPath += L'\\';
    const handles::UniqueHandle parent = OpenFolderHandle(parentPath);
    const std::optional<DWORD> parentAttributes = parent ? AttributesOf(parent.get()) : std::nullopt;
    if (!parentAttributes || (*parentAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    std::wstring final = FinalPathOf(parent.get());
    if (!final.empty() && final.back() != L'\\')
        final += L'\\';
    return SamePath(final + path.substr(slash + 1), path);
}

// Moves the link at the path out of the way as the link it is: renamed
// through a handle of the link itself, never by its name. Where the system
// opens a link as what it leads to, every rename goes to that: through a
// handle, and by the name as well (MoveFileExW opens the name the same way),
// so the folder the link leads to would be renamed, wherever it is. Holding
// that folder open meanwhile does not make a rename by name safe: whoever
// made the link can swap it for one to another folder between the hold and
// the rename. There the link is left as it is, and the folder is refused.
std::atomic<ILinkMover*> g_linkMover{nullptr};

bool SetAsideLink(const std::wstring& path) {
    if (ILinkMover* mover = g_linkMover.load()) {
        const std::wstring aside = path + L".set-aside-" + RandomString(8);
        QMLOG_WARN(L"folder {} is a link: set aside as {}", path, aside);
        if (!mover->MoveAside(path, aside)) {
            QMLOG_ERROR(L"cannot set aside {}", path);
            return false;
        }
        return true;
    }
    DWORD error = 0;
    const handles::UniqueHandle link = NtOpen(nullptr, path, DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                                              kFileOpen, kEntryOptions, nullptr, &error);
    const std::optional<DWORD> attributes = link ? AttributesOf(link.get()) : std::nullopt;
    if (!attributes || !(*attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        QMLOG_ERROR(L"the link {} cannot be opened as itself: refused, left as it is", path);
        return false;
    }
    const std::wstring aside = path + L".set-aside-" + RandomString(8);
    QMLOG_WARN(L"folder {} is a link: set aside as {}", path, aside);
    // The new name as the system's own path ("\??\C:\..."), as the rename
    // of a handle takes it.
    const std::wstring target =
        aside.rfind(L"\\\\?\\", 0) == 0 ? L"\\??\\" + aside.substr(4) : L"\\??\\" + aside;
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), rename->FileName);
    if (!::SetFileInformationByHandle(link.get(), FileRenameInfo, rename,
                                      static_cast<DWORD>(buffer.size()))) {
        QMLOG_ERROR(L"cannot set aside {}: {}", path, ::GetLastError());
        return false;
    }
    return true;
}

// Creates the folder and holds it in one step, so that what is held is what
// was made; missing parents are made first, each inside the one above.
// ERROR_ALREADY_EXISTS in `error` when something is at the path.
handles::UniqueHandle CreateHeld(const std::wstring& path, Readers readers, DWORD* error) {
    const LocalDescriptor sd = BuildFolderDescriptor(readers);
    if (!sd) {
        *error = ERROR_INVALID_SECURITY_DESCR;
        return {};
    }
    return CreateWithParents(path, sd.get(), error);
}

// kPrepare and kRenew. Call with g_folderLock held.
HeldFolder Prepare(const std::wstring& path, FolderUse use, Readers readers) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD error = 0;
        handles::UniqueHandle folder = CreateHeld(path, readers, &error);
        const bool created = static_cast<bool>(folder);
        if (created) {
            RecordMade(path, folder.get());
            TellCreated(path, BuildFolderDescriptor(readers).get());
        } else if (error != ERROR_ALREADY_EXISTS) {
            QMLOG_ERROR(L"cannot create the folder {}: {}", path, error);
            return {};
        } else {
            folder = OpenFolderHandle(path);
            if (!folder) {
                error = ::GetLastError();
                if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                    continue;  // gone again meanwhile: made anew
                QMLOG_ERROR(L"cannot open the folder {}: {}", path, error);
                return {};
            }
        }
        const FolderState state = CheckFolder(folder.get(), path);
        if (state == FolderState::kSound) {
            if (use == FolderUse::kRenew && !created) {
                // A sound folder holds nothing of anybody else's: it is
                // emptied whole, through its handle.
                Removed removed;
                EmptyOpen(folder.get(), path, FinalPathOf(folder.get()), removed, 0);
                if (!removed.complete) {
                    QMLOG_ERROR(L"cannot empty the folder {}", path);
                    return {};
                }
            }
            return HeldFolder(std::move(folder), path);
        }
        if (state == FolderState::kLink && IsLinkAtItsName(folder.get(), path)) {
            // A link made at the name would turn the folder off for good:
            // the link itself goes aside, and the folder is made anew.
            folder.reset();
            if (!SetAsideLink(path))
                return {};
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
    // A volume that keeps no access lists (FAT32) lets everybody change
    // everything on it: only what this process made there is used.
    DWORD flags = 0;
    if (::GetVolumeInformationByHandleW(object, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        !(flags & FILE_PERSISTENT_ACLS))
        return false;
    return IsOwnedByAdministratorsOrSystem(object) && OnlyAdministratorsMayChange(object);
}

bool IsAdministratorsOwn(HANDLE object, const std::wstring& path) {
    if (IFileTrust* trust = g_trust.load())
        return trust->IsAdministratorsOwn(object, path);
    DWORD flags = 0;
    if (::GetVolumeInformationByHandleW(object, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        !(flags & FILE_PERSISTENT_ACLS))
        return false;
    return IsOwnedByAdministratorsOrSystem(object);
}

namespace {

LocalDescriptor FromText(const wchar_t* text) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &sd, nullptr)) {
        QMLOG_ERROR(L"cannot build a protected descriptor: {}", ::GetLastError());
        return {};
    }
    return LocalDescriptor(sd);
}

}  // namespace

LocalDescriptor BuildFolderDescriptor(Readers readers) {
    return FromText(readers == Readers::kUsers ? kUsersRead : kAdministratorsOnly);
}

LocalDescriptor BuildFileDescriptor() {
    return FromText(kNewFile);
}

DWORD CreateProtectedFolder(const std::wstring& path, Readers readers) {
    const LocalDescriptor sd = BuildFolderDescriptor(readers);
    if (!sd)
        return ERROR_INVALID_SECURITY_DESCR;
    DWORD error = ERROR_SUCCESS;
    return CreateWithParents(path, sd.get(), &error) ? ERROR_SUCCESS : error;
}

void TreatAsSecret(const std::wstring& folderName) {
    std::lock_guard<std::mutex> guard(g_secretLock);
    for (const std::wstring& name : g_secretNames)
        if (SamePath(name, folderName))
            return;
    g_secretNames.push_back(folderName);
}

Removed RemoveTree(const std::wstring& path) {
    Removed removed;
    if (path.empty())
        return removed;
    DWORD error = 0;
    handles::UniqueHandle entry = NtOpen(nullptr, path, kRemoveAccess | FILE_LIST_DIRECTORY, kShareAll,
                                         kFileOpen, kEntryOptions, nullptr, &error);
    if (!entry && error == ERROR_ACCESS_DENIED)
        entry = NtOpen(nullptr, path, kRemoveAccess, kShareAll, kFileOpen, kEntryOptions, nullptr, &error);
    if (!entry) {
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            QMLOG_ERROR(L"cannot open {} to remove it: {}", path, error);
            removed.complete = false;
        }
        return removed;
    }
    const std::optional<DWORD> attributes = AttributesOf(entry.get());
    const std::wstring plain = path.rfind(L"\\\\?\\", 0) == 0 ? path.substr(4) : path;
    if (attributes && (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsSetAsideName(LeafOf(plain)) &&
        IsLinkAtItsName(entry.get(), plain)) {
        // A link the door set aside goes as the link it is (opened as itself,
        // what it leads to never entered).
        if (!MarkRemoved(entry.get(), *attributes)) {
            QMLOG_WARN(L"cannot remove {}: {}", path, ::GetLastError());
            removed.complete = false;
        }
        return removed;
    }
    if (!attributes || (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !SamePath(FinalPathOf(entry.get()), plain)) {
        // What a link at the name leads to is not this program's to remove.
        QMLOG_WARN(L"{} is a reparse point or reached through one: left as it is", path);
        removed.complete = false;
        return removed;
    }
    RemoveOpen(entry.get(), 0, path, plain, removed, 0);
    return removed;
}

Removed EmptyHeldFolder(const HeldFolder& folder) {
    Removed removed;
    if (!IsSound(folder)) {
        removed.complete = false;
        return removed;
    }
    EmptyOpen(folder.Handle(), folder.Path(), FinalPathOf(folder.Handle()), removed, 0);
    return removed;
}

namespace {

// What a claimed file is given: owned by Administrators, Administrators and
// SYSTEM full (the readers' read and run), not inherited from its folder.
constexpr wchar_t kClaimedFileUsers[] = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)";
constexpr wchar_t kClaimedFileAdministrators[] = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";
// The rights an entry is claimed with.
constexpr ACCESS_MASK kClaimAccess = READ_CONTROL | WRITE_OWNER | WRITE_DAC | FILE_READ_ATTRIBUTES;

// Gives the open file or folder its owner and access list through its
// handle alone (nothing is passed on to what a folder holds), and tells the
// watch.
bool Claim(HANDLE entry, const std::wstring& path, bool folder, Readers readers) {
    const LocalDescriptor sd =
        folder ? BuildFolderDescriptor(readers)
               : FromText(readers == Readers::kUsers ? kClaimedFileUsers : kClaimedFileAdministrators);
    if (!sd)
        return false;
    if (!::SetKernelObjectSecurity(entry, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, sd.get())) {
        QMLOG_ERROR(L"cannot give {} to administrators: {}", path, ::GetLastError());
        return false;
    }
    TellSecured(path, sd.get());
    return true;
}

}  // namespace

bool ClaimFile(const HeldFolder& folder, const std::wstring& name, Readers readers) {
    if (!IsSound(folder))
        return false;
    const std::wstring path = folder.PathOf(name);
    const handles::UniqueHandle file(::CreateFileW(path.c_str(), kClaimAccess, kShareAll, nullptr,
                                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        QMLOG_WARN(L"cannot open {} to own it: {}", path, ::GetLastError());
        return false;
    }
    if (!IsFileOf(folder, name, file.get()))
        return false;
    return Claim(file.get(), path, false, readers);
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

handles::UniqueHandle OpenFileToRemove(const HeldFolder& folder, const std::wstring& name) {
    if (!folder)
        return {};
    const std::wstring path = folder.PathOf(name);
    handles::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        QMLOG_WARN(L"cannot hold file {}: {}", path, ::GetLastError());
        return {};
    }
    if (!IsSoundFile(folder, name, file.get()))
        return {};
    return file;
}

bool RemoveOpenFile(HANDLE file, const std::wstring& path) {
    FILE_DISPOSITION_INFO dispose{TRUE};
    if (::SetFileInformationByHandle(file, FileDispositionInfo, &dispose, sizeof dispose))
        return true;
    QMLOG_ERROR(L"cannot remove {}: {}", path, ::GetLastError());
    return false;
}

namespace {

// Removes the file at the name of the held folder before it is made anew: a
// plain file of the folder, or a link as the link it is; a folder stays.
void DropPlainFile(const HeldFolder& folder, const std::wstring& name) {
    const std::wstring path = folder.PathOf(name);
    const handles::UniqueHandle entry(
        ::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const std::optional<DWORD> attributes = entry ? AttributesOf(entry.get()) : std::nullopt;
    if (!attributes)
        return;
    const bool link = (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!link && !IsFileOf(folder, name, entry.get()))
        return;
    if (!MarkRemoved(entry.get(), *attributes))
        QMLOG_WARN(L"cannot remove {}: {}", path, ::GetLastError());
}

}  // namespace

handles::UniqueHandle CreateOwnedFile(const HeldFolder& folder, const std::wstring& name, DWORD access,
                                      bool replace) {
    if (!IsSound(folder))
        return {};
    const std::wstring path = folder.PathOf(name);
    if (replace)
        DropPlainFile(folder, name);
    const LocalDescriptor sd = BuildFileDescriptor();
    if (!sd)
        return {};
    SECURITY_ATTRIBUTES owner{sizeof owner, sd.get(), FALSE};
    handles::UniqueHandle file(::CreateFileW(path.c_str(), access, FILE_SHARE_READ, &owner, CREATE_NEW,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        QMLOG_ERROR(L"cannot create {}: {}", path, ::GetLastError());
        return {};
    }
    TellCreated(path, sd.get());
    return file;
}

bool SetAsidePath(const std::wstring& path) {
    const DWORD listed = ::GetFileAttributesW(path.c_str());
    if (listed != INVALID_FILE_ATTRIBUTES && (listed & FILE_ATTRIBUTE_REPARSE_POINT))
        return SetAsideLink(path);
    DWORD error = 0;
    const handles::UniqueHandle entry =
        NtOpen(nullptr, path, FILE_READ_ATTRIBUTES, kShareAll, kFileOpen, kEntryOptions, nullptr, &error);
    if (!entry)
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    const std::optional<DWORD> attributes = AttributesOf(entry.get());
    const FolderState state = !attributes                                    ? FolderState::kUnreadable
                              : (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? FolderState::kLink
                              : (*attributes & FILE_ATTRIBUTE_DIRECTORY)     ? FolderState::kForeign
                                                                             : FolderState::kNotFolder;
    return SetAside(path, state);
}

bool IsSetAsideName(const std::wstring& name) {
    constexpr wchar_t kMark[] = L".set-aside-";
    const size_t at = name.rfind(kMark);
    if (at == std::wstring::npos || at == 0)
        return false;
    const std::wstring tail = name.substr(at + wcslen(kMark));
    return tail.size() == 8 &&
           tail.find_first_not_of(L"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") ==
               std::wstring::npos;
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
// digest, when there is one.
CheckResult ReadChecked(HANDLE file, const Expected* expected, const CancelQuery& cancelled,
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
        if (expected && expected->size && total > expected->size)
            return CheckResult::kDiffers;
        if (expected)
            MD5Update(&md5, buffer.data(), got);
        if (!take(buffer.data(), got))
            return CheckResult::kFailed;
    }
    if (!expected)
        return CheckResult::kMatches;
    unsigned char digest[16] = {};
    MD5Final(digest, &md5);
    char hex[33] = {};
    MD5DigestToHex(digest, hex, sizeof hex, 1);
    if (expected->size && total != expected->size) {
        QMLOG_ERROR(L"held file: {} bytes, {} expected", total, expected->size);
        return CheckResult::kDiffers;
    }
    // An expected digest that is empty or no digest at all matches no file.
    if (!IsMd5Hex(expected->md5)) {
        QMLOG_ERROR(L"held file: the expected MD5 \"{}\" is no digest, the file is not taken",
                    std::wstring(expected->md5.begin(), expected->md5.end()));
        return CheckResult::kDiffers;
    }
    if (_stricmp(hex, expected->md5.c_str()) != 0) {
        QMLOG_ERROR(L"held file: MD5 {}, {} expected", std::wstring(hex, hex + 32),
                    std::wstring(expected->md5.begin(), expected->md5.end()));
        return CheckResult::kDiffers;
    }
    return CheckResult::kMatches;
}

}  // namespace

CheckResult CheckHeldFile(HANDLE file, const Expected& expected, const CancelQuery& cancelled) {
    return ReadChecked(file, &expected, cancelled, [](const unsigned char*, DWORD) { return true; });
}

CheckResult CopyHeldFile(HANDLE source, const HeldFolder& folder, const std::wstring& name,
                         const Expected& expected, const CancelQuery& cancelled) {
    return CopyHeldFile(source, folder, name, expected, cancelled, {});
}

namespace {

// Copies the file from its start to a new file of the held folder, checked
// against `expected` when given; whatever is not kMatches leaves nothing.
CheckResult CopyInto(HANDLE source, const HeldFolder& folder, const std::wstring& name,
                     const Expected* expected, const CancelQuery& cancelled, const CopyProgress& progress) {
    if (!IsSound(folder))
        return CheckResult::kFailed;
    const std::wstring path = folder.PathOf(name);
    // New, never what stands at the name (a link included), owned by
    // administrators; written by this handle alone, and deleted through it
    // unless the copy checks out.
    const LocalDescriptor sd = BuildFileDescriptor();
    SECURITY_ATTRIBUTES owner{sizeof owner, sd.get(), FALSE};
    handles::UniqueHandle target(::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                               sd ? &owner : nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                               nullptr));
    if (!target) {
        QMLOG_ERROR(L"cannot create {}: {}", path, ::GetLastError());
        return CheckResult::kFailed;
    }
    TellCreated(path, sd.get());
    const int64_t sourceSize = HeldFileSize(source);
    const uint64_t total =
        expected && expected->size ? expected->size : static_cast<uint64_t>(std::max<int64_t>(sourceSize, 0));
    uint64_t copied = 0;
    const CheckResult result =
        ReadChecked(source, expected, cancelled, [&](const unsigned char* bytes, DWORD size) {
            DWORD written = 0;
            if (::WriteFile(target.get(), bytes, size, &written, nullptr) && written == size) {
                copied += size;
                if (progress)
                    progress(copied, total);
                return true;
            }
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

}  // namespace

CheckResult CopyHeldFile(HANDLE source, const HeldFolder& folder, const std::wstring& name,
                         const Expected& expected, const CancelQuery& cancelled,
                         const CopyProgress& progress) {
    return CopyInto(source, folder, name, &expected, cancelled, progress);
}

namespace {

constexpr ULONG kFileNonDirectoryFile = 0x40;
// What a folder that is copied from is held with: its entries listed, none
// of them renamed or deleted meanwhile.
constexpr ACCESS_MASK kReadFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL;
constexpr ULONG kReadFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

}  // namespace

HeldFolder OpenToRead(const std::wstring& path) {
    // Opened where it really is (the program may have been started through
    // a short name, a substituted drive or a junction): what lies below is
    // then checked against that path.
    handles::UniqueHandle folder(::CreateFileW(path.c_str(), kReadFolderAccess | SYNCHRONIZE,
                                               kReadFolderShare, nullptr, OPEN_EXISTING,
                                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder) {
        QMLOG_ERROR(L"cannot open the folder {} to copy from it: {}", path, ::GetLastError());
        return {};
    }
    const std::optional<DWORD> attributes = AttributesOf(folder.get());
    std::wstring real = FinalPathOf(folder.get());
    if (!attributes || !(*attributes & FILE_ATTRIBUTE_DIRECTORY) || real.empty()) {
        QMLOG_ERROR(L"{} is no folder: not copied from", path);
        return {};
    }
    if (real.size() > 3 && real.back() == L'\\')
        real.pop_back();
    return HeldFolder(std::move(folder), real);
}

namespace {

// Whether the entry opened inside its folder is the plain file or folder
// the name says: no reparse point by its handle, by its name in the folder
// (where the system opens a link as what it leads to) or by its final path.
bool IsPlainEntry(HANDLE entry, const std::wstring& path, const std::wstring& finalPath, bool folder) {
    const DWORD listed = ::GetFileAttributesW(path.c_str());
    DWORD attributes = 0;
    if (KindOf(entry, listed == INVALID_FILE_ATTRIBUTES ? 0 : listed, finalPath, &attributes) !=
        EntryKind::kPlain) {
        QMLOG_WARN(L"{} is a reparse point or reached through one: not followed", path);
        return false;
    }
    if (((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != folder) {
        QMLOG_WARN(L"{} is no {}: not used", path, folder ? L"folder" : L"file");
        return false;
    }
    return true;
}

// The folder `name` inside the open folder, held to be read.
handles::UniqueHandle OpenFolderBelow(HANDLE parent, const std::wstring& name, const std::wstring& path,
                                      const std::wstring& finalPath) {
    DWORD error = 0;
    handles::UniqueHandle folder = NtOpen(parent, name, kReadFolderAccess, kReadFolderShare, kFileOpen,
                                          kFileDirectoryFile | kEntryOptions, nullptr, &error);
    if (!folder) {
        QMLOG_WARN(L"cannot open the folder {}: {}", path, error);
        return {};
    }
    if (!IsPlainEntry(folder.get(), path, finalPath, true))
        return {};
    return folder;
}

// The file `name` inside the open folder, nobody else writing or deleting
// it while it is open.
handles::UniqueHandle OpenFileIn(HANDLE parent, const std::wstring& name, const std::wstring& path,
                                 const std::wstring& finalPath, DWORD access) {
    DWORD error = 0;
    handles::UniqueHandle file = NtOpen(parent, name, access | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                                        kFileOpen, kFileNonDirectoryFile | kEntryOptions, nullptr, &error);
    if (!file) {
        QMLOG_WARN(L"cannot open the file {}: {}", path, error);
        return {};
    }
    if (!IsPlainEntry(file.get(), path, finalPath, false))
        return {};
    return file;
}

// A name of one entry: no separator, no "." or "..".
bool IsEntryName(const std::wstring& name) {
    return !name.empty() && name != L"." && name != L".." &&
           name.find_first_of(L"\\/:") == std::wstring::npos;
}

// Copies what the open folder holds into the held one. `path`: the folder's
// path as the system gives it, which each entry's is checked against.
// `complete` turns false at anything left out.
CheckResult CopyOpenFolder(HANDLE from, const std::wstring& path, const HeldFolder& to,
                           const CancelQuery& cancelled, bool& complete, int depth) {
    const std::optional<std::vector<Entry>> entries = ListEntries(from);
    if (!entries) {
        QMLOG_ERROR(L"cannot list {}: {}", path, ::GetLastError());
        return CheckResult::kFailed;
    }
    for (const Entry& entry : *entries) {
        if (cancelled && cancelled())
            return CheckResult::kCancelled;
        const std::wstring inner = path + L"\\" + entry.name;
        if (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            QMLOG_WARN(L"{} is a reparse point: not copied", inner);
            complete = false;
            continue;
        }
        if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (depth >= kDeepest) {
                QMLOG_ERROR(L"{} lies too deep: not copied", inner);
                complete = false;
                continue;
            }
            const handles::UniqueHandle sub = OpenFolderBelow(from, entry.name, inner, inner);
            const HeldFolder made = sub ? Open(to.PathOf(entry.name), FolderUse::kPrepare) : HeldFolder();
            if (!made) {
                complete = false;
                continue;
            }
            if (CopyOpenFolder(sub.get(), inner, made, cancelled, complete, depth + 1) ==
                CheckResult::kCancelled)
                return CheckResult::kCancelled;
            continue;
        }
        const handles::UniqueHandle file = OpenFileIn(from, entry.name, inner, inner, GENERIC_READ);
        const CheckResult result =
            file ? CopyOpenFileInto(file.get(), to, entry.name, cancelled) : CheckResult::kFailed;
        if (result == CheckResult::kCancelled)
            return result;
        if (result != CheckResult::kMatches)
            complete = false;
    }
    return complete ? CheckResult::kMatches : CheckResult::kFailed;
}

// The names of a path below a folder ("a\\b\\c"); empty, logged, when one
// of them is no entry's name.
std::vector<std::wstring> NamesBelow(const HeldFolder& folder, const std::wstring& relative) {
    std::vector<std::wstring> names;
    for (size_t start = 0;;) {
        const size_t end = relative.find_first_of(L"\\/", start);
        names.push_back(relative.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
    if (!std::all_of(names.begin(), names.end(), IsEntryName)) {
        QMLOG_ERROR(L"{} is no path below {}: refused", relative, folder.Path());
        return {};
    }
    return names;
}

// Gives what the open folder holds, at any depth, the security of `readers`;
// `complete` turns false at a link or an entry that cannot be claimed.
void ClaimOpenFolder(HANDLE folder, const std::wstring& path, const std::wstring& finalPath, Readers readers,
                     bool& complete, int depth) {
    const std::optional<std::vector<Entry>> entries = ListEntries(folder);
    if (!entries) {
        QMLOG_ERROR(L"cannot list {}: {}", path, ::GetLastError());
        complete = false;
        return;
    }
    for (const Entry& listed : *entries) {
        const std::wstring inner = path + L"\\" + listed.name;
        const std::wstring innerFinal = finalPath + L"\\" + listed.name;
        DWORD error = 0;
        handles::UniqueHandle entry = NtOpen(folder, listed.name, kClaimAccess | FILE_LIST_DIRECTORY,
                                             kShareAll, kFileOpen, kEntryOptions, nullptr, &error);
        if (!entry && error == ERROR_ACCESS_DENIED)
            entry = NtOpen(folder, listed.name, kClaimAccess, kShareAll, kFileOpen, kEntryOptions, nullptr,
                           &error);
        DWORD attributes = 0;
        if (!entry || KindOf(entry.get(), listed.attributes, innerFinal, &attributes) != EntryKind::kPlain) {
            QMLOG_WARN(L"{} is a reparse point or cannot be opened ({}): not claimed", inner, error);
            complete = false;
            continue;
        }
        const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (!Claim(entry.get(), inner, isFolder, readers)) {
            complete = false;
            continue;
        }
        if (isFolder) {
            if (depth >= kDeepest) {
                QMLOG_ERROR(L"{} lies too deep: not claimed", inner);
                complete = false;
                continue;
            }
            ClaimOpenFolder(entry.get(), inner, innerFinal, readers, complete, depth + 1);
        }
    }
}

}  // namespace

handles::UniqueHandle OpenFileBelow(const HeldFolder& folder, const std::wstring& relative, DWORD access) {
    // What is changed through the handle must lie in a sound folder; what is
    // only read may lie in a folder held to be read.
    if (!folder || ((access & kChangeRights) && !IsSound(folder)))
        return {};
    const std::vector<std::wstring> names = NamesBelow(folder, relative);
    if (names.empty())
        return {};
    std::wstring path = folder.Path();
    std::wstring finalPath = FinalPathOf(folder.Handle());
    if (finalPath.empty())
        return {};
    handles::UniqueHandle parent;
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        path += L"\\" + names[i];
        finalPath += L"\\" + names[i];
        handles::UniqueHandle next =
            OpenFolderBelow(parent ? parent.get() : folder.Handle(), names[i], path, finalPath);
        if (!next)
            return {};
        parent = std::move(next);
    }
    path += L"\\" + names.back();
    finalPath += L"\\" + names.back();
    return OpenFileIn(parent ? parent.get() : folder.Handle(), names.back(), path, finalPath, access);
}

CheckResult CopyOpenFileInto(HANDLE source, const HeldFolder& to, const std::wstring& name,
                             const CancelQuery& cancelled) {
    if (!IsEntryName(name) || !IsSound(to))
        return CheckResult::kFailed;
    DropPlainFile(to, name);
    return CopyInto(source, to, name, nullptr, cancelled, {});
}

CheckResult CopyFolderInto(const HeldFolder& from, const HeldFolder& to, const CancelQuery& cancelled) {
    if (!from || !IsSound(to))
        return CheckResult::kFailed;
    const std::wstring finalPath = FinalPathOf(from.Handle());
    if (finalPath.empty() || !SamePath(finalPath, from.Path())) {
        QMLOG_ERROR(L"folder {} is reached through a link: not copied from", from.Path());
        return CheckResult::kFailed;
    }
    bool complete = true;
    return CopyOpenFolder(from.Handle(), finalPath, to, cancelled, complete, 0);
}

HeldFolder OpenBelow(const HeldFolder& root, const std::wstring& relative, Readers readers) {
    if (!IsSound(root))
        return {};
    const std::vector<std::wstring> names = NamesBelow(root, relative);
    const LocalDescriptor sd = BuildFolderDescriptor(readers);
    std::wstring finalPath = FinalPathOf(root.Handle());
    if (names.empty() || !sd || finalPath.empty())
        return {};
    std::wstring path = root.Path();
    handles::UniqueHandle folder;
    for (const std::wstring& name : names) {
        path += L"\\" + name;
        finalPath += L"\\" + name;
        HANDLE parent = folder ? folder.get() : root.Handle();
        constexpr ULONG kHeldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
        constexpr ULONG kOptions = kFileDirectoryFile | kEntryOptions;
        DWORD error = 0;
        // Made new inside the open folder above, and held from that step.
        handles::UniqueHandle next =
            NtOpen(parent, name, kFolderAccess, kHeldShare, kFileCreate, kOptions, sd.get(), &error);
        const bool made = static_cast<bool>(next);
        if (made) {
            TellCreated(path, sd.get());
        } else if (error == ERROR_ALREADY_EXISTS) {
            // There already: the folder itself, never what a link leads to.
            next = NtOpen(parent, name, kFolderAccess, kHeldShare, kFileOpen, kOptions, nullptr, &error);
            DWORD attributes = 0;
            if (next && KindOf(next.get(), 0, finalPath, &attributes) != EntryKind::kPlain) {
                QMLOG_ERROR(L"folder {} is a reparse point or reached through one: refused", path);
                return {};
            }
        }
        if (!next) {
            QMLOG_ERROR(L"cannot make or open the folder {}: {}", path, error);
            return {};
        }
        {
            std::lock_guard<std::mutex> guard(g_folderLock);
            RecordIn(made ? g_made : g_reached, path, next.get());
        }
        folder = std::move(next);
    }
    return HeldFolder(std::move(folder), path);
}

bool ClaimTree(const HeldFolder& folder, Readers readers) {
    if (!IsSound(folder))
        return false;
    const std::wstring finalPath = FinalPathOf(folder.Handle());
    if (finalPath.empty())
        return false;
    bool complete = true;
    ClaimOpenFolder(folder.Handle(), folder.Path(), finalPath, readers, complete, 0);
    return complete;
}

void SetLinkMover(ILinkMover* mover) {
    g_linkMover = mover;
}

}  // namespace protected_folder
