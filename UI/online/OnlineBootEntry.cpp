/*
 * Makes, runs and takes back the bcdedit lines that start a WinPE image from disk once, at the
 * next restart. BuildCommandsFor turns the downloaded resources into an ordered list of lines, and
 * RunCommands runs them one by one, deleting what it created if it stops early. The finished list
 * also serves as the record for undoing: DeleteCreatedEntries reads the identifiers and the store
 * back out of its text. Entries of earlier runs, whose lines are gone, are found by
 * TakeOutEntriesIn in bcdedit's own listing. In both ways back, the boot sequence lets go of a
 * loader before the loader and then its ramdisk options are deleted.
 */
#include "UI/online/OnlineBootEntry.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "BLL/CBLLRegedit.h"
#include "BLL/FirmwareUtil.h"
#include "Share/Wow64Redirection.h"
#include "Share/CodePage.h"
#include "Share/CommandChannel.h"
#include "Share/CommandInteractor.h"
#include "Share/CommandLineArgs.h"
#include "Share/PathUtils.h"
#include "Utility/DigestsAndEncodings.h"
#include "Utility/Folders.h"
#include "frame/CrashStop.h"
#include "log/QMLog.h"

namespace online_boot_entry {

namespace {

// Part of the paths in the entry and also a mark by which FindEntries knows the program's entries,
// so a new name here changes what the clean-up recognises.
constexpr char kPeFolder[] = "$$QMVelmoraReNewPE$$";
// The descriptions the entry's lines give its two objects.
constexpr char kRamdiskDescription[] = "Qamor PE Online Install Mode";
// FindEntries compares both descriptions whole and with case. They are the only mark of an entry
// whose run ended between its create line and the lines that set its paths.
constexpr char kLoaderDescription[] = "Qamor Windows PE";
// Each line is formatted into a buffer of this many bytes, zero included.
constexpr size_t kLineBuffer = 1040;

// Arguments go to a C format function, so strings must be passed as c_str(). Text beyond 1039
// characters is cut off.
template <class... Args>
std::string Format(const char* format, Args... args) {
    char buffer[kLineBuffer] = {};
    std::snprintf(buffer, sizeof(buffer), format, args...);
    return buffer;
}

// A value with a blank would split into two arguments of bcdedit.
std::string OneToken(const std::string& value) {
    return command_line::QuoteIfNeeded(value);
}

// The name becomes part of a command line, so it is checked before use and a bad one throws. Lines
// are kept in the ANSI code page; StartLine widens them again.
std::string AnsiName(const std::string& utf8) {
    if (!BLLUtil::IsSafeServerFileName(utf8))
        throw std::runtime_error("unsafe resource file name");
    return WideToAnsi(Utf8ToWide(utf8));
}

}  // namespace

std::string PePackageName(bool pePlus) {
    return pePlus ? "QMWinPE_Plus_online" : "QMWinPE_v2.3_online";
}

// Reads the switch at each call. BuildCommandsFor and HoldBootFiles both come here, so it must not
// change between them if the files held are to be those the entry names.
std::string PePackageName() {
    return PePackageName(CBLLRegedit::IsEnablePePlus());
}

// Returns what stands between "bcdedit " and the command, with its own trailing blank, for example
// "/store S:\BCD ". Empty means bcdedit's default store: for a start without UEFI, or when no
// store file was found.
std::string MakeStorePrefix() {
    if (!FirmwareUtil::IsUefiBoot())
        return {};
    const std::wstring store = FirmwareUtil::FindBcdStorePath();
    if (store.empty()) {
        QMLOG_WARN(L"UEFI模式但未找到BCD文件，使用默认bcdedit");
        return {};
    }
    QMLOG_INFO(L"UEFI模式，使用BCD路径: {}", store);
    return "/store " + OneToken(WideToAnsi(store)) + " ";
}

std::vector<std::string> BuildCommands(const std::string& storePrefix, const std::string& ramdiskId,
                                       const std::string& loaderId, char systemLetter,
                                       const std::string& ramdiskFile, const std::string& peFile) {
    const char* s = storePrefix.c_str();
    const char* r = ramdiskId.c_str();
    const char* l = loaderId.c_str();
    // The path has no drive; the ramdisksdidevice line names the partition it belongs to.
    const std::string sdiPath = OneToken(std::string("\\") + kPeFolder + "\\" + ramdiskFile);
    // With drive C and file pe.wim this gives ramdisk=[C:]\$$QMVelmoraReNewPE$$\pe.wim,{ramdisk
    // id}. The id after the comma ties the loader to its ramdisk options, and FindEntries later
    // uses it to order the deletions.
    const std::string ramdisk =
        OneToken(Format("ramdisk=[%c:]\\%s\\%s,%s", systemLetter, kPeFolder, peFile.c_str(), r));
    // The order matters. The first line clears an entry with the same id and may fail; the ramdisk
    // options exist before the loader refers to them; the boot sequence comes last, so that a run
    // that stops earlier has not changed what the next restart does.
    return {
        Format("bcdedit %s/delete %s /f", s, r),
        Format("bcdedit %s/create %s /d \"%s\" /device", s, r, kRamdiskDescription),
        Format("bcdedit %s/set %s ramdisksdidevice partition=%c:", s, r, systemLetter),
        Format("bcdedit %s/set %s ramdisksdipath %s", s, r, sdiPath.c_str()),
        Format("bcdedit %s/create %s /d \"%s\" /application osloader", s, l, kLoaderDescription),
        Format("bcdedit %s/set %s device %s", s, l, ramdisk.c_str()),
        Format("bcdedit %s/set %s osdevice %s", s, l, ramdisk.c_str()),
        Format("bcdedit %s/set %s systemroot \\windows", s, l),
        Format("bcdedit %s/set %s detecthal Yes", s, l),
        Format("bcdedit %s/set %s winpe Yes", s, l),
        Format("bcdedit %s/set %s ems No", s, l),
        Format("bcdedit %s/bootsequence %s", s, l),
    };
}

// Both names are checked before the store is looked for. Each call makes new identifiers, so
// undoing a run needs the very list that was run; a list built again would name entries that do
// not exist.
std::vector<std::string> BuildCommandsFor(const ResourceMap& resources) {
    const std::string sdi = AnsiName(resources.at("boot").file_name);
    const std::string pe = AnsiName(resources.at(PePackageName()).file_name);
    const std::string prefix = MakeStorePrefix();
    const std::string loader = WideToAnsi(Utility::NewGuidString());
    const std::string ramdisk = WideToAnsi(Utility::NewGuidString());
    return BuildCommands(prefix, ramdisk, loader, Utility::GetWindowsDriveLetter(), sdi, pe);
}

// A bad file name throws, while a file that cannot be opened is logged and gives a result that
// tests false; callers have to handle both. The files are opened through the folder opened first.
HeldBootFiles HoldBootFiles(const std::wstring& peDir, const ResourceMap& resources) {
    HeldBootFiles held;
    held.folder = protected_folder::Open(peDir, protected_folder::FolderUse::kExisting);
    const std::string& ramdisk = resources.at("boot").file_name;
    const std::string& image = resources.at(PePackageName()).file_name;
    if (!BLLUtil::IsSafeServerFileName(ramdisk) || !BLLUtil::IsSafeServerFileName(image))
        throw std::runtime_error("unsafe resource file name");
    held.ramdisk = protected_folder::OpenFile(held.folder, Utf8ToWide(ramdisk));
    held.image = protected_folder::OpenFile(held.folder, Utf8ToWide(image));
    if (!held)
        QMLOG_ERROR(L"WinPE启动文件不可用：{}", peDir);
    return held;
}

// Gives the id with its braces, so "bcdedit /create {abc} /d ..." yields "{abc}". Any line without
// such a create gives an empty string, which the callers use as the test for a create line.
std::string CreatedEntryId(const std::string& line) {
    const std::string create = "/create ";
    const size_t at = line.find(create);
    if (line.rfind("bcdedit ", 0) != 0 || at == std::string::npos)
        return {};
    const size_t start = at + create.size();
    if (start >= line.size() || line[start] != '{')
        return {};
    const size_t end = line.find('}', start);
    return end == std::string::npos ? std::string() : line.substr(start, end - start + 1);
}

std::string DeleteLineFor(const std::string& createLine) {
    const std::string id = CreatedEntryId(createLine);
    if (id.empty())
        return {};
    // The store part (empty or "/store <path> ") stands between the program and the command.
    const size_t tool = std::string("bcdedit ").size();
    // For "bcdedit /store S:\BCD /create {abc} ..." this is "/store S:\BCD ". Without a store,
    // "/create " is found at 8, the length is 0 and the part is empty.
    const std::string store = createLine.substr(tool, createLine.find("/create ") - tool);
    return "bcdedit " + store + "/delete " + id + " /f";
}

namespace {

// Waits for a started line up to the limit; a line still running then is
// ended (`timedOut` says so), and its exit code reads 1.
int32_t WaitForLine(command_interaction::CommandChannel& channel, const std::string& line, DWORD limitMs,
                    bool* timedOut = nullptr) {
    const bool ended = channel.Wait(limitMs);
    if (!ended) {
        QMLOG_ERROR(L"命令{}在{}毫秒内未结束，已终止", AnsiToWide(line), limitMs);
        channel.Close();
    }
    // RunCommands needs this because an exit code of 1 alone does not tell a refused line from one
    // that was ended and may already have changed the store.
    if (timedOut)
        *timedOut = !ended;
    return channel.GetExitCode();
}

// Starts one line with the system folder's bcdedit.exe as the application,
// so that no bcdedit of the current folder or the path runs elevated; a line
// for any other program is not run.
command_interaction::CommandChannel* StartLine(command_interaction::CommandInteractor& interactor,
                                               const std::string& line) {
    const std::wstring tool = SystemFilePath(L"bcdedit.exe");
    if (line.rfind("bcdedit ", 0) != 0 || tool.empty()) {
        // Logged before the error code is set, because logging could itself change the thread's
        // last error.
        QMLOG_ERROR(L"不是bcdedit命令，未执行：{}", AnsiToWide(line));
        ::SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
    }
    // The full path chooses the program; the line keeps its leading "bcdedit" as the program's
    // first argument.
    return interactor.Execute(std::wstring_view(tool), AnsiToWide(line));
}

// Runs one deletion line, bounded; true when it ended with 0.
bool RunDeleteLine(command_interaction::CommandInteractor& interactor, const std::string& line,
                   DWORD limitMs) {
    command_interaction::CommandChannel* channel = StartLine(interactor, line);
    if (!channel) {
        QMLOG_ERROR(L"命令{}执行失败!", AnsiToWide(line));
        return false;
    }
    const int32_t code = WaitForLine(*channel, line, limitMs);
    if (code != 0) {
        QMLOG_ERROR(L"命令{}执行失败，退出码：{}", AnsiToWide(line), code);
        return false;
    }
    return true;
}

// The line that takes an entry out of the one-time boot sequence of the
// store the prefix names.
std::string SequenceRemoveLine(const std::string& store, const std::string& id) {
    // With /remove only this id leaves the sequence; other ids in it stay.
    return "bcdedit " + store + "/bootsequence " + id + " /remove";
}

// Deletes the entries of the create lines, last first; each step is logged.
// With `sequenced` the loader is taken out of the boot sequence before that.
// The first step that fails ends it (false): what stays is whole, the boot
// sequence never names a loader whose ramdisk options are gone.
bool DeleteEntriesOf(command_interaction::CommandInteractor& interactor,
                     const std::vector<std::string>& createLines, DWORD limitMs, bool sequenced) {
    // Only the loader is ever put in the sequence, so the create line of the ramdisk options is
    // passed over.
    for (const std::string& create : createLines) {
        if (!sequenced || create.find("/application osloader") == std::string::npos)
            continue;
        const std::string line = SequenceRemoveLine(StorePrefixOf(create), CreatedEntryId(create));
        QMLOG_INFO(L"从一次性启动顺序中移除：{}", AnsiToWide(line));
        if (!RunDeleteLine(interactor, line, limitMs))
            return false;
    }
    // Created as ramdisk options, then loader, they go as loader, then ramdisk options.
    for (auto it = createLines.rbegin(); it != createLines.rend(); ++it) {
        const std::string line = DeleteLineFor(*it);
        QMLOG_INFO(L"删除本次创建的启动项：{}", AnsiToWide(line));
        if (!RunDeleteLine(interactor, line, limitMs))
            return false;
        QMLOG_INFO(L"已删除启动项：{}", AnsiToWide(CreatedEntryId(*it)));
    }
    return true;
}

bool IsSequenceLine(const std::string& line) {
    return line.find("/bootsequence ") != std::string::npos;
}

}  // namespace

RunResult RunCommands(const std::vector<std::string>& lines, std::string* failedLine,
                      const std::function<bool()>& cancelled, DWORD lineLimitMs) {
    // Must stay in place while lines are started: with redirection on, a 32-bit process would look
    // for bcdedit.exe in SysWOW64 instead of System32.
    ScopedWow64RedirectionOff redirection;
    command_interaction::CommandInteractor interactor;
    std::vector<std::string> created;
    bool sequenced = false;
    // Every early end goes through here. The result tells why the run stopped, not whether the
    // deletions worked; their failures are in the log.
    auto stop = [&](RunResult result, const std::string& line) {
        if (failedLine)
            *failedLine = line;
        DeleteEntriesOf(interactor, created, lineLimitMs, sequenced);
        return result;
    };
    // The stop is looked for before each line, so a running line goes on to its end or limit, and
    // a stop that arrives during the last line still gives kDone.
    for (size_t i = 0; i < lines.size(); ++i) {
        // A stopped flow sets no boot entry (nor one after a crash): what
        // this run made goes again.
        if (crash_stop::Crashed() || (cancelled && cancelled())) {
            QMLOG_INFO(L"启动项设置已取消，未执行：{}", AnsiToWide(lines[i]));
            return stop(RunResult::kCancelled, lines[i]);
        }
        command_interaction::CommandChannel* channel = StartLine(interactor, lines[i]);
        if (!channel) {
            QMLOG_ERROR(L"命令{}执行失败!", AnsiToWide(lines[i]));
            return stop(RunResult::kNotStarted, lines[i]);
        }
        bool timedOut = false;
        const int32_t code = WaitForLine(*channel, lines[i], lineLimitMs, &timedOut);
        // A create ended at its limit may have written its entry before it
        // was ended: it is taken out with the others.
        if ((code == 0 || timedOut) && !CreatedEntryId(lines[i]).empty())
            created.push_back(lines[i]);
        // As with a create, a sequence line ended at its limit may have taken effect, so the undo
        // must treat the loader as sequenced.
        if ((code == 0 || timedOut) && IsSequenceLine(lines[i]))
            sequenced = true;
        // The exit code of the first line is ignored: it deletes an id that was newly made and
        // normally is not there. A list passed in must therefore start with a line that may fail.
        // A first line that cannot be started still ends the run.
        if (i > 0 && code != 0) {
            QMLOG_ERROR(L"命令{}执行失败，退出码：{}", AnsiToWide(lines[i]), code);
            return stop(RunResult::kFailed, lines[i]);
        }
    }
    return RunResult::kDone;
}

// Works from the text alone and takes every create line as carried out, so it suits a list that
// ran to its end. A list without create lines gives true and starts nothing.
bool DeleteCreatedEntries(const std::vector<std::string>& lines, DWORD lineLimitMs) {
    std::vector<std::string> created;
    bool sequenced = false;
    for (const std::string& line : lines) {
        if (!CreatedEntryId(line).empty())
            created.push_back(line);
        sequenced = sequenced || IsSequenceLine(line);
    }
    if (created.empty())
        return true;
    ScopedWow64RedirectionOff redirection;
    command_interaction::CommandInteractor interactor;
    return DeleteEntriesOf(interactor, created, lineLimitMs, sequenced);
}

namespace {

// "a\r\n\r\nb" gives "a", "" and "b". Trailing blanks are cut so that a line of blanks counts as
// empty, which is how FindEntries sees the end of an entry.
std::vector<std::string> OutputLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

bool IsUnderline(const std::string& line) {
    return !line.empty() && line.find_first_not_of('-') == std::string::npos;
}

// The first "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" of the text, or empty.
std::string FirstGuid(const std::string& text) {
    // 36 characters and two braces. Groups of 8, 4, 4, 4 and 12 digits put the dashes at 9, 14, 19
    // and 24, counted from the opening brace. Names such as {bootmgr} do not match.
    constexpr size_t kLength = 38;
    for (size_t at = text.find('{'); at != std::string::npos && at + kLength <= text.size();
         at = text.find('{', at + 1)) {
        bool guid = text[at + kLength - 1] == '}';
        for (size_t i = 1; guid && i + 1 < kLength; ++i) {
            const char c = text[at + i];
            guid = (i == 9 || i == 14 || i == 19 || i == 24) ? c == '-'
                                                             : std::isxdigit(static_cast<unsigned char>(c));
        }
        if (guid)
            return text.substr(at, kLength);
    }
    return {};
}

// The value of an element line: what follows the element's name and the
// blanks after it; a continuation line (it starts with a blank) is all value.
std::string ValueOf(const std::string& line) {
    // "description   Qamor Windows PE" gives "Qamor Windows PE"; a single word without blanks has
    // no value and gives an empty string.
    size_t at = 0;
    if (!line.empty() && line[0] != ' ' && line[0] != '\t')
        at = line.find_first_of(" \t");
    if (at == std::string::npos)
        return {};
    at = line.find_first_not_of(" \t", at);
    return at == std::string::npos ? std::string() : line.substr(at);
}

// Used for paths and identifiers, whose case in the listing may differ from that in the lines.
bool ContainsNoCase(const std::string& text, const std::string& part) {
    auto lower = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    return lower(text).find(lower(part)) != std::string::npos;
}

struct FoundEntry {
    std::string id;
    // Values are kept without their element names, so the search does not depend on the words the
    // listing uses for them. The entry's own id line is among them.
    std::vector<std::string> values;
    // Named by an entry that is not the program's (the boot manager's one-time sequence).
    bool sequenced = false;
};

// The program's entries of the listing, those that name another found one first.
std::vector<FoundEntry> FindEntries(const std::string& enumOutput) {
    // The backslashes on both sides keep a folder whose name merely contains this one from
    // matching.
    const std::string folder = std::string("\\") + kPeFolder + "\\";
    const std::vector<std::string> lines = OutputLines(enumOutput);
    std::vector<FoundEntry> found, others;
    // An entry is known by its shape: a heading, a line of dashes, then the line with its id.
    // Dashes without a heading above or a line below are passed over.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!IsUnderline(lines[i]) || i == 0 || lines[i - 1].empty() || i + 1 >= lines.size())
            continue;
        FoundEntry entry{FirstGuid(lines[i + 1]), {}};
        bool ours = false;
        for (size_t k = i + 1; k < lines.size() && !lines[k].empty(); ++k) {
            if (k + 1 < lines.size() && IsUnderline(lines[k + 1]))
                break;  // the next entry's heading
            const std::string value = ValueOf(lines[k]);
            entry.values.push_back(value);
            if (ContainsNoCase(value, folder) || value == kRamdiskDescription || value == kLoaderDescription)
                ours = true;
        }
        // An entry of the program without a readable id is dropped, since no deletion could name
        // it. Entries of others are kept, even without an id, because their values show whether
        // the boot sequence names one of ours.
        if (ours && !entry.id.empty())
            found.push_back(std::move(entry));
        else if (!ours)
            others.push_back(std::move(entry));
    }
    // An entry that names another one found is taken out before it.
    auto names = [](const std::vector<FoundEntry>& list, const FoundEntry& entry) {
        // An entry's values include its own id, so it must not be compared with itself.
        for (const FoundEntry& other : list)
            if (other.id != entry.id)
                for (const std::string& value : other.values)
                    if (ContainsNoCase(value, entry.id))
                        return true;
        return false;
    };
    auto namesAnother = [&found](const FoundEntry& entry) {
        for (const FoundEntry& other : found)
            if (other.id != entry.id)
                for (const std::string& value : entry.values)
                    if (ContainsNoCase(value, other.id))
                        return true;
        return false;
    };
    std::vector<FoundEntry> first, named;
    // The mark is set before the entry is copied into a list. If the boot manager names loader L
    // and L's device names ramdisk options R, the listing order R, L becomes L (sequenced), R.
    for (FoundEntry& entry : found) {
        entry.sequenced = names(others, entry);
        (namesAnother(entry) ? first : named).push_back(entry);
    }
    first.insert(first.end(), named.begin(), named.end());
    return first;
}

}  // namespace

