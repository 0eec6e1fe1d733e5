#include "tests/UI/account/AccountTestUtil.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <deque>
#include <filesystem>

#include "Share/CodePage.h"
#include "net/HttpClient.h"
#include "tests/net/NetTestServer.h"
#include "tests/support/TestSupport.h"
#include "tests/uikit/TestWindows.h"

namespace accounttest {

LoadedModule::LoadedModule() {
    const auto path = testsupport::ExeDir() / L"accountmod" / L"accountmod.dll";
    // The flag makes the library's own dependencies load from its folder and not from the test
    // program's; it needs a full path. On failure all members stay null, so callers check module.
    library = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library)
        return;
    factory = reinterpret_cast<GetAccountExportFn>(
        reinterpret_cast<void*>(::GetProcAddress(library, "GetAccountExport")));
    module = factory ? factory() : nullptr;
}

// Release runs code inside the library, so it has to come before FreeLibrary.
LoadedModule::~LoadedModule() {
    if (module)
        module->Release();
    if (library)
        ::FreeLibrary(library);
}

std::wstring StandInAppKey() {
    const char* dir = std::getenv("VELMORA_NET_SERVER_DIR");
    if (!dir)
        return L"";
    const std::wstring ini = (testsupport::FromHostPath(dir) / L"service.ini").wstring();
    wchar_t key[128] = {};
    ::GetPrivateProfileStringW(L"service", L"app_key", L"", key, 128, ini.c_str());
    return key;
}

std::wstring HttpBaseW() {
    return Utf8ToWide(nettest::HttpUrl("/"));
}

int HttpGetStatus(const std::string& url) {
    async_http_client::HttpClient client(url);
    auto result = client.Get(async_http_client::ParamMap());
    return result.HasResponse() ? result.GetResponse().status : 0;
}

std::string LastVerdict(const std::string& path) {
    // With exceptions off, an unreadable answer becomes a discarded value, which is no array and
    // so yields "". The newest verdict is the last entry.
    auto j = nlohmann::json::parse(nettest::Control("/_verdicts?path=" + path), nullptr, false);
    return j.is_array() && !j.empty() ? j.back().get<std::string>() : std::string();
}

// extra is appended as it is, so it must start with "&" and be URL-encoded already.
void CompleteSignIn(const std::string& machineId, const std::string& result, const std::string& extra) {
    EXPECT_EQ(HttpGetStatus(nettest::HttpUrl("/account/signin/complete?m_id=" + machineId +
                                             "&result=" + result + extra)),
              200);
}

std::wstring ReadMachineIdKey() {
    wchar_t value[260] = {};
    // Counted in bytes: 520 - 2 = 518, which leaves the last character of the zeroed buffer
    // untouched.
    DWORD size = sizeof(value) - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\TvMid", nullptr, RRF_RT_REG_SZ, nullptr, value,
                       &size) != ERROR_SUCCESS)
        return L"";
    return value;
}

namespace {
std::deque<MSG>& Received() {
    static std::deque<MSG> received;
    return received;
}
LRESULT CALLBACK SinkProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg >= WM_USER) {
        MSG m{};
        m.hwnd = hwnd;
        m.message = msg;
        m.wParam = wp;
        m.lParam = lp;
        Received().push_back(m);
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}
}  // namespace

MessageSink::MessageSink() {
    Received().clear();
    hwnd = uikittest::MakeMessageWindow(L"VelmoraAccountSink", SinkProc);
}

MessageSink::~MessageSink() {
    if (hwnd)
        ::DestroyWindow(hwnd);
    Received().clear();
}

// The first match is removed, so a second wait for the same kind needs another message. Other
// kinds stay queued and can be waited for later, whatever order they came in.
MSG MessageSink::WaitFor(UINT message) {
    const DWORD end = ::GetTickCount() + 15000;
    for (;;) {
        for (auto it = Received().begin(); it != Received().end(); ++it) {
            if (it->message == message) {
                MSG m = *it;
                Received().erase(it);
                return m;
            }
        }
        // The signed difference survives a wrap of the tick count. The queue is searched before
        // this check, so a message pumped in the last round is still found.
        if (static_cast<int>(end - ::GetTickCount()) <= 0) {
            ADD_FAILURE() << "message " << message << " never came";
            return MSG{};
        }
        MSG m;
        while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&m);
            ::DispatchMessageW(&m);
        }
        ::Sleep(10);
    }
}

}  // namespace accounttest
