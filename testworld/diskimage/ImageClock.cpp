// Virtual time for the engine's waits: a sleep only moves the clock.
#include "testworld/diskimage/WorldState.h"

namespace diskimage {
namespace {

class ImageClock final : public disk::IDiskClock {
public:
    explicit ImageClock(Impl& w) : w_(w) {}
    ULONGLONG TickCount64() override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        return w_.now;
    }
    void Sleep(DWORD milliseconds) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        w_.now += milliseconds;
        w_.slept += milliseconds;
        ++w_.sleeps;
    }

private:
    Impl& w_;
};

}  // namespace

std::unique_ptr<disk::IDiskClock> MakeImageClock(Impl& w) {
    return std::make_unique<ImageClock>(w);
}

}  // namespace diskimage
