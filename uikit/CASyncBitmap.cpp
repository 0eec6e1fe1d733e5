/*
 * Holds one decoded picture for a window and replaces it from a load task. Both loaders decode
 * their bytes and pass the result to Take, which shapes it for the current target and stores it
 * under the mutex that GetBitmap and SetTarget also use. Bytes from memory may empty the holder,
 * while a file that fails leaves the held picture in place.
 */
#include "uikit/CASyncBitmap.h"

#include <objidl.h>
// objidl.h first: gdiplus.h needs its types.
#include <gdiplus.h>

#include <memory>
#include <vector>

#include "Share/Handles.h"
#include "log/QMLog.h"
#include "uishare/GdiplusImage.h"

using SOUI::SAutoRefPtr;
using SOUI::SBitmap;

void CASyncBitmap::SetEnable(bool enable) {
    // The flag goes first: Take tests it under the mutex before storing, so a picture stored just
    // before is removed by Drop and a later one is refused. In the other order a picture could
    // slip in between the two steps.
    enabled_ = enable;
    if (!enable)
        Drop();
}

void CASyncBitmap::SetTarget(int shape, const RECT& target) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    shape_ = shape;
    target_ = target;
}

int CASyncBitmap::GetShape() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return shape_;
}

SAutoRefPtr<SBitmap> CASyncBitmap::GetBitmap() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!enabled_)
        return nullptr;
    return picture_;
}

void CASyncBitmap::Drop() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    picture_ = nullptr;
}

namespace {

SIZE SizeOf(const RECT& rc) {
    // A reversed or empty rectangle gives 0 on that side, which keeps the casts to unsigned in
    // Shaped from turning a negative size into a huge one.
    return SIZE{rc.right - rc.left > 0 ? rc.right - rc.left : 0,
                rc.bottom - rc.top > 0 ? rc.bottom - rc.top : 0};
}

bool SameSize(SIZE a, SIZE b) {
    return a.cx == b.cx && a.cy == b.cy;
}

}  // namespace

bool CASyncBitmap::FitsTarget() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A circle made for 40 x 40 no longer fits once the target is 60 x 60; a picture held without
    // shaping fits at every size.
    return !picture_ || shape_ != kShapeCircle || SameSize(madeFor_, SizeOf(target_));
}

SAutoRefPtr<SBitmap> CASyncBitmap::Shaped(SAutoRefPtr<SBitmap> decoded, int shape, SIZE size) {
    if (!decoded || shape != kShapeCircle)
        return decoded;
    std::unique_ptr<Gdiplus::Bitmap> argb(CloneImageArgb(decoded));
    if (!argb)
        return nullptr;
    std::unique_ptr<Gdiplus::Bitmap> circle(MakeCircleImage(
        argb.get(), PackImageSize(static_cast<uint32_t>(size.cx), static_cast<uint32_t>(size.cy))));
    if (!circle)
        return nullptr;
    return GdiplusImageToBitmap(circle.get());
}

bool CASyncBitmap::Take(SAutoRefPtr<SBitmap> decoded, bool emptyReplaces) {
    // The shaping runs outside the lock, so that painting never waits for it;
    // a target changed meanwhile is shaped for again (a few times at most:
    // the last result is taken all the same, and FitsTarget tells).
    for (int round = 0;; ++round) {
        int shape;
        SIZE size;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            shape = shape_;
            size = SizeOf(target_);
        }
        SAutoRefPtr<SBitmap> shaped = Shaped(decoded, shape, size);
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // Rounds 0 to 2 may start again, so a picture is shaped four times at most. `continue`
        // also releases the lock before the next shaping.
        if (round < 3 && (shape != shape_ || !SameSize(size, SizeOf(target_))))
            continue;
        if (!enabled_ || (!shaped && !emptyReplaces))
            return false;
        picture_ = shaped;
        // This is the size the shaping used, not the current target, so that FitsTarget notices
        // when the last round was still too late.
        madeFor_ = size;
        return shaped != nullptr;
    }
}

bool CASyncBitmap::LoadFromMemory(const void* bytes, size_t count) {
    if (!enabled_)
        return GetBitmap() != nullptr;
    if (!bytes || count == 0 || count > kMaxPictureBytes) {
        Drop();
        return false;
    }
    // Bytes that decode to no picture still finish the load (the holder is
    // then empty): a retry would only fetch the same error page again.
    Take(LoadBitmapFromMemory(bytes, count), true);
    return true;
}

bool CASyncBitmap::LoadFromFile(const std::wstring& path) {
    if (!enabled_)
        return GetBitmap() != nullptr;
    handles::UniqueHandle file(
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) {
        QMLOG_WARN(L"picture file not opened: {} (error {})", path, ::GetLastError());
        return false;
    }
    std::vector<char> data;
    LARGE_INTEGER size{};
    // The size is checked before the buffer is made, so an empty or oversized file allocates
    // nothing.
    bool ok = ::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0 &&
              static_cast<uint64_t>(size.QuadPart) <= kMaxPictureBytes;
    if (ok) {
        data.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        // A short read counts as a failure, so a partly read file is not decoded.
        ok = ::ReadFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &read, nullptr) &&
             read == data.size();
    }
    if (!ok)
        return false;
    SAutoRefPtr<SBitmap> decoded = LoadBitmapFromMemory(data.data(), data.size());
    return decoded && Take(decoded, false);
}
