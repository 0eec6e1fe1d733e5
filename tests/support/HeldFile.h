#pragma once
// Holds a file open as another program's reader does (reading and writing
// shared, deleting and renaming not), so that a replacing move onto it or
// away from it fails with a sharing error until the holder lets go. With
// `letGoOnRetry`, it lets go when the move has met it once and is about to
// try again (verified_download::SetMoveRetryHook), however slowly the
// machine runs; otherwise only at LetGo or at the object's end. Installs the
// move's hook for its life and counts the retries.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "Share/Handles.h"
#include "Share/WinApi.h"
#include "net/MoveIntoPlace.h"

namespace testsupport {

class HeldFile {
public:
    HeldFile(const std::wstring& path, bool letGoOnRetry) : state_(std::make_shared<State>()) {
        state_->file.reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        std::shared_ptr<State> state = state_;
        verified_download::SetMoveRetryHook([state, letGoOnRetry](DWORD) {
            ++state->retries;
            if (letGoOnRetry)
                state->LetGo();
        });
    }
    ~HeldFile() {
        verified_download::SetMoveRetryHook(nullptr);
        LetGo();
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool Held() const {
        std::lock_guard<std::mutex> lock(state_->lock);
        return state_->file.valid();
    }
    // How often a move met a holder and was about to try again.
    int Retries() const { return state_->retries.load(); }
    void LetGo() { state_->LetGo(); }

private:
    struct State {
        mutable std::mutex lock;
        handles::UniqueHandle file;
        std::atomic<int> retries{0};
        void LetGo() {
            std::lock_guard<std::mutex> hold(lock);
            file.reset();
        }
    };
    std::shared_ptr<State> state_;
};

}  // namespace testsupport
