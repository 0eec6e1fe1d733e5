// The crash helper library: "getBLLDumpCatchMgrExportInterface" answers the
// interface, whose first operation answers the crash manager, whose first
// operation registers an observer. After the first registration an unhandled
// exception anywhere in the process is caught: a thread made in advance
// writes a minidump into "logs" beside the program and calls every observer
// (the crashed thread may have no stack left, e.g. after a stack overflow),
// and the process then ends with the exception's code without a debugger.
#include <windows.h>

#include <dbghelp.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace dumpwarden {

// The program's observer, called through its virtual table. The type must
// not sit in an unnamed namespace: the compiler would then take this file
// for the only place it is derived in and drop the call.
class Observer {
public:
    virtual int32_t OnCrash(EXCEPTION_POINTERS* crashRecord, const char* crashText) = 0;
};

class CrashMgr {
public:
    virtual void RegisterObserver(Observer* observer);
};

class ExportInterface {
public:
    virtual CrashMgr* GetDumpCatchMgr() { return &mgr_; }

private:
    CrashMgr mgr_;
};

}  // namespace dumpwarden

namespace {

using dumpwarden::CrashMgr;
using dumpwarden::ExportInterface;
using dumpwarden::Observer;

CRITICAL_SECTION g_lock;
std::vector<Observer*> g_observers;
HANDLE g_crashEvent = nullptr;
HANDLE g_doneEvent = nullptr;
EXCEPTION_POINTERS* g_pointers = nullptr;
DWORD g_crashThread = 0;
LONG g_caught = 0;

std::wstring LogFolder() {
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    size_t cut = folder.find_last_of(L"\\/");
    folder = cut == std::wstring::npos ? L"." : folder.substr(0, cut);
    folder += L"\\logs";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

std::wstring DumpPath() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    wchar_t name[96];
    swprintf(name, 96, L"\\crash_%04u%02u%02u_%02u%02u%02u_%lu.dmp", t.wYear, t.wMonth, t.wDay, t.wHour,
             t.wMinute, t.wSecond, GetCurrentProcessId());
    return LogFolder() + name;
}

// Keeps the dump to the crashed thread and the modules' names (Wine's writer
// still takes about forty seconds).
BOOL CALLBACK DumpFilter(void*, const PMINIDUMP_CALLBACK_INPUT input, PMINIDUMP_CALLBACK_OUTPUT output) {
    if (!input || !output)
        return FALSE;
    switch (input->CallbackType) {
        case IncludeThreadCallback:
            return input->IncludeThread.ThreadId == g_crashThread;
        case ThreadCallback:
            return input->Thread.ThreadId == g_crashThread;
        case ModuleCallback:
            output->ModuleWriteFlags &= ModuleWriteModule;
            return TRUE;
        case IncludeModuleCallback:
        case MemoryCallback:
        case CancelCallback:
            return FALSE;
        default:
            return TRUE;
    }
}

bool WriteDump(const std::wstring& path) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    MINIDUMP_EXCEPTION_INFORMATION info{};
    info.ThreadId = g_crashThread;
    info.ExceptionPointers = g_pointers;
    // Read through the process's memory: Wine's writer stops on a record
    // it is handed directly from another thread.
    info.ClientPointers = TRUE;
    MINIDUMP_CALLBACK_INFORMATION filter{DumpFilter, nullptr};
    BOOL ok = MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal,
                                g_pointers ? &info : nullptr, nullptr, &filter);
    CloseHandle(file);
    return ok != FALSE;
}

std::string ToAnsi(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 1, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

DWORD WINAPI ReportThread(void*) {
    WaitForSingleObject(g_crashEvent, INFINITE);
    // The observers come first: writing the dump suspends the other threads,
    // and one of them may hold a lock the report needs.
    std::wstring dump = DumpPath();
    wchar_t head[64];
    swprintf(head, 64, L"程序崩溃 0x%08lx, 转储文件: ",
             g_pointers && g_pointers->ExceptionRecord ? g_pointers->ExceptionRecord->ExceptionCode : 0UL);
    std::string text = ToAnsi(head + dump);
    EnterCriticalSection(&g_lock);
    std::vector<Observer*> observers = g_observers;
    LeaveCriticalSection(&g_lock);
    for (Observer* o : observers)
        o->OnCrash(g_pointers, text.c_str());
    WriteDump(dump);
    SetEvent(g_doneEvent);
    return 0;
}

LONG WINAPI CatchUnhandled(EXCEPTION_POINTERS* pointers) {
    // Only the first crash is handed over; any later one (also one raised by
    // an observer) just ends the process.
    if (InterlockedExchange(&g_caught, 1) != 0)
        return EXCEPTION_EXECUTE_HANDLER;
    g_pointers = pointers;
    g_crashThread = GetCurrentThreadId();
    SetEvent(g_crashEvent);
    WaitForSingleObject(g_doneEvent, INFINITE);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void dumpwarden::CrashMgr::RegisterObserver(Observer* observer) {
    EnterCriticalSection(&g_lock);
    if (!g_crashEvent) {
        g_crashEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        g_doneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE thread = CreateThread(nullptr, 256 * 1024, ReportThread, nullptr, 0, nullptr);
        if (thread)
            CloseHandle(thread);
        ULONG reserve = 64 * 1024;
        SetThreadStackGuarantee(&reserve);
        SetUnhandledExceptionFilter(CatchUnhandled);
    }
    if (observer)
        g_observers.push_back(observer);
    LeaveCriticalSection(&g_lock);
}

namespace {

ExportInterface* TheInterface() {
    static ExportInterface instance;
    return &instance;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH)
        InitializeCriticalSection(&g_lock);
    return TRUE;
}

extern "C" void* getBLLDumpCatchMgrExportInterface() {
    return TheInterface();
}
