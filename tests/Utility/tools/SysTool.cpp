// Test-only program with two roles, chosen by its own file name:
// - as netsh.exe or ping.exe it records its command line (UTF-8, one line) in
//   the file named by VELMORA_RECORD_FILE and exits with a chosen code: the
//   n-th entry of VELMORA_EXIT_CODES (comma-separated) for the n-th recorded
//   run, the last entry after that, 0 without the variable. Started by the
//   program as it ships, which passes no such switch to what it starts, it
//   reads them from "<common application data>\VelmoraSysTool.ini"
//   ([systool] record, exit_codes) instead. An export run
//   ("export profile ... folder=") writes one profile file into that folder.
// - as anything else: "sleep <ms> [children]" starts that many copies of
//   itself that sleep the same time, then sleeps.
#include <windows.h>

#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::wstring Env(const wchar_t* name) {
    wchar_t buf[4096] = {};
    DWORD n = GetEnvironmentVariableW(name, buf, 4096);
    return n && n < 4096 ? std::wstring(buf, n) : std::wstring();
}

// The switch, or its key of the settings file a test writes for a program
// that passes no switches.
std::wstring Setting(const wchar_t* name, const wchar_t* key) {
    std::wstring value = Env(name);
    if (!value.empty())
        return value;
    std::wstring data = Env(L"ProgramData");
    if (data.empty())
        data = L"C:\\ProgramData";
    wchar_t buf[4096] = {};
    GetPrivateProfileStringW(L"systool", key, L"", buf, 4096, (data + L"\\VelmoraSysTool.ini").c_str());
    return buf;
}

std::string Utf8(const std::wstring& w) {
    int n =
        WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

int Record() {
    std::wstring file = Setting(L"VELMORA_RECORD_FILE", L"record");
    if (file.empty())
        return 1;
    size_t before = 0;
    {
        std::ifstream in(file.c_str());
        std::string line;
        while (std::getline(in, line))
            ++before;
    }
    std::wstring cmd = GetCommandLineW();
    {
        std::ofstream out(file.c_str(), std::ios::app | std::ios::binary);
        out << Utf8(cmd) << "\n";
    }
    size_t at = cmd.find(L"folder=\"");
    if (cmd.find(L"export profile") != std::wstring::npos && at != std::wstring::npos) {
        size_t start = at + 8, end = cmd.find(L'"', start);
        std::wstring folder = cmd.substr(start, end - start);
        std::ofstream xml((folder + L"\\Wi-Fi-Home.xml").c_str(), std::ios::binary);
        xml << "<WLANProfile><name>Home</name><keyMaterial>secret</keyMaterial></WLANProfile>";
    }
    std::vector<int> codes;
    std::wstringstream list(Setting(L"VELMORA_EXIT_CODES", L"exit_codes"));
    std::wstring item;
    while (std::getline(list, item, L','))
        codes.push_back(_wtoi(item.c_str()));
    if (codes.empty())
        return 0;
    return codes[before < codes.size() ? before : codes.size() - 1];
}

int Sleeper(int argc, wchar_t** argv) {
    if (argc < 3 || std::wcscmp(argv[1], L"sleep") != 0)
        return 2;
    DWORD ms = static_cast<DWORD>(_wtoi(argv[2]));
    int children = argc > 3 ? _wtoi(argv[3]) : 0;
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    for (int i = 0; i < children; ++i) {
        std::wstring line = L"\"" + std::wstring(self) + L"\" sleep " + std::to_wstring(ms);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    }
    if (children == 0)
        Sleep(ms);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring name = self;
    name = name.substr(name.find_last_of(L"\\/") + 1);
    for (auto& c : name)
        c = towlower(c);
    if (name == L"netsh.exe" || name == L"ping.exe")
        return Record();
    return Sleeper(argc, argv);
}
