#pragma once
// Facts about the running Windows and the processor that the image rules of
// the online flow need: build, caption and display version (default image),
// system-disk style and BitLocker state (restrictions, choose-image page), and
// the cleaned processor name with the Windows 7 verdict.
//
// The build number, the caption, the architecture text and the base-board
// maker are kept process-wide once a usable value was read; the first reader
// fills them under a lock, and a failed read leaves them empty for the next
// caller to try again. Any thread may call these.
#include <cstdint>
#include <functional>
#include <string>

namespace BLLUtil {

// Build number of the running Windows ("CurrentBuild", else
// "CurrentBuildNumber", else "BuildLabEx" up to its first "."); 0 when it
// cannot be read.
int64_t GetCurrentBuildNumber();
// The registry's "DisplayVersion"; empty when it cannot be read.
std::wstring GetDisplayVersion();
// "amdx64" for a 64-bit Windows, "x86" for a 32-bit one, else empty.
// No caller in the program: kept as a named interface.
std::string GetOsArchitectureCode();
// WMI "OSArchitecture" of the operating system.
std::wstring GetOsArchitecture();
// WMI "Manufacturer" of the base board.
// No caller in the program: kept as a named interface.
std::wstring GetBaseBoardManufacturer();
// WMI "Caption" of the operating system with its first "Microsoft" removed
// (the space after it stays).
std::wstring GetOsCaption();
// Caption, display version and architecture, one space apart.
// No caller in the program: kept as a named interface.
std::wstring GetOsDescription();

// True when the system drive is BitLocker-encrypted.
bool IsSystemDriveBitLocker();
// "MBR", "GPT" or "RAW" for the disk that holds the Windows drive.
std::wstring GetSystemDiskStyleText();
// True when the disk that holds the Windows drive is GPT.
bool IsSystemDiskGpt();

// The processor's brand string, cleaned; "Unknown" when the processor has no
// brand leaves.
std::string GetProcessorDisplayName();
// Whether the processor of that display name can still run Windows 7. Throws
// std::out_of_range when a digit run it reads does not fit a 32-bit integer.
bool IsProcessorWin7Capable(const std::string& displayName);
// Replaces every occurrence of `from` in text by `to`, going on after each
// inserted text; nothing happens for an empty `from`.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to);

// The rules behind the readers above, for tests.
// The build number from the registry values, read by `read` (which answers an
// empty text for a missing value and throws for a failed read); 0 for any
// failure.
int64_t BuildNumberFromValues(const std::function<std::wstring(const std::wstring& name)>& read);
// Empties the kept build number, caption, architecture and base-board texts
// (tests that feed other answers).
void ForgetKeptWindowsFacts();
// A CPUID brand string cleaned for display.
std::string CleanProcessorBrand(std::string brand);

}  // namespace BLLUtil