// Parses text only and runs nothing; the ids come in the order in which they have to be deleted.
std::vector<std::string> FindProgramEntries(const std::string& enumOutput) {
    std::vector<std::string> ids;
    for (const FoundEntry& entry : FindEntries(enumOutput))
        ids.push_back(entry.id);
    return ids;
}

std::string StorePrefixOf(const std::string& line) {
    const std::string tool = "bcdedit ";
    if (line.rfind(tool + "/store ", 0) != 0)
        return {};
    // The search starts at 15, after "bcdedit /store ", and the earliest command found ends the
    // store part: "bcdedit /store S:\BCD /create {abc}" gives "/store S:\BCD ". A line with none
    // of these commands gives an empty string.
    size_t end = std::string::npos;
    for (const char* command : {"/delete ", "/create ", "/set ", "/bootsequence "})
        end = std::min(end, line.find(command, tool.size() + 7));
    return end == std::string::npos ? std::string() : line.substr(tool.size(), end - tool.size());
}

// Looks the store up afresh; a caller that knows which store its lines used can name it to
// TakeOutEntriesIn.
TakeOutResult TakeOutEarlierEntries(const std::function<bool()>& cancelled, DWORD lineLimitMs) {
    return TakeOutEntriesIn(MakeStorePrefix(), cancelled, lineLimitMs);
}

