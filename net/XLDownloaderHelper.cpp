/*
 * Runs downloads through the xl_dl SDK: it readies the folders, starts the SDK, turns a save
 * folder, file name and URL into a task id, and shuts down at the end. Init comes before any task
 * is asked for, and UnInit comes last because it ends the process. GetTaskID logs in, fetches a
 * token for the download and attaches it to the task, while GetTaskIDNoToken does without both.
 * Either one first looks in the task database, so that an interrupted download keeps its id. The
 * login token is the state the workers share, behind a mutex. BuildHostCommandLine packs the same
 * inputs into arguments for another process.
 */
#include "net/XLDownloaderHelper.h"

#include "Share/CodePage.h"
#include "Share/DebugLog.h"
#include "Share/Handles.h"
#include "Share/ProtectedFolder.h"
#include "frame/IAccountSettings.h"
#include "log/ExeDirectory.h"
#include "log/QMLog.h"
#include "net/DownloadServiceHosts.h"
#include "net/DownloadTaskDB.h"
#include "net/HttpClient.h"
#include "net/NetIdentity.h"
#include "net/SignedParams.h"
#include "shipped/dk/XLDownloadSdk.h"

#include <shlobj.h>

#include <cstring>
#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

const char kSdkVersion[] = "1.2.3";
const char kLoginTokenPath[] = "/XunLeiOpen/getLoginToken";
const char kTaskTokenPath[] = "/XunLeiOpen/getDownloadToken";
// xl_dl_login is given the buffer without its length, so this size has to cover whatever the SDK
// writes there.
constexpr size_t kSessionSize = 4096;
constexpr int kStopRounds = 5;
// The token requests' limits: an application host that accepts and then says
// nothing must not hold the image stage of a flow.
constexpr int64_t kConnectTimeoutMs = 4000;
// The whole request gets 14000 ms: up to 4000 to connect and 10000 more for the exchange.
constexpr int64_t kTimeoutMs = kConnectTimeoutMs + 10000;

void Bound(async_http_client::HttpClient& client) {
    client.SetConnectTimeoutMs(kConnectTimeoutMs);
    client.SetTimeoutMs(kTimeoutMs);
}

// The login token is shared by the download workers.
std::mutex g_tokenMutex;
// Empty means that no token was fetched yet. The lock covers single reads and writes, not a whole
// login, so two workers may each fetch a token and the later one stays.
std::string g_loginToken;

// Posts the form and reads one string member of the JSON reply; throws
// nlohmann::json errors for a reply that is not JSON or lacks the member.
std::string PostForMember(const std::string& path, const async_http_client::ParamMap& params,
                          const char* member) {
    async_http_client::HttpClient client(service_hosts::GetAppHost() + path);
    Bound(client);
    async_http_client::HttpResult result = client.PostForm(params);
    // Without a response the body is empty, and parsing an empty text throws too. A failed
    // transfer and a malformed reply therefore reach the caller as the same kind of exception.
    std::string body = result.HasResponse() ? result.GetResponse().body : std::string();
    return nlohmann::json::parse(body).at(member).get<std::string>();
}

std::string CommonAppDataDir() {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    return WideToUtf8(path);
}

// Looks the download up in the task database: the stored id when its marker
// still exists (a stale row is deleted), else 0.
uint64_t ReuseStoredTask(CDownloadTaskDB& db, const std::string& saveDir, const std::string& fileName,
                         const std::string& url) {
    // FindTask takes the file name before the folder, the reverse of this function's parameters.
    // All are strings, so the compiler would not notice a swap.
    auto row = db.FindTask(fileName, saveDir, url);
    if (!row)
        return 0;
    if (PathExistsUtf8(XLDownloaderHelper::MarkerPath(saveDir, fileName).c_str()))
        return row->task_id;
    db.DeleteTask(row->task_id);
    return 0;
}

