// The download SDK. Tasks fetch their URL over HTTP(S) into the save folder:
// the bytes go into "<name>.xltd" (the partial-download marker) and the file
// takes its name when complete, so a later start resumes from the marker's
// size. A task ends in state 8 (done) or 9 (failed or stopped); a stopped task
// keeps its marker and is not reported as unfinished.
//
// A test fault, in the test build only (DK_TEST_BUILD; the build that ships
// reads no switch from the environment, which the user sets): with
// VELMORA_DK_STUCK set (read at each call), a started task stays running with
// no byte and no end, and a stop or the release leaves it so: an SDK that has
// hung.
//
// Tokens: the login token and the task token are issued by the application
// service and carry an MD5 over the token key (dk.ini beside this DLL,
// [token] key) so that the SDK can tell them from made-up ones:
//   login token  "LT1.<nonce>.<md5(key|login|nonce)>"
//   session      "S1.<nonce>.<md5(key|session|nonce)>"  (made by xl_dl_login)
//   task token   "TT1.<md5(key|task|url|session)>"
#define _CRT_RAND_S
#include <stdlib.h>

#include "shipped/dk/XLDownloadSdk.h"

#include "Share/WinApi.h"
#include "Share/CodePage.h"
#include "log/ExeDirectory.h"

#include <curl/curl.h>
#include <wincrypt.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

enum : int {
    kOk = 0,
    kErrArgument = 1,
    kErrNotInit = 2,
    kErrLogin = 3,
    kErrCreate = 4,
    kErrNoTask = 5,
    kErrToken = 6,
    kErrOpenTasks = 7,
};

// These two states count as open; 8 and 9 are the final ones.
constexpr uint8_t kStateCreated = 0;
constexpr uint8_t kStateRunning = 1;

std::wstring Widen(const std::string& utf8, UINT cp = CP_UTF8) {
    return MultiByteToWide(cp, utf8);
}

// Gives 32 lowercase hex digits, or an empty string when a CryptoAPI call fails. The token checks
// compare text exactly, so an issuer must write its digits in lowercase too.
std::string Md5Hex(const std::string& bytes) {
    HCRYPTPROV prov = 0;
    HCRYPTHASH hash = 0;
    std::string out;
    if (::CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
        if (::CryptCreateHash(prov, CALG_MD5, 0, 0, &hash)) {
            BYTE digest[16];
            DWORD len = 16;
            if (::CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()),
                                static_cast<DWORD>(bytes.size()), 0) &&
                ::CryptGetHashParam(hash, HP_HASHVAL, digest, &len, 0)) {
                static const char* hex = "0123456789abcdef";
                for (BYTE b : digest) {
                    out += hex[b >> 4];
                    out += hex[b & 15];
                }
            }
            ::CryptDestroyHash(hash);
        }
        ::CryptReleaseContext(prov, 0);
    }
    return out;
}

// Two digits for each byte, taken from the low eight bits of a fresh rand_s value; RandomHex(8)
// gives 16 digits.
std::string RandomHex(size_t bytes) {
    std::string out;
    static const char* hex = "0123456789abcdef";
    for (size_t i = 0; i < bytes; ++i) {
        unsigned int v = 0;
        rand_s(&v);
        out += hex[(v >> 4) & 15];
        out += hex[v & 15];
    }
    return out;
}

// The mask clears the top bit, so the id stays positive when held as a signed number, and zero is
// drawn again. With a = 0x80000001 and b = 2 the id is 0x0000000100000002.
uint64_t RandomId() {
    uint64_t id = 0;
    while (id == 0) {
        unsigned int a = 0, b = 0;
        rand_s(&a);
        rand_s(&b);
        id = ((static_cast<uint64_t>(a) << 32) | b) & 0x7FFFFFFFFFFFFFFFull;
    }
    return id;
}

// Looks up the module by the address of this very function, which finds this DLL's folder and not
// the program's. The reference count is left alone, so there is no handle to free. The last
// separator is kept so that a file name can be appended directly.
std::wstring ModuleDir() {
    HMODULE self = nullptr;
    ::GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ModuleDir), &self);
    const std::wstring dir = GetModuleFilePathOf(self);
    size_t slash = dir.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : dir.substr(0, slash + 1);
}

