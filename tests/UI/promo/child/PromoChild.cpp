// A child program for the paths that show a message box and may end the
// process: it runs one promotion loader from its own folder (which the test
// fills with the libraries it wants) while a watcher thread records the box
// (caption, text, system-modal or not) into the output file and presses OK.
//   promo_child.exe promodeck|tvko|hotplug|report <output file>
// "report" starts the account session over the account module beside the
// child (with the child's folder as the product folder) and sends a click
// event and a load failure through the installed usage reports.
// Exit codes: whatever the loader ends the process with; 3 when the loader
// returned, 5 when the hot-plug start went on.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Share/CodePage.h"
#include "UI/promo/CBLLAdvertiseMgrLoader.h"
#include "UI/promo/CTvHotPlugLoader.h"
#include "UI/promo/CTvKoExportMgr.h"
#include "UI/promo/PromoStartup.h"
#include "net/StatEventReport.h"
#include "tests/support/FakeAccountModule.h"

namespace {

std::wstring g_output;

void Append(const std::wstring& line) {
    std::ofstream out(std::filesystem::path(g_output), std::ios::app | std::ios::binary);
    out << WideToUtf8(line) << "\n";
}

BOOL CALLBACK CollectText(HWND child, LPARAM param) {
    wchar_t cls[64] = {};
    ::GetClassNameW(child, cls, 64);
    if (_wcsicmp(cls, L"Static") == 0) {
        wchar_t text[512] = {};
        ::GetWindowTextW(child, text, 512);
        if (text[0])
            *reinterpret_cast<std::wstring*>(param) = text;
    }
    return TRUE;
}

BOOL CALLBACK FindBox(HWND w, LPARAM param) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(w, &pid);
    wchar_t cls[64] = {};
    ::GetClassNameW(w, cls, 64);
    if (pid == ::GetCurrentProcessId() && wcscmp(cls, L"#32770") == 0) {
        *reinterpret_cast<HWND*>(param) = w;
        return FALSE;
    }
    return TRUE;
}

void WatchForBox() {
    for (;;) {
        HWND box = nullptr;
        ::EnumWindows(FindBox, reinterpret_cast<LPARAM>(&box));
        if (box) {
            wchar_t caption[256] = {};
            ::GetWindowTextW(box, caption, 256);
            std::wstring text;
            ::EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&text));
            bool topmost = (::GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
            Append(L"box\t" + std::wstring(caption) + L"\t" + text + L"\t" +
                   (topmost ? L"topmost" : L"normal") + L"\t" +
                   (::GetWindow(box, GW_OWNER) ? L"owned" : L"unowned"));
            ::PostMessageW(box, WM_COMMAND, IDOK, 0);
            ::Sleep(300);
        }
        ::Sleep(20);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3)
        return 2;
    g_output = argv[2];
    std::thread(WatchForBox).detach();
    std::wstring mode = argv[1];
    if (mode == L"promodeck") {
        CBLLAdvertiseMgrLoader loader;
        Append(L"loaded");
        return 3;
    }
    if (mode == L"tvko") {
        CTvKoExportMgr manager;
        Append(manager.GetExportInterface() ? L"interface" : L"no interface");
        return 3;
    }
    if (mode == L"report") {
        InstallPromotions();
        AccountIdentityTexts texts = GetAccountIdentityTexts();
        std::filesystem::path folder = std::filesystem::path(g_output).parent_path();
        std::ofstream(folder / L"config.ini") << "[App]\r\n";
        texts.configPath = (folder / L"config.ini").wstring();
        CBLLUserSession::Instance()->Init(nullptr, texts, true, false);
        ReportStatEvent(L"MainWnd", L"", L"click", {{L"event_type", L"parameter"}, {L"click_position", L"1"}},
                        L"parameter");
        if (IBLLUsageReport* report = GetUsageReport())
            report->ReportLoadWebPageFail(L"https://a.example/页");
        CBLLUserSession::Release();  // the channel sends what it holds before it stops
        Append(L"reported");
        return 0;
    }
    if (mode == L"hotplug") {
        accounttest::FakeAccountModule::Install();
        CTvHotPlugLoader::StartPlug(GetHotPlugHolder(), L"C:\\promo\\config.ini");
        SendHotPlugEvent(GetHotPlugHolder(), 0);
        auto* loader = static_cast<CTvHotPlugLoader*>(GetHotPlugHolder().Get());
        Append(std::wstring(L"went on\t") + (loader && loader->IsLoaded() ? L"loaded" : L"empty") + L"\t" +
               (loader && loader->GetExport() == TvHotPlugExportFake::Instance() ? L"fake" : L"plug"));
        GetHotPlugHolder().Reset();
        return 5;
    }
    return 2;
}
