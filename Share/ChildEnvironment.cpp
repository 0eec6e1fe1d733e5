/*
 * Builds a child's environment block from an allow-list instead of copying the program's own
 * block. ForChild settles the temporary folder, collects SystemEntries from Windows calls and the
 * machine's registry key, and passes them with the user's and the program's blocks to Build, which
 * drops repeated names, sorts and flattens. The first entry of a name wins, so the order in which
 * Build adds its sources is the order of precedence. Two process-wide settings steer the result,
 * the run's temporary folder behind a mutex and the name filter in an atomic; each setter answers
 * the old value so that it can be put back.
 */
#include "Share/ChildEnvironment.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <mutex>
#include <utility>

#include <knownfolders.h>
#include <shlobj.h>

#include "Share/WinApi.h"

namespace child_environment {

namespace {

std::atomic<NameFilter> g_passed{nullptr};

std::mutex g_runTempLock;
// Made on first use: the test programs set it before main.
std::wstring& RunFolder() {
    static std::wstring folder;
    return folder;
}

constexpr wchar_t kMachineEnvironment[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
// Windows' own PATHEXT, whatever the user's says.
constexpr wchar_t kDefaultPathExt[] = L".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC";

// The name of a "NAME=value" entry; a leading '=' belongs to the name
// ("=C:=C:\\work").
std::wstring_view NameOf(std::wstring_view entry) {
    // For "=C:=C:\work" the search from index 1 stops at 3 and leaves "=C:". An entry without a
    // later '=' is a name as a whole. The result points into the entry's storage and must not
    // outlive it.
    const size_t equals = entry.find(L'=', 1);
    return entry.substr(0, equals == std::wstring_view::npos ? entry.size() : equals);
}

// The lengths are passed because a view need not end in a zero. The comparison is ordinal, so the
// user's locale cannot change which names are equal.
bool SameName(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

// Has to compare as SameName does, or sorting and duplicate detection would disagree about names.
bool NameLess(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_LESS_THAN;
}

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring out;
    // DONT_VERIFY gives the path even if the folder does not exist. The free below needs no test,
    // since CoTaskMemFree accepts null.
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path)
        out = path;
    ::CoTaskMemFree(path);
    return out;
}

std::wstring SystemFolder(UINT(WINAPI* get)(LPWSTR, UINT)) {
    wchar_t buffer[MAX_PATH] = {};
    const UINT length = get(buffer, MAX_PATH);
    // On success the length leaves out the terminator; a buffer that is too small gives the size
    // needed instead, so MAX_PATH or more means the buffer holds no usable path.
    return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(buffer, length);
}

// A value of the machine environment, its %NAME% references taken from the
// system values found so far (never from the program's own block, which
// holds the user's variables); a reference to anything else stays as written.
std::wstring MachineValue(const wchar_t* name, const std::vector<Entry>& known) {
    wchar_t buffer[2048] = {};
    DWORD size = sizeof buffer;
    // NOEXPAND matters: otherwise the call would fill in references from this process's
    // environment, which the loop below avoids. The 64-bit view is read even from a 32-bit
    // process. A value too long for the buffer makes the call fail and counts as absent.
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, kMachineEnvironment, name,
                       RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND | RRF_SUBKEY_WOW6464KEY, nullptr,
                       buffer, &size) != ERROR_SUCCESS)
        return {};
    const std::wstring raw(buffer);
    std::wstring out;
    for (size_t i = 0; i < raw.size();) {
        // With "%SystemRoot%\x", i is 0 and end is 11, the reference is the 10 characters between,
        // and reading resumes at 12. A '%' without a partner is copied like any other character.
        const size_t end = raw[i] == L'%' ? raw.find(L'%', i + 1) : std::wstring::npos;
        if (end == std::wstring::npos) {
            out += raw[i++];
            continue;
        }
        const std::wstring_view ref(raw.data() + i + 1, end - i - 1);
        const auto found =
            std::find_if(known.begin(), known.end(), [&](const Entry& e) { return SameName(e.first, ref); });
        if (found == known.end()) {
            // Only the opening '%' is copied, so the closing one is looked at again and may open a
            // reference of its own.
            out += raw[i++];
            continue;
        }
        // The inserted value is not scanned again, so a value that contains references cannot make
        // the loop run on.
        out += found->second;
        i = end + 1;
    }
    return out;
}

