/*
 * Converts text between UTF-16 and byte code pages, recognises the encoding of byte texts and
 * formats printf-style texts. The conversions with error texts share two bodies that stop at the
 * first zero character, while those working by length or encoding id convert the whole text. Each
 * conversion calls the Windows function twice, first for the size and then to fill a buffer of
 * that size. System code pages pass through ResolveCodePage, so a mapping held in two process-wide
 * atomics applies to all of them.
 */
#include "Share/CodePage.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace {

// Error texts of the library live in 260-character buffers.
constexpr size_t kErrTextChars = 260;

// Does nothing when the caller passed no error string. The format and its arguments must match, as
// nothing checks them here.
void SetErrText(std::wstring* err, const wchar_t* format, ...) {
    if (!err)
        return;
    wchar_t buf[kErrTextChars] = {};
    va_list args;
    va_start(args, format);
    // msvcrt's formatter: %s is a wide text here (the mingw C99 one reads it as narrow).
    _vsnwprintf(buf, kErrTextChars - 1, format, args);
    va_end(args);
    // _vsnwprintf writes no terminator when the text is cut off, so the last element is set by
    // hand.
    buf[kErrTextChars - 1] = L'\0';
    *err = buf;
}

}  // namespace

namespace {
// 0 means not mapped, which is also the state at start-up.
std::atomic<UINT> g_ansiCodePage{0};
std::atomic<UINT> g_oemCodePage{0};
}  // namespace

// Only CP_ACP and CP_OEMCP are looked up. With the ANSI page mapped to 1252, CP_ACP gives 1252
// while CP_UTF8 comes back unchanged.
UINT codepage_detail::ResolveCodePage(UINT codePage) {
    UINT mapped = 0;
    if (codePage == CP_ACP)
        mapped = g_ansiCodePage.load(std::memory_order_relaxed);
    else if (codePage == CP_OEMCP)
        mapped = g_oemCodePage.load(std::memory_order_relaxed);
    return mapped ? mapped : codePage;
}

// The two stores are separate, so a conversion on another thread may see one new value and one old
// one.
void codepage_detail::MapSystemCodePages(UINT ansi, UINT oem) {
    g_ansiCodePage.store(ansi);
    g_oemCodePage.store(oem);
}

// Length -1 makes Windows count the terminator: "ab" gives size 3 and an empty input gives 1, so 0
// can only mean failure. Flags 0 means that malformed bytes are replaced and do not fail the
// conversion.
bool codepage_detail::MultiByteToWideEx(const wchar_t* name, UINT codePage, const std::string& in,
                                        std::wstring& out, std::wstring* err) {
    codePage = ResolveCodePage(codePage);
    int size = ::MultiByteToWideChar(codePage, 0, in.c_str(), -1, nullptr, 0);
    if (size == 0) {
        // GetLastError is read while the arguments are built, before the formatting inside
        // SetErrText can change it.
        SetErrText(err, L"Err:%s,无法获取转换大小,%d", name, static_cast<int>(::GetLastError()));
        return false;
    }
    std::vector<wchar_t> buf(static_cast<size_t>(size), L'\0');
    int done = ::MultiByteToWideChar(codePage, 0, in.c_str(), -1, buf.data(), size);
    if (done != size) {
        SetErrText(err, L"Err:%s,转换长度不一致,%d!=%d,%d", name, done, size,
                   static_cast<int>(::GetLastError()));
        return false;
    }
    // Assigning from the pointer stops at the terminator and so leaves it out. This is the first
    // write to out, which is why a failure keeps its old content.
    out.assign(buf.data());
    return true;
}

// The reverse of MultiByteToWideEx, with the same size and failure rules. Characters the code page
// lacks become its default character, and since no flag is requested for that, the call still
// succeeds.
bool codepage_detail::WideToMultiByteEx(const wchar_t* name, UINT codePage, const std::wstring& in,
                                        std::string& out, std::wstring* err) {
    codePage = ResolveCodePage(codePage);
    int size = ::WideCharToMultiByte(codePage, 0, in.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size == 0) {
        SetErrText(err, L"Err:%s,无法获取转换大小,%d", name, static_cast<int>(::GetLastError()));
        return false;
    }
    std::vector<char> buf(static_cast<size_t>(size), '\0');
    int done = ::WideCharToMultiByte(codePage, 0, in.c_str(), -1, buf.data(), size, nullptr, nullptr);
    if (done != size) {
        SetErrText(err, L"Err:%s,转换长度不一致,%d!=%d,%d", name, done, size,
                   static_cast<int>(::GetLastError()));
        return false;
    }
    out.assign(buf.data());
    return true;
}

