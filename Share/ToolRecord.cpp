/*
 * Keeps one small file for each tool handed to Add, named by process id and creation time, so that
 * a later process can find tools that outlived the one that started them. ReadLocked parses the
 * files back, and Running parts live entries from ended ones, which it strikes. Awaited and
 * RemoveEndedStages build on Running: one says what to wait for, the other spares the folders that
 * live tools still use. One mutex guards the folder setting, the files and the list of own
 * records; helpers ending in Locked expect it to be held.
 */
#include "Share/ToolRecord.h"

#include <cwctype>
#include <mutex>
#include <utility>

#include "Share/CodePage.h"
#include "Share/Handles.h"
#include "Share/ProtectedFolder.h"
#include "log/QMLog.h"

namespace tool_record {

namespace {

constexpr wchar_t kSuffix[] = L".tool";
// Nobody writes more than a name and a path.
constexpr DWORD kMaxRecordBytes = 64 * 1024;

std::mutex g_lock;  // the folder's setting and every change of the records
std::wstring g_folder;
// The records this process wrote and has not struck.
std::vector<Identity> g_own;

// Set by Stage and written into the record by Add, so the Stage must live on the thread that calls
// Add.
thread_local std::wstring t_stage;

std::wstring Hex(uint64_t value) {
    static const wchar_t kDigits[] = L"0123456789abcdef";
    // Fixed width, filled from the last digit: 0x1db becomes 00000000000001db. IdentityOfName
    // counts on exactly 16 digits.
    std::wstring text(16, L'0');
    for (int i = 15; i >= 0; --i, value >>= 4)
        text[static_cast<size_t>(i)] = kDigits[value & 0xF];
    return text;
}

std::wstring NameOf(const Identity& id) {
    return std::to_wstring(id.processId) + L"-" + Hex(id.created) + kSuffix;
}

// The identity a record's file name gives; false for any other name.
bool IdentityOfName(const std::wstring& name, Identity& id) {
    const size_t suffix = name.size() >= 5 ? name.size() - 5 : std::wstring::npos;
    if (suffix == std::wstring::npos || name.compare(suffix, 5, kSuffix) != 0)
        return false;
    const size_t dash = name.find(L'-');
    // The id may have 1 to 10 digits, as many as a 32-bit number needs, and 16 hex digits must
    // fill the space up to the suffix. In 4242-00000000000001db.tool the dash is at 4 and the
    // suffix at 21, which is 4 + 17.
    if (dash == 0 || dash == std::wstring::npos || dash > 10 || suffix != dash + 17)
        return false;
    uint64_t pid = 0;
    for (size_t i = 0; i < dash; ++i) {
        if (name[i] < L'0' || name[i] > L'9')
            return false;
        pid = pid * 10 + static_cast<unsigned>(name[i] - L'0');
    }
    uint64_t created = 0;
    for (size_t i = dash + 1; i < suffix; ++i) {
        const wchar_t c = name[i];
        unsigned digit = 0;
        if (c >= L'0' && c <= L'9')
            digit = static_cast<unsigned>(c - L'0');
        else if (c >= L'a' && c <= L'f')
            digit = static_cast<unsigned>(c - L'a' + 10);
        else
            return false;
        created = (created << 4) | digit;
    }
    // Ten digits can reach 9999999999, which fits the 64-bit pid but not a DWORD, so the range is
    // checked before the cast.
    if (pid == 0 || pid > 0xFFFFFFFFull)
        return false;
    id.processId = static_cast<DWORD>(pid);
    id.created = created;
    return true;
}

uint64_t Now() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// Reads g_folder without locking, so the caller must hold g_lock.
protected_folder::HeldFolder OpenFolder(protected_folder::FolderUse use) {
    return protected_folder::Open(g_folder, use, protected_folder::Readers::kAdministratorsOnly);
}

// "<tool>\n<stage>\n" in UTF-8.
bool ReadEntry(const protected_folder::HeldFolder& folder, const std::wstring& name, Entry& entry) {
    const handles::UniqueHandle file = protected_folder::OpenFile(folder, name);
    if (!file)
        return false;
    std::string text(kMaxRecordBytes, '\0');
    DWORD got = 0;
    if (!::ReadFile(file.get(), text.data(), kMaxRecordBytes, &got, nullptr)) {
        QMLOG_ERROR(L"工具记录无法读取：{} {}", folder.PathOf(name), ::GetLastError());
        return false;
    }
    text.resize(got);
    const size_t first = text.find('\n');
    const size_t second = first == std::string::npos ? std::string::npos : text.find('\n', first + 1);
    // Both line ends must be there, so a record cut short is refused instead of giving a shortened
    // stage. An empty stage is valid: after 7z.exe the line ends are then at 6 and 7.
    if (second == std::string::npos)
        return false;
    entry.tool = Utf8ToWide(text.substr(0, first));
    entry.stage = Utf8ToWide(text.substr(first + 1, second - first - 1));
    return true;
}

std::vector<Entry> ReadLocked() {
    std::vector<Entry> entries;
    if (g_folder.empty())
        return entries;
    const protected_folder::HeldFolder folder = OpenFolder(protected_folder::FolderUse::kExisting);
    if (!folder)
        return entries;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW(folder.PathOf(L"*.tool").c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return entries;
    do {
        Entry entry;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IdentityOfName(found.cFileName, entry.id))
            continue;
        if (ReadEntry(folder, found.cFileName, entry))
            entries.push_back(std::move(entry));
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return entries;
}

// Removes the file if it can be opened and drops the identity from g_own either way. If the folder
// cannot be opened, both stay as they are.
void StrikeLocked(const Identity& id) {
    if (g_folder.empty())
        return;
    const protected_folder::HeldFolder folder = OpenFolder(protected_folder::FolderUse::kExisting);
    if (!folder)
        return;
    const std::wstring name = NameOf(id);
    const handles::UniqueHandle file = protected_folder::OpenFileToRemove(folder, name);
    if (file)
        protected_folder::RemoveOpenFile(file.get(), folder.PathOf(name));
    for (auto it = g_own.begin(); it != g_own.end(); ++it)
        if (*it == id) {
            g_own.erase(it);
            break;
        }
}

bool IsOwn(const Identity& id) {
    for (const Identity& own : g_own)
        if (own == id)
            return true;
    return false;
}

bool IsHex(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

std::wstring LastName(const std::wstring& path) {
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

}  // namespace

void SetFolder(const std::wstring& folder) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_folder = folder;
}

std::wstring Folder() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_folder;
}

bool IsKept() {
    return !Folder().empty();
}

// Id 0 stands for failure; Add and IsRunning test processId for it.
Identity IdentityOf(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    Identity id;
    if (!process || !::GetProcessTimes(process, &created, &exited, &kernel, &user))
        return id;
    id.processId = ::GetProcessId(process);
    id.created = (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return id;
}

bool Add(HANDLE process, const std::wstring& tool) {
    const Identity id = IdentityOf(process);
    if (id.processId == 0) {
        QMLOG_ERROR(L"工具记录：无法读取进程信息：{} {}", tool, ::GetLastError());
        return false;
    }
    const std::string text = WideToUtf8(tool) + "\n" + WideToUtf8(t_stage) + "\n";
    std::lock_guard<std::mutex> hold(g_lock);
    const protected_folder::HeldFolder folder = OpenFolder(protected_folder::FolderUse::kPrepare);
    if (!folder) {
        QMLOG_ERROR(L"工具记录的目录不可用：{}", g_folder);
        return false;
    }
    const std::wstring name = NameOf(id);
    const handles::UniqueHandle file = protected_folder::CreateOwnedFile(folder, name, GENERIC_WRITE, true);
    DWORD written = 0;
    // The record has to outlast this process, so it counts only once every byte is written and
    // flushed.
    if (!file || !::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size() || !::FlushFileBuffers(file.get())) {
        QMLOG_ERROR(L"工具记录无法写入：{} {}", folder.PathOf(name), ::GetLastError());
        return false;
    }
    // Noted only after the file is complete; Awaited uses the list to leave out this process's own
    // tools.
    g_own.push_back(id);
    return true;
}

void Strike(const Identity& id) {
    std::lock_guard<std::mutex> hold(g_lock);
    StrikeLocked(id);
}

std::vector<Entry> Read() {
    std::lock_guard<std::mutex> hold(g_lock);
    return ReadLocked();
}

bool IsRunning(const Identity& id) {
    handles::UniqueHandle process(
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id.processId));
    // Only ERROR_INVALID_PARAMETER, which OpenProcess gives for an id no process has, proves the
    // end. Refused access does not, so such a process counts as running.
    if (!process)
        return ::GetLastError() != ERROR_INVALID_PARAMETER;  // no such process: ended
    const Identity now = IdentityOf(process.get());
    if (now.processId != 0 && now.created != id.created)
        return false;  // the id belongs to another process now
    // An ended process can still be opened while someone holds a handle to it, so the open alone
    // proves nothing. A zero wait that times out shows that it has not ended.
    return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

std::vector<Entry> Running() {
    // Held from reading to striking. The Locked helpers are used because Read and Strike would
    // lock this non-recursive mutex again. ReadLocked has closed its search before the first
    // record is removed.
    std::lock_guard<std::mutex> hold(g_lock);
    std::vector<Entry> running;
    for (Entry& entry : ReadLocked()) {
        if (IsRunning(entry.id))
            running.push_back(std::move(entry));
        else
            StrikeLocked(entry.id);
    }
    return running;
}

std::vector<std::wstring> Awaited(DWORD limitMs) {
    const uint64_t now = Now();
    // Widened before multiplying: 1800000 ms (30 minutes) are 18000000000 units, more than 32 bits
    // hold.
    const uint64_t limit = static_cast<uint64_t>(limitMs) * 10000;  // FILETIME counts 100 ns
    std::vector<std::wstring> names;
    for (const Entry& entry : Running()) {
        // With a creation time later than now, as after the clock was set back, the unsigned
        // subtraction would wrap; the first test keeps such a tool among the awaited.
        if (now >= entry.id.created && now - entry.id.created >= limit)
            continue;
        {
            // Running has released g_lock by now, so it can be taken again for g_own.
            std::lock_guard<std::mutex> hold(g_lock);
            if (IsOwn(entry.id))
                continue;
        }
        bool known = false;
        for (const std::wstring& name : names)
            known = known || name == entry.tool;
        if (!known)
            names.push_back(entry.tool);
    }
    return names;
}

// Each poll reads the records afresh. The limit runs from each tool's creation, not from this
// call, so a tool that hangs drops out in time as well.
void WaitForRecorded(DWORD limitMs, DWORD pollMs) {
    std::vector<std::wstring> names = Awaited(limitMs);
    if (names.empty())
        return;
    QMLOG_INFO(L"等待上次运行的工具结束：{}", names.front());
    while (!names.empty()) {
        ::Sleep(pollMs);
        names = Awaited(limitMs);
    }
    QMLOG_INFO(L"上次运行的工具已结束");
}

// Keeps the stage set before, so that nested objects put the outer one back; they must end on
// their own thread in reverse order.
Stage::Stage(std::wstring folder) : previous_(std::exchange(t_stage, std::move(folder))) {}

Stage::~Stage() {
    t_stage = std::move(previous_);
}

std::wstring CurrentStage() {
    return t_stage;
}

std::wstring StageKey(const std::wstring& name) {
    constexpr size_t kLength = 38;
    if (name.size() < kLength || name[0] != L'{' || name[kLength - 1] != L'}')
        return {};
    // After the closing brace comes either nothing or a dash with at least one more character.
    if (name.size() > kLength && (name[kLength] != L'-' || name.size() == kLength + 1))
        return {};
    for (size_t i = 1; i + 1 < kLength; ++i) {
        // The opening brace is at 0, then 8, 4, 4, 4 and 12 digits are parted by these four
        // dashes, and the closing brace is at 37.
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? name[i] != L'-' : !IsHex(name[i]))
            return {};
    }
    std::wstring key = name.substr(0, kLength);
    // Names that differ only in the case of their digits get one key, so keys can be compared with
    // ==.
    for (wchar_t& c : key)
        c = static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(c)));
    return key;
}

