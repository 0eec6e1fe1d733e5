/*
 * Builds quoted arguments for two different splitting rules. The wide functions do the work; the
 * narrow ones convert to UTF-16, call them and convert back.
 */
#include "Share/CommandLineArgs.h"

#include "Share/CodePage.h"

namespace command_line {

std::wstring Quote(std::wstring_view arg) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // Those before the closing quote are doubled too.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

std::wstring QuoteIfNeeded(std::wstring_view arg) {
    // An empty argument must be quoted or it would vanish from the line. A trailing backslash
    // needs no quoting here, as no quote follows it.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring_view::npos)
        return std::wstring(arg);
    return Quote(arg);
}

std::wstring JoinArguments(const std::vector<std::wstring>& args) {
    std::wstring text;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0)
            text += L' ';
        text += QuoteIfNeeded(args[i]);
    }
    return text;
}

std::wstring QuoteForSevenZip(std::wstring_view arg) {
    if (arg.find(L'"') != std::wstring_view::npos)
        return std::wstring();
    return L"\"" + std::wstring(arg) + L"\"";
}

std::string Quote(std::string_view ansi) {
    return WideToAnsi(Quote(AnsiToWide(std::string(ansi))));
}

std::string QuoteIfNeeded(std::string_view ansi) {
    return WideToAnsi(QuoteIfNeeded(AnsiToWide(std::string(ansi))));
}

std::string QuoteForSevenZip(std::string_view ansi) {
    return WideToAnsi(QuoteForSevenZip(AnsiToWide(std::string(ansi))));
}

}  // namespace command_line