namespace {

// Encoding id -> code page; UTF-16 has no narrow code page.
const std::map<int, UINT> kEncodingCodePages = {{kEncodingAnsi, CP_ACP}, {kEncodingUtf8, CP_UTF8}};

// Gives a page that is already resolved, so callers pass it straight to Windows. An unknown id
// leaves codePage untouched.
bool CodePageOf(int encodingId, UINT& codePage) {
    auto it = kEncodingCodePages.find(encodingId);
    if (it == kEncodingCodePages.end())
        return false;
    codePage = codepage_detail::ResolveCodePage(it->second);
    return true;
}

// Built at first use. No mark is the beginning of another, so the order of the entries does not
// affect the result.
const std::vector<std::pair<int, std::string>>& BomTable() {
    static const std::vector<std::pair<int, std::string>> table = {
        {kEncodingUtf8, "\xEF\xBB\xBF"},
        {kEncodingUtf16LE, "\xFF\xFE"},
        {kEncodingUtf16BE, "\xFE\xFF"},
    };
    return table;
}

}  // namespace

bool Unicode2Utf8(const std::wstring& in, std::string& out, std::wstring* err) {
    return codepage_detail::WideToMultiByteEx(L"Unicode2Utf8", CP_UTF8, in, out, err);
}
bool Utf82Unicode(const std::string& in, std::wstring& out, std::wstring* err) {
    return codepage_detail::MultiByteToWideEx(L"Utf82Unicode", CP_UTF8, in, out, err);
}
bool Acsi2WideByte(const std::string& in, std::wstring& out, std::wstring* err) {
    return codepage_detail::MultiByteToWideEx(L"Acsi2WideByte", CP_ACP, in, out, err);
}
bool WideByte2Acsi(const std::wstring& in, std::string& out, std::wstring* err) {
    return codepage_detail::WideToMultiByteEx(L"WideByte2Acsi", CP_OEMCP, in, out, err);
}

bool Acsi2Utf8(const std::string& in, std::string& out, std::wstring* err) {
    std::wstring wide;
    // The second step runs only if the first succeeded, so err holds the text of the step that
    // failed and out changes only when both worked.
    return Acsi2WideByte(in, wide, err) && Unicode2Utf8(wide, out, err);
}
bool Utf82Acsi(const std::string& in, std::string& out, std::wstring* err) {
    std::wstring wide;
    return Utf82Unicode(in, wide, err) && WideByte2Acsi(wide, out, err);
}

// The null err picks the reporting overload above; without the third argument the call could not
// be told from this form.
std::string Unicode2Utf8(const std::wstring& in) {
    std::string out;
    return Unicode2Utf8(in, out, nullptr) ? out : std::string();
}
std::wstring Utf82Unicode(const std::string& in) {
    std::wstring out;
    return Utf82Unicode(in, out, nullptr) ? out : std::wstring();
}
std::wstring Acsi2WideByte(const std::string& in) {
    std::wstring out;
    return Acsi2WideByte(in, out, nullptr) ? out : std::wstring();
}
std::string WideByte2Acsi(const std::wstring& in) {
    std::string out;
    return WideByte2Acsi(in, out, nullptr) ? out : std::string();
}
std::string Acsi2Utf8(const std::string& in) {
    std::string out;
    return Acsi2Utf8(in, out, nullptr) ? out : std::string();
}
std::string Utf82Acsi(const std::string& in) {
    std::string out;
    return Utf82Acsi(in, out, nullptr) ? out : std::string();
}