// The SDK's folders are made ready before it starts: the product folder
// (which holds what the installer put there, so it stays where it is),
// "xldl_conf" and its "tasks" are protected in place, and a task record or a
// task database that an administrator did not write is removed. A task the
// SDK takes up again is then always this program's own, and its folder and
// file name, where the SDK moves a finished download, are the program's.
bool PrepareSdkFolders(const std::wstring& product, const std::wstring& conf) {
    using protected_folder::HeldFolder;
    // Parents come first, and an empty HeldFolder is passed down when one fails. The single test
    // of tasks below thus covers all three folders.
    const HeldFolder productFolder = protected_folder::ProtectInPlace(product);
    const HeldFolder confFolder = productFolder ? protected_folder::ProtectInPlace(conf) : HeldFolder();
    const HeldFolder tasks =
        confFolder ? protected_folder::ProtectInPlace(confFolder.PathOf(L"tasks")) : HeldFolder();
    if (!tasks)
        return false;
    // The database with what SQLite would roll into it at its opening.
    for (const wchar_t* name : {L"xldk.dat", L"xldk.dat-journal", L"xldk.dat-wal", L"xldk.dat-shm"})
        protected_folder::DropUnsoundFile(productFolder, name);
    // The names are collected first and the files dropped afterwards, so that the folder does not
    // change while it is being listed.
    std::vector<std::wstring> records;
    WIN32_FIND_DATAW entry{};
    handles::UniqueFindHandle find(::FindFirstFileW(tasks.PathOf(L"*").c_str(), &entry));
    if (find) {
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..")
                records.push_back(name);
        } while (::FindNextFileW(find.get(), &entry));
    }
    for (const std::wstring& name : records)
        protected_folder::DropUnsoundFile(tasks, name);
    return true;
}

XLTaskInfo Row(const std::string& saveDir, const std::string& fileName, const std::string& url, uint64_t id) {
    XLTaskInfo info;
    info.file_name = fileName;
    info.save_path = saveDir;
    info.file_url = url;
    info.task_id = id;
    return info;
}

}  // namespace

// Returns a copy, which the caller can go on using after the lock is released and another worker
// has replaced the token.
std::string XLDownloaderHelper::GetCachedLoginToken() {
    std::lock_guard<std::mutex> lock(g_tokenMutex);
    return g_loginToken;
}

void XLDownloaderHelper::SetCachedLoginToken(const std::string& token) {
    std::lock_guard<std::mutex> lock(g_tokenMutex);
    g_loginToken = token;
}

// Init cuts the last component off this path to get the product folder, so exactly one component
// may follow that folder's name.
std::wstring XLDownloaderHelper::GetConfigFolder() {
    return Utf8ToWide(CommonAppDataDir()) + L"\\QMVelmoraReNew\\xldl_conf";
}

// A plain join: D:\img and a.bin give D:\img\a.bin.xltd. ReuseStoredTask takes the presence of
// this file as the sign that a stored task can be continued.
std::string XLDownloaderHelper::MarkerPath(const std::string& saveDir, const std::string& fileName) {
    return saveDir + "\\" + fileName + ".xltd";
}

bool XLDownloaderHelper::Init() {
    const std::string appId = WideToAnsi(account_settings::GetValue(L"app_id_xl"));
    const std::wstring conf = GetConfigFolder();
    // The product folder may not exist yet on a fresh machine: it is made
    // with the others.
    const std::wstring product = conf.substr(0, conf.rfind(L'\\'));
    if (!PrepareSdkFolders(product, conf)) {
        QMLOG_ERROR(L"init xl sdk failed: its folders under {} are not the program's own", product);
        return false;
    }
    // The parameter block holds bare pointers, so this string and appId are named locals that
    // outlive the xl_dl_init call. A temporary would leave the pointer dangling.
    const std::string confAnsi = WideToAnsi(conf);

    XLDLInitParam param{};
    param.app_id = appId.c_str();
    param.sdk_version = kSdkVersion;
    param.conf_path = confAnsi.c_str();
    param.flag = 1;
    int rc = xl_dl_init(&param);
    if (rc != 0) {
        QMLOG_ERROR(L"init xl sdk failed, error code: {}", rc);
        return false;
    }
    xl_dl_set_upload_switch(0);
    return true;
}

