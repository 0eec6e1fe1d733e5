// A program that crashes on purpose with the crash reporting of the real
// program set up: the helper library from its own folder, the uploader
// registered with it. Usage: app_crash_child <null|overflow> <endpoint> <CA file>
#include <windows.h>

#include <curl/curl.h>

#include <cstdlib>
#include <string>

#include "app/CBLLDumpCatchUpload.h"
#include "app/CDumpWardenDll.h"
#include "Share/CodePage.h"

namespace {

volatile int* g_nowhere = nullptr;

int Recurse(int depth) {
    volatile char pad[4096];
    pad[0] = static_cast<char>(depth);
    if (depth < 0)
        return 0;
    return Recurse(depth + 1) + pad[0];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4)
        return 2;
    curl_global_init(CURL_GLOBAL_ALL);  // as the program's start-up does
    auto* dll = new CDumpWardenDll();
    auto* upload = new CBLLDumpCatchUpload();
    upload->SetEndpoint(WideToUtf8(argv[2]));
    upload->SetCaFile(WideToUtf8(argv[3]));
    upload->SetIdSource([] { return CrashReportIds{L"vform 1.0", L"u&id=7", L"机器码"}; });
    if (!dll->GetInterface())
        return 3;
    dll->GetInterface()->GetDumpCatchMgr()->RegisterObserver(upload);
    std::wstring mode = argv[1];
    if (mode == L"null")
        *g_nowhere = 1;
    else if (mode == L"overflow")
        return Recurse(0);
    return 4;
}
