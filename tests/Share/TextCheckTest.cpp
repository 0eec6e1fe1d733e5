/*
 * Pins three kinds of text check: whitespace in a text, whether bytes are UTF-8, and splitting a
 * path into its last name and its folder. The path functions report success by their return value
 * and write the part into an argument.
 */
#include <gtest/gtest.h>

#include "Share/TextCheck.h"

namespace {

TEST(TextCheck, ContainsWhitespace) {
    EXPECT_FALSE(ContainsWhitespace(L"abc"));
    EXPECT_FALSE(ContainsWhitespace(L""));
    for (const wchar_t* t : {L"a b", L"a\tb", L"a\rb", L"a\nb"})
        EXPECT_TRUE(ContainsWhitespace(t)) << t;
}

// True needs at least one complete multi-byte sequence and no broken one, so empty and pure ASCII
// text are false. In D6 D0 the first byte announces two bytes, but D0 is no continuation byte (80
// to BF), so the text is refused.
TEST(TextCheck, IsUtf8Text) {
    struct Case {
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"", false},
        {"plain ascii", false},
        {"\xC3\xA9", true},
        {"\xC3", false},
        {"\xC3\x41", false},
        {"\xA9", false},
        {"a\xE4\xB8\xAD", true},
        {"\xE4\xB8", false},
        {"\xF0\x9F\x98\x80", true},
        {"\xF8\x80\x80\x80\x80", true},  // the old 5-byte form counts
        {"\xFC\x80\x80\x80\x80\x80", true},
        {"\xD6\xD0\xCE\xC4", false},  // code page 936
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.utf8, IsUtf8Text(c.bytes)) << testing::PrintToString(c.bytes);
}

TEST(TextCheck, FileNameAndFolderParts) {
    struct Case {
        const wchar_t* path;
        const wchar_t* name;    // nullptr: false
        const wchar_t* folder;  // nullptr: false
    } cases[] = {
        {L"C:\\dir\\file.txt", L"file.txt", L"C:\\dir\\"},
        {L"C:\\dir\\", L"dir", L"C:\\"},
        {L"file.txt", nullptr, nullptr},
        {L"a/b\\c", L"b\\c", L"a/"},
        {L"x", nullptr, nullptr},
        {L"", nullptr, nullptr},
        {L"C:\\dir\\\\", nullptr, L"C:\\dir\\"},
    };
    for (const auto& c : cases) {
        // The old value shows what a failure leaves behind: the name must come back empty, while
        // the folder is compared only on success.
        std::wstring name = L"old", folder = L"old";
        EXPECT_EQ(c.name != nullptr, GetFileNamePart(c.path, name)) << c.path;
        EXPECT_EQ(c.name ? c.name : L"", name) << c.path;
        EXPECT_EQ(c.folder != nullptr, GetFolderPart(c.path, folder)) << c.path;
        if (c.folder) {
            EXPECT_EQ(c.folder, folder) << c.path;
        }
    }
}

}  // namespace
