#pragma once
// The one-time WinPE boot entry: twelve bcdedit command lines that make a
// ramdisk-options entry naming "Boot.sdi", a WinPE loader entry that boots the
// WinPE image on the system partition through it, and put the loader into the
// boot sequence for the next boot only. On UEFI machines every line names the
// BCD store of the EFI system partition the PC booted from.
#include <functional>
#include <string>
#include <vector>

#include "Share/WinApi.h"
#include "BLL/ImageCatalogue.h"
#include "BLL/MachineFacts.h"
#include "BLL/ResourceFileInfo.h"
#include "Share/Handles.h"
#include "Share/ProtectedFolder.h"

namespace online_boot_entry {

// The WinPE package resource: "QMWinPE_Plus_online" with the enhanced-WinPE
// flag, else "QMWinPE_v2.3_online".
std::string PePackageName(bool pePlus);
std::string PePackageName();

// "/store <path> " when the PC boots through UEFI and its BCD store was
// found, else empty (logged either way on UEFI).
std::string MakeStorePrefix();

// The twelve lines (ANSI), each at most 1039 characters. The ramdisk path of
// line 4 and the ramdisk device of lines 6 and 7 are quoted as one token when
// they hold a blank; every other line is exact.
std::vector<std::string> BuildCommands(const std::string& storePrefix, const std::string& ramdiskId,
                                       const std::string& loaderId, char systemLetter,
                                       const std::string& ramdiskFile, const std::string& peFile);

// The lines for this PC: fresh GUIDs (the loader's made first), the Windows
// drive letter, the store prefix, and the "file_name"s of "boot" and of the
// WinPE package. A missing resource throws std::out_of_range; a file name
// that could change the command's meaning throws std::runtime_error.
std::vector<std::string> BuildCommandsFor(const ResourceMap& resources);

// The WinPE folder and the two files the entry boots, held open and checked
// again right before the entry is made: the preparation copied the checked
// files into the protected folder, and the entry names what is there.
struct HeldBootFiles {
    protected_folder::HeldFolder folder;
    handles::UniqueHandle ramdisk;
    handles::UniqueHandle image;
    explicit operator bool() const { return folder && ramdisk && image; }
};
// `peDir`: the folder the preparation copied "boot" and the WinPE package
// into. Empty parts (logged) when the folder or a file is not sound: a link,
// not at its own name, or not the administrators' own.
HeldBootFiles HoldBootFiles(const std::wstring& peDir, const ResourceMap& resources);

enum class RunResult {
    kDone,        // every line ran
    kNotStarted,  // a line could not be started
    kFailed,      // a line after the first ended non-zero, or did not end within its limit
    kCancelled,   // the run was cancelled before a line
};

// How long one line may take before the run ends it and counts it as failed.
inline constexpr DWORD kLineLimitMs = 60000;

// The one runner of the queue, for every online mode. Runs the lines in order
// with WOW64 redirection off and the system folder's bcdedit.exe by its full
// path (a line that does not begin with "bcdedit " cannot be started), each
// waited for up to `lineLimitMs` (a line still running then is ended). The first line deletes an entry under
// a GUID made just now, which never exists, so its exit code is not looked at; a line that cannot be started,
// any later line that ends non-zero or runs past its limit, and a cancel (`cancelled`, asked before every
// line, so before the one-time boot sequence too) stop the run. Before it answers, a stopped run deletes
// again the entries it created (the identifiers of its
// "/create" lines that went through or were ended at their limit, last
// first), so that the store is as the run found it; each step is logged. `failedLine` receives the line that
// stopped it (for a cancel, the line that did not run).
RunResult RunCommands(const std::vector<std::string>& lines, std::string* failedLine = nullptr,
                      const std::function<bool()>& cancelled = {}, DWORD lineLimitMs = kLineLimitMs);

// Takes out again the entries of a queue that went through: the entries of
// its "/create" lines, last first, each deletion waited for up to
// `lineLimitMs` and logged. False when a deletion could not be started,
// ended non-zero or ran past its limit: an entry may still stand.
bool DeleteCreatedEntries(const std::vector<std::string>& lines, DWORD lineLimitMs = kLineLimitMs);

// The identifiers of the one-time WinPE entries this program made, read from
// the text of "bcdedit /enum all /v": an entry whose values boot from the
// WinPE folder on the system partition (the ramdisk path or device under
// "$$QMVelmoraReNewPE$$"), or whose description is one of the two the
// entry's lines give it (a loader or ramdisk object whose later lines never
// ran). Only values are read, never the element names or headings, which
// bcdedit translates; an entry is a block whose identifier is the first
// GUID of the line under its heading's underline. Entries that name another
// entry of the list (the loader names its ramdisk options) come first.
std::vector<std::string> FindProgramEntries(const std::string& enumOutput);

enum class TakeOutResult {
    kDone,       // none of them is left
    kFailed,     // a deletion failed or ran past its limit (logged)
    kCancelled,  // cancelled before a deletion
    kNotListed,  // the store could not be listed (logged): nothing was taken out
};

// Takes out the one-time WinPE entries of earlier runs before a new run
// changes the files they boot: lists the store this PC's lines use (the
// same store prefix) with "/enum all /v" and deletes each entry
// FindProgramEntries names, with the runner's bounded lines.
TakeOutResult TakeOutEarlierEntries(const std::function<bool()>& cancelled = {},
                                    DWORD lineLimitMs = kLineLimitMs);
// The same in the store a queue's lines name (see StorePrefixOf).
TakeOutResult TakeOutEntriesIn(const std::string& storePrefix, const std::function<bool()>& cancelled = {},
                               DWORD lineLimitMs = kLineLimitMs);
// The store part of a queue's line ("/store <path> " or empty).
std::string StorePrefixOf(const std::string& line);

// The identifier a "/create {id}" line names, or empty for any other line.
std::string CreatedEntryId(const std::string& line);
// The line that deletes that entry again, in the store the create line
// names: "bcdedit [/store <path> ]/delete {id} /f"; empty for another line.
std::string DeleteLineFor(const std::string& createLine);

}  // namespace online_boot_entry
