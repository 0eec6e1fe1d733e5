/*
 * Unique holds one handle and asks its Traits type what counts as empty, what is valid and how to
 * close it, so one template serves all the handle kinds below. ComPtr does the same job for
 * reference-counted interfaces and, unlike Unique, can be copied. In both, reset lets go of what
 * is held, and the destructor and put go through it.
 */
#pragma once
// RAII owners for the Windows handles and COM pointers the program owns, so
// that no error path leaks one. Each owner is move-only.
#include <utility>

#include "Share/WinApi.h"

namespace handles {

// A Traits type supplies type, empty(), valid() and close(); close() is called only with values
// that valid() accepts.
template <class Traits>
class Unique {
public:
    using value_type = typename Traits::type;

    Unique() noexcept : h_(Traits::empty()) {}
    // Takes ownership, so the caller must not close the handle afterwards.
    explicit Unique(value_type h) noexcept : h_(h) {}
    // Two owners of one handle would close it twice.
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    Unique(Unique&& o) noexcept : h_(o.release()) {}
    Unique& operator=(Unique&& o) noexcept {
        if (this != &o)
            reset(o.release());
        return *this;
    }
    ~Unique() { reset(); }

    value_type get() const noexcept { return h_; }
    bool valid() const noexcept { return Traits::valid(h_); }
    explicit operator bool() const noexcept { return valid(); }

    // Gives the handle up without closing it; from here on the caller has to close it.
    value_type release() noexcept { return std::exchange(h_, Traits::empty()); }
    void reset(value_type h = Traits::empty()) noexcept {
        // The new value is stored before the old one is closed. Passing the handle already held
        // would close it and keep it.
        value_type old = std::exchange(h_, h);
        if (Traits::valid(old))
            Traits::close(old);
    }
    // For APIs that return the handle through an out parameter.
    value_type* put() noexcept {
        // The API overwrites h_ directly, so a handle still held here would be lost without being
        // closed.
        reset();
        return &h_;
    }

private:
    value_type h_;
};

// Kernel handles: both NULL and INVALID_HANDLE_VALUE mean "none".
struct KernelHandleTraits {
    using type = HANDLE;
    static type empty() noexcept { return nullptr; }
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, while calls such as CreateEventW
    // return null.
    static bool valid(type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(type h) noexcept { ::CloseHandle(h); }
};
// Search handles have their own traits because they must be closed with FindClose, not
// CloseHandle.
struct FindHandleTraits {
    using type = HANDLE;
    static type empty() noexcept { return INVALID_HANDLE_VALUE; }
    static bool valid(type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(type h) noexcept { ::FindClose(h); }
};
struct RegKeyTraits {
    using type = HKEY;
    static type empty() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr; }
    static void close(type h) noexcept { ::RegCloseKey(h); }
};
struct ModuleTraits {
    using type = HMODULE;
    static type empty() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr; }
    // This drops one load count, so it fits modules from LoadLibrary, not those from
    // GetModuleHandle.
    static void close(type h) noexcept { ::FreeLibrary(h); }
};
struct WindowTraits {
    using type = HWND;
    static type empty() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr; }
    static void close(type h) noexcept {
        // Destroying a parent window also destroys its children, so the window may already be
        // gone. DestroyWindow works only on the thread that created the window.
        if (::IsWindow(h))
            ::DestroyWindow(h);
    }
};
struct GdiObjectTraits {
    using type = HGDIOBJ;
    static type empty() noexcept { return nullptr; }
    static bool valid(type h) noexcept { return h != nullptr; }
    // The object must no longer be selected into a device context at this point, or the deletion
    // fails.
    static void close(type h) noexcept { ::DeleteObject(h); }
};

using UniqueHandle = Unique<KernelHandleTraits>;
using UniqueFindHandle = Unique<FindHandleTraits>;
using UniqueHKey = Unique<RegKeyTraits>;
using UniqueModule = Unique<ModuleTraits>;
using UniqueHwnd = Unique<WindowTraits>;
using UniqueGdiObject = Unique<GdiObjectTraits>;

// A COM interface pointer released on destruction.
template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    explicit ComPtr(T* p) noexcept : p_(p) {}  // takes over one reference
    ComPtr(const ComPtr& o) noexcept : p_(o.p_) {
        // Each copy holds a reference of its own, which its own destructor releases.
        if (p_)
            p_->AddRef();
    }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(ComPtr o) noexcept {
        // The parameter is already a copy or a moved-in pointer. After the swap it carries the old
        // pointer and releases it on return, which also makes self-assignment work.
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComPtr() { reset(); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    void reset() noexcept {
        // The member is cleared before Release, so code that runs during the release finds this
        // pointer already empty.
        if (T* p = std::exchange(p_, nullptr))
            p->Release();
    }
    T** put() noexcept {
        reset();
        return &p_;
    }
    // For calls such as CoCreateInstance and QueryInterface that return the interface through a
    // void**.
    void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

private:
    T* p_ = nullptr;
};

}  // namespace handles
