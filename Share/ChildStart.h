#pragma once
// The one way the program starts another process. The program runs elevated:
// the program file is named by its full path (never searched for in the
// current folder or on a Path the user chose), and the child's environment is
// built here from the allow-list of child_environment, never passed on from
// the program's own block, which holds the signed-in user's variables.
#include <string>

#include "Share/WinApi.h"

namespace child_start {

struct Options {
    // Started under this token (CreateProcessAsUserW); null: the program's own.
    HANDLE token = nullptr;
    // Where the user's own entries come from (the token's block); null: the
    // program's own block.
    const wchar_t* userBlock = nullptr;
    bool inheritHandles = false;
    // Creation flags; CREATE_UNICODE_ENVIRONMENT is added.
    DWORD flags = 0;
    // The child's current folder; empty: the program's.
    std::wstring folder;
    // TEMP and TMP; empty: the run's own folder (child_environment::RunTemp).
    std::wstring temp;
    // Null: a default one.
    STARTUPINFOW* startup = nullptr;
    // Recorded under this name (tool_record) before it runs, when records
    // are kept: it starts suspended, runs only once recorded, and is ended
    // unrun when the record cannot be written. Empty: not recorded.
    std::wstring recordAs;
};

// Starts `program` (a full path) with the command line, with the start-up
// retry of process_start::StartWithRetry. False with the Win32 error as the
// last error (ERROR_BAD_PATHNAME for a program that is no full path,
// ERROR_PATH_NOT_FOUND when no TEMP is given and the run has no folder of
// its own; nothing started then; the record's error, or ERROR_WRITE_FAULT,
// for a child that could not be recorded); the caller closes both handles of
// `started`.
bool Start(const std::wstring& program, const std::wstring& commandLine, const Options& options,
           PROCESS_INFORMATION& started);

// True for "X:\..." and "\\server\..." (not "\x", "X:x" or a bare name).
bool IsFullPath(const std::wstring& path);
// The full path of a program: a full path as it is, a bare name (no folder)
// as the system folder's file of that name (".exe" added when it has no
// extension); empty for a relative path with folders.
std::wstring ProgramPath(const std::wstring& program);
// ProgramPath of the program a command line names first (between quotes, or
// up to the first blank), as Windows reads it.
std::wstring ProgramOfCommandLine(const std::wstring& commandLine);

}  // namespace child_start
