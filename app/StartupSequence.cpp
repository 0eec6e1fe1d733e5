#include "app/StartupSequence.h"

#include <curl/curl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <memory>
#include <thread>

#include "BLL/BLLWin.h"
#include "BLL/MachineFacts.h"
#include "Share/PathUtils.h"
#include "Share/ChildStart.h"
#include "Share/CodePage.h"
#include "Share/ComSecurity.h"
#include "Share/CommandLineArgs.h"
#include "Share/ProtectedFolder.h"
#include "Share/RegKeyHelper.h"
#include "Share/RunTempFolder.h"
#include "Share/ToolRecord.h"
#include "Share/Wow64Redirection.h"
#include "UI/account/AccountSeams.h"
#include "UI/account/SDlgQQLogin.h"
#include "UI/common/DismMount.h"
#include "UI/main/CMainDlg.h"
#include "UI/promo/PromoStartup.h"
#include "Utility/FileOperations.h"
#include "Utility/ShortcutsAndNetwork.h"
#include "UI/common/AppHelpers.h"
#include "app/CBLLAppUpdate.h"
#include "app/CBLLDumpCatchUpload.h"
#include "app/CDumpWardenDll.h"
#include "app/ProgramIdentity.h"
#include "app/UiDefHolder.h"
#include "frame/CSingleExe.h"
#include "frame/CSrvProduct.h"
#include "frame/FirstWindow.h"
#include "frame/FlowClock.h"
#include "frame/GlobalParamsMgr.h"
#include "frame/IAccountSettings.h"
#include "frame/LoadingAnimClient.h"
#include "frame/UiTheme.h"
#include "log/ExeDirectory.h"
#include "log/QMLog.h"
#include "net/NetIdentity.h"
#include "net/ServiceConfig.h"
#include "net/XLDownloaderHelper.h"
#include "shipped/soui/SApplication.h"
#include "shipped/soui/SLayoutSize.h"
#include "res/UiTables.h"
#include "uikit/AppServices.h"
#include "uikit/AccountModule.h"
#include "uikit/CopyDataRecord.h"
#include "uikit/SDlgTipChina.h"
#include "uikit/RegisterUiKitWidgets.h"
#include "uikit/SMgrTooltip.h"
#include "uikit/SPartBottom.h"
#include "uikit/SWkeWebkit.h"

