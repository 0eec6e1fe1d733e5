#pragma once
// The environment block of every process the program starts. The program
// runs elevated, and the signed-in user chooses the variables of their own
// block (setx): a profiler a .NET program loads (COR_ENABLE_PROFILING,
// COR_PROFILER_PATH), a folder searched first for programs and libraries, a
// command processor of their own. A child gets the names Windows programs
// need and nothing else; those of the system take their values from the
// system, never from the user's block.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace child_environment {

using Entry = std::pair<std::wstring, std::wstring>;

// The names whose values belong to the signed-in user (the profile, the
// account's names, the application-data folders): they come from the user's
// block of the process the child is started for.
const std::vector<std::wstring>& UserNames();

// The system's own values: the Windows folder (SystemRoot, windir,
// SystemDrive), ComSpec (the system folder's cmd.exe), Windows' default
// PATHEXT, Path (SystemFoldersPath), the program and data folders, the
// computer's name, and the processor and PowerShell entries of the machine
// environment. A value that cannot be read is left out.
std::vector<Entry> SystemEntries();

// The system's folders, as a Path: System32, the Windows folder, System32's
// Wbem and WindowsPowerShell\v1.0. Never a folder the user's Path names,
// where any of the user's processes may plant a library or program of a
// name the started program looks for. Empty when the folders cannot be read.
std::wstring SystemFoldersPath();

// The block (UTF-16, each "NAME=value" ending in a zero, the whole in a second
// zero): `system` as given, the UserNames entries of `userBlock`, TEMP and
// TMP set to `temp`, and the entries of `ownBlock` that the passed-names
// filter lets through (none in the program as it ships), sorted by name
// without regard to case in ordinal order, as Windows requires of a block
// handed to a new process. A name is taken once: a system value wins over
// any block's.
std::vector<wchar_t> Build(const std::vector<Entry>& system, const wchar_t* userBlock,
                           const wchar_t* ownBlock, const std::wstring& temp);

// The block for a child: SystemEntries, the user's entries from `userBlock`
// (null: the program's own block), TEMP and TMP set to `temp` (empty: the
// run's own temporary folder, RunTemp). Empty (no block at all) when `temp`
// is empty and the run has no folder of its own: a child never gets the
// user's TEMP, which any of the user's processes may change.
std::vector<wchar_t> ForChild(const wchar_t* userBlock, const std::wstring& temp);

// The run's own temporary folder (administrators only), which children get
// as TEMP and TMP and the imaging tools as their scratch folder; empty while
// the run has none. The run's folder sets it once made (run_temp) and puts
// the earlier one back when it goes; the test programs set their own TEMP.
// Answers the folder it replaces.
std::wstring SetRunTemp(const std::wstring& folder);
std::wstring RunTemp();

// The names of the program's own block that children get besides the
// allow-list. Only test builds set a filter, for the switches that steer the
// stand-ins of the tools; null: none.
// Answers the filter it replaces.
using NameFilter = bool (*)(std::wstring_view name);
NameFilter SetPassedNames(NameFilter filter);

// Each "NAME=value" entry of a block, in its order.
std::vector<std::wstring> EntriesOf(const wchar_t* block);

}  // namespace child_environment
