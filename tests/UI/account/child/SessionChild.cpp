// Starts the account session from the folder this program lies in and answers
// the "can't load accountmod" box when it comes. Exit codes: -1 when the
// session could not load the module (the session ends the process), 0 when
// the module answers the "online_mode" setting, 2 when it answers something
// else.
#include <thread>

#include "uikit/AccountModule.h"

int main() {
    std::thread([] {
        for (int i = 0; i < 600; ++i) {
            if (HWND box = ::FindWindowW(L"#32770", L"Tip")) {
                ::PostMessageW(box, WM_COMMAND, IDOK, 0);
                return;
            }
            ::Sleep(50);
        }
    }).detach();
    CBLLUserSession* session = CBLLUserSession::Instance();
    IAccountSettings* settings = session->GetSettings();
    const bool answered = settings && std::wstring(settings->GetValue(L"online_mode")) == L"1";
    CBLLUserSession::Release();
    return answered ? 0 : 2;
}