// A missing file or entry gives an empty key, and with an empty key both token checks below refuse
// whatever they are given.
std::string ReadTokenKey() {
    wchar_t value[256] = {};
    ::GetPrivateProfileStringW(L"token", L"key", L"", value, 256, (ModuleDir() + L"dk.ini").c_str());
    std::wstring w = value;
    return std::string(w.begin(), w.end());  // ASCII
}

bool FileSize(const std::wstring& path, uint64_t& size) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return false;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return false;
    size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

// One download, shared by the calling threads and its worker. The atomic fields are the ones both
// sides touch while the worker runs; dir, name and url are filled in before it starts and then
// only read.
struct Task {
    uint64_t id = 0;
    std::string dir, name, url, token;
    std::atomic<uint8_t> state{kStateCreated};
    std::atomic<uint64_t> total{0}, done{0};
    std::atomic<bool> stop{false};
    // Still open when the SDK was released: its record says "abandoned".
    std::atomic<bool> abandoned{false};
    std::thread worker;

    // "D:\dl" and "a.iso" give "D:\dl\a.iso". An empty folder gets no separator, so the name stays
    // relative.
    std::wstring Target() const {
        std::wstring d = Widen(dir);
        if (!d.empty() && d.back() != L'\\' && d.back() != L'/')
            d += L'\\';
        return d + Widen(name);
    }
    std::wstring Marker() const { return Target() + L".xltd"; }
};

// The mutex guards the other fields. Never join a worker while holding it: Run takes the same
// mutex to write its last record, and the two would wait for each other for good.
struct Sdk {
    std::mutex mutex;
    bool initialised = false;
    std::wstring confDir;  // ends in '\'
    std::string key;
    // Kept because the MAC of a task token covers it; a new login replaces it, and task tokens
    // issued for the earlier session then fail in xl_dl_start_task.
    std::string session;
    std::map<uint64_t, std::shared_ptr<Task>> tasks;
};

#ifdef DK_TEST_BUILD
bool Stuck() {
    wchar_t value[8] = {};
    return ::GetEnvironmentVariableW(L"VELMORA_DK_STUCK", value, 8) > 0 && value[0] != L'0';
}
#else
constexpr bool Stuck() {
    return false;
}
#endif

Sdk& TheSdk() {
    static Sdk* sdk = new Sdk;  // never destroyed: worker threads may outlive static destruction
    return *sdk;
}

std::wstring RecordPath(const Sdk& sdk, uint64_t id) {
    return sdk.confDir + L"tasks\\" + std::to_wstring(id) + L".task";
}

// The task record lets a later process start a task by its id.
// `why`, when not empty, follows the status on a line of its own: what
// ended a failed transfer, for whoever reads the record after the fact.
void WriteRecord(const Sdk& sdk, const Task& task, const char* status, const std::string& why = {}) {
    // Each write replaces the whole record, so the file shows the latest status. Callers hold
    // sdk.mutex, which keeps a worker and an API call from writing at once.
    std::ofstream out(std::filesystem::path(RecordPath(sdk, task.id)), std::ios::binary | std::ios::trunc);
    out << task.dir << '\n' << task.name << '\n' << task.url << '\n' << status << '\n';
    if (!why.empty())
        out << why << '\n';
}

// Reads back the folder, name and URL and ignores the status, so a stopped or failed task can be
// started again. The result is in the created state with no token: it counts as unfinished once
// loaded, and needs xl_dl_set_task_token before it can start.
std::shared_ptr<Task> ReadRecord(const Sdk& sdk, uint64_t id) {
    std::ifstream in(std::filesystem::path(RecordPath(sdk, id)), std::ios::binary);
    if (!in)
        return nullptr;
    auto task = std::make_shared<Task>();
    task->id = id;
    if (!std::getline(in, task->dir) || !std::getline(in, task->name) || !std::getline(in, task->url))
        return nullptr;
    return task;
}

std::string SessionMac(const std::string& key, const std::string& nonce) {
    return Md5Hex(key + "|session|" + nonce);
}

