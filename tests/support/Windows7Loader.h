#pragma once
// A library loader that behaves as Windows 7 without its loader update: every
// LOAD_LIBRARY_SEARCH_* flag is refused with ERROR_INVALID_PARAMETER, other
// loads go to LoadLibraryExW. Installed for its scope; it records each call.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Share/SystemLibrary.h"

namespace testsupport {

class Windows7Loader : public ILibraryLoader {
public:
    static constexpr DWORD kSearchFlags = 0x1F00;  // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR ... _DEFAULT_DIRS

    explicit Windows7Loader(bool refuseSearchFlags = true) : refuse_(refuseSearchFlags) {
        system_library::SetLoader(this);
    }
    ~Windows7Loader() override { system_library::SetLoader(nullptr); }
    Windows7Loader(const Windows7Loader&) = delete;
    Windows7Loader& operator=(const Windows7Loader&) = delete;

    HMODULE Load(const wchar_t* file, DWORD flags) override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            calls_.emplace_back(file, flags);
        }
        if (refuse_ && (flags & kSearchFlags)) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        return ::LoadLibraryExW(file, nullptr, flags);
    }
    std::vector<std::pair<std::wstring, DWORD>> Calls() const {
        std::lock_guard<std::mutex> guard(lock_);
        return calls_;
    }

private:
    bool refuse_;
    mutable std::mutex lock_;
    std::vector<std::pair<std::wstring, DWORD>> calls_;
};

}  // namespace testsupport
