"""Fails on any file operation of the program that the inventory does not name.

The elevated program changes files only through the folder door
(Share/ProtectedFolder.h) or at the places the inventory of
docs/architecture.md names ("What the elevated program changes, and what
guards it"). This check reads the program's own code (source_calls.py) for
every raw file call and every wrapper of the tree over one, each bound to the
function that makes it, and holds each against
tests/support/file_calls_allowed.txt, whose entries name the file, the
function, its calls and their inventory row. A call no entry allows (the same
call moved or copied into another function included), an entry whose call is
gone, an entry naming no row and a row with no entry all fail.

The helpers in KEPT_UNCALLED are kept with no caller in the program: any call
of one outside the files that define it fails, whatever the allow-list says.

    file_door_check.py <top of the tree>
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import source_calls  # noqa: E402

ALLOW_LIST = os.path.join("tests", "support", "file_calls_allowed.txt")
INVENTORY = os.path.join("docs", "architecture.md")
HEADING = "What the elevated program changes, and what guards it"

# The raw file API: creating, writing, deleting, moving, copying, the
# attributes and access lists of files, and loading libraries.
RAW_CALLS = (
    # the shell's file object, made through CoCreateInstance
    "IFileOperation* ",
    "CLSID_FileOperation ",
    "IID_IFileOperation ",
    "FileOperation ",
    # C's remove and rename, however qualified (the algorithm std::remove is
    # told apart by its arguments: C_ARGUMENTS)
    "remove",
    "rename",
    "URLDownloadToFile*",
    "URLDownloadToCacheFile*",
    "SetDllDirectory*",
    "AddDllDirectory",
    "CreateFile*",
    "NtCreateFile",
    "ZwCreateFile",
    "DeleteFile*",
    "RemoveDirectory*",
    "MoveFile*",
    "ReplaceFile*",
    "CopyFile*",
    "CreateDirectory*",
    "CreateHardLink*",
    "CreateSymbolicLink*",
    "SHFileOperation*",
    "SHCreateDirectory*",
    "_wfopen",
    "fopen",
    "_wfsopen",
    "_fsopen",
    "_wfreopen",
    "freopen",
    "_wopen",
    "_open",
    "_wsopen*",
    "_wremove",
    "_wrename",
    "_wunlink",
    "_unlink",
    "_wmkdir",
    "_mkdir",
    "_wrmdir",
    "_rmdir",
    "ofstream ",
    "wofstream ",
    "fstream ",
    "wfstream ",
    "basic_ofstream ",
    "basic_fstream ",
    "filesystem::remove*",
    "filesystem::rename",
    "filesystem::create_*",
    "filesystem::copy*",
    "filesystem::resize_file",
    "filesystem::permissions",
    "fs::remove*",
    "fs::rename",
    "fs::create_*",
    "fs::copy*",
    "fs::resize_file",
    "fs::permissions",
    "remove_all",
    "create_directory",
    "create_directories",
    "create_hard_link",
    "create_symlink",
    "create_directory_symlink",
    "copy_file",
    "copy_symlink",
    "resize_file",
    "WritePrivateProfile*",
    "SetFileAttributes*",
    "SetSecurityInfo",
    "SetNamedSecurityInfo*",
    "SetFileSecurity*",
    "SetKernelObjectSecurity",
    "GetTempFileName*",
    "sqlite3_open*",
    "basic_file_sink* ",
    "rotating_file_sink* ",
    "daily_file_sink* ",
    "hourly_file_sink* ",
    "basic_logger_* ",
    "rotating_logger_* ",
    "daily_logger_* ",
    "LoadLibrary*",
)

# The tree's own wrappers over those calls, and the door's own ways in: each
# caller is a writer and names its row.
WRAPPERS = (
    # Share/FileUtils.h
    "WriteFileData",
    "ShellFileOperation",
    "ShellCopy",
    "ShellMove",
    "DeletePathShell",
    "DeleteDirectoryContents",
    "DeleteDirectory",
    "CreateDirectoryShell",
    "CreateParentDirectory",
    "CreateDirectories",
    "CreateDirectoriesA",
    "FindDriveWithMostFreeSpace",
    # Share/Win32Helpers.h
    "DeleteFilesInFolder",
    "WriteResourceToFile",
    "MakeUniqueConvertPath",
    "MakeUniqueTinrevoPath",
    "SetCurrentDirToProductDataDir",
    "RelaunchElevated",
    # Utility/FileOperations.h, Utility/SystemHelpers.h, Utility/Folders.h
    "DeleteFileNoRedirect",
    "ShellMoveFiles",
    "ShellCopyFiles",
    "ShellMoveFilesEx",
    "ShellPath",
    "CreateUniqueDirectory",
    "ExtractResourceToFile",
    "CreateDirectoryTree",
    "CreateShortcutEx",
    "GetProductTempDir",
    "EnsureDirectoryExists",
    # Share/Utf8Paths.h, disk/DriveAccess.h, BLL/PeRoutines.h
    "CreateDirectoryUtf8",
    "CreateFileUtf8",
    "GetTempFileNameUtf8",
    # frame/FrameUtils.h, Utility/Processes.h
    "IsDirectoryWritable",
    "IsVolumeBitLockerProtected",
    # cross-file writers of the flows
    "FillImage",
    "WriteIdentifierFile",
    "RewriteBootScript",
    "SyncMachineIdToConfig",
    "ImportWifiProfiles",
    "DiscardAndRemove",
    "RemoveEndedStages",
    "MoveIntoPlace",
    "CreateShortcut",
    "SetFileOnlyAdminSecurity",
    "UnzipFile",
    "RestrictToAdminsAndSystem",
    "verified_download::Download",
    # classes whose objects write files: a use of the type
    "CFileIni ",
    "CFileReadWriteBytes ",
    "SqliteDatabase ",
    "CCurlHttpFile ",
    "CCurlHttpFileMgr ",
    # loaders of libraries (Share/SystemLibrary.h, UI/promo/PromoLibrary.h, disk/DriveAccess.h)
    "LoadByFullPath",
    "LoadFromSystemFolder",
    "LoadProgramLibrary",
    "LoadSystemLibrary",
    # the door
    "protected_folder::CreateProtectedFolder",
    "protected_folder::Open",
    "protected_folder::ProtectInPlace",
    "protected_folder::RemoveTree",
    "protected_folder::EmptyHeldFolder",
    "protected_folder::ClaimFile",
    "protected_folder::CopyHeldFile",
    "protected_folder::DropUnsoundFile",
    "protected_folder::OpenFileToRemove",
    "protected_folder::RemoveOpenFile",
    "protected_folder::CreateOwnedFile",
    "protected_folder::SetAsidePath",
    "protected_folder::ProtectAdministratorsOwn",
    "protected_folder::KeepFileFor",
    "protected_folder::OpenBelow",
    "protected_folder::ClaimTree",
    "protected_folder::CopyOpenFileInto",
    "protected_folder::CopyFolderInto",
    "protected_folder::OpenFileBelow",
)

# Raw helpers kept with no caller in the program: the files that define them.
KEPT_UNCALLED = {
    "DeleteDirectoryContents": ("Share/FileUtils.h", "Share/FileUtils.cpp"),
    "DeleteDirectory": ("Share/FileUtils.h", "Share/FileUtils.cpp"),
    "ShellMove": ("Share/FileUtils.h", "Share/FileUtils.cpp"),
    "WriteFileData": ("Share/FileUtils.h", "Share/FileUtils.cpp"),
    "CreateDirectoryShell": ("Share/FileUtils.h", "Share/FileUtils.cpp"),
    "CreateParentDirectory": ("Share/FileUtils.h", "Share/FileUtils.cpp"),
    "CreateDirectoriesA": ("Share/FileUtils.h", "Share/FileUtils.cpp"),
    "FindDriveWithMostFreeSpace": ("Share/FileUtils.h", "Share/FileUtils.cpp"),
    "ShellMoveFilesEx": ("Utility/FileOperations.h", "Utility/FileOperations.cpp"),
    "CreateUniqueDirectory": ("Utility/FileOperations.h", "Utility/FileOperations.cpp"),
    "ExtractResourceToFile": ("Utility/FileOperations.h", "Utility/FileOperations.cpp"),
    "GetProductTempDir": ("Utility/Folders.h", "Utility/Folders.cpp"),
    "CreateShortcutEx": ("Utility/SystemHelpers.h", "Utility/SystemHelpers.cpp"),
    "CreateDirectoryTree": ("Utility/SystemHelpers.h", "Utility/SystemHelpers.cpp"),
    "DeleteFilesInFolder": ("Share/Win32Helpers.h", "Share/Win32Helpers.cpp"),
    "SetCurrentDirToProductDataDir": ("Share/Win32Helpers.h", "Share/Win32Helpers.cpp"),
    "RelaunchElevated": ("Share/Win32Helpers.h", "Share/Win32Helpers.cpp"),
    "WriteResourceToFile": ("Share/Win32Helpers.h", "Share/Win32Helpers.cpp"),
    "MakeUniqueConvertPath": ("Share/Win32Helpers.h", "Share/Win32Helpers.cpp"),
    "MakeUniqueTinrevoPath": ("Share/Win32Helpers.h", "Share/Win32Helpers.cpp"),
    "IsDirectoryWritable": ("frame/FrameUtils.h", "frame/FrameUtils.cpp"),
    "IsVolumeBitLockerProtected": ("Utility/Processes.h", "Utility/Processes.cpp"),
    "SetFileOnlyAdminSecurity": ("Utility/Processes.h", "Utility/Processes.cpp"),
    "UnzipFile": ("Utility/DigestsAndEncodings.h", "Utility/DigestsAndEncodings.cpp"),
    "LegacyDownloadEngine ": ("net/LegacyDownloadEngine.h", "net/LegacyDownloadEngine.cpp"),
    "CCurlHttpFileMgr ": ("net/CCurlHttpFileMgr.h", "net/CCurlHttpFileMgr.cpp"),
    "CCurlHttpFile ": ("net/CCurlHttpFile.h", "net/CCurlHttpFile.cpp", "net/CCurlHttpFileMgr.h",
                       "net/CCurlHttpFileMgr.cpp"),
}

NAMES = RAW_CALLS + WRAPPERS + tuple(name for name in KEPT_UNCALLED if name not in WRAPPERS)
OPEN_CALLS = {"_wfopen", "fopen", "_wfsopen", "_fsopen"}
# C's remove(path) and rename(from, to): the same names with other arguments
# are the algorithms (std::remove(first, last, value), std::ranges::remove(r, v)).
C_ARGUMENTS = {"remove": 1, "rename": 2}
READ_MODE = re.compile(r'\(\s*[^,()]*(?:\([^()]*\))?[^,()]*,\s*L?"r[bt]?"')


def reads_only(finding):
    """An fopen family call whose mode, given as it stands, only reads."""
    return finding.call in OPEN_CALLS and READ_MODE.search(finding.text) is not None


def kept_uncalled_calls(findings):
    kept = {name.strip(): files for name, files in KEPT_UNCALLED.items()}
    for finding in findings:
        if finding.call in kept and finding.path not in kept[finding.call]:
            yield f"a helper kept with no caller is called (use the door): {finding}"


def faults(root):
    allow_list = os.path.join(root, ALLOW_LIST)
    inventory = os.path.join(root, INVENTORY)
    findings = list(source_calls.find_uses(root, NAMES))
    found = source_calls.check(root, NAMES, allow_list, inventory, HEADING, skip=skipped, findings=findings)
    return found + list(kept_uncalled_calls(findings))


def skipped(finding):
    if finding.call in C_ARGUMENTS and finding.args != C_ARGUMENTS[finding.call]:
        return True
    return reads_only(finding)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..")
    found = faults(root)
    for line in found:
        print(line)
    if not found:
        print("every file call of the program is allowed and has its row in the inventory")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