bool SessionValid(const std::string& key, const std::string& session) {
    // "S1.<nonce>.<mac>"
    if (key.empty() || session.rfind("S1.", 0) != 0)
        return false;
    // In "S1.ab.X" the search from index 3 finds the dot at 5: the nonce is the two characters
    // "ab" and the MAC starts at 6.
    size_t dot = session.find('.', 3);
    if (dot == std::string::npos)
        return false;
    return session.substr(dot + 1) == SessionMac(key, session.substr(3, dot - 3));
}

bool LoginTokenValid(const std::string& key, const std::string& token) {
    if (key.empty() || token.rfind("LT1.", 0) != 0)
        return false;
    size_t dot = token.find('.', 4);
    if (dot == std::string::npos)
        return false;
    // The word "login" inside the hashed text keeps this MAC different from a session's MAC over
    // the same key and nonce.
    return token.substr(dot + 1) == Md5Hex(key + "|login|" + token.substr(4, dot - 4));
}

// The state of one run, kept on Run's stack and handed to the libcurl callbacks by pointer; it is
// valid for the length of that transfer.
struct Transfer {
    Task* task;
    FILE* file = nullptr;
    uint64_t offset = 0;
    bool started = false;
    bool refused = false;     // an error status: nothing of its body is written
    uint64_t rangeTotal = 0;  // from "Content-Range: bytes */N" of a 416 answer
    CURL* curl = nullptr;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string line(data, size * count);
    if (_strnicmp(line.c_str(), "Content-Range:", 14) == 0) {
        size_t slash = line.find('/');
        if (slash != std::string::npos)
            t->rangeTotal = _strtoui64(line.c_str() + slash + 1, nullptr, 10);
    }
    return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    // The first piece of body is the earliest point here where the final status is needed, so the
    // choice between refusing, restarting and appending is made once, before a byte is written.
    if (!t->started) {
        t->started = true;
        long status = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200 && status != 206) {
            // An error page must not reach the marker, where a later resume would take it for file
            // content. Returning 0 makes libcurl end the transfer with a write error.
            t->refused = true;
            return 0;
        }
        if (status == 200 && t->offset > 0) {
            // The server sent the whole file: start the marker again.
            t->file = _wfreopen(t->task->Marker().c_str(), L"wb", t->file);
            // Without this reset, a full answer of 1000 bytes after a 400-byte marker would give a
            // total of 1400, and the task could not count as complete.
            t->offset = 0;
            t->task->done = 0;
        }
        // For a resumed answer the length covers just the remainder: 400 bytes in the marker plus
        // 600 announced make a total of 1000. With no length announced it stays -1 and total keeps
        // its 0.
        curl_off_t length = -1;
        curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length >= 0)
            t->task->total = t->offset + static_cast<uint64_t>(length);
    }
    if (!t->file || fwrite(data, 1, n, t->file) != n)
        return 0;
    t->task->done += n;
    return n;
}

// This is how a stop reaches a worker inside curl_easy_perform: a non-zero answer makes libcurl
// abort the transfer.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->task->stop ? 1 : 0;
}

