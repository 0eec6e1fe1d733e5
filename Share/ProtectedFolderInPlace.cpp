// Protected folders that stay where they stand: made protected in place,
// with what they hold.
#include "Share/ProtectedFolder.h"

#include <sddl.h>

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

#include "log/QMLog.h"

namespace protected_folder {

namespace {

std::atomic<ISecurityWatch*> g_watch{nullptr};

// The entry at the path itself (a link as a link), with the rights to give
// it an owner and an access list. Others may read and write in it but
// neither rename nor delete it while this handle is open.
handles::UniqueHandle OpenToSecure(const std::wstring& path) {
    return handles::UniqueHandle(::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL | WRITE_DAC | WRITE_OWNER | SYNCHRONIZE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Why the open entry is not a real folder reached by its own name; null when
// it is.
const wchar_t* NotARealFolder(HANDLE entry, const std::wstring& path) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &tag, sizeof tag))
        return L"unreadable";
    if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return L"a reparse point";
    if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return L"no folder";
    const std::wstring final = FinalPathOf(entry);
    if (final.empty() || ::CompareStringOrdinal(final.c_str(), static_cast<int>(final.size()), path.c_str(),
                                                static_cast<int>(path.size()), TRUE) != CSTR_EQUAL)
        return L"reached through a reparse point";
    return nullptr;
}

// Sets owner and access list on the open folder itself. The kernel call
// changes this one object: nothing is propagated into what it holds, so no
// link inside is ever followed.
bool Secure(HANDLE folder, Readers readers, const std::wstring& path) {
    PSECURITY_DESCRIPTOR sd = BuildInPlaceDescriptor(readers);
    if (!sd)
        return false;
    const bool set = ::SetKernelObjectSecurity(folder, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                               sd) != FALSE;
    const DWORD error = ::GetLastError();
    if (set)
        TellSecured(path, sd);
    ::LocalFree(sd);
    if (!set)
        QMLOG_ERROR(L"cannot protect the folder {}: {}", path, error);
    return set;
}

std::optional<std::pair<DWORD, ULONGLONG>> IdOf(HANDLE object) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(object, &info))
        return std::nullopt;
    return std::make_pair(info.dwVolumeSerialNumber,
                          (static_cast<ULONGLONG>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

}  // namespace

void SetSecurityWatch(ISecurityWatch* watch) {
    g_watch = watch;
}

ISecurityWatch* CurrentSecurityWatch() {
    return g_watch.load();
}

void TellSecured(const std::wstring& path, PSECURITY_DESCRIPTOR sd) {
    if (ISecurityWatch* watch = g_watch.load(); watch && sd)
        watch->Secured(path, sd);
}

void TellCreated(const std::wstring& path, PSECURITY_DESCRIPTOR sd) {
    if (ISecurityWatch* watch = g_watch.load(); watch && sd)
        watch->Created(path, sd);
}

PSECURITY_DESCRIPTOR BuildInPlaceDescriptor(Readers readers) {
    // The same owner and access list as a folder the door makes.
    return BuildFolderDescriptor(readers).release();
}

HeldFolder ProtectInPlace(const std::wstring& path, Readers readers) {
    if (path.empty())
        return {};
    handles::UniqueHandle entry = OpenToSecure(path);
    if (!entry) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return Open(path, FolderUse::kPrepare, readers);
        QMLOG_ERROR(L"cannot open the folder {}: {}", path, error);
        return {};
    }
    if (const wchar_t* why = NotARealFolder(entry.get(), path)) {
        QMLOG_ERROR(L"folder {} is {}: refused, left as it is", path, why);
        return {};
    }
    if (!Secure(entry.get(), readers, path))
        return {};
    // Held by `entry` meanwhile: the folder checked is the one just secured.
    return Open(path, FolderUse::kExisting, readers);
}

HeldFolder ProtectAdministratorsOwn(const HeldFolder& parent, const std::wstring& name, Readers readers) {
    if (!IsSound(parent))
        return {};
    const std::wstring path = parent.PathOf(name);
    handles::UniqueHandle entry = OpenToSecure(path);
    if (!entry) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            QMLOG_ERROR(L"cannot open the folder {}: {}", path, error);
        return {};
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        QMLOG_ERROR(L"folder {} is a reparse point or unreadable: refused, left as it is", path);
        return {};
    }
    const bool folder = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder) {
        if (const wchar_t* why = NotARealFolder(entry.get(), path)) {
            QMLOG_ERROR(L"folder {} is {}: refused, left as it is", path, why);
            return {};
        }
    }
    if (!folder || !IsAdministratorsOwn(entry.get(), path)) {
        // Not made by an administrator's program: nothing of it is used.
        entry.reset();
        SetAsidePath(path);
        return {};
    }
    if (!Secure(entry.get(), readers, path))
        return {};
    return Open(path, FolderUse::kExisting, readers);
}

bool KeepFileFor(const HeldFolder& folder, const std::wstring& name, Readers readers) {
    if (!IsSound(folder))
        return false;
    const std::wstring path = folder.PathOf(name);
    PSECURITY_DESCRIPTOR sd = nullptr;
    const wchar_t* text = readers == Readers::kUsers ? L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)"
                                                     : L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &sd, nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
    // The entry itself (a link as a link); made with the security when missing.
    const handles::UniqueHandle file(::CreateFileW(
        path.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    const bool created = file && ::GetLastError() != ERROR_ALREADY_EXISTS;
    bool kept = false;
    if (!file) {
        QMLOG_ERROR(L"cannot open {} to protect it: {}", path, ::GetLastError());
    } else if (created) {
        TellCreated(path, sd);
        kept = true;
    } else if (IsFileOf(folder, name, file.get())) {
        kept = ::SetKernelObjectSecurity(file.get(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                         sd) != FALSE;
        if (kept)
            TellSecured(path, sd);
        else
            QMLOG_ERROR(L"cannot protect {}: {}", path, ::GetLastError());
    }
    ::LocalFree(sd);
    return kept;
}

bool SetReaders(const HeldFolder& folder, Readers readers) {
    if (!folder)
        return false;
    handles::UniqueHandle entry = OpenToSecure(folder.Path());
    const auto held = IdOf(folder.Handle());
    if (!entry || !held || IdOf(entry.get()) != held || NotARealFolder(entry.get(), folder.Path())) {
        QMLOG_ERROR(L"folder {} is no longer the one held: its readers are not changed", folder.Path());
        return false;
    }
    return Secure(entry.get(), readers, folder.Path());
}

}  // namespace protected_folder
