#pragma once
// The cursors the application made from its resources, destroyed with it.
#include <map>
#include <string>

#include "shipped/soui/SoUiTypes.h"

namespace SOUI {

class SCursorCache {
public:
    SCursorCache() = default;
    ~SCursorCache();
    SCursorCache(const SCursorCache&) = delete;
    SCursorCache& operator=(const SCursorCache&) = delete;
    HCURSOR Find(const std::wstring& name) const;
    void Add(const std::wstring& name, HCURSOR cursor);  // takes ownership

    // A system cursor id for a name ("arrow", "hand", "ibeam", "wait", "cross",
    // "uparrow", "size", "sizeall", "sizenwse", "sizenesw", "sizewe", "sizens",
    // "no", "appstarting", "help"); null when the name is none of these.
    static LPCWSTR SystemCursorId(const wchar_t* name);
    // A cursor from the bytes of a .cur file (its first image); null when they are not one.
    static HCURSOR FromCurFile(const BYTE* data, size_t size);

private:
    std::map<std::wstring, HCURSOR> cursors_;
};

}  // namespace SOUI
