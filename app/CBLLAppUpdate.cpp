/*
 * Decides whether an update is due, starts the updater from a held copy and turns its answer into
 * a bool. The constructor or SetParams fills the fields; StartUpdater then compares versions,
 * builds the command line, places the copy and runs a nested message loop. The updater gets the
 * hidden window's handle, so its messages arrive in ProcessWindowMessage, which passes the outcome
 * back through accepted_ and answered_. A timer on the same window ends the wait when the process
 * is gone without an answer. ShouldTip and SaveTipTime share one time stamp in the settings file.
 */
#include "app/CBLLAppUpdate.h"

#include <cstdlib>
#include <cwchar>
#include <sstream>
#include <vector>

#include "Share/CFileIni.h"
#include "Share/PathUtils.h"
#include "Share/ProtectedFolder.h"
#include "UI/toolbox/ToolFiles.h"
#include "frame/CCmdLineParse.h"
#include "log/QMLog.h"
#include "shipped/soui/SApplication.h"
#include "uikit/AccountModule.h"
#include "uikit/CModalWndStack.h"

namespace {

// The leading backslash lets the name follow a folder path directly; kUpdaterName + 1 is the bare
// file name handed to the folder helpers.
constexpr wchar_t kUpdaterName[] = L"\\VoZedeviDo.exe";
constexpr wchar_t kTipSection[] = L"APP";
constexpr wchar_t kTipKey[] = L"last_tip_update_time";

// The result has no trailing backslash: "C:\App\a.exe" gives "C:\App". A path without a backslash
// gives an empty text.
std::wstring FolderOf(const std::wstring& path) {
    size_t cut = path.find_last_of(L'\\');
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

// A pointer value the way a wide output stream writes it here: 16
// zero-padded hexadecimal digits without a prefix.
std::wstring HandleText(const void* value) {
    wchar_t text[24];
    // 0x1A2B comes out as 0000000000001A2B and a null handle as sixteen zeros; with the terminator
    // that takes 17 of the 24 places.
    std::swprintf(text, 24, L"%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(value)));
    return text;
}

int64_t NowFileTime() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    // Joins both halves into one count of 100 ns units, the unit kTipInterval is given in.
    return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

// Reads the whole file from its start, whatever the handle's position. Files above 1 GiB are
// refused before memory is taken; an empty file succeeds with an empty buffer.
bool ReadAll(HANDLE file, std::vector<char>& out) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart > (1LL << 30))
        return false;
    out.resize(static_cast<size_t>(size.QuadPart));
    LARGE_INTEGER zero{};
    SetFilePointerEx(file, zero, nullptr, FILE_BEGIN);
    size_t done = 0;
    while (done < out.size()) {
        DWORD got = 0;
        // At most 1 MiB a call: a file of 2.5 MiB takes three reads when each is filled. A read of
        // no bytes before the expected size is reached counts as a failure, so a file that shrank
        // is not taken as complete.
        DWORD want = static_cast<DWORD>(std::min<size_t>(out.size() - done, 1 << 20));
        if (!ReadFile(file, out.data() + done, want, &got, nullptr) || got == 0)
            return false;
        done += got;
    }
    return true;
}

}  // namespace

CBLLAppUpdate::CBLLAppUpdate() {
    Create(L"Wnd2Msg");
    GetExePath(programFile_);
    CBLLUserSession* session = CBLLUserSession::Instance();
    settingsFile_ = session->GetConfigPath();
    if (IAccountSettings* settings = session->GetSettings()) {
        const wchar_t* online = settings->GetOnlineVersion();
        onlineVersion_ = online ? online : L"";
        const wchar_t* forced = settings->GetValue(L"ForceUpdate");
        // Only a value that parses to 1 sets the flag; a missing or non-numeric one leaves it
        // false.
        force_ = forced && std::wcstol(forced, nullptr, 10) == 1;
    }
    if (IAccountClientIdentity* identity = session->GetClientIdentity()) {
        const wchar_t* version = identity->GetCurrentVersion();
        const wchar_t* info = identity->GetVersionInformation();
        currentVersion_ = version ? version : L"";
        versionInfo_ = info ? info : L"";
    }
}

