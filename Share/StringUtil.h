#pragma once
// Small operations on texts. The first group exists for narrow and for wide
// texts with the same behaviour; comparisons are exact (case-sensitive).
#include <exception>
#include <string>
#include <vector>

// 1 - edit distance / longer length; 1.0 for two empty texts.
double StringSimilarity(const std::string& a, const std::string& b);
double StringSimilarity(const std::wstring& a, const std::wstring& b);
size_t CommonPrefixLength(const std::string& a, const std::string& b);
size_t CommonPrefixLength(const std::wstring& a, const std::wstring& b);
// True when the prefix is empty or first occurs at position 0.
bool StartsWith(const std::string& text, const std::string& prefix);
bool StartsWith(const std::wstring& text, const std::wstring& prefix);
// True for an empty suffix; false when the text is shorter than the suffix;
// otherwise true when the text's last character is one of the suffix's characters.
bool EndsWith(const std::string& text, const std::string& suffix);
bool EndsWith(const std::wstring& text, const std::wstring& suffix);
// Without leading and trailing " \t\n\r".
std::string Trim(std::string text);
std::wstring Trim(std::wstring text);
// The non-empty pieces between occurrences of the whole delimiter.
std::vector<std::string> Split(const std::string& text, const std::string& delimiter);
std::vector<std::wstring> Split(const std::wstring& text, const std::wstring& delimiter);
// Split by "\n"; a piece that EndsWith "\r" loses its last character.
std::vector<std::string> SplitLines(const std::string& text);
std::vector<std::wstring> SplitLines(const std::wstring& text);
// Per code unit through tolower/toupper (runtime locale) or towlower/towupper.
std::string ToLower(std::string text);
std::wstring ToLower(std::wstring text);
std::string ToUpper(std::string text);
std::wstring ToUpper(std::wstring text);

// Replaces until no occurrence is left, searching again from the start after
// each replacement. An empty pattern changes nothing; a replacement that holds
// the pattern (which would never end) gets one forward pass instead.
std::wstring& ReplaceAll(std::wstring& text, const std::wstring& pattern, const std::wstring& replacement);
// One forward pass: the search goes on behind each inserted replacement.
std::wstring& ReplaceAllForward(std::wstring& text, const std::wstring& pattern,
                                const std::wstring& replacement);
// The first occurrence replaced; unchanged for an empty text or pattern or no occurrence.
std::wstring ReplaceFirst(std::wstring text, std::wstring pattern, std::wstring replacement);
// Appends to `pieces` the texts between delimiter characters (empty pieces
// included, none after a delimiter at the very end), trimmed with TrimW when asked.
void SplitString(const std::wstring& text, const std::wstring& delimiters, std::vector<std::wstring>& pieces,
                 bool trim);
// Without the leading and trailing characters that belong to `set`.
std::wstring TrimChars(std::wstring text, std::wstring set);
// The same through the code pages (ANSI in, OEM out).
std::string TrimChars(std::string text, std::string set);
// TrimChars with " ", then "\t", then "\r", then "\n".
std::wstring TrimW(const std::wstring& text);
std::string TrimA(const std::string& text);
// CharLowerW/CharUpperW on a copy up to the first zero character; lower when `lower` is 1.
std::wstring ChangeCase(const std::wstring& text, int lower);
std::string ChangeCase(const std::string& text, int lower);
// The message of a caught exception, read as ANSI or as UTF-8.
std::wstring ExceptionTextW(const std::exception& e);
// No caller in the program: kept as a named interface.
std::wstring ExceptionTextFromUtf8(const std::exception& e);
// The text as the inside of a JSON string: quote, backslash and control
// characters escaped (\n, \r, \t, else \u00XX); everything else as it is.
std::wstring JsonEscaped(const std::wstring& text);