int RemoveEndedStages(const std::wstring& parent, const std::wstring& own) {
    std::vector<std::wstring> inUse{StageKey(LastName(own))};
    // A tool without a stage adds an empty key, which matches nothing, because folders with an
    // empty key are skipped below.
    for (const Entry& entry : Running())
        inUse.push_back(StageKey(LastName(entry.stage)));
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW((parent + L"\\*").c_str(), FindExInfoBasic, &found,
                                       FindExSearchLimitToDirectories, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    // Names are gathered first and removed after the search is closed, so that removing does not
    // disturb the listing.
    std::vector<std::wstring> ended;
    do {
        const std::wstring key = StageKey(found.cFileName);
        // FindExSearchLimitToDirectories is only a hint that a file system may ignore, so the
        // attribute is checked too.
        if (key.empty() || !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        bool used = false;
        for (const std::wstring& busy : inUse)
            used = used || busy == key;
        if (!used)
            ended.emplace_back(found.cFileName);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    int removed = 0;
    for (const std::wstring& name : ended) {
        const std::wstring path = parent + L"\\" + name;
        if (protected_folder::RemoveTree(path).complete) {
            QMLOG_INFO(L"已删除之前运行的暂存目录：{}", path);
            ++removed;
        } else {
            QMLOG_WARN(L"之前运行的暂存目录未能全部删除：{}", path);
        }
    }
    return removed;
}

}  // namespace tool_record
