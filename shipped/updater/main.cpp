// The updater stand-in. It appends to the file named by VELMORA_UPDATER_RECORD
// (UTF-8, one "key=value" a line): its own path and its whole command line.
// Then, with the window of "/msghandle" (16 hexadecimal digits), it sends
// message 2024 with 4 (is an offer due?) and records the answer, sends 3
// (lParam 1 when VELMORA_UPDATER_RESET is "1": reset the offer time, else save
// it), and ends with 1 (accepted), 2 (declined) or nothing, as
// VELMORA_UPDATER_ANSWER says ("accept", "decline", anything else).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr UINT kUpdaterMessage = 2024;

std::wstring Env(const wchar_t* name) {
    wchar_t buf[1024] = {};
    DWORD n = GetEnvironmentVariableW(name, buf, 1024);
    return n > 0 && n < 1024 ? std::wstring(buf, n) : std::wstring();
}

std::string Utf8(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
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
    std::wstring handle = Switch(cmd, L"msghandle");
    HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(wcstoull(handle.c_str(), nullptr, 16)));
    if (!IsWindow(window)) {
        Record(L"error", L"no window " + handle);
        return 1;
    }
    LRESULT due = SendMessageW(window, kUpdaterMessage, 4, 0);
    Record(L"ask", std::to_wstring(due));
    SendMessageW(window, kUpdaterMessage, 3, Env(L"VELMORA_UPDATER_RESET") == L"1" ? 1 : 0);
    std::wstring answer = Env(L"VELMORA_UPDATER_ANSWER");
    // Recorded first: the program may go on as soon as it has the answer.
    Record(L"answer", answer);
    if (answer == L"accept")
        SendMessageW(window, kUpdaterMessage, 1, 0);
    else if (answer == L"decline")
        SendMessageW(window, kUpdaterMessage, 2, 0);
    return 0;
}
