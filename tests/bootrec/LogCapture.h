/*
 * Registers the object as the disk log's sink for its lifetime. Each line reaches a static
 * callback, which gets the object back from the context pointer and stores the text under the
 * mutex that lines() also takes. The destructor sets the sink to null and does not restore an
 * earlier one, so two captures must not overlap.
 */
#pragma once
// Collects the lines the disk log writes while it lives (CR LF removed).
#include <mutex>
#include <string>
#include <vector>

#include "diskbase/DiskBase.h"

namespace bootrec_test {

class LogCapture {
public:
    LogCapture() { diskbase::SetDiskLogSink(&LogCapture::Sink, this); }
    ~LogCapture() { diskbase::SetDiskLogSink(nullptr, nullptr); }
    // The sink holds this object's address, and a copy's destructor would clear it while the first
    // object still collects.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> g(lock_);
        return lines_;
    }
    bool Contains(const std::string& part) {
        for (const std::string& l : lines())
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    static void Sink(const char* line, void* self) {
        auto* c = static_cast<LogCapture*>(self);
        std::string l = line;
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
            l.pop_back();
        std::lock_guard<std::mutex> g(c->lock_);
        c->lines_.push_back(l);
    }
    std::mutex lock_;
    std::vector<std::string> lines_;
};

}  // namespace bootrec_test
