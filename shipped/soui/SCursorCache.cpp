/*
 * Finds cursors by name and keeps those built from the application's own resources. A request
 * tries the system cursors first, then the cache, and last the raw resource, whose bytes are
 * turned into a cursor and stored. Only cursors made here enter the cache, because it destroys
 * what it holds; the shared system cursors are returned directly.
 */
#include "shipped/soui/SCursorCache.h"

#include <cstring>
#include <vector>

#include "shipped/soui/SApplication.h"

namespace SOUI {

SCursorCache::~SCursorCache() {
    for (auto& [name, c] : cursors_)
        ::DestroyCursor(c);
}

// Names are stored in lower case, so the lookup ignores case.
HCURSOR SCursorCache::Find(const std::wstring& name) const {
    auto it = cursors_.find(ToLower(name.c_str()));
    return it == cursors_.end() ? nullptr : it->second;
}

void SCursorCache::Add(const std::wstring& name, HCURSOR cursor) {
    std::wstring key = ToLower(name.c_str());
    // The cache owns its handles, so replacing a name destroys the earlier cursor, and a handle
    // handed out for it before is no longer valid.
    if (HCURSOR old = Find(key))
        ::DestroyCursor(old);
    cursors_[key] = cursor;
}

LPCWSTR SCursorCache::SystemCursorId(const wchar_t* name) {
    static const struct {
        const wchar_t* name;
        LPCWSTR id;
    } kCursors[] = {
        {L"arrow", IDC_ARROW},
        {L"hand", IDC_HAND},
        {L"ibeam", IDC_IBEAM},
        {L"wait", IDC_WAIT},
        {L"cross", IDC_CROSS},
        {L"uparrow", IDC_UPARROW},
        {L"size", IDC_SIZEALL},
        {L"sizeall", IDC_SIZEALL},
        {L"sizenwse", IDC_SIZENWSE},
        {L"sizenesw", IDC_SIZENESW},
        {L"sizewe", IDC_SIZEWE},
        {L"sizens", IDC_SIZENS},
        {L"no", IDC_NO},
        {L"appstarting", IDC_APPSTARTING},
        {L"help", IDC_HELP},
    };
    for (const auto& c : kCursors)
        if (_wcsicmp(c.name, name) == 0)
            return c.id;
    return nullptr;
}

HCURSOR SCursorCache::FromCurFile(const BYTE* data, size_t size) {
    // ICONDIR (reserved 0, type 2 = cursor, count) and 16-byte entries:
    // width, height, colours, reserved, hot spot x and y, byte count, offset.
    auto word = [&](size_t at) { return static_cast<WORD>(data[at] | (data[at + 1] << 8)); };
    auto dword = [&](size_t at) { return static_cast<DWORD>(word(at) | (word(at + 2) << 16)); };
    // One header of 6 bytes and one entry of 16 make the minimum of 22. The null and size tests
    // come first because word() reads without checking.
    if (!data || size < 22 || word(0) != 0 || word(2) != 2 || word(4) == 0)
        return nullptr;
    DWORD bytes = dword(6 + 8), offset = dword(6 + 12);
    // Comparing with size - offset avoids a sum that could overflow, and the first test keeps that
    // subtraction from wrapping.
    if (offset > size || bytes > size - offset)
        return nullptr;
    // The resource form of a cursor image: the hot spot, then the image.
    std::vector<BYTE> res(4 + bytes);
    std::memcpy(res.data(), data + 6 + 4, 4);
    std::memcpy(res.data() + 4, data + offset, bytes);
    return reinterpret_cast<HCURSOR>(::CreateIconFromResourceEx(res.data(), static_cast<DWORD>(res.size()),
                                                                FALSE, 0x00030000, 0, 0, LR_DEFAULTCOLOR));
}

HCURSOR SApplication::LoadCursor(const wchar_t* name) {
    if (!name)
        return nullptr;
    // A small integer id is not a readable string, so it must be dealt with before the name
    // comparisons.
    if (IS_INTRESOURCE(name))
        return ::LoadCursorW(nullptr, name);
    if (LPCWSTR id = SCursorCache::SystemCursorId(name))
        return ::LoadCursorW(nullptr, id);
    if (HCURSOR c = cursors_.Find(name))
        return c;
    std::vector<BYTE> data;
    if (!GetRawBuffer(L"CURSOR", name, data)) {
        SLog(3, L"cursor %s not found", name);
        return nullptr;
    }
    HCURSOR c = SCursorCache::FromCurFile(data.data(), data.size());
    if (!c) {
        SLog(4, L"cursor %s is not a cursor file", name);
        return nullptr;
    }
    cursors_.Add(name, c);
    return c;
}

}  // namespace SOUI
