#pragma once
// Folders of the elevated program that no unelevated process may change, and
// the one way their files are used.
//
// The program runs as administrator. A folder it keeps what it starts, boots
// or copies into WinPE in (the toolbox folder, the work folders of both flows,
// the WinPE folder on the system partition) is made with an access list of
// its own (Administrators and SYSTEM change it, nobody else), never with the
// rights it would inherit: on a default C:\ or NTFS data volume every user may
// change what is made there. A folder found at the path is opened once (not
// following a link, not letting anyone rename or delete it meanwhile) and
// checked from its handle: a real folder, reached by its own name, made by
// this process or owned and changeable by administrators only. A file of such
// a folder is opened the same way (nobody may write or delete it meanwhile),
// checked from its handle, and must be the file of that folder the name says;
// it is used while both are held.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Share/Handles.h"
#include "Share/WinApi.h"

// Answers whether a file or folder may be used. The Windows answer reads the
// owner and the access list from the open handle: owned by Administrators or
// SYSTEM, and nobody else allowed to change it.
class IFileTrust {
public:
    virtual ~IFileTrust() = default;
    // `object`: the open file or folder (read-control access); `path`: the
    // name it was opened by.
    virtual bool IsTrusted(HANDLE object, const std::wstring& path) = 0;
    // Whether the owner alone is Administrators or SYSTEM, whoever else the
    // access list lets add to it (a folder another administrator's program
    // made with the rights it inherited). Unless told otherwise, only what
    // is trusted.
    virtual bool IsAdministratorsOwn(HANDLE object, const std::wstring& path) {
        return IsTrusted(object, path);
    }
};