// Works with an explicit length, so no terminator is needed or counted: three bytes with a zero in
// the middle give three characters.
std::wstring MultiByteToWide(UINT codePage, std::string_view bytes) {
    // Windows treats a length of 0 as an error, so empty input is answered before the call.
    if (bytes.empty())
        return {};
    codePage = codepage_detail::ResolveCodePage(codePage);
    const int size =
        ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (size <= 0)
        return {};
    std::wstring out(static_cast<size_t>(size), L'\0');
    const int done =
        ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), size);
    // A failed second call gives the empty string and not a buffer of zeros.
    out.resize(done > 0 ? static_cast<size_t>(done) : 0);
    return out;
}

// Counterpart of MultiByteToWide. The size is in bytes and can exceed the number of characters:
// one U+00E9 becomes two bytes in UTF-8.
std::string WideToMultiByte(UINT codePage, std::wstring_view text) {
    if (text.empty())
        return {};
    codePage = codepage_detail::ResolveCodePage(codePage);
    const int size = ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                           0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string out(static_cast<size_t>(size), '\0');
    const int done = ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                           out.data(), size, nullptr, nullptr);
    out.resize(done > 0 ? static_cast<size_t>(done) : 0);
    return out;
}

// False means an unknown id only, and out is then untouched. Once the id is known, out is cleared,
// and a conversion that yields nothing still returns true with out empty.
bool WideToCodePage(const std::wstring& in, int encodingId, std::string& out) {
    UINT codePage = 0;
    if (!CodePageOf(encodingId, codePage))
        return false;
    out.clear();
    if (in.empty())
        return true;
    int size = ::WideCharToMultiByte(codePage, 0, in.data(), static_cast<int>(in.size()), nullptr, 0, nullptr,
                                     nullptr);
    if (size <= 0)
        return true;
    out.resize(static_cast<size_t>(size));
    int done = ::WideCharToMultiByte(codePage, 0, in.data(), static_cast<int>(in.size()), out.data(), size,
                                     nullptr, nullptr);
    out.resize(done > 0 ? static_cast<size_t>(done) : 0);
    return true;
}

// Builds the code units by hand and then converts them. Unlike WideToCodePage it reports an empty
// result as false, and it replaces out only at the very end.
bool Utf16BytesToCodePage(const std::string& bytes, int encodingId, std::string& out) {
    UINT codePage = 0;
    if (!CodePageOf(encodingId, codePage))
        return false;
    // Halving drops an odd last byte: 5 bytes give 2 units, and the highest index read is 2 * 1 +
    // 1 = 3.
    std::wstring wide(bytes.size() / 2, L'\0');
    for (size_t i = 0; i < wide.size(); ++i) {
        // Low byte first: 0x2D 0x4E becomes 0x4E2D. Without the unsigned casts a byte from 0x80 up
        // could be sign-extended and spoil the other half.
        wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    if (wide.empty())
        return false;
    int size = ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                     nullptr, nullptr);
    if (size <= 0)
        return false;
    std::string buf(static_cast<size_t>(size), '\0');
    int done = ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), buf.data(),
                                     size, nullptr, nullptr);
    if (done <= 0)
        return false;
    buf.resize(static_cast<size_t>(done));
    out = std::move(buf);
    return true;
}

// Follows the same true and false rules as WideToCodePage. A UTF-8 byte-order mark is not removed;
// it arrives as the character U+FEFF.
bool CodePageToWide(const std::string& bytes, int encodingId, std::wstring& out) {
    UINT codePage = 0;
    if (!CodePageOf(encodingId, codePage))
        return false;
    out.clear();
    if (bytes.empty())
        return true;
    int size = ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (size <= 0)
        return true;
    out.resize(static_cast<size_t>(size));
    int done =
        ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), size);
    out.resize(done > 0 ? static_cast<size_t>(done) : 0);
    return true;
}

// The size test keeps a text shorter than a mark from matching it. The final ANSI id only says
// that no mark was found.
int DetectBom(const std::string& bytes) {
    for (const auto& [id, bom] : BomTable()) {
        if (bytes.size() >= bom.size() && bytes.compare(0, bom.size(), bom) == 0)
            return id;
    }
    return kEncodingAnsi;
}

