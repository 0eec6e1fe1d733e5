// winebrowser.exe stand-in: Wine opens web addresses (ShellExecute "open" on
// http, https and htmlfile) through "winebrowser.exe" "%1". This one opens
// nothing: it appends each address it is given, one UTF-8 line each, to the
// file named by VELMORA_BROWSER_LOG (no file, no record), and ends with 0.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    wchar_t path[MAX_PATH] = {};
    if (!::GetEnvironmentVariableW(L"VELMORA_BROWSER_LOG", path, MAX_PATH) || !*path)
        return 0;
    FILE* f = _wfopen(path, L"ab");
    if (!f)
        return 1;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == L'-')
            continue;  // winebrowser's own switches such as -nohome
        int n = ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string line(n > 0 ? n - 1 : 0, '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, line.data(), n, nullptr, nullptr);
        line += '\n';
        fwrite(line.data(), 1, line.size(), f);
    }
    fclose(f);
    return 0;
}