namespace protected_folder {

// The process's trust rule; nullptr returns to the owner and access test.
void SetTrust(IFileTrust* trust);
// True when the owner of the open file or folder is Administrators or SYSTEM.
bool IsOwnedByAdministratorsOrSystem(HANDLE object);
// True when the access list of the open file or folder lets nobody but
// Administrators and SYSTEM write, delete or change its access.
bool OnlyAdministratorsMayChange(HANDLE object);
// The rule over the list itself: no allow entry of any kind (plain, object,
// callback, callback object; inherit-only ones included, as they pass to
// what is made inside) grants a change right to anybody else, and no entry
// of a kind the rule does not know stands in it. A missing list lets
// everybody.
bool AclLetsOnlyAdministratorsChange(const ACL* dacl);
bool IsTrusted(HANDLE object, const std::wstring& path);
// The owner test alone, through the process's trust rule: owned by
// Administrators or SYSTEM (never on a volume that keeps no owners).
bool IsAdministratorsOwn(HANDLE object, const std::wstring& path);
// The path the system gives the open file or folder (links resolved), without
// the "\\?\" in front; empty when it cannot be had.
std::wstring FinalPathOf(HANDLE object);

// Who may read what a protected folder holds. Administrators and SYSTEM have
// full control in both; the list is inherited by its files and folders and
// not inherited from above.
enum class Readers {
    kUsers,               // users read and run (an installer may run with the user's own token)
    kAdministratorsOnly,  // nobody else reads (secrets such as exported Wi-Fi keys)
};

// Creates the folder (and missing parents, each inside the open one above it)
// with that access list. 0, or the
// Windows error (ERROR_ALREADY_EXISTS when something is at the path).
DWORD CreateProtectedFolder(const std::wstring& path, Readers readers = Readers::kUsers);

// A security descriptor of the system's own allocation.
struct LocalFreeDescriptor {
    void operator()(void* sd) const { ::LocalFree(sd); }
};
using LocalDescriptor = std::unique_ptr<void, LocalFreeDescriptor>;
// What a protected folder is made with: owner Administrators (never the
// account that runs the program) and the access list of its readers. Null
// when it cannot be built.
LocalDescriptor BuildFolderDescriptor(Readers readers);
// What a file made in a held folder is made with: owner Administrators, the
// folder's access list passed on.
LocalDescriptor BuildFileDescriptor();

// A protected folder, held open and checked.
class HeldFolder {
public:
    HeldFolder() = default;
    HeldFolder(handles::UniqueHandle folder, std::wstring path)
        : folder_(std::move(folder)), path_(std::move(path)) {}
    explicit operator bool() const { return static_cast<bool>(folder_); }
    HANDLE Handle() const { return folder_.get(); }
    const std::wstring& Path() const { return path_; }
    // "<path>\<name>"
    std::wstring PathOf(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    handles::UniqueHandle folder_;
    std::wstring path_;
};

enum class FolderUse {
    // Only a folder that is there and sound; nothing is changed.
    kExisting,
    // A missing folder is created with its access list, and held from that
    // very step; another's folder (or a file) at its place is set aside
    // (renamed to "<name>.set-aside-<random>", never deleted, left visible)
    // and made anew. A reparse point (junction, symbolic link) at the path
    // itself is set aside the same way (the link, never what it leads to),
    // so that nobody turns the folder off for good; a path reached through
    // a link further up is refused and left as it is.
    kPrepare,
    // As kPrepare, but a sound folder at the path is first emptied (as
    // EmptyHeldFolder does), so that the folder starts empty.
    kRenew,
};
// The folder held open (no sharing of deletes, so it can be neither renamed
// nor removed meanwhile), when it is sound: a real folder (no reparse point),
// reached by its own name (the path as the system gives it back: no link on
// the way, no short name), and made by this process or trusted. Empty
// otherwise, with the reason logged.
HeldFolder Open(const std::wstring& path, FolderUse use, Readers readers = Readers::kUsers);
// The held folder checked again from its handle (just before its use).
bool IsSound(const HeldFolder& folder);

// A file of the held folder, open for reading with writing and deleting
// refused to everyone, when it is sound (see IsSoundFile); empty otherwise
// (also when another process has it open for writing or deleting).
handles::UniqueHandle OpenFile(const HeldFolder& folder, const std::wstring& name);
// True when the open file is a plain file (no reparse point) and the very
// file of the folder that the name says (its final path).
bool IsFileOf(const HeldFolder& folder, const std::wstring& name, HANDLE file);
// IsFileOf, and trusted.
bool IsSoundFile(const HeldFolder& folder, const std::wstring& name, HANDLE file);
// Removes a file of the held folder that is not sound (not trusted, a link);
// a sound file or none stays as it is.
void DropUnsoundFile(const HeldFolder& folder, const std::wstring& name);

// The file of the held folder, as OpenFile gives it, with the right to
// remove it (RemoveOpenFile) once it has been used.
handles::UniqueHandle OpenFileToRemove(const HeldFolder& folder, const std::wstring& name);
// Removes the open file through its handle (never by its name). False,
// logged, when the system refuses.
bool RemoveOpenFile(HANDLE file, const std::wstring& path);

// A new file of the held folder, owned by Administrators from its creation
// (the folder's access list passed on), open with `access`; never what
// stands at the name (CREATE_NEW) unless `replace`, which replaces a plain
// file of the folder (never a link). Empty, logged, when the folder is not
// sound or the file cannot be made.
handles::UniqueHandle CreateOwnedFile(const HeldFolder& folder, const std::wstring& name, DWORD access,
                                      bool replace = false);

// How a link found at a folder's own name is moved aside as the link it is.
// Unless told otherwise, through a handle of the link itself (where the
// system opens a link only as what it leads to, the link is then refused
// and left); tests on such a system give the host's own rename of the link.
class ILinkMover {
public:
    virtual ~ILinkMover() = default;
    // Renames the link at `path` to `aside` in the same folder, never what it
    // leads to. True when the link stands at `aside` and nothing at `path`.
    virtual bool MoveAside(const std::wstring& path, const std::wstring& aside) = 0;
};
// The process's way; nullptr returns to the handle rename.
void SetLinkMover(ILinkMover* mover);

// Moves what stands at the path (a folder, a file or a link, never what a
// link leads to) out of the way as the door sets another's folder aside:
// renamed to "<name>.set-aside-<random>", left visible. True when nothing is
// at the path any more.
bool SetAsidePath(const std::wstring& path);
// The set-aside entries of the folder: names "<stem>.set-aside-<random>"
// the door gives, of any stem (what the cache cleaning removes).
bool IsSetAsideName(const std::wstring& name);

// Makes Administrators the owner of a file that the program (or what it
// runs) wrote into the held folder, and gives it the access list of
// `readers` (Administrators and SYSTEM full, not inherited), before the file
// is checked or used: some PCs give what an elevated process makes to the
// signed-in account, which is never a trusted owner and, as the owner, may
// change the list. Set through the file's handle. False when the folder is
// not sound, the name no plain file of it, or the security cannot be set.
bool ClaimFile(const HeldFolder& folder, const std::wstring& name, Readers readers = Readers::kUsers);
// Claims everything the held folder holds, at any depth, as ClaimFile does
// (what a tool extracted into it; a folder gets the list a protected folder
// of `readers` is made with): each entry opened by its name inside its open
// folder; a link at any depth neither followed nor claimed (logged; the
// result is then false, the rest still claimed).
bool ClaimTree(const HeldFolder& folder, Readers readers);

// What a removal did: the bytes of the plain files it removed, and whether
// nothing it was to remove is left.
struct Removed {
    uint64_t bytes = 0;
    bool complete = true;
};
// Removes the file or folder at the path with all it holds, never through a
// link: every entry is opened by its name inside its open folder; a reparse
// point (junction, symbolic link) at any depth is removed as the link it is,
// what it leads to never entered. A reparse point at the path itself, or a
// path reached through one, is left as it is (logged, not complete), except
// a link the door set aside (a set-aside name in a real folder), which goes
// as the link it is where the system opens it as itself. Nothing at the
// path: complete, no bytes.
Removed RemoveTree(const std::wstring& path);
// Empties the held folder the same way (it stays, held).
Removed EmptyHeldFolder(const HeldFolder& folder);
// A name of folders that keep secrets in the clear (exported Wi-Fi keys):
// such a folder that is set aside, itself or at any depth inside a folder
// set aside, is emptied rather than kept.
void TreatAsSecret(const std::wstring& folderName);

// Size of the open file; -1 when it cannot be read.
int64_t HeldFileSize(HANDLE file);

// What a held file is checked against.
struct Expected {
    uint64_t size = 0;  // its length; 0: any length
    std::string md5;    // its MD5 in hex, either case; empty or malformed: matches nothing
};
enum class CheckResult {
    kMatches,
    kDiffers,  // another length or digest
    kFailed,   // a read or write failed (logged)
    kCancelled,
};
// Polled between chunks; true ends the check.
using CancelQuery = std::function<bool()>;

// Reads the held file from its start: whether it has the expected length and
// digest. What is read while the file is held is what stays until it is let
// go.
CheckResult CheckHeldFile(HANDLE file, const Expected& expected, const CancelQuery& cancelled = {});
// Copies the held file (from its start) to a new file of the held folder,
// checking the very bytes it copies: the copy is kept only when it is
// complete and matches; on every other outcome it is deleted. A file already
// at the name is not replaced (kFailed). While the copy is written nobody
// else may write it.
CheckResult CopyHeldFile(HANDLE source, const HeldFolder& folder, const std::wstring& name,
                         const Expected& expected, const CancelQuery& cancelled = {});
// Told after each chunk copied: the bytes so far and the whole (the expected
// length, else the source's).
using CopyProgress = std::function<void(uint64_t copied, uint64_t total)>;
CheckResult CopyHeldFile(HANDLE source, const HeldFolder& folder, const std::wstring& name,
                         const Expected& expected, const CancelQuery& cancelled,
                         const CopyProgress& progress);

// A folder to copy from that the program does not keep itself (the folder
// it was started from): held (nobody may rename or delete it meanwhile),
// taken where it really is (its path the one the system gives back, links
// and short names resolved); who else may change it is not asked. Empty,
// logged, when there is no folder.
HeldFolder OpenToRead(const std::wstring& path);
// The file at `relative` ("a\\b\\c.ini") below the held folder: every folder
// on the way opened inside the one above it, none of them and not the file a
// link; open with `access`, nobody else writing or deleting it meanwhile.
// Access that changes the file needs a sound folder. Empty, logged,
// otherwise.
handles::UniqueHandle OpenFileBelow(const HeldFolder& folder, const std::wstring& relative, DWORD access);
// The folder at `relative` ("a\\b") below the held folder, each part opened
// inside the one above it, none of them a link: a missing part is created
// with the access list of `readers` (owned by Administrators, told to the
// security watch) and held from that step; one that is there is taken as it
// stands (a mounted image's own folders keep the image's owner and list).
// Held, and sound as a folder of this process while it is the one at its
// path. Empty, logged, when the held folder is not sound, or a part is a
// link or a file or cannot be made.
HeldFolder OpenBelow(const HeldFolder& root, const std::wstring& relative, Readers readers);
// Copies the open file (from its start) into the held folder as `name`,
// created owned by Administrators (a plain file at the name gives way first;
// never through a link); no digest asked. Whatever is not kMatches leaves no
// file at the name.
CheckResult CopyOpenFileInto(HANDLE source, const HeldFolder& to, const std::wstring& name,
                             const CancelQuery& cancelled = {});
// Copies every file and folder `from` holds, at any depth, into `to`: each
// entry opened by its name inside its open folder and held while it is
// copied; a link at any depth neither followed nor copied (logged; the
// result is then kFailed, the rest still copied); each folder made through
// the door (Open with kPrepare), each file owned by Administrators from its
// creation, both told to the security watch. kMatches when all was copied.
CheckResult CopyFolderInto(const HeldFolder& from, const HeldFolder& to, const CancelQuery& cancelled = {});

}  // namespace protected_folder

namespace protected_folder {

// Folders that must stay where they are (an installer puts files there that
// the program looks for) and are therefore protected where they stand rather
// than set aside.

// The security a protected folder gets in place: owner Administrators, the
// access list of `readers`, not inherited from above. Null when it cannot be
// built; release it with LocalFree.
PSECURITY_DESCRIPTOR BuildInPlaceDescriptor(Readers readers);

// The folder `name` of the held folder, when an administrator's program
// made it (another's may have been let add files to it): protected in place
// with `readers` and held. Missing: empty, nothing made. Owned by anybody
// else, or a file at its place: set aside (SetAsidePath), empty. A link, or
// a folder reached through one: refused and left as it is, empty.
HeldFolder ProtectAdministratorsOwn(const HeldFolder& parent, const std::wstring& name, Readers readers);

// The folder at the path, protected where it stands and held. A missing one
// is created protected (Open with kPrepare). An existing one is opened itself,
// never what a link leads to, and kept from being renamed or deleted; only a
// real folder reached by its own name is taken: it gets the security above
// (what it holds keeps its own; nothing is propagated into it) and is then
// opened and checked as Open does. A link, a path through a link or a file at
// its place is refused and left as it is (empty, logged).
HeldFolder ProtectInPlace(const std::wstring& path, Readers readers = Readers::kUsers);

// The file `name` of the held folder kept for `readers` (what only
// administrators may read, such as session cookies): owner Administrators,
// Administrators and SYSTEM full, the readers' read, not inherited. A
// missing one is created so, empty; an existing plain file of the folder is
// given that security through its handle. False, logged, for a link or
// anything else at the name, or when the security cannot be set.
bool KeepFileFor(const HeldFolder& folder, const std::wstring& name, Readers readers);

// Gives the held folder the security above for `readers` (a folder made or
// found sound earlier may let users read it). False, logged, when the folder
// at its path is no longer the held one or the security cannot be set.
bool SetReaders(const HeldFolder& folder, Readers readers);

// Told of every security given in place, once the system took it (tests: Wine
// keeps no owners or access lists to read back).
class ISecurityWatch {
public:
    virtual ~ISecurityWatch() = default;
    virtual void Secured(const std::wstring& path, PSECURITY_DESCRIPTOR sd) = 0;
    // Told of each missing parent the door made on the way to a folder,
    // while it still holds that parent open and before it makes the next.
    virtual void ParentMade(const std::wstring& path) { (void)path; }
    // Told of every file or folder the door creates, with the security it is
    // created with.
    virtual void Created(const std::wstring& path, PSECURITY_DESCRIPTOR sd) {
        (void)path;
        (void)sd;
    }
};
// The process's watch; nullptr: none.
void SetSecurityWatch(ISecurityWatch* watch);
ISecurityWatch* CurrentSecurityWatch();
// Tells the watch, when there is one.
void TellSecured(const std::wstring& path, PSECURITY_DESCRIPTOR sd);
void TellCreated(const std::wstring& path, PSECURITY_DESCRIPTOR sd);

}  // namespace protected_folder
