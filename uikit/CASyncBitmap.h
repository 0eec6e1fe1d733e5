#pragma once
// The picture an image window fetches in the background, shared by the
// window (UI thread) and its load tasks (runner thread) under one mutex.
// Disabling the holder drops the picture and keeps it from taking a new one.
// A new picture replaces the held one in one step, once it is decoded and
// shaped, so a window never shows a gap while its successor is on its way.
#include <atomic>
#include <mutex>
#include <string>

#include "Share/WinApi.h"
#include "frame/ITask.h"
#include "shipped/soui/SRender.h"

class CASyncBitmap : public CStateUtil {
public:
    // Shapes a picture is made in.
    static constexpr int kShapeCircle = 0;
    static constexpr int kShapeNone = 1;

    CASyncBitmap() = default;
    ~CASyncBitmap() override = default;
    CASyncBitmap(const CASyncBitmap&) = delete;
    CASyncBitmap& operator=(const CASyncBitmap&) = delete;

    // Disabling drops the held picture.
    void SetEnable(bool enable);
    bool IsEnabled() const { return enabled_.load(); }
    // The shape and the size (rectangle 0, 0, width, height) a circular
    // picture is made for; a zero size takes the picture's own.
    void SetTarget(int shape, const RECT& target);
    int GetShape();
    // Whether the held picture suits the target: true when none is held, the
    // shape is none, or the circle was made for the target's size.
    bool FitsTarget();
    // The held picture; empty while disabled or before a picture arrived.
    SOUI::SAutoRefPtr<SOUI::SBitmap> GetBitmap();
    // Decodes the bytes into the held picture. True when the bytes were
    // taken, also when they decode to no picture or to one of more pixels
    // than kMaxPictureBytes / 4 (the holder is then empty); false for no
    // bytes or more than kMaxPictureBytes. While disabled nothing changes
    // and the answer tells whether a picture is held.
    bool LoadFromMemory(const void* bytes, size_t count);
    // The same for a local file (under the same caps); false when it yields
    // no picture, and the held picture then stays.
    bool LoadFromFile(const std::wstring& path);
    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }

private:
    // Makes a circular copy of that size when the shape asks for one; null
    // stays null.
    static SOUI::SAutoRefPtr<SOUI::SBitmap> Shaped(SOUI::SAutoRefPtr<SOUI::SBitmap> decoded, int shape,
                                                   SIZE size);
    // Shapes the decoded picture for the current target and holds the
    // result, shaping again when the target changed meanwhile (a scale
    // change). An empty result replaces the held picture only when
    // emptyReplaces is set. True when a picture is now held; nothing is taken
    // while the holder is disabled.
    bool Take(SOUI::SAutoRefPtr<SOUI::SBitmap> decoded, bool emptyReplaces);
    void Drop();

    std::recursive_mutex mutex_;
    std::atomic<bool> enabled_{true};
    RECT target_{0, 0, 0, 0};
    SOUI::SAutoRefPtr<SOUI::SBitmap> picture_;
    // The target size the held picture was made for.
    SIZE madeFor_{0, 0};
    int shape_ = kShapeNone;
};
