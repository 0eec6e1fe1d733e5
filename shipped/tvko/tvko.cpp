// tvko.dll: the co-promotion library as the program drives it. The build that
// ships answers every call and records nothing. The tests' build
// (TVKO_TEST_BUILD) appends every call as one line to the file named by
// VELMORA_TVKO_LOG (nothing is recorded without it): "GetExport", "object",
// "value", "shutdown", "FreeExport", and "op<n>" for the other operations.
#include <windows.h>

#include <string>

#include "shipped/tvko/TvKoSdk.h"

namespace {

#ifndef TVKO_TEST_BUILD
void Log(const char*) {}
#else
void Log(const char* line) {
    char path[MAX_PATH] = {};
    if (!::GetEnvironmentVariableA("VELMORA_TVKO_LOG", path, MAX_PATH) || !path[0])
        return;
    HANDLE f = ::CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    std::string bytes = std::string(line) + "\n";
    DWORD written = 0;
    ::WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(f);
}
#endif

class Object final : public ITvKoObject {
public:
    void Op1() override { Log("object op1"); }
    void Op2() override { Log("object op2"); }
    void Op3() override { Log("object op3"); }
    void Op4() override { Log("object op4"); }
    void Op5() override { Log("object op5"); }
    void Op6() override { Log("object op6"); }
    void Op7() override { Log("object op7"); }
    void Op8() override { Log("object op8"); }
    void Op9() override { Log("object op9"); }
    void Op10() override { Log("object op10"); }
    void Shutdown() override { Log("shutdown"); }
};

class Export final : public ITvKoExport {
public:
    void Op1() override { Log("op1"); }
    void Op2() override { Log("op2"); }
    void Op3() override { Log("op3"); }
    void Op4() override { Log("op4"); }
    ITvKoObject* GetObject() override {
        Log("object");
        return &object_;
    }
    intptr_t GetValue() override {
        Log("value");
        return 4242;
    }

private:
    Object object_;
};

Export g_export;

}  // namespace

extern "C" {

__declspec(dllexport) ITvKoExport* GetExport() {
    Log("GetExport");
    return &g_export;
}

__declspec(dllexport) void FreeExport() {
    Log("FreeExport");
}

}  // extern "C"
