#pragma once
// Runs a callable when its scope ends, on every way out (a return, an
// exception), unless it was dismissed first.
#include <utility>

template <class F>
class ScopeGuard {
public:
    explicit ScopeGuard(F fn) : fn_(std::move(fn)) {}
    ~ScopeGuard() {
        if (active_)
            fn_();
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    // The scope ended as it should: nothing runs.
    void Dismiss() { active_ = false; }

private:
    F fn_;
    bool active_ = true;
};