CBLLAppUpdate::~CBLLAppUpdate() {
    if (::IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
}

void CBLLAppUpdate::SetParams(const std::wstring& programFile, const std::wstring& settingsFile,
                              const std::wstring& onlineVersion, const std::wstring& currentVersion,
                              const std::wstring& versionInfo, const std::wstring& company, bool oversea,
                              bool force) {
    programFile_ = programFile;
    settingsFile_ = settingsFile;
    onlineVersion_ = onlineVersion;
    currentVersion_ = currentVersion;
    versionInfo_ = versionInfo;
    company_ = company;
    oversea_ = oversea;
    force_ = force;
}

std::wstring CBLLAppUpdate::BuildCommandLine(HWND owner, const std::wstring& baseUrl) const {
    CCmdLineParse parse;
    parse.SetValue(L"/appfile", programFile_);
    parse.SetValue(L"/company", company_);
    parse.SetValue(L"/curver", currentVersion_);
    // This is the stored force_, not StartUpdater's forced argument, which only decides whether
    // the updater starts without a newer version.
    parse.SetValue(L"/force", force_ ? L"1" : L"0");
    parse.SetValue(L"/inipath", settingsFile_);
    parse.SetValue(L"/msghandle", HandleText(m_hWnd));
    parse.SetValue(L"/olver", onlineVersion_);
    parse.SetValue(L"/oversea", oversea_ ? L"1" : L"0");
    parse.SetValue(L"/ppid", std::to_wstring(GetCurrentProcessId()));
    parse.SetValue(L"/urlbasemain", baseUrl);
    parse.SetValue(L"/verinfo", versionInfo_);
    parse.SetValue(L"/wndhandle", HandleText(owner));
    std::wstring out;
    // An empty text is the sign of refusal; StartUpdater starts nothing on it.
    if (!parse.BuildCommandLine(out))
        return std::wstring();
    return out;
}

bool CBLLAppUpdate::PlaceUpdater(const std::wstring& source, const protected_folder::HeldFolder& folder,
                                 handles::UniqueHandle& held) const {
    // Always a fresh copy in the held folder that only administrators may
    // change (nothing planted beside it loads into it), kept open against
    // writing and deletion until it has started.
    const std::wstring target = folder.Path() + kUpdaterName;
    // A missing old copy is the normal first run; any other failure to delete ends here.
    if (!DeleteFileW(target.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        QMLOG_ERROR(L"cannot delete the old updater {}, error {}", target, GetLastError());
        return false;
    }
    // TRUE makes the copy fail if a file has appeared at the target since the deletion, instead of
    // writing into it.
    if (!CopyFileW(source.c_str(), target.c_str(), TRUE)) {
        QMLOG_ERROR(L"cannot copy the updater to {}, error {}", target, GetLastError());
        return false;
    }
    // The copy is the program's own: owned by administrators before it is
    // checked, whoever the system gave it to.
    protected_folder::ClaimFile(folder, kUpdaterName + 1);
    // Held before the comparison below: the bytes compared are then the bytes that start, as this
    // same handle is passed on to StartToolFile.
    held = toolbox_files::OpenToolFile(folder, kUpdaterName + 1);
    // Shared for reading only, so the source cannot be opened for writing while it is compared.
    handles::UniqueHandle original(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!held || !original) {
        QMLOG_ERROR(L"cannot hold the updater's copy {} or open its source", target);
        return false;
    }
    std::vector<char> a, b;
    if (!ReadAll(original.get(), a) || !ReadAll(held.get(), b) || a != b) {
        QMLOG_ERROR(L"the updater's copy {} differs from its source", target);
        return false;
    }
    return true;
}

std::wstring CBLLAppUpdate::UpdaterFolder() const {
    return JoinPath(FolderOf(settingsFile_), L"updater");
}

void CBLLAppUpdate::ShowStartFailure(HWND owner, long code) const {
    SOUI::SStringW title = L"提示", format = L"Error:无法启动更新器,%d";
    // Without an application object there is no translator, and the built-in texts are shown. A
    // translated format must keep its single %d, since the code is passed as one int.
    if (SOUI::App()) {
        title = SOUI::App()->TrText(title, L"text");
        format = SOUI::App()->TrText(format, L"text");
    }
    wchar_t text[256];
    std::swprintf(text, 256, format.c_str(), static_cast<int>(code));
    MessageBoxW(owner, text, title.c_str(), MB_OK);
}

bool CBLLAppUpdate::StartUpdater(HWND owner, const std::wstring& baseUrl, bool forced, bool checkTip) {
    // A newer version starts the updater unless checkTip is set and the last tip is too recent;
    // without a newer version only forced does. Online "2.1" against current "2.0" with checkTip
    // false starts at once.
    bool newer = onlineVersion_.compare(currentVersion_) > 0;
    if (newer ? (checkTip && !ShouldTip()) : !forced)
        return false;
    SOUI::SMessageLoop loop;
    // The loop lives on this stack frame, so each way out below resets loop_ before returning.
    loop_ = &loop;
    accepted_ = false;
    answered_ = false;

    // A value of the service that would change the updater's switches: not started.
    const std::wstring params = BuildCommandLine(owner, baseUrl);
    if (params.empty()) {
        QMLOG_ERROR(L"the updater is not started: its command line was refused");
        loop_ = nullptr;
        return false;
    }
    std::wstring source = FolderOf(programFile_) + kUpdaterName;
    const protected_folder::HeldFolder folder =
        protected_folder::Open(UpdaterFolder(), protected_folder::FolderUse::kPrepare);
    handles::UniqueHandle held;
    if (!folder || !PlaceUpdater(source, folder, held)) {
        // Taken before the calls below can overwrite it. Differing bytes are no system error, so
        // the code may be 0; ERROR_FILE_INVALID is then shown. loop_ is reset before the box
        // because the box pumps messages that can reach ProcessWindowMessage.
        DWORD error = GetLastError();
        loop_ = nullptr;
        ShowStartFailure(owner, static_cast<long>(error ? error : ERROR_FILE_INVALID));
        return false;
    }
    QMLOG_INFO(L"starting the updater in {}", folder.Path());
    // Started from the held, checked copy itself: no verb of the user's class
    // keys, no search.
    toolbox_files::StartedTool process = toolbox_files::StartToolFile(
        folder, kUpdaterName + 1, std::move(held), toolbox_files::ToolStart::kProgram, params);
    if (!process) {
        DWORD error = GetLastError();
        process_ = nullptr;
        loop_ = nullptr;
        ShowStartFailure(owner, static_cast<long>(error ? error : ERROR_FILE_INVALID));
        return false;
    }
    // Disabled only once the process runs, so that no failure path above has to enable the windows
    // again.
    CModalWndStack::Instance()->EnableTopWindows(false);
    // From here the raw handle belongs to this object: the timer polls it, and it is closed after
    // the loop.
    process_ = process.process.release();
    ::SetTimer(m_hWnd, kWatchTimer, 10, nullptr);
    loop.Run();
    ::KillTimer(m_hWnd, kWatchTimer);
    loop_ = nullptr;
    CModalWndStack::Instance()->EnableTopWindows(true);
    // The updater may go on after its answer: its TEMP goes once it has ended.
    process.temp.RemoveWhenEnded(process_);
    if (process_)
        CloseHandle(process_);
    process_ = nullptr;
    return accepted_;
}

bool CBLLAppUpdate::ShouldTip() const {
    CFileIni ini;
    ini.SetFile(settingsFile_);
    ini.SetSection(kTipSection);
    int64_t last = ini.GetInt64(kTipKey, 0);
    // Zero means that no time was saved or that it was reset: the tip is due.
    if (last == 0)
        return true;
    int64_t distance = NowFileTime() - last;
    // The absolute distance keeps a clock that was set back from silencing the tip for long. Three
    // days give 2592000000000, below the interval, so no tip; a saved time eight days ahead gives
    // 6912000000000 and the tip is due.
    return (distance < 0 ? -distance : distance) >= kTipInterval;
}

bool CBLLAppUpdate::SaveTipTime(bool reset) const {
    CFileIni ini;
    ini.SetFile(settingsFile_);
    ini.SetSection(kTipSection);
    // A stored 0 makes ShouldTip answer true the next time.
    if (reset)
        ini.WriteInt(kTipKey, 0);
    else
        ini.WriteInt64(kTipKey, NowFileTime());
    return true;
}

int CBLLAppUpdate::IsUpdaterNewer(const std::wstring& source, const std::wstring& target) {
    auto writeTime = [](const std::wstring& path, FILETIME& out) {
        handles::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        return file && GetFileTime(file.get(), nullptr, nullptr, &out);
    };
    FILETIME s{}, t{};
    // The source is tried first, so -1 is also the answer when neither file can be opened.
    if (!writeTime(source, s))
        return -1;
    if (!writeTime(target, t))
        return 1;
    return CompareFileTime(&s, &t);
}

BOOL CBLLAppUpdate::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                         DWORD dwMsgMapID) {
    if (uMsg == kUpdaterMessage) {
        lResult = 0;
        switch (wParam) {
            case 1:
            case 2:
                // Stored before the loop is asked to quit, because StartUpdater returns accepted_
                // as soon as Run ends.
                accepted_ = wParam == 1;
                answered_ = true;
                if (loop_ && loop_->IsRunning())
                    loop_->Quit();
                break;
            case 3:
                // An lParam of 1 clears the saved time; any other value saves the present one.
                SaveTipTime(lParam == 1);
                break;
            case 4:
                // The answer travels in lResult, so the updater sees it only if it sends the
                // message rather than posting it.
                lResult = ShouldTip() ? 1 : 0;
                break;
            default:
                break;
        }
        return TRUE;
    }
    if (uMsg == WM_TIMER && wParam == kWatchTimer) {
        // An updater that answered and then ended before the loop saw the
        // answer keeps its answer.
        if (process_ && loop_ && !answered_ && WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) {
            loop_->Quit();
            accepted_ = false;
        }
        lResult = 0;
        return TRUE;
    }
    return SWnd2Msg::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}