namespace startup {

namespace {

constexpr wchar_t kProductFolderName[] = L"QMVelmoraReNew";
constexpr wchar_t kMountedImages[] = L"SOFTWARE\\Microsoft\\WIMMount\\Mounted Images";
constexpr wchar_t kHostClassName[] = L"MainClsQMDuvEzOdu";
constexpr int kFontResourceId = 200;

// The process-wide objects made before the entry point runs.
CSingleExe g_singleExe;

void SetUpGuard(CSingleExe& guard, const std::wstring& title) {
    guard.SetMutexName(kSingleExeMutexName);
    guard.SetWindowClass(kSingleExeWindowClass);
    guard.SetWindowTitle(title);
    guard.SetWaitTime(kSingleExeStartupWaitMs);
}

std::wstring ProductFolder() {
    std::wstring config = CSrvProduct::GetConfigPath();
    size_t cut = config.find_last_of(L'\\');
    return cut == std::wstring::npos ? std::wstring() : config.substr(0, cut);
}

// Starts a tool of the system folder by its full path, as the application
// itself: no netsh.exe in the folder the program was started from or on the
// path, and no verb of the user's own class keys, runs elevated. Not waited
// for.
void StartSystemTool(const std::wstring& name, const std::wstring& params) {
    const std::wstring tool = SystemFilePath(name);
    const std::wstring line = command_line::Quote(tool) + L" " + params;
    child_start::Options options;
    options.flags = CREATE_NO_WINDOW;
    PROCESS_INFORMATION pi{};
    if (!child_start::Start(tool, line, options, pi)) {
        QMLOG_ERROR(L"cannot start {}: {}", tool, GetLastError());
        return;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

// The product folder protected where it stands (what the installer put
// there stays) and held, before anything of the program reads or writes
// there: from then on no other user may add to it, or swap what it holds.
// Only protected, never set aside; a link at its place is left and nothing
// is held.
protected_folder::HeldFolder ProtectProductFolder() {
    const std::wstring folder = ProductFolder();
    protected_folder::HeldFolder held = protected_folder::ProtectInPlace(folder);
    if (!held) {
        QMLOG_ERROR(L"the product folder {} cannot be protected", folder);
        return held;
    }
    // The web engine keeps the session cookies there: nobody but
    // administrators reads them.
    protected_folder::KeepFileFor(held, L"cookie.dat", protected_folder::Readers::kAdministratorsOnly);
    return held;
}

// The product folder, or the run's temporary folder inside it, that cannot
// be made safe: a link or a file at its place, which another user can put
// there before the program is installed. The program tells which folder and
// what to do, and ends.
void ShowUnsafeFolder(const std::wstring& folder) {
    QMLOG_ERROR(L"the folder {} cannot be made safe: the program ends", folder);
    ::MessageBoxW(nullptr, UnsafeFolderText(folder).c_str(), kSingleExeWindowTitle,
                  MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
}

// The first run after a reinstall, with the protected product folder. False
// when another instance runs: the program then ends at once.
bool RunFirstRunBlock(const protected_folder::HeldFolder& product) {
    QMLOG_INFO(L"first run after a reinstall");
    // Only a backup an administrator's program made in the protected folder.
    if (!product || !Utility::ImportWifiBackup(product))
        QMLOG_INFO(L"no Wi-Fi profiles to import");

    SetUpGuard(g_singleExe, kSingleExeWindowTitle);
    if (!g_singleExe.IsFirstInstance()) {
        QMLOG_INFO(L"another instance runs; the first run ends here");
        return false;
    }
    while (!BLLWin::IsDesktopReady())
        flow_clock::Pause(1000);
    BLLWin::AddProductToRegistry();
    BLLWin::AddShortcuts();

    std::wstring program =
        JoinPath(app_helpers::GetModuleDirectory().c_str(), std::wstring(kProductFolderName) + L".exe");
    for (const wchar_t* protocol : {L"TCP", L"UDP"})
        StartSystemTool(L"netsh.exe", FirewallRuleParams(program, protocol));
    // Any user may make the last two: removed without following a link
    // (a link at the name itself is left).
    for (const wchar_t* folder : {L"C:\\Windows\\Setup\\Scripts", L"C:\\Drivers", L"C:\\Upgrades"})
        protected_folder::RemoveTree(folder);
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    BLLWin::SaveMachineIdToRegistry(CSrvProduct::GetConfigPath());
    return true;
}

HANDLE AddSetupFont(HINSTANCE instance) {
    HRSRC res = FindResourceW(instance, MAKEINTRESOURCEW(kFontResourceId), L"RESDATA");
    if (!res)
        return nullptr;
    HGLOBAL loaded = LoadResource(instance, res);
    DWORD size = SizeofResource(instance, res);
    void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data || !size)
        return nullptr;
    DWORD fonts = 0;
    return AddFontMemResourceEx(data, size, nullptr, &fonts);
}

// The caption's QQ sign-in over the account code's dialog.
class QQLoginDialog final : public IQQLoginDialog {
public:
    void SetUrl(const std::wstring& url) override { dialog_.SetUrl(url); }
    INT_PTR DoModal(HWND owner) override { return dialog_.DoModal(owner); }
    void EndOk() override { dialog_.EndOk(); }

private:
    SOUI::SDlgQQLogin dialog_;
};

// The services the lower subsystems and the UI kit call, answered from the
// account session, the promotions and the updater launch.
void InstallServices() {
    InstallAccountSeams();
    InstallPromotions();
    SetQQLoginDialogFactory([] { return std::unique_ptr<IQQLoginDialog>(new QQLoginDialog()); });
    app_update::SetStartUpdater([](HWND owner, const std::wstring& base, bool manual, bool automatic) {
        CBLLAppUpdate update;
        return update.StartUpdater(owner, base, manual, automatic);
    });
    CBLLDeskAdv::Instance().SetCallback(TvDeskCouponMgrCallBack::Instance());
    app_identity::InstallProgramIdentity(BLLUtil::GetMachineCode);
    QMLOG_INFO(L"services installed (client identity {}, machine code {})",
               net_identity::GetClientMachineId().empty() ? L"missing" : L"present",
               net_identity::GetMachineCode().empty() ? L"missing" : L"present");
}

void RemoveServices() {
    app_update::SetStartUpdater(nullptr);
    SetQQLoginDialogFactory(nullptr);
    RemoveAccountSeams();
}

CrashReportIds SessionIds() {
    CrashReportIds ids;
    CBLLUserSession* session = CBLLUserSession::Instance();
    if (!session)
        return ids;
    if (auto* identity = session->GetClientIdentity()) {
        const wchar_t* info = identity->GetVersionInformation();
        const wchar_t* machine = identity->GetMachineId();
        ids.versionInfo = info ? info : L"";
        ids.machineId = machine ? machine : L"";
    }
    if (auto* user = session->GetUser()) {
        const wchar_t* uid = user->GetUserId();
        ids.userId = uid ? uid : L"";
    }
    return ids;
}

}  // namespace

DeskCouponState& DeskCouponState::Instance() {
    static DeskCouponState state;
    return state;
}

void DeskCouponState::SetStartedForCoupon(bool started) {
    CBLLDeskAdv::Instance().SetRequested(started);
}

bool DeskCouponState::IsStartedForCoupon() const {
    return CBLLDeskAdv::Instance().IsRequested();
}

void ReadDeskCouponAction(DeskCouponState& state) {
    if (IsDeskCouponAction())
        state.SetStartedForCoupon(true);
}

std::wstring FirewallRuleParams(const std::wstring& programPath, const wchar_t* protocol) {
    // The path goes through the one quoting of arguments, so that it stays
    // one argument whatever it holds.
    return L"advfirewall firewall add rule name=\"QMVelmoraReNew\" description=\"QMVelmoraReNew\" dir=in "
           L"program=" +
           command_line::Quote(programPath) + L" action=allow enable=yes protocol=" + protocol;
}

int RemoveStaleMounts(HKEY root, const std::wstring& keyPath,
                      const std::function<bool(const std::wstring&)>& discard) {
    if (!RegistryKeyExists(root, keyPath))
        return 0;
    int removed = 0;
    try {
        RegKeyHelper mounts(root, keyPath);
        for (const std::wstring& name : mounts.EnumSubKeys()) {
            std::wstring path;
            try {
                RegKeyHelper sub(mounts, name);
                RegValueHelper value = sub.GetValue(L"Mount Path");
                if (value.GetType() != REG_SZ && value.GetType() != REG_EXPAND_SZ)
                    continue;
                path = value.GetString();
                if (path.find(kProductFolderName) == std::wstring::npos)
                    continue;
            } catch (const std::exception&) {
                QMLOG_WARN(L"mounted image {} cannot be read; left", name);
                continue;
            }
            if (discard && !discard(path)) {
                QMLOG_WARN(L"mounted image {} could not be discarded; its record stays", path);
                continue;
            }
            if (!RegistryKeyExists(root, keyPath + L"\\" + name))
                continue;  // the discard took its record
            if (RegistryDeleteTree(mounts.GetFullPath() + L"\\" + name))
                ++removed;
        }
    } catch (const std::exception&) {
        QMLOG_WARN(L"the mounted images cannot be listed");
    }
    return removed;
}

bool OpenOfficialSite(HWND parent) {
    return SOUI::SPartBottom::OpenOfficialSite(parent);
}

int RunMainLoop(SOUI::SApplication& app, HWND mainWindow) {
    if (!mainWindow || !::IsWindow(mainWindow)) {
        QMLOG_ERROR(L"the main window was not created: the program ends");
        return -1;
    }
    QMLOG_INFO(L"main window created");
    const int result = app.Run(mainWindow);
    QMLOG_INFO(L"message loop ended with {}", result);
    return result;
}

namespace {

void StartLogging() {
    auto& registry = QMLogInit::CLoggerRegistry::Instance();
    registry.SetLogDir((GetExeDirectory() / L"logs").wstring(), QMLogInit::kKeyQmtg);
    registry.CreateLogger(2, L"QMLog.log", QMLogInit::kKeyQmtg);
    QMLOG_INFO(L"QMVelmoraReNew started");
}

// The crash helper reports through the upload, which reads the session's ids.
void StartCrashCatching(CDumpWardenDll& warden, CBLLDumpCatchUpload* upload) {
    upload->SetIdSource(SessionIds);
    if (IDumpWardenExport* exported = warden.GetInterface()) {
        if (IDumpCatchMgr* mgr = exported->GetDumpCatchMgr())
            mgr->RegisterObserver(upload);
    }
}

void StartAccountSession() {
    CBLLUserSession::Instance()->InitOnce(GetAccountIdentityTexts());
    InstallServices();
    QMLOG_INFO(L"account session ready");
}

// The themes, then the global UI definitions of the current one.
std::unique_ptr<UiDefHolder> LoadUiDefinitions(HINSTANCE instance) {
    SetUiThemes(L"default", L"velmora");
    auto holder = std::make_unique<UiDefHolder>();
    UiDefHolder::Init(*holder);
    UiDefHolder::LoadGlobal(*holder, instance, GetUiTheme().c_str());
    return holder;
}

void MakeRenderFactory(SOUI::SAutoRefPtr<SOUI::IRenderFactory>& renderFactory,
                       SOUI::SAutoRefPtr<SOUI::IImgDecoderFactory>& decoderFactory) {
    renderFactory.Attach(new SOUI::SRenderFactory_Gdip());
    decoderFactory.Attach(new SOUI::SImgDecoderFactory_GDIP());
    renderFactory->SetImgDecoderFactory(decoderFactory);
}

// The crash report keeps the ids: a crash from here on must not build a new session.
void KeepCrashReportIds(CBLLDumpCatchUpload& upload) {
    CrashReportIds ids = SessionIds();
    upload.SetParams(Unicode2Utf8(ids.versionInfo), Unicode2Utf8(ids.userId), Unicode2Utf8(ids.machineId));
}

// The toolkit's system resources, then the program's with its named ids.
void AddResources(SOUI::SApplication& app, HINSTANCE instance,
                  SOUI::SAutoRefPtr<SOUI::IResProvider>& sysProvider,
                  SOUI::SAutoRefPtr<SOUI::IResProvider>& resProvider) {
    sysProvider.Attach(SOUI::CreateResProvider(SOUI::RES_PE));
    sysProvider->Init(reinterpret_cast<WPARAM>(instance), 0);
    app.AddResProvider(sysProvider, nullptr);
    app.LoadSystemNamedResource(sysProvider);
    resProvider.Attach(SOUI::CreateResProvider(SOUI::RES_PE));
    resProvider->Init(reinterpret_cast<WPARAM>(instance), 0);
    app.InitXmlNamedID(NamedIdTable, kNamedIdTableRows, TRUE);
    app.AddResProvider(resProvider, L"uidef:xml_init");
}

// The first instance: the main window and its message loop when the
// installation is complete, else the notice that it is not. The main window
// (null when there is none) is left for the shutdown.
CMainDlg* RunFirstInstance(SOUI::SApplication& app, const std::wstring& title) {
    CBLLAppSelfCheck selfCheck;
    if (!selfCheck.Check()) {
        QMLOG_WARN(L"the installation is incomplete");
        std::unique_ptr<SOUI::SDlgTipChina> tip = MakeIncompleteInstallTip(title);
        if (tip->DoModal(nullptr) == 1)
            OpenOfficialSite(GetDesktopWindow());
        return nullptr;
    }
    // 4. The product's stale mounts: each discarded before its record goes.
    dism_mount::StartStartupSettle([] {
        RemoveStaleMounts(HKEY_LOCAL_MACHINE, kMountedImages,
                          [](const std::wstring& mount) { return dism_mount::DiscardAndRemove(mount); });
    });
    // The helper starts and greets beside the main window's building.
    CLoadingAnimClient::Instance().LaunchBeside(L"loading_uires");
    CMainDlg* mainDlg = CMainDlg::GetInstance();
    // The process ends through the shutdown, whatever the loop answers.
    RunMainLoop(app, mainDlg->m_hWnd);
    // The window goes at once: the flows' tasks may still take up to their
    // limits to end while the shutdown joins them.
    ::ShowWindow(mainDlg->m_hWnd, SW_HIDE);
    return mainDlg;
}

// A second instance started for the desktop coupon brings the first one
// forward, once its window is there.
void ActivateFirstInstance(const std::wstring& title) {
    HWND running = nullptr;
    for (int waited = 0; !running && waited <= kSingleExeStartupWaitMs; waited += 100) {
        running = FindWindowW(kSingleExeWindowClass, title.c_str());
        if (!running)
            Sleep(100);
    }
    if (running)
        ActivateRunningInstance(running);
}

}  // namespace

std::wstring UnsafeFolderText(const std::wstring& folder) {
    return L"无法安全使用文件夹：\n" + folder + L"\n\n请删除该位置上的内容，然后重新启动本程序。";
}

std::unique_ptr<SOUI::SDlgTipChina> MakeIncompleteInstallTip(const std::wstring& title) {
    return std::make_unique<SOUI::SDlgTipChina>(title, L"检测到程序不完整，请重新下载安装！", L"",
                                                L"skin_tip_error", L"下载软件", L"取消");
}

int RunProgram(HINSTANCE instance, const wchar_t* commandLine) {
    // 1. Logging.
    StartLogging();
    // COM on this thread and the process's COM security, before anything is
    // marshalled: only administrators and SYSTEM may call into the program.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    com_security::EnsureProcessSecurity();

    // The product folder, protected in every instance before anything uses it.
    protected_folder::HeldFolder product = ProtectProductFolder();
    // Every tool of the command runner is recorded there from here on.
    tool_record::SetFolder(JoinPath(ProductFolder(), L"runstate"));
    // The run's own temporary folder, before a tool starts or a library that
    // writes there loads: made by the door part by part below the product
    // folder, so that it cannot be made where a link or a file stands at the
    // product folder's place or on its way, nor where a link at "temp" stays.
    // Then the program ends here, naming the folder: nothing is written
    // there, no child starts, nothing takes the user's TEMP instead. (A real
    // folder whose protection does not read back as administrators' is
    // used as before, unheld.)
    const std::wstring runTemp = JoinPath(ProductFolder(), L"temp");
    if (!run_temp::ProgramRunTemp().Prepare(runTemp)) {
        // The folder at fault: "temp" where a link stands at its name, else
        // the product folder unless that is held.
        const DWORD atTemp = ::GetFileAttributesW(runTemp.c_str());
        const bool linkAtTemp = atTemp != INVALID_FILE_ATTRIBUTES && (atTemp & FILE_ATTRIBUTE_REPARSE_POINT);
        ShowUnsafeFolder(product || linkAtTemp ? runTemp : ProductFolder());
        QMLogInit::CLoggerRegistry::Flush(QMLogInit::kKeyQmtg);
        return 0;
    }
    // 2. and 3. Run mode and the first run after a reinstall.
    GlobalParamsMgr::Instance().StoreRunMode(commandLine ? commandLine : L"");
    if (GlobalParamsMgr::Instance().GetRunMode() == L"/success" && !RunFirstRunBlock(product)) {
        run_temp::ProgramRunTemp().Remove();
        QMLogInit::CLoggerRegistry::Flush(QMLogInit::kKeyQmtg);
        return 0;
    }
    product = protected_folder::HeldFolder();
    // 4. Stale image mounts of the product: settled by the first instance
    // alone, beside the UI thread once its window shows (see RunFirstInstance).
    // 5. The "Setup" font.
    HANDLE font = AddSetupFont(instance);
    // 6. Network library, started beside the UI thread once the main window
    // shows: its start loads the security libraries under the loader lock,
    // which the UI thread needs while it builds the window (libcurl's start is
    // thread-safe: a request before then starts it itself). Work beside the UI
    // thread that loads many libraries waits for the window from here on.
    first_window::Hold();
    std::thread networkStart([] {
        first_window::WaitShown();
        curl_global_init(CURL_GLOBAL_ALL);
    });
    // 7. Account session, then the services that read it.
    StartAccountSession();
    // 8. Layout unit.
    SOUI::SetDefaultUnit(SOUI::unit_dp);
    // 9. Crash catching.
    auto* dumpWarden = new CDumpWardenDll();
    auto* dumpUpload = new CBLLDumpCatchUpload();
    StartCrashCatching(*dumpWarden, dumpUpload);
    // 10. OLE.
    OleInitialize(nullptr);
    // 11. Toolkit components: GDI+ renders and decodes images.
    SetCurrentDirectoryW((GetExeDirectory().wstring() + L"\\").c_str());
    SOUI::SAutoRefPtr<SOUI::IRenderFactory> renderFactory;
    SOUI::SAutoRefPtr<SOUI::IImgDecoderFactory> decoderFactory;
    MakeRenderFactory(renderFactory, decoderFactory);
    // 12. and 13. Application object and widgets.
    auto* app = new SOUI::SApplication(renderFactory, instance, kHostClassName);
    SOUI::SAutoRefPtr<SOUI::IToolTipFactory> tipFactory;
    tipFactory.Attach(new SOUI::ToolTipFactory());
    uikit::RegisterUiKitWidgets(app, tipFactory, SOUI::SWkeWebkit::InitEngine);
    // 14. Resources: the toolkit's system resources, then the program's with its named ids.
    SOUI::SAutoRefPtr<SOUI::IResProvider> sysProvider, resProvider;
    if (instance)
        AddResources(*app, instance, sysProvider, resProvider);
    // 15. and 16. Themes and the global UI definitions.
    std::unique_ptr<UiDefHolder> holder = LoadUiDefinitions(instance);
    // 17. and 18. Single instance, desktop-coupon request.
    std::wstring title = kSingleExeWindowTitle;
    SetUpGuard(g_singleExe, title);
    ReadDeskCouponAction(DeskCouponState::Instance());

    CMainDlg* mainDlg = nullptr;
    if (g_singleExe.IsFirstInstance())
        mainDlg = RunFirstInstance(*app, title);
    else if (DeskCouponState::Instance().IsStartedForCoupon())
        ActivateFirstInstance(title);

    // Shutdown, in this order; the last step ends the process. No main window
    // (any more): what waited for it, waits no longer.
    first_window::Shown();
    dism_mount::JoinStartupSettle();
    if (mainDlg)
        delete mainDlg;
    KeepCrashReportIds(*dumpUpload);
    RemoveServices();
    CBLLUserSession::Release();
    UiDefHolder::Reset(*holder);
    title.clear();
    holder.reset();
    delete app;
    resProvider = nullptr;
    sysProvider = nullptr;
    SOUI::SWkeWebkit::ShutdownEngine();
    tipFactory = nullptr;
    renderFactory = nullptr;
    decoderFactory = nullptr;
    if (font)
        RemoveFontMemResourceEx(font);
    OleUninitialize();
    networkStart.join();
    if (SUCCEEDED(com))
        CoUninitialize();
    curl_global_cleanup();
    delete dumpWarden;
    // The helper library keeps the observer registered: it stays for the rest of the process.
    (void)dumpUpload;
    run_temp::ProgramRunTemp().Remove();
    QMLOG_INFO(L"QMVelmoraReNew ends");
    QMLogInit::CLoggerRegistry::Flush(QMLogInit::kKeyQmtg);
    // Releases the download SDK and ends the process (code 0): it does not return.
    XLDownloaderHelper::UnInit();
}

}  // namespace startup
