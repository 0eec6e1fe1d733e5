#pragma once
// Keeps the PC from sleeping while a flow downloads, makes a disk or writes
// its boot entry: the thread that does the work asks the system for it (the
// request belongs to that thread) and lets go when the work ends.
#include <functional>

#include "Share/WinApi.h"

namespace keep_awake {

class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

// Where the states go instead of SetThreadExecutionState (tests); empty: the system.
void SetSink(std::function<void(EXECUTION_STATE)> sink);

}  // namespace keep_awake