TakeOutResult TakeOutEntriesIn(const std::string& store, const std::function<bool()>& cancelled,
                               DWORD lineLimitMs) {
    // "all" includes the ramdisk options, which are no boot loaders, and /v prints full
    // identifiers instead of short names, as FirstGuid needs.
    const std::string list = "bcdedit " + store + "/enum all /v";
    ScopedWow64RedirectionOff redirection;
    command_interaction::CommandInteractor interactor;
    command_interaction::CommandChannel* channel = StartLine(interactor, list);
    if (!channel) {
        QMLOG_ERROR(L"命令{}执行失败!", AnsiToWide(list));
        return TakeOutResult::kNotListed;
    }
    const int32_t code = WaitForLine(*channel, list, lineLimitMs);
    if (code != 0) {
        QMLOG_ERROR(L"命令{}执行失败，退出码：{}", AnsiToWide(list), code);
        return TakeOutResult::kNotListed;
    }
    // Read only after exit code 0: a listing cut short could lack an entry, and the result would
    // say that nothing stands.
    const std::vector<FoundEntry> found = FindEntries(channel->ReadOutput());
    // The one-time sequence lets go of them first, then the loaders go before
    // their ramdisk options; the first failure ends the take-out.
    for (const FoundEntry& entry : found) {
        if (!entry.sequenced)
            continue;
        // A cancel takes effect between lines and puts nothing back, so some entries may already
        // be out of the sequence or deleted. A later call lists the store anew and goes on with
        // what is left.
        if (cancelled && cancelled())
            return TakeOutResult::kCancelled;
        const std::string line = SequenceRemoveLine(store, entry.id);
        QMLOG_INFO(L"从一次性启动顺序中移除：{}", AnsiToWide(line));
        if (!RunDeleteLine(interactor, line, lineLimitMs))
            return TakeOutResult::kFailed;
    }
    for (const FoundEntry& entry : found) {
        const std::string& id = entry.id;
        if (cancelled && cancelled())
            return TakeOutResult::kCancelled;
        const std::string line = "bcdedit " + store + "/delete " + id + " /f";
        QMLOG_INFO(L"删除之前设置的启动项：{}", AnsiToWide(line));
        if (!RunDeleteLine(interactor, line, lineLimitMs))
            return TakeOutResult::kFailed;
        QMLOG_INFO(L"已删除启动项：{}", AnsiToWide(id));
    }
    // Also reached when the listing held no entry of the program.
    return TakeOutResult::kDone;
}

}  // namespace online_boot_entry
