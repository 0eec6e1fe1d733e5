/*
 * Wraps std::wstring and the Win32 POINT, SIZE and RECT structures in classes that add helpers but
 * no data, so a value can be passed wherever its base type is expected. Shared objects work
 * differently: TObjRefImpl keeps the count inside the object and deletes it at zero, while
 * SAutoRefPtr takes and drops references as pointers are copied, replaced and destroyed. The
 * creator holds the first reference, so a fresh object is handed over with Attach; plain
 * assignment adds a second one that the creator's own still has to match.
 */
#pragma once
// Basic value types of the toolkit: text, rectangles, reference counting and
// the toolkit's own log channel.
#include <cwchar>
#include <cwctype>
#include <functional>
#include <string>
#include <utility>

#include "Share/WinApi.h"

namespace SOUI {

// Wide text with the few conveniences the toolkit's callers use.
class SStringW : public std::wstring {
public:
    using std::wstring::wstring;
    SStringW() = default;
    SStringW(const std::wstring& s) : std::wstring(s) {}
    SStringW(std::wstring&& s) : std::wstring(std::move(s)) {}
    // Null becomes empty text, since std::wstring must not be built from a null pointer.
    SStringW(const wchar_t* s) : std::wstring(s ? s : L"") {}

    bool IsEmpty() const { return empty(); }
    int GetLength() const { return static_cast<int>(size()); }
    const wchar_t* GetBuffer() const { return c_str(); }
    // The pointer belongs to this text and is valid only until the text is changed or destroyed.
    operator const wchar_t*() const { return c_str(); }
    void Empty() { clear(); }
    int CompareNoCase(const wchar_t* o) const { return _wcsicmp(c_str(), o ? o : L""); }
    SStringW& MakeLower() {
        for (auto& c : *this)
            c = static_cast<wchar_t>(towlower(c));
        return *this;
    }
    // A negative n gives empty text; an n beyond the length gives the whole text, because substr
    // stops at the end.
    SStringW Left(int n) const { return SStringW(substr(0, n < 0 ? 0 : n)); }
    SStringW Mid(int first, int n = -1) const {
        // substr throws when the position lies beyond the end, so such a start is answered with
        // empty text first.
        if (first >= GetLength())
            return SStringW();
        // A negative n takes the rest of the text. Mid(2, 10) on "abcd" gives "cd".
        return SStringW(substr(first, n < 0 ? npos : static_cast<size_t>(n)));
    }
    int Find(const wchar_t* s, int start = 0) const {
        size_t p = find(s, start);
        return p == npos ? -1 : static_cast<int>(p);
    }
    int Find(wchar_t c, int start = 0) const {
        size_t p = find(c, start);
        return p == npos ? -1 : static_cast<int>(p);
    }
    SStringW& Trim() {
        size_t b = find_first_not_of(L" \t\r\n");
        // Text of nothing but blanks has no first character to keep, so it is cleared before the
        // length is computed.
        if (b == npos) {
            clear();
            return *this;
        }
        // Both positions are inclusive, hence the + 1: for "  ab " b is 2 and e is 3, which keeps
        // 2 characters.
        size_t e = find_last_not_of(L" \t\r\n");
        *this = SStringW(substr(b, e - b + 1));
        return *this;
    }
    // printf-style formatting with the Windows meaning of %s (wide).
    static SStringW Format(const wchar_t* fmt, ...);
};
using SStringT = SStringW;
using SStringA = std::string;

class CPoint : public POINT {
public:
    CPoint() { x = y = 0; }
    CPoint(int ix, int iy) { x = ix, y = iy; }
    CPoint(POINT p) { x = p.x, y = p.y; }
    bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
};

class CSize : public SIZE {
public:
    CSize() { cx = cy = 0; }
    CSize(int w, int h) { cx = w, cy = h; }
    CSize(SIZE s) { cx = s.cx, cy = s.cy; }
    bool operator==(const CSize& o) const { return cx == o.cx && cy == o.cy; }
};

class CRect : public RECT {
public:
    CRect() { left = top = right = bottom = 0; }
    CRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    CRect(const RECT& r) { left = r.left, top = r.top, right = r.right, bottom = r.bottom; }
    CRect(POINT pt, SIZE sz) { left = pt.x, top = pt.y, right = pt.x + sz.cx, bottom = pt.y + sz.cy; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    // Inverted rectangles count as empty too, not just those of zero width or height.
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    // The right and bottom edges are outside, so two rectangles that share an edge never both
    // contain a point.
    bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    void SetRectEmpty() { left = top = right = bottom = 0; }
    void OffsetRect(int dx, int dy) { left += dx, right += dx, top += dy, bottom += dy; }
    void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
    void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
    // Nothing is clamped: taking 6 from both sides of a width of 10 leaves -2, which IsRectEmpty
    // reports as empty.
    void DeflateRect(int l, int t, int r, int b) { left += l, top += t, right -= r, bottom -= b; }
    void DeflateRect(const RECT& r) { DeflateRect(r.left, r.top, r.right, r.bottom); }
    void DeflateRect(int dx, int dy) { DeflateRect(dx, dy, dx, dy); }
    void InflateRect(int l, int t, int r, int b) { DeflateRect(-l, -t, -r, -b); }
    void InflateRect(const RECT& r) { InflateRect(r.left, r.top, r.right, r.bottom); }
    void InflateRect(int dx, int dy) { InflateRect(dx, dy, dx, dy); }
    // The :: is needed because this member hides the Win32 function of the same name. Without an
    // overlap the rectangle becomes empty and the result is false.
    bool IntersectRect(const RECT& a, const RECT& b) { return ::IntersectRect(this, &a, &b) != FALSE; }
    // An empty source is ignored; false means that both were empty.
    bool UnionRect(const RECT& a, const RECT& b) { return ::UnionRect(this, &a, &b) != FALSE; }
    bool operator==(const CRect& o) const { return EqualRect(this, &o) != FALSE; }
    bool operator!=(const CRect& o) const { return !(*this == o); }
};

// Intrusive reference counting for the toolkit's shared objects.
class IObjRef {
public:
    virtual ~IObjRef() = default;
    virtual long AddRef() = 0;
    virtual long Release() = 0;
};

template <class Base>
class TObjRefImpl : public Base {
public:
    long AddRef() override { return ++refs_; }
    long Release() override {
        // The count is copied to a local because the member no longer exists after delete this.
        long r = --refs_;
        if (r == 0)
            delete this;
        return r;
    }

protected:
    // Starts at 1 for the creator, who must release it or pass it on.
    long refs_ = 1;
};

template <class T>
class SAutoRefPtr {
public:
    SAutoRefPtr() = default;
    SAutoRefPtr(T* p) : p_(p) {
        if (p_)
            p_->AddRef();
    }
    SAutoRefPtr(const SAutoRefPtr& o) : SAutoRefPtr(o.p_) {}
    // The reference changes hands, so the count stays as it is and the source is left null.
    SAutoRefPtr(SAutoRefPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~SAutoRefPtr() {
        if (p_)
            p_->Release();
    }
    SAutoRefPtr& operator=(const SAutoRefPtr& o) { return *this = o.p_; }
    SAutoRefPtr& operator=(T* p) {
        // The new object is referenced before the old one is released, so assigning the pointer
        // already held cannot drop its count to zero in between.
        if (p)
            p->AddRef();
        if (p_)
            p_->Release();
        p_ = p;
        return *this;
    }
    SAutoRefPtr& operator=(SAutoRefPtr&& o) noexcept {
        // Moving onto itself must change nothing; otherwise the held reference would be released
        // while the pointer stayed in use.
        if (this != &o) {
            if (p_)
                p_->Release();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    // Takes over a reference the caller already owns (a fresh object).
    void Attach(T* p) {
        if (p_)
            p_->Release();
        p_ = p;
    }
    // Gives the reference to the caller without releasing it, so the caller must call Release.
    T* Detach() { return std::exchange(p_, nullptr); }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    operator T*() const { return p_; }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};
template <class T>
using CAutoRefPtr = SAutoRefPtr<T>;

// Colours carry their opacity in the top byte (0xAABBGGRR).
#define RGBA(r, g, b, a)                                                              \
    ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16) | \
                (((DWORD)(BYTE)(a)) << 24)))
#define GetAValue(rgba) (LOBYTE((rgba) >> 24))
// White with zero opacity, the same value as RGB(255, 255, 255). Opaque white made with RGBA is
// 0xFFFFFFFF and stays distinct from it.
constexpr COLORREF CR_INVALID = 0x00FFFFFF;

// The toolkit's log channel: level 0 trace .. 4 error; tag "soui". Lines go to
// the debugger output unless a sink is installed.
using SLogSink = std::function<void(int level, const wchar_t* tag, const std::wstring& line)>;
void SetLogSink(SLogSink sink);
void SLog(int level, const wchar_t* fmt, ...);

}  // namespace SOUI
