/*
 * Tests texts for white space and for UTF-8 structure, and splits paths into name and folder. The
 * UTF-8 check is a single pass over the bytes with a counter of continuation bytes still due. Both
 * path functions rely on SplitPosition, which gives them one shared cut position in a trimmed copy
 * of the path.
 */
#include "Share/TextCheck.h"

bool ContainsWhitespace(const std::wstring& text) {
    return text.find_first_of(L"\n\r \t") != std::wstring::npos;
}

bool IsUtf8Text(const std::string& bytes) {
    // Continuation bytes still due in the current sequence; zero means that the next byte must be
    // ASCII or a lead byte. E2 82 AC takes it through 2, 1 and 0.
    int expected = 0;
    bool allAscii = true;
    for (char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b >= 0x80)
            allAscii = false;
        if (expected == 0) {
            if (b < 0x80)
                continue;
            if (b >= 0xFC && b <= 0xFD)
                expected = 5;
            else if (b >= 0xF8)
                expected = 4;  // F8-FB and FE-FF
            else if (b >= 0xF0)
                expected = 3;
            else if (b >= 0xE0)
                expected = 2;
            else if (b >= 0xC0)
                expected = 1;
            else
                return false;  // a continuation byte cannot open a sequence
        } else {
            if (b < 0x80 || b > 0xBF)
                return false;
            --expected;
        }
    }
    // A count above zero means the text ended inside a sequence, as with a lone C3.
    return expected == 0 && !allAscii;
}

namespace {

// Position of the separator that splits the path, with the trimmed path; npos when none.
size_t SplitPosition(const std::wstring& path, std::wstring& trimmed) {
    // A path of fewer than two characters is not split, and trimmed stays as it was passed in.
    if (path.size() < 2)
        return std::wstring::npos;
    trimmed = path;
    if (trimmed.back() == L'\\' || trimmed.back() == L'/')
        trimmed.pop_back();
    // The backslash is tried when the path has no slash at all, so "a/b\c" splits after "a/".
    size_t pos = trimmed.rfind(L'/');
    if (pos == std::wstring::npos)
        pos = trimmed.rfind(L'\\');
    return pos;
}

}  // namespace

// The output is cleared before path is read, so the two must not be the same string. "C:\a\" gives
// "a".
bool GetFileNamePart(const std::wstring& path, std::wstring& name) {
    name.clear();
    std::wstring trimmed;
    const size_t pos = SplitPosition(path, trimmed);
    // The second test catches a separator that is still last after one was dropped, as in "a\\"
    // with two backslashes, where no name follows.
    if (pos == std::wstring::npos || pos + 1 >= trimmed.size())
        return false;
    name = trimmed.substr(pos + 1);
    return !name.empty();
}

bool GetFolderPart(const std::wstring& path, std::wstring& folder) {
    folder.clear();
    std::wstring trimmed;
    const size_t pos = SplitPosition(path, trimmed);
    if (pos == std::wstring::npos)
        return false;
    // The separator stays in the result: "C:\dir\x" gives "C:\dir\".
    folder = trimmed.substr(0, pos + 1);
    return !folder.empty();
}
