// The updater stand-in. With the window of "/msghandle" (16 hexadecimal
// digits) it sends the program's window message 2024 with 4 (is an offer
// due?), then 3 (save the offer time). The build that ships then ends without
// an answer: it offers no update.
//
// The tests' build (UPDATER_TEST_BUILD) appends to the file named by
// VELMORA_UPDATER_RECORD (UTF-8, one "key=value" a line): its own path, its
// whole command line, its TEMP, TMP and PATH, the answer to 4 and what it was
// told.
// It sends 3 with lParam 1 when VELMORA_UPDATER_RESET is "1" (reset the offer
// time) and ends with 1 (accepted), 2 (declined) or nothing, as
// VELMORA_UPDATER_ANSWER says ("accept", "decline", anything else).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr UINT kUpdaterMessage = 2024;

#ifndef UPDATER_TEST_BUILD
void Record(const std::wstring&, const std::wstring&) {}
void RecordEnvironment() {}
bool ResetAsked() {
    return false;
}
std::wstring Answer() {
    return {};
}
#else
std::string Utf8(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::wstring Env(const wchar_t* name) {
    wchar_t buf[1024] = {};
    DWORD n = GetEnvironmentVariableW(name, buf, 1024);
    return n > 0 && n < 1024 ? std::wstring(buf, n) : std::wstring();
}

void Record(const std::wstring& key, const std::wstring& value) {
    std::wstring path = Env(L"VELMORA_UPDATER_RECORD");
    if (path.empty())
        return;
    FILE* f = _wfopen(path.c_str(), L"ab");
    if (!f)
        return;
    std::string line = Utf8(key + L"=" + value) + "\n";
    fwrite(line.data(), 1, line.size(), f);
    fclose(f);
}

void RecordEnvironment() {
    wchar_t value[32768] = {};
    for (const wchar_t* name : {L"TEMP", L"TMP", L"PATH", L"ComSpec", L"COR_ENABLE_PROFILING"}) {
        const DWORD n = GetEnvironmentVariableW(name, value, 32768);
        Record(name, n > 0 && n < 32768 ? std::wstring(value, n) : std::wstring());
    }
}

bool ResetAsked() {
    return Env(L"VELMORA_UPDATER_RESET") == L"1";
}

std::wstring Answer() {
    return Env(L"VELMORA_UPDATER_ANSWER");
}
#endif

// The value of /name="value" in the command line; empty when absent.
std::wstring Switch(const std::wstring& cmd, const std::wstring& name) {
    std::wstring key = L"/" + name + L"=\"";
    size_t at = cmd.find(key);
    if (at == std::wstring::npos)
        return L"";
    at += key.size();
    size_t end = cmd.find(L'"', at);
    return cmd.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring cmd = GetCommandLineW();
    Record(L"exe", self);
    Record(L"cmdline", cmd);
    RecordEnvironment();
    std::wstring handle = Switch(cmd, L"msghandle");
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(wcstoull(handle.c_str(), nullptr, 16)));
    if (!IsWindow(window)) {
        Record(L"error", L"no window " + handle);
        return 1;
    }
    LRESULT due = SendMessageW(window, kUpdaterMessage, 4, 0);
    Record(L"ask", std::to_wstring(due));
    SendMessageW(window, kUpdaterMessage, 3, ResetAsked() ? 1 : 0);
    std::wstring answer = Answer();
    // Recorded first: the program may go on as soon as it has the answer.
    Record(L"answer", answer);
    if (answer == L"accept")
        SendMessageW(window, kUpdaterMessage, 1, 0);
    else if (answer == L"decline")
        SendMessageW(window, kUpdaterMessage, 2, 0);
    return 0;
}
