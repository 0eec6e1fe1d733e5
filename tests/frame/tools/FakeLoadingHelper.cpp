// A loading helper that greets wrongly, for the client's greeting rules:
// FAKE_MODE_split sends "he", then "llo" a moment later; FAKE_MODE_extra sends
// "hello" with more bytes behind it. Either then waits until it is ended.
#include <windows.h>
#include <shellapi.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    std::wstring pipe;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::wstring(argv[i]) == L"--pipename")
            pipe = argv[i + 1];
    HANDLE h =
        ::CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 3;
    DWORD n = 0;
#if defined(FAKE_MODE_split)
    ::WriteFile(h, "he", 2, &n, nullptr);
    ::Sleep(400);
    ::WriteFile(h, "llo", 3, &n, nullptr);
#else
    ::WriteFile(h, "hello!", 6, &n, nullptr);
#endif
    ::Sleep(60000);
    return 0;
}
