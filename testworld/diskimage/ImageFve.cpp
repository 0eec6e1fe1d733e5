// FveGetStatusW of the image machine: status by volume path.
#include "testworld/diskimage/WorldState.h"

#include <cstring>
#include <cwctype>

namespace diskimage {
namespace {

// Answers from the world's table under its mutex; the world must outlive this object.
class ImageFve final : public disk::IFveApi {
public:
    explicit ImageFve(Impl& w) : w_(w) {}
    HRESULT GetStatus(const wchar_t* volumePath, void* statusBlock, bool* available) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        *available = w_.fveAvailable;
        if (!w_.fveAvailable)
            return E_FAIL;
        std::wstring key = volumePath ? volumePath : L"";
        // The lookup uses lower case, so table keys must be stored that way.
        for (auto& c : key)
            c = towlower(c);
        auto it = w_.fve.find(key);
        // An unlisted path gets a default-constructed status.
        FveStatus status = it != w_.fve.end() ? it->second : FveStatus{};
        // Writes two bytes at offset 8, so the block needs at least ten.
        if (status.result == S_OK)
            memcpy(static_cast<BYTE*>(statusBlock) + 8, &status.word, 2);
        return status.result;
    }

private:
    Impl& w_;
};

}  // namespace

std::unique_ptr<disk::IFveApi> MakeImageFve(Impl& w) {
    return std::make_unique<ImageFve>(w);
}

}  // namespace diskimage