// Returns 0 when signing, login or the task token fails. An exception thrown once the id is known
// is logged, and that id is still returned.
uint64_t XLDownloaderHelper::GetTaskID(const std::string& saveDir, const std::string& fileName,
                                       const std::string& url) {
    if (!PathExistsUtf8(saveDir.c_str()))
        CreateDirectoryUtf8(saveDir.c_str(), nullptr);
    const std::string version = WideToUtf8(net_identity::GetClientVersionInformation());
    const std::string machineId = WideToUtf8(net_identity::GetClientMachineId());
    // One nonce serves both signed requests of this call.
    const std::string nonce = MakeNonce();

    std::vector<char> session(kSessionSize, '\0');
    const std::string cached = GetCachedLoginToken();
    // An empty cache skips the SDK call. A cached token that the SDK refuses leads to the branch
    // below, which fetches a new one.
    bool loggedIn = !cached.empty() && xl_dl_login(cached.c_str(), session.data()) == 0;
    if (!loggedIn) {
        SignParams params{{"m_id", machineId}, {"version_information", version}, {"nonce_str", nonce}};
        // The right side is evaluated first (C++17), so the signature covers the three entries
        // above and not a "sign" entry.
        params["sign"] = MakeKeySign(params);
        if (params["sign"].empty()) {
            QMLOG_ERROR(L"xl登录失败");
            return 0;
        }
        try {
            std::string token = PostForMember(kLoginTokenPath, params, "login_token");
            // Stored before the login is tried. If the SDK refuses it, the next call fails with
            // the cached token and fetches another.
            SetCachedLoginToken(token);
            // Clears what a failed login with the cached token may have left, so that nothing old
            // trails the new session text.
            std::fill(session.begin(), session.end(), '\0');
            loggedIn = xl_dl_login(token.c_str(), session.data()) == 0;
        } catch (const nlohmann::json::exception&) {
            loggedIn = false;
        }
        if (!loggedIn) {
            QMLOG_ERROR(L"xl登录失败");
            return 0;
        }
    }
    // The session is read as a C string below. The forced terminator limits it to 4095 characters
    // and keeps that read inside the buffer.
    session.back() = '\0';

    SignParams params{{"url", url},
                      {"session", session.data()},
                      {"m_id", machineId},
                      {"version_information", version},
                      {"nonce_str", nonce}};
    params["sign"] = MakeKeySign(params);
    if (params["sign"].empty()) {
        QMLOG_ERROR(L"xl创建任务失败");
        return 0;
    }
    async_http_client::HttpClient client(service_hosts::GetAppHost() + kTaskTokenPath);
    Bound(client);
    async_http_client::HttpResult reply = client.PostForm(params);

    uint64_t taskId = 0;
    try {
        const std::string body = reply.HasResponse() ? reply.GetResponse().body : std::string();
        // The token is read before the database or the SDK is touched, so a refused or malformed
        // reply creates no task and the result stays 0.
        const std::string taskToken = nlohmann::json::parse(body).at("task_token").get<std::string>();
        CDownloadTaskDB db;
        // The database is optional: when it does not open, a task is still created, but it is not
        // recorded for a later call to find.
        const bool dbOpen = db.Open();
        if (dbOpen)
            taskId = ReuseStoredTask(db, saveDir, fileName, url);
        if (taskId == 0) {
            XLDLTaskParam create{saveDir.c_str(), fileName.c_str(), url.c_str()};
            if (xl_dl_create_p2sp_task(&create, &taskId) != 0) {
                QMLOG_ERROR(L"xl创建任务失败");
                return taskId;
            }
        }
        if (dbOpen)
            db.SaveTask(Row(saveDir, fileName, url, taskId));
        // Reused tasks get the token as well, since a new one is fetched in each call.
        xl_dl_set_task_token(taskId, taskToken.c_str());
    } catch (const std::exception&) {
        QMLOG_ERROR(L"xl创建任务失败");
    }
    return taskId;
}

// Makes no login and no request of its own: the id comes from the database or from a newly created
// task. Only a new task is saved, as a reused one already has its row.
uint64_t XLDownloaderHelper::GetTaskIDNoToken(const std::string& saveDir, const std::string& fileName,
                                              const std::string& url) {
    if (!PathExistsUtf8(saveDir.c_str()))
        CreateDirectoryUtf8(saveDir.c_str(), nullptr);
    uint64_t taskId = 0;
    {
        // The scope ends this database object before the SDK creates the task; saving opens
        // another.
        CDownloadTaskDB db;
        if (db.Open())
            taskId = ReuseStoredTask(db, saveDir, fileName, url);
    }
    if (taskId != 0)
        return taskId;
    XLDLTaskParam create{saveDir.c_str(), fileName.c_str(), url.c_str()};
    if (xl_dl_create_p2sp_task(&create, &taskId) != 0) {
        DebugLog(__FILE__, __LINE__, false, L"xl创建任务失败");
        return taskId;
    }
    CDownloadTaskDB db;
    if (db.Open())
        db.SaveTask(Row(saveDir, fileName, url, taskId));
    return taskId;
}