// The lead byte decides the length of each sequence, and the index then jumps past it: 0xC3 0xA9
// matches the two-byte form and moves i by 2. Empty text is valid.
bool IsValidUtf8(const std::string& bytes) {
    const size_t n = bytes.size();
    // Plain char may be signed, which would make the comparisons with 0x80 and above fail.
    auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    auto cont = [&](size_t i) { return at(i) >= 0x80 && at(i) <= 0xBF; };
    size_t i = 0;
    while (i < n) {
        unsigned char b = at(i);
        if (b < 0x80) {
            i += 1;
        } else if ((b & 0xE0) == 0xC0) {
            // The bounds test stands first so that cont never reads past the end. 0xC0 and 0xC1
            // could only encode values below 0x80, which belong in one byte.
            if (i + 1 >= n || !cont(i + 1) || b == 0xC0 || b == 0xC1)
                return false;
            i += 2;
        } else if ((b & 0xF0) == 0xE0) {
            if (i + 2 >= n || !cont(i + 1) || !cont(i + 2))
                return false;
            // After 0xE0 a second byte below 0xA0 would encode a value under U+0800, which fits in
            // two bytes.
            if (b == 0xE0 && at(i + 1) < 0xA0)
                return false;
            i += 3;
        } else if ((b & 0xF8) == 0xF0) {
            if (i + 3 >= n || !cont(i + 1) || !cont(i + 2) || !cont(i + 3))
                return false;
            // Lead bytes above 0xF4 start beyond U+10FFFF.
            if (b > 0xF4)
                return false;
            // After 0xF0 a second byte below 0x90 would encode a value under U+10000, which fits
            // in three bytes.
            if (b == 0xF0 && at(i + 1) < 0x90)
                return false;
            // 0xF4 0x90 0x80 0x80 would be 0x110000, the first value past the limit.
            if (b == 0xF4 && at(i + 1) >= 0x90)
                return false;
            i += 4;
        } else {
            // Reached by a continuation byte without a lead byte and by 0xF8 to 0xFF.
            return false;
        }
    }
    return true;
}

// A mark wins without the rest being checked. Plain ASCII and empty text count as UTF-8, since
// both pass IsValidUtf8.
int DetectTextEncoding(const std::string& bytes) {
    int bom = DetectBom(bytes);
    if (bom != kEncodingAnsi)
        return bom;
    return IsValidUtf8(bytes) ? kEncodingUtf8 : kEncodingAnsi;
}

std::wstring FormatStringVa(const wchar_t* format, va_list args) {
    if (!format)
        return std::wstring();
    // Formatting uses up a va_list, so the length is counted on a copy and args stays fresh for
    // the real pass.
    va_list counting;
    va_copy(counting, args);
    int count = _vscwprintf(format, counting);
    va_end(counting);
    if (count < 0)
        return std::wstring();
    // One more than the count leaves room for the terminator.
    std::vector<wchar_t> buf(static_cast<size_t>(count) + 1, L'\0');
    int written = _vsnwprintf(buf.data(), buf.size(), format, args);
    if (written < 0)
        return std::wstring();
    // The explicit length keeps a zero character that %c may have put into the text.
    return std::wstring(buf.data(), static_cast<size_t>(written));
}

// The narrow twin of FormatStringVa, with the same two passes and the same empty result on
// failure.
std::string FormatStringVaA(const char* format, va_list args) {
    if (!format)
        return std::string();
    va_list counting;
    va_copy(counting, args);
    int count = _vscprintf(format, counting);
    va_end(counting);
    if (count < 0)
        return std::string();
    std::vector<char> buf(static_cast<size_t>(count) + 1, '\0');
    int written = _vsnprintf(buf.data(), buf.size(), format, args);
    if (written < 0)
        return std::string();
    return std::string(buf.data(), static_cast<size_t>(written));
}

// The arguments are not checked against the format here; the FormatString template only limits
// their types to numbers, enums and pointers.
std::wstring FormatStringC(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring text = FormatStringVa(format, args);
    va_end(args);
    return text;
}

std::string FormatStringCA(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatStringVaA(format, args);
    va_end(args);
    return text;
}

// The text is shown as it is and not used as a format, so percent signs in it do no harm.
void MessageBoxText(HWND owner, const std::wstring& text, const wchar_t* caption, UINT style) {
    ::MessageBoxW(owner, text.c_str(), caption, style | MB_SYSTEMMODAL);
}
