#pragma once
// Switches WOW64 file-system redirection off for the calling thread while the
// object lives (system tools and folders are then found in the real System32
// from a 32-bit build); restored on every way out. In a 64-bit process the
// switch fails and there is nothing to restore: a no-op.
#include "Share/WinApi.h"

class ScopedWow64RedirectionOff {
public:
    ScopedWow64RedirectionOff() : active_(::Wow64DisableWow64FsRedirection(&old_) != FALSE) {}
    ~ScopedWow64RedirectionOff() {
        if (active_)
            // No caller in the program: kept as a named interface.
            ::Wow64RevertWow64FsRedirection(old_);
    }
    ScopedWow64RedirectionOff(const ScopedWow64RedirectionOff&) = delete;
    ScopedWow64RedirectionOff& operator=(const ScopedWow64RedirectionOff&) = delete;

private:
    PVOID old_ = nullptr;
    bool active_ = false;
};
