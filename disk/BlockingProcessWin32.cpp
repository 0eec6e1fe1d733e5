// The handle-table walk's native calls on Windows: ntdll looked up at run time.
#include "disk/BlockingProcess.h"
#include "Share/ProcAddress.h"
#include "disk/DriveAccess.h"

#include <psapi.h>

namespace disk {

namespace {

using NtQuerySystemInformationFn = LONG(NTAPI*)(ULONG, void*, ULONG, ULONG*);
using NtQueryObjectFn = LONG(NTAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
using NtDuplicateObjectFn = LONG(NTAPI*)(HANDLE, HANDLE, HANDLE, HANDLE*, ACCESS_MASK, ULONG, ULONG);
using NtCloseFn = LONG(NTAPI*)(HANDLE);
using NtOpenProcessFn = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, void*, void*);
using NtQueryInformationProcessFn = LONG(NTAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);

constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr LONG kStatusProcedureNotFound = static_cast<LONG>(0xC000007A);
constexpr LONG kStatusNoMemory = static_cast<LONG>(0xC0000017);
constexpr LONG kStatusInsufficientResources = static_cast<LONG>(0xC000009A);

// Mirrors the system's counted string: both lengths are in bytes, not characters, and pad puts the
// pointer at offset 8. The text need not end in a null, so readers must go by length.
struct CountedString {
    USHORT length;
    USHORT maximum;
    ULONG pad;
    wchar_t* buffer;
};

// Field order and types must match the native structure, because NtOpenProcess reads it directly.
struct ObjectAttributes {
    ULONG length;
    HANDLE root;
    void* name;
    ULONG attributes;
    void* security;
    void* qos;
};

struct ExtendedHandleEntry {
    void* object;
    ULONG_PTR processId;
    ULONG_PTR handle;
    ULONG grantedAccess;
    USHORT creatorBackTraceIndex;
    USHORT objectTypeIndex;
    ULONG handleAttributes;
    ULONG reserved;
};
// Three 8-byte fields, then 4 + 2 + 2 + 4 + 4 bytes, make 40. A different size would make the walk
// over the returned array read wrong fields.
static_assert(sizeof(ExtendedHandleEntry) == 40, "the system's 64-bit entry");

// Gives null when either the library or the export is not found; callers that use the result
// unchecked depend on MissingFunction having been asked first.
template <typename T>
T Find(const char* name) {
    HMODULE ntdll = LoadSystemLibrary("ntdll");
    return ntdll != nullptr ? GetProcAs<T>(ntdll, name) : nullptr;
}

// Apart from startSize_ the table keeps no state: the native functions are looked up at each call,
// and handles belong to the caller until passed to CloseProcess or CloseDuplicate.
class Win32Table : public IHandleTable {
public:
    const char* MissingFunction() override {
        if (Find<NtQueryObjectFn>("NtQueryObject") == nullptr)
            return "NtQueryObject";
        if (Find<NtDuplicateObjectFn>("NtDuplicateObject") == nullptr)
            return "NtDuplicateObject";
        if (Find<NtCloseFn>("NtClose") == nullptr)
            return "NtClose";
        return nullptr;
    }
    LONG QuerySystemHandles(std::vector<SystemHandleEntry>& entries) override {
        entries.clear();
        auto query = Find<NtQuerySystemInformationFn>("NtQuerySystemInformation");
        // This function is not among those MissingFunction reports, so its absence shows up as a
        // failed status and an empty search instead of an exception.
        if (query == nullptr)
            return kStatusProcedureNotFound;
        // A private growable heap for the (possibly large) list, gone after the query.
        HANDLE heap = ::HeapCreate(HEAP_NO_SERIALIZE, 1 << 20, 0);
        // The value is negative as a LONG, so the caller's "< 0" test takes it as a failure.
        if (heap == nullptr)
            return static_cast<LONG>(0x80000001);
        ULONG size = startSize_;
        LONG status;
        void* buffer = nullptr;
        // The list can grow between calls, so the buffer is doubled until the query fits instead
        // of trusting a reported size. From 64 KB the sizes are 128 KB, 256 KB and so on; the last
        // one tried is 256 MB.
        for (;;) {
            buffer = ::HeapAlloc(heap, 0, size);
            if (buffer == nullptr) {
                status = kStatusNoMemory;
                break;
            }
            status = query(64, buffer, size, nullptr);
            if (status != kStatusInfoLengthMismatch)
                break;
            ::HeapFree(heap, 0, buffer);
            // Cleared after the free so that the code below the loop cannot read a released block.
            buffer = nullptr;
            if (size > 0x10000000 / 2) {
                status = kStatusInsufficientResources;
                break;
            }
            size *= 2;
        }
        if (status >= 0 && buffer != nullptr) {
            // The next search starts at the size that worked, but sizes above 2 MB are not
            // remembered, so one huge list does not enlarge every later first request.
            if (size <= 0x200000)
                startSize_ = size;
            const ULONG_PTR count = *static_cast<ULONG_PTR*>(buffer);
            // The entries follow a 16-byte header whose first 8 bytes hold the count.
            const auto* e = reinterpret_cast<const ExtendedHandleEntry*>(static_cast<BYTE*>(buffer) + 16);
            // The second condition keeps the walk inside the buffer whatever the count says: 64 KB
            // holds at most (65536 - 16) / 40 = 1638 entries. The values are copied out because
            // the heap is destroyed right after.
            for (ULONG_PTR i = 0; i < count && 16 + (i + 1) * sizeof(ExtendedHandleEntry) <= size; ++i)
                entries.push_back({e[i].processId, e[i].handle, e[i].grantedAccess});
        }
        ::HeapDestroy(heap);
        return status;
    }
    bool HasProcessInformationQuery() override {
        return Find<NtQueryInformationProcessFn>("NtQueryInformationProcess") != nullptr;
    }
    uint64_t CurrentProcessId() override { return ::GetCurrentProcessId(); }
    LONG OpenProcessById(uint64_t processId, DWORD access, HANDLE* process) override {
        // The pseudo handle needs no access check and no closing; CloseProcess recognises it and
        // leaves it alone.
        if (processId == ::GetCurrentProcessId()) {
            *process = ::GetCurrentProcess();
            return 0;
        }
        auto open = Find<NtOpenProcessFn>("NtOpenProcess");
        if (open == nullptr)
            return kStatusProcedureNotFound;
        ObjectAttributes attributes{sizeof(ObjectAttributes), nullptr, nullptr, 0, nullptr, nullptr};
        // The process is chosen by this id pair, process then thread; a zero thread means the
        // process alone, and the attributes carry no name.
        ULONG_PTR client[2] = {static_cast<ULONG_PTR>(processId), 0};
        return open(process, access, &attributes, client);
    }
    void CloseProcess(HANDLE process) override {
        if (process != ::GetCurrentProcess())
            ::CloseHandle(process);
    }
    LONG DuplicateHandle(HANDLE process, uint64_t handle, HANDLE* duplicate) override {
        auto dup = Find<NtDuplicateObjectFn>("NtDuplicateObject");
        // Zero options neither close the source handle nor copy its rights, so the other process
        // is left undisturbed.
        return dup(process, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(handle)), ::GetCurrentProcess(),
                   duplicate, 0, 0, 0);
    }
    void CloseDuplicate(HANDLE duplicate) override { Find<NtCloseFn>("NtClose")(duplicate); }
    DWORD GetFileType(HANDLE duplicate) override { return ::GetFileType(duplicate); }
    LONG QueryObjectName(HANDLE duplicate, ULONG size, ULONG* needed, std::wstring* name) override {
        // At least one header's worth of bytes is allocated, so reading the CountedString below
        // stays in bounds even for a tiny size.
        std::vector<BYTE> buffer(size < sizeof(CountedString) ? sizeof(CountedString) : size);
        ULONG returned = 0;
        LONG status = Find<NtQueryObjectFn>("NtQueryObject")(duplicate, 1, buffer.data(),
                                                             static_cast<ULONG>(buffer.size()), &returned);
        *needed = returned;
        if (status >= 0) {
            const auto* s = reinterpret_cast<const CountedString*>(buffer.data());
            // Halves the byte length to get characters. An unnamed object has a null buffer and
            // yields an empty name, which the scan treats as no match.
            name->assign(s->buffer != nullptr ? s->buffer : L"", s->buffer != nullptr ? s->length / 2 : 0);
        }
        return status;
    }
    bool ProcessName(HANDLE process, int way, std::wstring* name) override {
        wchar_t text[MAX_PATH + 1] = {};
        // In and out for QueryFullProcessImageNameW: capacity in characters on entry, length on
        // return.
        DWORD size = MAX_PATH;
        switch (way) {
            case 0:
                return CommandLine(process, name);
            case 1:
                if (::GetModuleFileNameExW(process, nullptr, text, MAX_PATH) == 0)
                    return false;
                break;
            case 2:
                if (!::QueryFullProcessImageNameW(process, 0, text, &size))
                    return false;
                break;
            default:
                if (::K32GetProcessImageFileNameW(process, text, MAX_PATH) == 0)
                    return false;
                break;
        }
        *name = text;
        return !name->empty();
    }

private:
    // Follows pointers inside the other process: basic information gives the PEB, the PEB gives
    // the parameter block, and that holds the command-line string. The offsets are those of 64-bit
    // structures. A failed step returns false, so the caller moves on to the next way.
    static bool CommandLine(HANDLE process, std::wstring* name) {
        auto query = Find<NtQueryInformationProcessFn>("NtQueryInformationProcess");
        if (query == nullptr)
            return false;
        BYTE basic[48] = {};
        if (query(process, 0, basic, sizeof(basic), nullptr) < 0)
            return false;
        void* peb = *reinterpret_cast<void**>(basic + 8);
        BYTE pebStart[0x28] = {};
        BYTE parameters[0x80] = {};
        SIZE_T read = 0;
        if (!::ReadProcessMemory(process, peb, pebStart, sizeof(pebStart), &read))
            return false;
        void* params = *reinterpret_cast<void**>(pebStart + 0x20);
        // 0x80 bytes just cover the 16-byte string header at 0x70.
        if (!::ReadProcessMemory(process, params, parameters, sizeof(parameters), &read))
            return false;
        const auto* line = reinterpret_cast<const CountedString*>(parameters + 0x70);
        wchar_t text[257] = {};
        // Reads at most 512 bytes, or 256 characters, so the 257th stays zero as terminator. A
        // 600-byte command line is cut to its first 256 characters.
        const SIZE_T bytes = line->length < 512 ? line->length : 512;
        if (!::ReadProcessMemory(process, line->buffer, text, bytes, &read))
            return false;
        *name = text;
        return !name->empty();
    }
    ULONG startSize_ = 64 * 1024;
};

}  // namespace

IHandleTable& Win32HandleTable() {
    // Created on first use and shared afterwards, so the remembered start size carries over
    // between searches.
    static Win32Table table;
    return table;
}

}  // namespace disk
