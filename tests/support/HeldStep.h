#pragma once
// Keeps a flow at one named step (flow_clock::PauseAt) from the moment it
// gets there until the test lets it go, so that the test looks at the step's
// passing state (a page complete before the next one) however slowly the
// machine runs it, instead of catching it within the step's pause. Installed
// for the object's life; the flow passes other steps as usual, and a flow
// that is stopped (its stop answers true) is not held. The object's end lets
// the flow go, so a failed test never leaves a flow waiting.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "frame/FlowClock.h"

namespace testsupport {

class HeldStep {
public:
    explicit HeldStep(std::string step) : state_(std::make_shared<State>()) {
        state_->step = std::move(step);
        std::shared_ptr<State> state = state_;
        flow_clock::SetStepHold([state](const char* step, const std::function<bool()>& stop) {
            if (state->step != step)
                return;
            std::unique_lock<std::mutex> lock(state->lock);
            ++state->arrivals;
            state->changed.notify_all();
            // The stop is the flow's own: asked now and then while held.
            while (!state->released && !(stop && stop()))
                state->changed.wait_for(lock, std::chrono::milliseconds(50));
        });
    }
    ~HeldStep() {
        Release();
        flow_clock::SetStepHold(nullptr);
    }
    HeldStep(const HeldStep&) = delete;
    HeldStep& operator=(const HeldStep&) = delete;

    // How often a flow has reached the step.
    int Arrivals() const {
        std::lock_guard<std::mutex> lock(state_->lock);
        return state_->arrivals;
    }
    // Lets the held flow go on, and every later one that reaches the step.
    void Release() {
        std::lock_guard<std::mutex> lock(state_->lock);
        state_->released = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::string step;
        mutable std::mutex lock;
        std::condition_variable changed;
        int arrivals = 0;
        bool released = false;
    };
    std::shared_ptr<State> state_;
};

}  // namespace testsupport
