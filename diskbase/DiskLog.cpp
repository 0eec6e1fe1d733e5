/*
 * Turns a printf-style call into one finished debug line and delivers it twice: as UTF-16 to the
 * debugger, then as UTF-8 to an optional sink. DiskLog formats and ends the line in a buffer of
 * its thread, so formatting needs no lock. The sink and its context are shared by all threads and
 * guarded by one mutex.
 */
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "diskbase/DiskBase.h"

namespace diskbase {
namespace {

// 4092 bytes of text, CR LF and the terminator.
constexpr size_t kLineBuffer = 4096;
constexpr size_t kFormatLimit = 4093;

struct SinkSlot {
    std::mutex lock;
    DiskLogSink sink = nullptr;
    void* context = nullptr;
};

SinkSlot& Slot() {
    static SinkSlot slot;
    return slot;
}

void Emit(const char* line) {
    if (wchar_t* wide = Utf8ToWideAlloc(line)) {
        ::OutputDebugStringW(wide);
        free(wide);
    }
    SinkSlot& s = Slot();
    // Held during the sink call, so once SetDiskLogSink returns, the old sink is no longer
    // running. The mutex is not recursive: a sink must not call DiskLog or SetDiskLogSink itself.
    std::lock_guard<std::mutex> g(s.lock);
    if (s.sink)
        s.sink(line, s.context);
}

}  // namespace

void SetDiskLogSink(DiskLogSink sink, void* context) {
    SinkSlot& s = Slot();
    std::lock_guard<std::mutex> g(s.lock);
    s.sink = sink;
    s.context = context;
}

void DiskLog(const char* format, ...) {
    thread_local char line[kLineBuffer];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, kFormatLimit, format, args);
    va_end(args);
    if (n < 0) {
        line[0] = '\0';
        n = 0;
    }
    // vsnprintf returns the full length the text needed, so 4093 or more means it was cut. At n =
    // 4092 the line end still fits: CR LF fill 4092 and 4093, the terminator 4094.
    if (static_cast<size_t>(n) < kFormatLimit) {
        size_t len = static_cast<size_t>(n);
        while (len > 0 && isspace(static_cast<unsigned char>(line[len - 1])))
            --len;
        line[len++] = '\r';
        line[len++] = '\n';
        line[len] = '\0';
    }
    // A cut line keeps its 4092 bytes and goes out without the line end.
    Emit(line);
}

}  // namespace diskbase
