/*
 * Supplies what objects built from XML share: attributes, class tests by name, text parsing and
 * the log. InitFromXml converts each attribute to wide text and hands it to SetAttribute, which
 * lower-cases the name, calls the virtual OnSetAttribute and lets AfterAttribute change the
 * result. Class tests sit in one map filled by RegisterClassTest and read by ObjectIsClass. The
 * log sink is guarded by a mutex, both when it is replaced and when a line is written.
 */
#include "shipped/soui/SObject.h"
#include "Share/CodePage.h"

#include <cstdarg>
#include <map>
#include <mutex>
#include <vector>

namespace SOUI {

namespace {
struct NoCaseLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return _wcsicmp(a.c_str(), b.c_str()) < 0;
    }
};
// The map is a function-local static because SOUI_CLASS_NAME registers classes during static
// initialisation; it is built on first use, whichever source file comes first.
std::map<std::wstring, std::vector<ClassTest>, NoCaseLess>& ClassTests() {
    static std::map<std::wstring, std::vector<ClassTest>, NoCaseLess> tests;
    return tests;
}
std::mutex& LogMutex() {
    static std::mutex m;
    return m;
}
SLogSink& Sink() {
    static SLogSink sink;
    return sink;
}
}  // namespace

bool RegisterClassTest(const wchar_t* name, ClassTest test) {
    ClassTests()[name].push_back(test);
    // The value exists so that the call can initialise the macro's static member.
    return true;
}

bool ObjectIsClass(const SObject* obj, const wchar_t* name) {
    if (!obj || !name)
        return false;
    if (_wcsicmp(obj->GetObjectClass(), name) == 0)
        return true;
    auto it = ClassTests().find(name);
    if (it == ClassTests().end())
        return false;
    // Each test is a dynamic_cast, so an object also answers to the name of a base class. Classes
    // that share a name are all tried.
    for (ClassTest t : it->second)
        if (t(obj))
            return true;
    return false;
}

SStringW SStringW::Format(const wchar_t* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // Measuring uses up the first argument list, so writing needs its own copy.
    va_copy(ap2, ap);
    int n = _vscwprintf(fmt, ap);
    SStringW out;
    if (n > 0) {
        // The extra character holds the terminator and is cut off again: "abc" measures 3, gets 4
        // and ends at 3. An empty or failed measurement leaves the string empty.
        out.resize(static_cast<size_t>(n) + 1);
        _vsnwprintf(&out[0], out.size(), fmt, ap2);
        out.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    va_end(ap);
    return out;
}

void SetLogSink(SLogSink sink) {
    std::lock_guard<std::mutex> lock(LogMutex());
    Sink() = std::move(sink);
}

void SLog(int level, const wchar_t* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    int n = _vscwprintf(fmt, ap);
    std::wstring line;
    if (n > 0) {
        line.resize(static_cast<size_t>(n) + 1);
        _vsnwprintf(&line[0], line.size(), fmt, ap2);
        line.resize(static_cast<size_t>(n));
    }
    va_end(ap2);
    va_end(ap);
    // The lock is held while the sink runs, so a sink must not call SLog or SetLogSink: the mutex
    // is not recursive.
    std::lock_guard<std::mutex> lock(LogMutex());
    if (Sink()) {
        Sink()(level, L"soui", line);
    } else {
        ::OutputDebugStringW((L"soui " + line + L"\n").c_str());
    }
}

HRESULT SObject::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
    SStringW lname = ToLower(name);
    HRESULT hr = OnSetAttribute(lname, value, loading);
    return AfterAttribute(lname, value, loading, hr);
}

HRESULT SObject::OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL) {
    if (lname == L"name") {
        name_ = value;
        return S_FALSE;
    }
    if (lname == L"id") {
        int v = 0;
        // Text that is not a number is refused and the old id stays.
        if (!ParseInt(value, v))
            return E_INVALIDARG;
        id_ = v;
        return S_FALSE;
    }
    return E_FAIL;
}

HRESULT SObject::AfterAttribute(const SStringW&, const SStringW&, BOOL, HRESULT hr) {
    return hr;
}

