#pragma once
// Routines a WinPE-side installer needs: commands from WinPE's own system
// folder on X:, a reboot, formatting a volume, two diskpart scripts, making a
// Windows volume bootable, image application from wide paths, and the answer
// file for Windows Setup. They report Windows error codes or tool exit codes
// and never throw, except the image wrappers, which pass on the runners'
// exceptions (see ImageTools.h). Command texts longer than a routine's buffer
// are cut to it.
#include <string>
#include <vector>

#include "BLL/ImageTools.h"
#include "Share/WinApi.h"

// "X:\Windows\System32\cmd.exe /c <command>"
// No caller in the program: kept as a named interface.
int RunPeCommand(const std::wstring& command);
// "X:\Windows\System32\dism.exe <arguments>"; output receives everything dism printed.
// The next three have no caller in the program: kept as a named interface.
int RunPeDism(const std::wstring& arguments, std::string& output);
int RebootPe();
int FormatPeVolume(char letter, const std::wstring& fileSystem, int allocationUnit,
                   const std::wstring& label);

int AddPackageW(const std::wstring& imageDir, const std::wstring& packagePath,
                const ImageProgress& progress = {});
int WimLibApplyW(const std::wstring& imageFile, int index, const std::wstring& applyDir,
                 const ImageProgress& progress = {});
int DismApplyW(const std::wstring& imageFile, int index, const std::wstring& applyDir,
               const ImageProgress& progress = {});

// The diskpart scripts send their lines one by one, each after diskpart's
// prompt, and read every answer: diskpart reading from a pipe goes on after a
// command that failed and ends with exit code 0. A script stops at the first
// line that gets no answer or a failure (logged with diskpart's answer). Its
// result is diskpart's exit code when that is not 0 (a diskpart that hangs is
// ended and reads 1), else kDiskPartCommandFailed when a line failed, else 0.
constexpr int kDiskPartCommandFailed = 4;  // diskpart's own code for a failed command
constexpr int kDiskPartNotStarted = -1;

// diskpart: the partition replaced by a 260 MB ESP and an NTFS "Windows"
// partition with the letter. The script's result, kDiskPartNotStarted when
// diskpart cannot be started.
// No caller in the program: kept as a named interface.
int PrepareEspAndWindowsPartitions(int diskNumber, int partitionNumber, char letter);
// How long each wait for diskpart's answer may take (30 s unless changed);
// a wait also ends as soon as diskpart has ended.
void SetDiskPartWaitLimit(DWORD milliseconds);
// Mode 0 BIOS (MBR boot code, active partition through diskpart), 1 UEFI.
// Every run is made; 0 only when every one succeeded, else the first failure:
// a bootsect or bcdboot exit code or start error, or the diskpart script's
// result (kDiskPartNotStarted when diskpart cannot be started);
// ERROR_INVALID_PARAMETER for another mode.
// No caller in the program: kept as a named interface.
int MakeDiskBootable(int mode, char letter, std::vector<char> otherLetters);

// Writes the answer file (architecture 1 x86, 2 amd64, 3 arm, 4 arm64; option
// bits 0x04 0x08 0x20 0x40 0x80 add settings) into a new temporary file and
// returns its UTF-8 path; empty, with no file left and the reason as the last
// error, when nothing can be written.
std::string WriteAnswerFile(int architecture, unsigned options);
// Writes the answer file and copies it to "<letter>:\Windows\Panther\unattend.xml"
// (never over an existing one). 0 on success, else a Windows error code.
DWORD InstallAnswerFile(char letter, int architecture, unsigned options);

// UTF-8 wrappers: bytes written (terminator included), 0 on failure with the
// failing step's error as the last error.
int GetTempPathUtf8(char* buffer, DWORD size);
int GetModuleDirUtf8(char* buffer, DWORD size);
// Creates the unique empty file; result holds 260 bytes.
int GetTempFileNameUtf8(const char* folder, const char* prefix, char* result);
