#pragma once
// Code-page conversions, encoding detection and printf-style formatting.
//
// Wide text (UTF-16) is the inside form; these routines convert at the borders.
// Note the asymmetry kept on purpose: Acsi2WideByte reads the ANSI code page,
// WideByte2Acsi writes the OEM code page.
#include "Share/WinApi.h"

#include <cstdarg>
#include <string>
#include <string_view>
#include <type_traits>

// Conversions with error reporting. On success the output is replaced and the
// error text is untouched; on failure the output keeps what it held and, when
// given, *err receives "Err:<routine>,..." (at most 259 characters).
// The input is converted up to its first zero character.
bool Unicode2Utf8(const std::wstring& in, std::string& out, std::wstring* err = nullptr);
bool Utf82Unicode(const std::string& in, std::wstring& out, std::wstring* err = nullptr);
bool Acsi2WideByte(const std::string& in, std::wstring& out, std::wstring* err = nullptr);
bool WideByte2Acsi(const std::wstring& in, std::string& out, std::wstring* err = nullptr);
// ANSI -> UTF-8 and UTF-8 -> OEM through UTF-16; the failing step's error text.
bool Acsi2Utf8(const std::string& in, std::string& out, std::wstring* err = nullptr);
bool Utf82Acsi(const std::string& in, std::string& out, std::wstring* err = nullptr);

namespace codepage_detail {
// The code page a conversion really uses for `codePage`: CP_ACP and CP_OEMCP
// are the machine's ANSI and OEM code pages unless a test has mapped them to
// two different ones (on the test machines both are 936, so only a mapping
// shows which of the two a text went through).
UINT ResolveCodePage(UINT codePage);
// Maps CP_ACP and CP_OEMCP for the whole process; 0 restores the machine's.
void MapSystemCodePages(UINT ansi, UINT oem);

// The shared body of the four routines above, with the code page given; `name`
// is the routine named in the error text.
bool MultiByteToWideEx(const wchar_t* name, UINT codePage, const std::string& in, std::wstring& out,
                       std::wstring* err);
bool WideToMultiByteEx(const wchar_t* name, UINT codePage, const std::wstring& in, std::string& out,
                       std::wstring* err);
}  // namespace codepage_detail

// Returning forms: the empty string when the conversion fails.
std::string Unicode2Utf8(const std::wstring& in);
std::wstring Utf82Unicode(const std::string& in);
std::wstring Acsi2WideByte(const std::string& in);
std::string WideByte2Acsi(const std::wstring& in);
std::string Acsi2Utf8(const std::string& in);
std::string Utf82Acsi(const std::string& in);

// Quick conversions without error reporting (each unit gets its own copy).
// The empty string for an empty input or a failed conversion.
inline std::wstring MultiByteToWideInline(UINT codePage, const std::string& in) {
    if (in.empty())
        return std::wstring();
    codePage = codepage_detail::ResolveCodePage(codePage);
    int n = ::MultiByteToWideChar(codePage, 0, in.c_str(), -1, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage, 0, in.c_str(), -1, out.data(), n);
    out.resize(static_cast<size_t>(n) - 1);
    return out;
}
inline std::wstring AnsiToWide(const std::string& in) {
    return MultiByteToWideInline(CP_ACP, in);
}
inline std::wstring Utf8ToWide(const std::string& in) {
    return MultiByteToWideInline(CP_UTF8, in);
}
inline std::string WideToMultiByteInline(UINT codePage, const std::wstring& in) {
    if (in.empty())
        return std::string();
    codePage = codepage_detail::ResolveCodePage(codePage);
    int n = ::WideCharToMultiByte(codePage, 0, in.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(codePage, 0, in.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n) - 1);
    return out;
}
inline std::string WideToUtf8(const std::wstring& in) {
    return WideToMultiByteInline(CP_UTF8, in);
}
// Texts for programs and libraries that read the ANSI code page (the OEM
// forms above are WideByte2Acsi and Utf82Acsi).
inline std::string WideToAnsi(const std::wstring& in) {
    return WideToMultiByteInline(CP_ACP, in);
}
inline std::string Utf8ToAnsi(const std::string& in) {
    return WideToAnsi(Utf8ToWide(in));
}

// Whole-text conversions in any code page: the given length is converted,
// embedded zero characters included. Empty for an empty input or a failure.
std::wstring MultiByteToWide(UINT codePage, std::string_view bytes);
std::string WideToMultiByte(UINT codePage, std::wstring_view text);

// Encoding ids of byte texts.
enum TextEncodingId : int {
    kEncodingAnsi = 0,  // also "not recognised"
    kEncodingUtf8 = 1,
    kEncodingUtf16LE = 2,
    kEncodingUtf16BE = 3,
};

// Conversions by encoding id; false when the id has no code page (only 0 and 1 have one).
// The whole string is converted, embedded zero characters included.
bool WideToCodePage(const std::wstring& in, int encodingId, std::string& out);
// bytes hold UTF-16LE code units (length / 2 characters); false also when nothing results.
// No caller in the program: kept as a named interface.
bool Utf16BytesToCodePage(const std::string& bytes, int encodingId, std::string& out);
bool CodePageToWide(const std::string& bytes, int encodingId, std::wstring& out);

// Id of the byte-order mark the bytes begin with, else 0.
int DetectBom(const std::string& bytes);
// Whole text is well-formed UTF-8: no overlong forms, nothing above U+10FFFF.
bool IsValidUtf8(const std::string& bytes);
// BOM id when present, else 1 for valid UTF-8, else 0.
// No caller in the program: kept as a named interface.
int DetectTextEncoding(const std::string& bytes);

// printf-style formatting with the Windows meaning of the conversions: in the
// wide form %s takes a wide text, in the narrow form a narrow one. A bad format
// gives the empty string.
std::wstring FormatStringVa(const wchar_t* format, va_list args);
std::string FormatStringVaA(const char* format, va_list args);
std::wstring FormatStringC(const wchar_t* format, ...);
std::string FormatStringCA(const char* format, ...);

namespace codepage_detail {
template <typename T>
constexpr bool kVarArgSafe =
    std::is_arithmetic_v<T> || std::is_pointer_v<T> || std::is_enum_v<T> || std::is_null_pointer_v<T>;
}

template <typename... Args>
std::wstring FormatString(const wchar_t* format, Args... args) {
    static_assert((codepage_detail::kVarArgSafe<Args> && ...),
                  "FormatString takes numbers and pointers; pass texts with .c_str()");
    return FormatStringC(format, args...);
}

template <typename... Args>
std::string FormatStringA(const char* format, Args... args) {
    static_assert((codepage_detail::kVarArgSafe<Args> && ...),
                  "FormatStringA takes numbers and pointers; pass texts with .c_str()");
    return FormatStringCA(format, args...);
}

// Shows a system-modal message box with the formatted text; blocks until closed.
void MessageBoxText(HWND owner, const std::wstring& text, const wchar_t* caption, UINT style);

template <typename Arg>
void MessageBoxFormat(HWND owner, const wchar_t* format, const wchar_t* caption, UINT style, Arg arg) {
    MessageBoxText(owner, FormatString(format, arg), caption, style);
}
