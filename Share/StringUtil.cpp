/*
 * Measures, trims, splits, replaces, re-cases and escapes texts, holding no state of its own
 * between calls. Where narrow and wide texts share an algorithm, one template in the unnamed
 * namespace does the work and the public overloads just choose the character type. Splitting into
 * lines is built from the general splitter and the suffix test. The narrow TrimChars and TrimA
 * convert to wide, trim there and convert back. ReplaceAll and ReplaceAllForward change the
 * caller's string and return a reference to it, and SplitString adds to the caller's vector; the
 * other functions leave their arguments' originals alone and return results by value.
 */
#include "Share/StringUtil.h"

#include <algorithm>
#include <cctype>
#include <cwctype>

#include "Share/CodePage.h"
#include "Share/WinApi.h"

namespace {

// Levenshtein distance by dynamic programming, scaled to 0..1. Time and memory both grow with (m +
// 1) * (n + 1), so two long texts are costly. For "kitten" and "sitting" the distance is 3 and the
// longer length 7, which gives 1 - 3/7, about 0.57.
template <typename S>
double Similarity(const S& a, const S& b) {
    const size_t m = a.size();
    const size_t n = b.size();
    // d[i][j] is the number of edits that turn the first i units of a into the first j units of b.
    // The extra row and column stand for the empty prefix, which is reached by deleting or
    // inserting everything.
    std::vector<std::vector<int>> d(m + 1, std::vector<int>(n + 1));
    for (size_t i = 0; i <= m; ++i)
        d[i][0] = static_cast<int>(i);
    for (size_t j = 0; j <= n; ++j)
        d[0][j] = static_cast<int>(j);
    for (size_t i = 1; i <= m; ++i) {
        for (size_t j = 1; j <= n; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // The three candidates are a deletion, an insertion, and a substitution or free match.
            // Each reads a cell filled earlier, so both loops must run upwards.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
        }
    }
    const int longer = static_cast<int>(std::max(m, n));
    // Two empty texts would divide by zero below; they count as equal.
    if (longer == 0)
        return 1.0;
    return 1.0 - static_cast<double>(d[m][n]) / static_cast<double>(longer);
}

template <typename S>
size_t PrefixLength(const S& a, const S& b) {
    size_t i = 0;
    // Both bounds are tested before the units are read, so the result is at most the shorter
    // length.
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

template <typename S>
bool Starts(const S& text, const S& prefix) {
    return prefix.empty() || text.find(prefix) == 0;
}

template <typename S>
bool Ends(const S& text, const S& suffix) {
    if (suffix.empty())
        return true;
    if (text.size() < suffix.size())
        return false;
    return suffix.find(text.back()) != S::npos;
}

template <typename S>
S TrimWhite(S text, const typename S::value_type* white) {
    const size_t first = text.find_first_not_of(white);
    // Covers an empty text as well as one made up of trimmed characters. Past this point a kept
    // character exists, so the search from the back must succeed and last is not below first. For
    // "  ab " first is 2 and last is 3, giving two characters.
    if (first == S::npos)
        return S();
    const size_t last = text.find_last_not_of(white);
    return text.substr(first, last - first + 1);
}

// Cuts at each occurrence of the whole delimiter and drops empty pieces: "a,,b," with "," gives
// "a" and "b".
template <typename S>
std::vector<S> SplitBy(const S& text, const S& delimiter) {
    std::vector<S> pieces;
    if (text.empty())
        return pieces;
    // An empty delimiter is found at every position and would advance the loop by zero, so it must
    // be handled before the search. The text comes back as a single piece.
    if (delimiter.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    size_t at = 0;
    for (size_t hit; (hit = text.find(delimiter, at)) != S::npos; at = hit + delimiter.size()) {
        // hit equals at when the text starts with a delimiter or two of them are adjacent; there
        // is nothing between them to keep.
        if (hit > at)
            pieces.push_back(text.substr(at, hit - at));
    }
    if (at < text.size())
        pieces.push_back(text.substr(at));
    return pieces;
}

// Blank lines are dropped before the carriage return is removed, so the two line endings differ:
// "a\n\nb" gives "a" and "b", while "a\r\n\r\nb" gives "a", an empty line and "b".
template <typename S>
std::vector<S> Lines(const S& text, const S& lineFeed, const S& carriageReturn) {
    std::vector<S> lines = SplitBy(text, lineFeed);
    for (S& line : lines) {
        // The pieces are non-empty and the suffix is a single character here, so pop_back has a
        // character to remove and removes just the carriage return.
        if (Ends(line, carriageReturn))
            line.pop_back();
    }
    return lines;
}

}  // namespace

double StringSimilarity(const std::string& a, const std::string& b) {
    return Similarity(a, b);
}
double StringSimilarity(const std::wstring& a, const std::wstring& b) {
    return Similarity(a, b);
}
size_t CommonPrefixLength(const std::string& a, const std::string& b) {
    return PrefixLength(a, b);
}
size_t CommonPrefixLength(const std::wstring& a, const std::wstring& b) {
    return PrefixLength(a, b);
}
bool StartsWith(const std::string& text, const std::string& prefix) {
    return Starts(text, prefix);
}
bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
    return Starts(text, prefix);
}
bool EndsWith(const std::string& text, const std::string& suffix) {
    return Ends(text, suffix);
}
bool EndsWith(const std::wstring& text, const std::wstring& suffix) {
    return Ends(text, suffix);
}
std::string Trim(std::string text) {
    return TrimWhite(std::move(text), " \t\n\r");
}
std::wstring Trim(std::wstring text) {
    return TrimWhite(std::move(text), L" \t\n\r");
}
std::vector<std::string> Split(const std::string& text, const std::string& delimiter) {
    return SplitBy(text, delimiter);
}
std::vector<std::wstring> Split(const std::wstring& text, const std::wstring& delimiter) {
    return SplitBy(text, delimiter);
}
std::vector<std::string> SplitLines(const std::string& text) {
    // The type is named explicitly because the literals are not std::string and would make
    // template deduction fail.
    return Lines<std::string>(text, "\n", "\r");
}
std::vector<std::wstring> SplitLines(const std::wstring& text) {
    return Lines<std::wstring>(text, L"\n", L"\r");
}

std::string ToLower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
std::wstring ToLower(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}
std::string ToUpper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}
std::wstring ToUpper(std::wstring text) {
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

// Because the search restarts at the beginning, matches formed by an earlier replacement are
// replaced too. With "aa" to "a", "aaaa" shrinks to "aaa", "aa" and finally "a"; ReplaceAllForward
// would stop at "aa".
std::wstring& ReplaceAll(std::wstring& text, const std::wstring& pattern, const std::wstring& replacement) {
    if (pattern.empty())
        return text;
    if (replacement.find(pattern) != std::wstring::npos)
        return ReplaceAllForward(text, pattern, replacement);
    for (size_t hit; (hit = text.find(pattern)) != std::wstring::npos;)
        text.replace(hit, pattern.size(), replacement);
    return text;
}

std::wstring& ReplaceAllForward(std::wstring& text, const std::wstring& pattern,
                                const std::wstring& replacement) {
    if (pattern.empty())
        return text;
    // Stepping over the inserted text keeps it from being searched again, so a replacement that
    // contains the pattern still ends: "a" to "aa" turns "aba" into "aabaa".
    for (size_t at = 0; (at = text.find(pattern, at)) != std::wstring::npos; at += replacement.size()) {
        text.replace(at, pattern.size(), replacement);
    }
    return text;
}

std::wstring ReplaceFirst(std::wstring text, std::wstring pattern, std::wstring replacement) {
    if (text.empty() || pattern.empty())
        return text;
    const size_t hit = text.find(pattern);
    if (hit != std::wstring::npos)
        text.replace(hit, pattern.size(), replacement);
    return text;
}

void SplitString(const std::wstring& text, const std::wstring& delimiters, std::vector<std::wstring>& pieces,
                 bool trim) {
    auto add = [&](std::wstring piece) { pieces.push_back(trim ? TrimW(piece) : std::move(piece)); };
    size_t at = 0;
    // Without delimiters the loop is skipped and the whole text becomes one piece.
    if (!delimiters.empty()) {
        for (size_t hit; at < text.size() && (hit = text.find_first_of(delimiters, at)) != std::wstring::npos;
             at = hit + delimiters.size()) {
            add(text.substr(at, hit - at));
        }
    }
    if (at < text.size())
        add(text.substr(at));
}

std::wstring TrimChars(std::wstring text, std::wstring set) {
    if (text.empty() || set.empty())
        return text;
    const size_t first = text.find_first_not_of(set);
    if (first == std::wstring::npos)
        return std::wstring();
    const size_t last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

// The wide overload does the trimming, so whole characters are compared and one byte of a
// multibyte character is not mistaken for a member of the set.
std::string TrimChars(std::string text, std::string set) {
    return WideByte2Acsi(TrimChars(Acsi2WideByte(text), Acsi2WideByte(set)));
}

std::wstring TrimW(const std::wstring& text) {
    return TrimChars(TrimChars(TrimChars(TrimChars(text, L" "), L"\t"), L"\r"), L"\n");
}

std::string TrimA(const std::string& text) {
    return WideByte2Acsi(TrimW(Acsi2WideByte(text)));
}

// The copy is converted in place and keeps its length. Every value of lower other than 1 selects
// upper case.
std::wstring ChangeCase(const std::wstring& text, int lower) {
    std::wstring copy(text.c_str());
    if (copy.empty())
        return copy;
    if (lower == 1) {
        ::CharLowerW(copy.data());
    } else {
        ::CharUpperW(copy.data());
    }
    return copy;
}

std::string ChangeCase(const std::string& text, int lower) {
    std::string copy(text.c_str());
    if (copy.empty())
        return copy;
    if (lower == 1) {
        ::CharLowerA(copy.data());
    } else {
        ::CharUpperA(copy.data());
    }
    return copy;
}

std::wstring ExceptionTextW(const std::exception& e) {
    return Acsi2WideByte(std::string(e.what()));
}
std::wstring ExceptionTextFromUtf8(const std::exception& e) {
    return Utf82Unicode(std::string(e.what()));
}

std::wstring JsonEscaped(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        switch (c) {
            case L'"':
                out += L"\\\"";
                break;
            case L'\\':
                out += L"\\\\";
                break;
            case L'\n':
                out += L"\\n";
                break;
            case L'\r':
                out += L"\\r";
                break;
            case L'\t':
                out += L"\\t";
                break;
            default:
                if (c < 0x20) {
                    wchar_t buf[8];
                    swprintf(buf, 8, L"\\u%04x", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out;
}