// An empty value means "not found" here, so no bare "NAME=" entry reaches a child.
void Add(std::vector<Entry>& entries, const wchar_t* name, std::wstring value) {
    if (!value.empty())
        entries.emplace_back(name, std::move(value));
}

std::wstring ProcessorArchitecture() {
    SYSTEM_INFO info{};
    ::GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_AMD64:
            return L"AMD64";
        case PROCESSOR_ARCHITECTURE_INTEL:
            return L"x86";
        case PROCESSOR_ARCHITECTURE_ARM64:
            return L"ARM64";
        default:
            return {};
    }
}

}  // namespace

const std::vector<std::wstring>& UserNames() {
    static const std::vector<std::wstring> names = {L"USERPROFILE", L"HOMEDRIVE",    L"HOMEPATH", L"USERNAME",
                                                    L"USERDOMAIN",  L"LOCALAPPDATA", L"APPDATA"};
    return names;
}

std::wstring SystemFoldersPath() {
    const std::wstring system = SystemFolder(::GetSystemDirectoryW);
    const std::wstring windows = SystemFolder(::GetSystemWindowsDirectoryW);
    // All or nothing: with an empty folder the joined text would hold "\Wbem", which is looked up
    // from the root of the current drive.
    if (system.empty() || windows.empty())
        return L"";
    return system + L";" + windows + L";" + system + L"\\Wbem;" + system + L"\\WindowsPowerShell\\v1.0\\";
}

std::vector<Entry> SystemEntries() {
    std::vector<Entry> entries;
    const std::wstring windows = SystemFolder(::GetSystemWindowsDirectoryW);
    const std::wstring system = SystemFolder(::GetSystemDirectoryW);
    Add(entries, L"SystemRoot", windows);
    Add(entries, L"windir", windows);
    // "C:\Windows" gives "C:"; a path without a drive letter gives an empty value, which Add
    // drops.
    Add(entries, L"SystemDrive", windows.size() >= 2 && windows[1] == L':' ? windows.substr(0, 2) : L"");
    Add(entries, L"ComSpec", system.empty() ? L"" : system + L"\\cmd.exe");
    Add(entries, L"PATHEXT", kDefaultPathExt);
    Add(entries, L"Path", SystemFoldersPath());
    Add(entries, L"ProgramData", KnownFolder(FOLDERID_ProgramData));
    Add(entries, L"ALLUSERSPROFILE", KnownFolder(FOLDERID_ProgramData));
    Add(entries, L"PUBLIC", KnownFolder(FOLDERID_Public));
    Add(entries, L"ProgramFiles", KnownFolder(FOLDERID_ProgramFiles));
    Add(entries, L"ProgramFiles(x86)", KnownFolder(FOLDERID_ProgramFilesX86));
    Add(entries, L"ProgramW6432", KnownFolder(FOLDERID_ProgramFilesX64));
    Add(entries, L"CommonProgramFiles", KnownFolder(FOLDERID_ProgramFilesCommon));
    Add(entries, L"CommonProgramFiles(x86)", KnownFolder(FOLDERID_ProgramFilesCommonX86));
    Add(entries, L"CommonProgramW6432", KnownFolder(FOLDERID_ProgramFilesCommonX64));
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD computerLength = MAX_COMPUTERNAME_LENGTH + 1;
    // The length goes in counting the terminator and comes back without it.
    if (::GetComputerNameW(computer, &computerLength))
        Add(entries, L"COMPUTERNAME", std::wstring(computer, computerLength));
    Add(entries, L"NUMBER_OF_PROCESSORS", std::to_wstring(::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS)));
    // The registry values come after the folders because MachineValue resolves references only
    // against entries already in the list; moved up, %SystemRoot% would stay unexpanded.
    std::wstring os = MachineValue(L"OS", entries);
    Add(entries, L"OS", os.empty() ? L"Windows_NT" : os);
    std::wstring architecture = MachineValue(L"PROCESSOR_ARCHITECTURE", entries);
    Add(entries, L"PROCESSOR_ARCHITECTURE", architecture.empty() ? ProcessorArchitecture() : architecture);
    for (const wchar_t* name :
         {L"PROCESSOR_IDENTIFIER", L"PROCESSOR_LEVEL", L"PROCESSOR_REVISION", L"PSModulePath"})
        Add(entries, name, MachineValue(name, entries));
    return entries;
}