// The worker thread's whole life: resume or begin the marker, transfer, judge the result, then
// rename and record it. It holds its own shared_ptr, so the task outlives its removal from the
// map.
void Run(std::shared_ptr<Task> task) {
    Transfer t{task.get()};
    std::wstring marker = task->Marker();
    uint64_t have = 0;
    if (FileSize(marker, have)) {
        t.offset = have;
    }
    // If the marker cannot be opened, the transfer is skipped and code stays CURLE_FAILED_INIT, so
    // the task ends as failed.
    t.file = _wfopen(marker.c_str(), have ? L"ab" : L"wb");
    task->done = t.offset;
    CURLcode code = CURLE_FAILED_INIT;
    long status = 0;
    if (t.file && (t.curl = curl_easy_init()) != nullptr) {
        curl_easy_setopt(t.curl, CURLOPT_URL, task->url.c_str());
        curl_easy_setopt(t.curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(t.curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(t.curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(t.curl, CURLOPT_CONNECTTIMEOUT, 15L);
        // There is no limit on the total time, since a large file may take hours; a transfer that
        // stays below 1 byte per second for 60 seconds is given up.
        curl_easy_setopt(t.curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(t.curl, CURLOPT_LOW_SPEED_TIME, 60L);
        if (t.offset)
            curl_easy_setopt(t.curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(t.offset));
        curl_easy_setopt(t.curl, CURLOPT_HEADERFUNCTION, OnHeader);
        curl_easy_setopt(t.curl, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(t.curl, CURLOPT_WRITEFUNCTION, OnBody);
        curl_easy_setopt(t.curl, CURLOPT_WRITEDATA, &t);
        // libcurl calls the progress function only while this option is 0; without it a stop would
        // go unnoticed.
        curl_easy_setopt(t.curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(t.curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(t.curl, CURLOPT_XFERINFODATA, &t);
        code = curl_easy_perform(t.curl);
        curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(t.curl);
    }
    // Close before the move below: Windows refuses to rename a file that the C runtime still holds
    // open.
    if (t.file)
        fclose(t.file);

    bool complete = false;
    // A stop wins even if the last byte has arrived: the marker keeps its name and a later start
    // can finish it.
    if (!task->stop) {
        if (code == CURLE_OK && !t.refused && (status == 200 || status == 206 || status == 0)) {
            // A total of 0 means no length was announced, and then libcurl's own success decides;
            // otherwise the byte count must match exactly.
            uint64_t total = task->total;
            complete = total == 0 || task->done == total;
        } else if (status == 416 && t.offset > 0 && t.rangeTotal == t.offset) {
            task->total = t.offset;  // the marker already held the whole file
            complete = true;
        }
    }
    Sdk& sdk = TheSdk();
    const bool moved =
        complete && ::MoveFileExW(marker.c_str(), task->Target().c_str(), MOVEFILE_REPLACE_EXISTING);
    const DWORD moveError = complete && !moved ? ::GetLastError() : 0;
    if (moved) {
        // With no length announced, the final total is taken from the bytes received, so a
        // finished task reports equal counts.
        if (task->total == 0)
            task->total = task->done.load();
        std::lock_guard<std::mutex> lock(sdk.mutex);
        WriteRecord(sdk, *task, "done");
        // Set last, after the move and the record, so a caller that polls state 8 finds the file
        // under its real name.
        task->state = kXLDLStateDone;
    } else {
        const std::string why =
            "curl=" + std::to_string(static_cast<int>(code)) + " http=" + std::to_string(status) +
            " done=" + std::to_string(task->done.load()) + " total=" + std::to_string(task->total.load()) +
            " move=" + std::to_string(moveError);
        std::lock_guard<std::mutex> lock(sdk.mutex);
        // A release sets both flags, so abandoned has to be tested before stop. A stopped run
        // records no reason, as its libcurl error is just the abort.
        WriteRecord(sdk, *task,
                    task->abandoned ? "abandoned"
                    : task->stop    ? "stopped"
                                    : "failed",
                    task->stop ? std::string() : why);
        task->state = kXLDLStateFailed;
    }
}

// Call with sdk.mutex held. With load set, an id from an earlier process is revived from its
// record and kept in the map; without it, only tasks already in memory are found.
std::shared_ptr<Task> FindTask(Sdk& sdk, uint64_t id, bool load) {
    auto it = sdk.tasks.find(id);
    if (it != sdk.tasks.end())
        return it->second;
    if (!load)
        return nullptr;
    auto task = ReadRecord(sdk, id);
    if (task)
        sdk.tasks[id] = task;
    return task;
}

// Call without sdk.mutex, because the worker needs it to finish. After the join the state is the
// worker's own verdict, so a task that completed stays done; one that never ran is set to failed.
// A second call changes nothing.
void StopAndJoin(const std::shared_ptr<Task>& task) {
    task->stop = true;
    if (task->worker.joinable())
        task->worker.join();
    uint8_t s = task->state;
    if (s != kXLDLStateDone && s != kXLDLStateFailed)
        task->state = kXLDLStateFailed;
}

}  // namespace

extern "C" {

int xl_dl_init(const XLDLInitParam* param) {
    if (!param || !param->app_id || !param->app_id[0] || !param->conf_path || !param->conf_path[0])
        return kErrArgument;
    Sdk& sdk = TheSdk();
    std::lock_guard<std::mutex> lock(sdk.mutex);
    sdk.confDir = Widen(param->conf_path, CP_ACP);
    if (sdk.confDir.back() != L'\\' && sdk.confDir.back() != L'/')
        sdk.confDir += L'\\';
    ::CreateDirectoryW(sdk.confDir.c_str(), nullptr);
    ::CreateDirectoryW((sdk.confDir + L"tasks").c_str(), nullptr);
    // A repeated init without a release takes the new folder and key but does not initialise
    // libcurl again.
    if (!sdk.initialised)
        curl_global_init(CURL_GLOBAL_ALL);
    sdk.key = ReadTokenKey();
    sdk.initialised = true;
    return kOk;
}

// Accepts either setting and reports success; this SDK has no uploading to switch.
int xl_dl_set_upload_switch(int) {
    return kOk;
}

int xl_dl_login(const char* loginToken, char* session) {
    Sdk& sdk = TheSdk();
    std::lock_guard<std::mutex> lock(sdk.mutex);
    if (!sdk.initialised)
        return kErrNotInit;
    if (!loginToken || !session || !LoginTokenValid(sdk.key, loginToken))
        return kErrLogin;
    std::string nonce = RandomHex(8);
    sdk.session = "S1." + nonce + "." + SessionMac(sdk.key, nonce);
    // The text is 3 + 16 + 1 + 32 = 52 characters and a NUL, well within the caller's 4096 bytes.
    std::memcpy(session, sdk.session.c_str(), sdk.session.size() + 1);
    return kOk;
}

// Registers and records the task without any network traffic. The caller then sets a task token
// and starts it; an empty save_path is accepted, an empty name or URL is not.
int xl_dl_create_p2sp_task(const XLDLTaskParam* param, uint64_t* taskId) {
    if (!param || !taskId || !param->save_path || !param->file_name || !param->url || !param->file_name[0] ||
        !param->url[0])
        return kErrArgument;
    Sdk& sdk = TheSdk();
    std::lock_guard<std::mutex> lock(sdk.mutex);
    if (!sdk.initialised)
        return kErrNotInit;
    auto task = std::make_shared<Task>();
    task->id = RandomId();
    task->dir = param->save_path;
    task->name = param->file_name;
    task->url = param->url;
    WriteRecord(sdk, *task, "created");
    sdk.tasks[task->id] = task;
    *taskId = task->id;
    return kOk;
}

int xl_dl_set_task_token(uint64_t taskId, const char* taskToken) {
    Sdk& sdk = TheSdk();
    std::lock_guard<std::mutex> lock(sdk.mutex);
    auto task = sdk.initialised ? FindTask(sdk, taskId, true) : nullptr;
    if (!task)
        return kErrNoTask;
    // Stored unchecked, since the comparison is made at start; null clears the token.
    task->token = taskToken ? taskToken : "";
    return kOk;
}

// Works in three steps: check under the lock, join the previous worker without it, then launch
// under it again. Starting a running task answers success and changes nothing.
int xl_dl_start_task(uint64_t taskId) {
    Sdk& sdk = TheSdk();
    std::shared_ptr<Task> task;
    {
        std::lock_guard<std::mutex> lock(sdk.mutex);
        if (!sdk.initialised)
            return kErrNotInit;
        task = FindTask(sdk, taskId, true);
        if (!task)
            return kErrNoTask;
        if (task->state == kStateRunning)
            return kOk;
        // The task token must have been issued for this URL and the current session.
        if (!SessionValid(sdk.key, sdk.session) ||
            task->token != "TT1." + Md5Hex(sdk.key + "|task|" + task->url + "|" + sdk.session)) {
            // Polls see the refused start as a failure, but the task remains and can be started
            // again once it has a fitting token.
            task->state = kXLDLStateFailed;
            return kErrToken;
        }
    }
    // Assigning over a std::thread that is still joinable would terminate the process, so the old
    // one is joined even though its run is over.
    if (task->worker.joinable())
        task->worker.join();  // a previous run has ended
    std::lock_guard<std::mutex> lock(sdk.mutex);
    // Clears what the last run left: a set stop flag would abort the new transfer at once, and an
    // old total would be compared with the new byte count if no length is announced.
    task->stop = false;
    task->total = 0;
    task->state = kStateRunning;
    if (!Stuck())
        task->worker = std::thread(Run, task);
    return kOk;
}

int xl_dl_get_task_state(uint64_t taskId, XLDLTaskState* state) {
    if (!state)
        return kErrArgument;
    Sdk& sdk = TheSdk();
    // Run sets its done state under this lock after the counts are settled, so an answer with
    // state 8 carries the final sizes.
    std::lock_guard<std::mutex> lock(sdk.mutex);
    auto task = sdk.initialised ? FindTask(sdk, taskId, false) : nullptr;
    if (!task)
        return kErrNoTask;
    state->total_size = task->total;
    state->done_size = task->done;
    state->state = task->state;
    return kOk;
}

int xl_dl_stop_task(uint64_t taskId) {
    Sdk& sdk = TheSdk();
    std::shared_ptr<Task> task;
    {
        std::lock_guard<std::mutex> lock(sdk.mutex);
        task = sdk.initialised ? FindTask(sdk, taskId, false) : nullptr;
    }
    if (!task)
        return kErrNoTask;
    if (Stuck())
        return kOk;
    // Read before the stop, which makes every state final. A task that had already ended keeps the
    // status in its record.
    bool wasOpen = task->state == kStateCreated || task->state == kStateRunning;
    StopAndJoin(task);
    if (wasOpen) {
        std::lock_guard<std::mutex> lock(sdk.mutex);
        WriteRecord(sdk, *task, "stopped");
    }
    return kOk;
}

int xl_dl_get_unfinished_tasks(uint64_t* ids, uint32_t* count) {
    if (!ids || !count)
        return kErrArgument;
    Sdk& sdk = TheSdk();
    std::lock_guard<std::mutex> lock(sdk.mutex);
    uint32_t n = 0;
    for (const auto& [id, task] : sdk.tasks) {
        // The caller's array has 24 places, so any further open tasks are left out.
        if (n == kXLDLMaxUnfinished)
            break;
        uint8_t s = task->state;
        if (s == kStateCreated || s == kStateRunning)
            ids[n++] = id;
    }
    *count = n;
    return kOk;
}

int xl_dl_uninit() {
    Sdk& sdk = TheSdk();
    std::map<uint64_t, std::shared_ptr<Task>> tasks;
    {
        std::lock_guard<std::mutex> lock(sdk.mutex);
        if (!sdk.initialised)
            return kErrNotInit;
        // Taking the tasks out under the lock lets the joins below run without it, while other
        // calls no longer find them in the map.
        tasks.swap(sdk.tasks);
    }
    int result = kOk;
    if (Stuck()) {
        std::lock_guard<std::mutex> lock(sdk.mutex);
        tasks.swap(sdk.tasks);
        return kErrOpenTasks;
    }
    for (auto& [id, task] : tasks) {
        uint8_t s = task->state;
        if (s == kStateCreated || s == kStateRunning) {
            result = kErrOpenTasks;  // the caller should have stopped it
            // Must precede the stop, because the worker reads this flag when it writes its last
            // record.
            task->abandoned = true;
            bool running = task->worker.joinable();
            StopAndJoin(task);
            // A task with a worker has had its record written by Run; one that was never started
            // gets it here.
            if (!running) {
                std::lock_guard<std::mutex> lock(sdk.mutex);
                WriteRecord(sdk, *task, "abandoned");
            }
        }
        // Ended tasks pass through here as well: destroying a thread that is still joinable would
        // terminate the process.
        StopAndJoin(task);
    }
    std::lock_guard<std::mutex> lock(sdk.mutex);
    sdk.initialised = false;
    sdk.session.clear();
    return result;
}

}  // extern "C"
