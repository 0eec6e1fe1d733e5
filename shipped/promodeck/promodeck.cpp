// promodeck.dll: the advertising library as the program drives it. Its
// managers report a few statuses from a thread of their own; the build that
// ships sends nothing anywhere. The tests' build (PROMODECK_TEST_BUILD) also
// records every Open (the three texts, the user id and the switch) at the
// address in VELMORA_PROMODECK_URL (the API stand-in; nothing is recorded
// without it). The statuses:
//   first text starting "fail"  statuses while Open waits, Open answers false;
//   first text starting "late"  Open answers true at once, the statuses follow
//                               over about half a second;
//   first text starting "slow"  as below, but the statuses come 150 ms apart;
//   anything else               statuses while Open waits, Open answers true.
// The statuses are "begin", "open " + the first text, "end". A listener that
// is replaced (or cleared) is not called afterwards: SetListener returns only
// when no status call to the old one is running.
#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shipped/promodeck/PromoDeckSdk.h"

namespace {

std::string ToUtf8(const std::wstring& w) {
    if (w.empty())
        return {};
    int n =
        ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring Percent(const std::wstring& text) {
    static const char* hex = "0123456789ABCDEF";
    std::wstring out;
    for (unsigned char c : ToUtf8(text)) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<wchar_t>(c);
        } else {
            out += L'%';
            out += static_cast<wchar_t>(hex[c >> 4]);
            out += static_cast<wchar_t>(hex[c & 15]);
        }
    }
    return out;
}

// One GET to the recording address; the answer is not looked at.
#ifndef PROMODECK_TEST_BUILD
void Record(const std::wstring&) {}
#else
void Record(const std::wstring& query) {
    wchar_t base[1024] = {};
    if (!::GetEnvironmentVariableW(L"VELMORA_PROMODECK_URL", base, 1024) || !base[0])
        return;
    std::wstring url = std::wstring(base) + L"promodeck/open?" + query;
    HINTERNET net = ::InternetOpenW(L"promodeck", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    if (!net)
        return;
    HINTERNET req = ::InternetOpenUrlW(net, url.c_str(), nullptr, 0,
                                       INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
    if (req) {
        char buf[512];
        DWORD got = 0;
        while (::InternetReadFile(req, buf, sizeof buf, &got) && got)
            ;
        ::InternetCloseHandle(req);
    }
    ::InternetCloseHandle(net);
}
#endif

// Waits for the condition while letting messages sent to this thread through,
// so a listener that sends to this thread's windows cannot deadlock with it.
template <class Pred>
void WaitPumping(std::unique_lock<std::mutex>& lock, Pred done) {
    while (!done()) {
        lock.unlock();
        ::MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_SENDMESSAGE, 0);
        MSG m;
        ::PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        lock.lock();
    }
}

class Manager final : public IBLLAdvertiseMgr {
public:
    void Reserved() override {}

    bool Open(const wchar_t* a, const wchar_t* b, const wchar_t* c) override {
        std::wstring first = a ? a : L"";
        std::wstring user;
        bool on;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            user = userId_;
            on = switch_;
        }
        Record(L"a=" + Percent(first) + L"&b=" + Percent(b ? b : L"") + L"&c=" + Percent(c ? c : L"") +
               L"&uid=" + Percent(user) + L"&switch=" + (on ? L"1" : L"0"));
        // Status threads may outlive the caller's reference to the library.
        HMODULE self = nullptr;
        ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                             reinterpret_cast<LPCWSTR>(&Record), &self);
        bool late = first.rfind(L"late", 0) == 0;
        std::vector<std::wstring> statuses{L"begin", L"open " + first, L"end"};
        std::unique_lock<std::mutex> lock(mutex_);
        ++running_;
        bool slow = late || first.rfind(L"slow", 0) == 0;
        threads_.emplace_back([this, statuses, slow] { Report(statuses, slow ? 150 : 5); });
        if (!late)
            WaitPumping(lock, [this] { return running_ == 0; });
        return first.rfind(L"fail", 0) != 0;
    }

    void SetListener(IBLLAdvertiseMgrInterface* listener) override {
        std::unique_lock<std::mutex> lock(mutex_);
        listener_ = listener;
        WaitPumping(lock, [this] { return calling_ == 0; });
    }

    void SetUserId(const wchar_t* id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        userId_ = id ? id : L"";
    }

    void SetSwitch(bool on) override {
        std::lock_guard<std::mutex> lock(mutex_);
        switch_ = on;
    }

    // Stops reporting and waits for the status threads.
    void Stop() {
        std::vector<std::thread> threads;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            stopped_ = true;
            listener_ = nullptr;
            WaitPumping(lock, [this] { return running_ == 0; });
            threads.swap(threads_);
        }
        for (auto& t : threads)
            t.join();
    }

private:
    void Report(const std::vector<std::wstring>& statuses, int gapMs) {
        for (const auto& text : statuses) {
            ::Sleep(gapMs);
            IBLLAdvertiseMgrInterface* to;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopped_ || !listener_)
                    break;
                to = listener_;
                ++calling_;
            }
            to->OnStatus(text.c_str());
            std::lock_guard<std::mutex> lock(mutex_);
            --calling_;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
    }

    std::mutex mutex_;
    IBLLAdvertiseMgrInterface* listener_ = nullptr;
    std::wstring userId_;
    bool switch_ = false;
    bool stopped_ = false;
    int running_ = 0;  // status threads still reporting
    int calling_ = 0;  // status calls in progress
    std::vector<std::thread> threads_;
};

}  // namespace

extern "C" {

// A manager for the caller; kept until the process ends.
__declspec(dllexport) IBLLAdvertiseMgr* getBLLAdvertiseMgrDLL() {
    return new Manager();
}

// A manager of its own for each task, given back through releaseBLLAdvertiseMgrDLL2.
__declspec(dllexport) IBLLAdvertiseMgr* getBLLAdvertiseMgrDLL2() {
    return new Manager();
}

__declspec(dllexport) void releaseBLLAdvertiseMgrDLL(IBLLAdvertiseMgr* manager) {
    if (auto* m = static_cast<Manager*>(manager)) {
        m->Stop();
        delete m;
    }
}

#ifndef PROMODECK_WITHOUT_RELEASE2
// Takes the address of the variable holding the manager and clears it.
__declspec(dllexport) void releaseBLLAdvertiseMgrDLL2(IBLLAdvertiseMgr** manager) {
    if (!manager || !*manager)
        return;
    auto* m = static_cast<Manager*>(*manager);
    *manager = nullptr;
    m->Stop();
    delete m;
}
#endif

}  // extern "C"