std::vector<std::wstring> EntriesOf(const wchar_t* block) {
    std::vector<std::wstring> entries;
    // An empty string marks the end of the block, so no entry returned is empty. A null block
    // gives an empty list.
    for (const wchar_t* entry = block; entry && *entry; entry += std::wcslen(entry) + 1)
        entries.emplace_back(entry);
    return entries;
}

std::vector<wchar_t> Build(const std::vector<Entry>& system, const wchar_t* userBlock,
                           const wchar_t* ownBlock, const std::wstring& temp) {
    std::vector<std::wstring> entries;
    const auto taken = [&](std::wstring_view name) {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const std::wstring& e) { return SameName(NameOf(e), name); });
    };
    const auto add = [&](std::wstring entry) {
        // The name is a view into `entry`, so the test has to be finished before the entry is
        // moved away.
        if (!taken(NameOf(entry)))
            entries.push_back(std::move(entry));
    };
    for (const Entry& e : system)
        add(e.first + L"=" + e.second);
    // Added ahead of both blocks, so neither can replace the temporary folder.
    add(L"TEMP=" + temp);
    add(L"TMP=" + temp);
    for (const std::wstring& entry : EntriesOf(userBlock)) {
        const std::wstring_view name = NameOf(entry);
        if (std::any_of(UserNames().begin(), UserNames().end(),
                        [&](const std::wstring& user) { return SameName(name, user); }))
            add(entry);
    }
    // Loaded once, so the pointer tested is the one called even if SetPassedNames runs meanwhile.
    if (const NameFilter passed = g_passed.load()) {
        for (const std::wstring& entry : EntriesOf(ownBlock))
            if (entry[0] != L'=' && passed(NameOf(entry)))
                add(entry);
    }
    // Windows expects the block sorted by name, without regard to case, in
    // the ordinal order of the characters, not the locale's.
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return NameLess(NameOf(a), NameOf(b));
    });
    std::vector<wchar_t> out;
    for (const std::wstring& entry : entries) {
        out.insert(out.end(), entry.begin(), entry.end());
        out.push_back(L'\0');
    }
    // Two entries "A=1" and "B=2" become A=1, zero, B=2, zero, and this last zero closes the
    // block.
    out.push_back(L'\0');
    return out;
}

std::wstring SetRunTemp(const std::wstring& folder) {
    std::lock_guard<std::mutex> hold(g_runTempLock);
    return std::exchange(RunFolder(), folder);
}

// Answers a copy made under the lock; a reference could change while the caller reads it.
std::wstring RunTemp() {
    std::lock_guard<std::mutex> hold(g_runTempLock);
    return RunFolder();
}

std::vector<wchar_t> ForChild(const wchar_t* userBlock, const std::wstring& temp) {
    const std::wstring folder = temp.empty() ? RunTemp() : temp;
    // The caller must take an empty result as a refusal to start: a null environment handed to
    // CreateProcess would let the child inherit the whole block of this process.
    if (folder.empty())
        return {};
    wchar_t* own = ::GetEnvironmentStringsW();
    // Without a user block the program's own serves as both. Build copies what it keeps, so the
    // strings can be freed right after; if they could not be had, null is read as an empty block.
    std::vector<wchar_t> block = Build(SystemEntries(), userBlock ? userBlock : own, own, folder);
    if (own)
        ::FreeEnvironmentStringsW(own);
    return block;
}

NameFilter SetPassedNames(NameFilter filter) {
    return g_passed.exchange(filter);
}

}  // namespace child_environment