BOOL SObject::InitFromXml(pugi::xml_node node) {
    if (!node)
        return FALSE;
    // Results are not looked at, so an unknown or refused attribute does not stop the others.
    // OnInitFinished then sees the object with its attributes applied.
    for (auto a : node.attributes())
        SetAttribute(Utf8ToW(a.name()), Utf8ToW(a.value()), TRUE);
    OnInitFinished(node);
    return TRUE;
}

SStringW Utf8ToW(const char* s) {
    if (!s || !*s)
        return SStringW();
    return SStringW(Utf8ToWide(s));
}

std::string WToUtf8(const wchar_t* s) {
    if (!s || !*s)
        return {};
    return WideToUtf8(s);
}

SStringW ToLower(SStringW s) {
    return s.MakeLower();
}

// Anything but "0" and "false" in any case is true, empty text included.
bool ParseBool(const SStringW& v) {
    return !(v == L"0" || _wcsicmp(v.c_str(), L"false") == 0);
}

bool ParseInt(const SStringW& v, int& out) {
    if (v.empty())
        return false;
    wchar_t* end = nullptr;
    // Base 0 takes the base from the prefix: "0x10" gives 16 and "010" gives 8. Reading stops at
    // the first character that does not fit, so "12px" gives 12.
    long r = wcstol(v.c_str(), &end, 0);
    if (end == v.c_str())
        return false;
    out = static_cast<int>(r);
    return true;
}

std::vector<SStringW> SplitList(const SStringW& v, wchar_t sep) {
    std::vector<SStringW> parts;
    size_t start = 0;
    // There is one part more than there are separators: "1,,3" gives three parts with an empty
    // middle one, and empty text gives one empty part.
    for (;;) {
        size_t p = v.find(sep, start);
        SStringW item(v.substr(start, p == std::wstring::npos ? std::wstring::npos : p - start));
        parts.push_back(item.Trim());
        if (p == std::wstring::npos)
            break;
        start = p + 1;
    }
    return parts;
}

bool ParseColor(const SStringW& v0, COLORREF& out) {
    SStringW v = v0;
    v.Trim();
    if (v.size() > 1 && v[0] == L'#') {
        std::wstring hex = v.substr(1);
        for (wchar_t c : hex)
            if (!iswxdigit(c))
                return false;
        unsigned long n = wcstoul(hex.c_str(), nullptr, 16);
        if (hex.size() == 6) {
            out = RGBA((n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF, 0xFF);
            return true;
        }
        if (hex.size() == 8) {
            out = RGBA((n >> 24) & 0xFF, (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF);
            return true;
        }
        if (hex.size() == 3) {
            int r = (n >> 8) & 0xF, g = (n >> 4) & 0xF, b = n & 0xF;
            // Multiplying by 17 doubles a hex digit: F is 15, and 15 * 17 = 255.
            out = RGBA(r * 17, g * 17, b * 17, 0xFF);
            return true;
        }
        return false;
    }
    SStringW low = ToLower(v);
    bool rgba = low.rfind(L"rgba(", 0) == 0;
    bool rgb = !rgba && low.rfind(L"rgb(", 0) == 0;
    if ((rgb || rgba) && low.back() == L')') {
        size_t open = low.find(L'(');
        // For "rgb(1,2,3)" the length is 10 and the bracket is at 3, so 5 characters from index 4
        // are split.
        auto parts = SplitList(SStringW(low.substr(open + 1, low.size() - open - 2)));
        if (parts.size() != (rgba ? 4u : 3u))
            return false;
        // Alpha starts at 255 and keeps that value for rgb(), which has three parts.
        int c[4] = {0, 0, 0, 255};
        for (size_t i = 0; i < parts.size(); ++i)
            if (!ParseInt(parts[i], c[i]))
                return false;
        out = RGBA(c[0], c[1], c[2], c[3]);
        return true;
    }
    return false;
}

bool ParseRect(const SStringW& v, CRect& out) {
    auto parts = SplitList(v);
    if (parts.size() != 4)
        return false;
    // The numbers are gathered first, so a bad part leaves out unchanged.
    int n[4];
    for (int i = 0; i < 4; ++i)
        if (!ParseInt(parts[i], n[i]))
            return false;
    out.SetRect(n[0], n[1], n[2], n[3]);
    return true;
}

}  // namespace SOUI