// Does not return to its caller. Exceptions are swallowed so that the process end is reached in
// any case, and TerminateProcess runs no static destructors or atexit handlers.
void XLDownloaderHelper::UnInit() {
    try {
        // A task the SDK cannot stop must not keep the program from ending.
        for (int round = 0; round < kStopRounds; ++round) {
            // Each round asks for the list again, because a stopped task may still be listed or
            // more may exist than one array holds. The loop ends early once none are left or the
            // query fails.
            uint64_t ids[kXLDLMaxUnfinished] = {};
            uint32_t count = 0;
            if (xl_dl_get_unfinished_tasks(ids, &count) != 0 || count == 0)
                break;
            // The count comes from the SDK, so the second condition keeps the index inside the
            // array.
            for (uint32_t i = 0; i < count && i < kXLDLMaxUnfinished; ++i)
                xl_dl_stop_task(ids[i]);
            // True in the last round, round 4 of 0 to 4. The logged count was taken before this
            // round's stop calls.
            if (round + 1 == kStopRounds)
                QMLOG_ERROR(L"迅雷任务未能全部停止：{}个", count);
        }
        int rc = xl_dl_uninit();
        if (rc != 0)
            QMLOG_ERROR(L"uninit xl sdk failed, error code: {}", rc);
    } catch (...) {
    }
    ::TerminateProcess(::GetCurrentProcess(), 0);
    // Keeps the caller's code from running on, should the call above return.
    for (;;)
        ::Sleep(INFINITE);
}

// Returns an empty string when no signature could be made. Otherwise the text starts with a space,
// so it can be put straight after a program path.
std::string XLDownloaderHelper::BuildHostCommandLine(const std::string& saveDir, const std::string& fileName,
                                                     const std::string& url) {
    const std::wstring version = net_identity::GetClientVersionInformation();
    const std::wstring machineId = net_identity::GetClientMachineId();
    const std::string nonce = MakeNonce();
    // The signature covers these three values, and the same three go on the line below. Changing
    // one in only one place would make them disagree.
    SignParams params{
        {"m_id", WideToUtf8(machineId)}, {"nonce_str", nonce}, {"version_information", WideToUtf8(version)}};
    const std::string sign = MakeKeySign(params);
    if (sign.empty())
        return {};
    // This folder lies beside the executable and is not the one GetConfigFolder returns.
    const std::wstring conf = (GetExeDirectory() / L"xldk_conf").wstring();
    std::string line;
    line += " -version_information " + WideToAnsi(version);
    line += " -nonce_str " + nonce;
    line += " -m_id " + WideToAnsi(machineId);
    line += " -sign " + sign;
    line += " -xl_dl_sdk_conf_path " + WideToAnsi(conf);
    line += " -file_save_path " + saveDir;
    line += " -file_save_name " + fileName;
    line += " -task_file_url " + url;
    line += " -app_id_xl " + WideToAnsi(account_settings::GetValue(L"app_id_xl"));
    const std::string host = Utf8ToAnsi(service_hosts::GetAppHost());
    line += std::string(" -get_login_token_url ") + host + kLoginTokenPath;
    line += std::string(" -get_task_token_url ") + host + kTaskTokenPath;
    return line;
}

// Accepts the setting only if it equals a listed route, ignoring letter case. An empty or unknown
// setting gives the first route of the list.
std::wstring GetDownloadRoutePath() {
    static const wchar_t* const kRoutes[] = {L"tifob-ror-il1zyr", L"xnpsw-jhk-ey20xp", L"bzbdu-lcc-nflc0n",
                                             L"kvoxk-uqr-kgkpv8", L"owczc-rla-7jzxqz", L"tzhdk-pod-kjwgpo"};
    const std::wstring setting = account_settings::GetValue(L"ThunderDownloadSpeed");
    for (const wchar_t* route : kRoutes) {
        // The result keeps the setting's own spelling: TIFOB-ROR-IL1ZYR matches the first entry
        // and is returned in capitals after the slash.
        if (_wcsicmp(setting.c_str(), route) == 0)
            return L"/" + setting;
    }
    return L"/tifob-ror-il1zyr";
}
