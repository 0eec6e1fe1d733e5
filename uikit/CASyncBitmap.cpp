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

void CASyncBitmap::Take(SAutoRefPtr<SBitmap> picture) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    picture_ = picture;
}

SAutoRefPtr<SBitmap> CASyncBitmap::Shaped(SAutoRefPtr<SBitmap> decoded) {
    int shape;
    RECT target;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        shape = shape_;
        target = target_;
    }
    if (!decoded || shape != kShapeCircle)
        return decoded;
    std::unique_ptr<Gdiplus::Bitmap> argb(CloneImageArgb(decoded));
    if (!argb)
        return nullptr;
    uint32_t w = static_cast<uint32_t>(target.right - target.left > 0 ? target.right - target.left : 0);
    uint32_t h = static_cast<uint32_t>(target.bottom - target.top > 0 ? target.bottom - target.top : 0);
    std::unique_ptr<Gdiplus::Bitmap> circle(MakeCircleImage(argb.get(), PackImageSize(w, h)));
    if (!circle)
        return nullptr;
    return GdiplusImageToBitmap(circle.get());
}

bool CASyncBitmap::LoadFromMemory(const void* bytes, size_t count) {
    if (!enabled_)
        return GetBitmap() != nullptr;
    Drop();
    if (!bytes || count == 0 || count > kMaxPictureBytes)
        return false;
    // Bytes that decode to no picture still finish the load: a retry would
    // only fetch the same error page again.
    Take(Shaped(LoadBitmapFromMemory(bytes, count)));
    return true;
}

bool CASyncBitmap::LoadFromFile(const std::wstring& path) {
    if (!enabled_)
        return GetBitmap() != nullptr;
    Drop();
    handles::UniqueHandle file(
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) {
        QMLOG_WARN(L"picture file not opened: {} (error {})", path, ::GetLastError());
        return false;
    }
    std::vector<char> data;
    LARGE_INTEGER size{};
    bool ok = ::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0 &&
              static_cast<uint64_t>(size.QuadPart) <= kMaxPictureBytes;
    if (ok) {
        data.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        ok = ::ReadFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &read, nullptr) &&
             read == data.size();
    }
    if (!ok)
        return false;
    SAutoRefPtr<SBitmap> decoded = LoadBitmapFromMemory(data.data(), data.size());
    if (!decoded)
        return false;
    SAutoRefPtr<SBitmap> shaped = Shaped(decoded);
    if (!shaped)
        return false;
    Take(shaped);
    return true;
}
