/*
 * Checks text conversion between UTF-16, UTF-8 and the ANSI code page, encoding detection,
 * printf-style formatting and the texts of byte counts. Expected values are spelled out as bytes,
 * so the results do not depend on another converter. The ANSI cases hold only in a process running
 * with code page 936, which the first test confirms. The message box test needs a second thread,
 * because the box blocks its caller until somebody answers it. Many cases fill the output
 * beforehand to show whether a call clears it or leaves it alone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "Share/ByteSize.h"
#include "Share/CodePage.h"

namespace {

// 中文 in code page 936 and in UTF-8.
const std::string kGbkZhongWen = "\xD6\xD0\xCE\xC4";
const std::string kUtf8ZhongWen = "\xE4\xB8\xAD\xE6\x96\x87";
const std::wstring kZhongWen = L"\u4E2D\u6587";

TEST(CodePage, TestProcessRunsWithCodePage936) {
    // Everything below assumes the Chinese code pages the product runs with.
    EXPECT_EQ(936u, ::GetACP());
    EXPECT_EQ(936u, ::GetOEMCP());
}

TEST(CodePage, Utf16AndUtf8RoundTrip) {
    // The text covers each UTF-8 length: one byte for the letters, two for U+00E9, three for the
    // Chinese characters and four for U+1F600, which is a surrogate pair in UTF-16.
    const std::wstring text = L"abc \u4E2D\u6587 \u00E9 \U0001F600";
    std::string utf8;
    ASSERT_TRUE(Unicode2Utf8(text, utf8));
    EXPECT_EQ("abc " + kUtf8ZhongWen + " \xC3\xA9 \xF0\x9F\x98\x80", utf8);
    std::wstring back;
    ASSERT_TRUE(Utf82Unicode(utf8, back));
    EXPECT_EQ(text, back);
    EXPECT_EQ(text, Utf82Unicode(Unicode2Utf8(text)));
}

TEST(CodePage, AnsiAndOemRoundTripIn936) {
    std::wstring wide;
    ASSERT_TRUE(Acsi2WideByte("x" + kGbkZhongWen, wide));
    EXPECT_EQ(L"x" + kZhongWen, wide);
    std::string narrow;
    ASSERT_TRUE(WideByte2Acsi(wide, narrow));
    EXPECT_EQ("x" + kGbkZhongWen, narrow);

    EXPECT_EQ(kUtf8ZhongWen, Acsi2Utf8(kGbkZhongWen));
    EXPECT_EQ(kGbkZhongWen, Utf82Acsi(kUtf8ZhongWen));
}

TEST(CodePage, UnrepresentableTextBecomesQuestionMarks) {
    // Thai and Hangul have no place in code page 936: the system's default character replaces them.
    std::string narrow;
    ASSERT_TRUE(WideByte2Acsi(L"a\u0E01\uD55Cb", narrow));
    EXPECT_EQ("a??b", narrow);
    // The literal is split because 'b' is a hex digit and would otherwise become part of the
    // escape before it.
    EXPECT_EQ("a??b", Utf82Acsi("a\xE0\xB8\x81\xED\x95\x9C"
                                "b"));
    // The replacement loses information: converting back gives question marks, not the Thai and
    // Hangul characters.
    EXPECT_NE(L"a\u0E01\uD55Cb", Acsi2WideByte(narrow));
}

TEST(CodePage, MalformedUtf8DecodesToReplacementCharacter) {
    std::wstring wide;
    // 0xC3 opens a two-byte sequence that never ends. The call still succeeds, so its return value
    // does not show that the input was well formed.
    ASSERT_TRUE(Utf82Unicode("a\xC3", wide));
    EXPECT_EQ(L"a\uFFFD", wide);
}

TEST(CodePage, EmptyInputSucceedsWithEmptyOutput) {
    // The old content shows that empty input clears the output and does not merely skip the work.
    std::wstring wide = L"old";
    EXPECT_TRUE(Acsi2WideByte("", wide));
    EXPECT_EQ(L"", wide);
    std::string narrow = "old";
    EXPECT_TRUE(Unicode2Utf8(L"", narrow));
    EXPECT_EQ("", narrow);
    EXPECT_TRUE(Utf82Acsi("", narrow));
    EXPECT_EQ("", narrow);
}

// Both strings hold five characters, but these conversions end at the embedded zero. The
// conversions by encoding id, tested further down, carry zeros through.
TEST(CodePage, ConversionStopsAtFirstZeroCharacter) {
    EXPECT_EQ("ab", Unicode2Utf8(std::wstring(L"ab\0cd", 5)));
    EXPECT_EQ(L"ab", Acsi2WideByte(std::string("ab\0cd", 5)));
}

// The error text is built from the name given as first argument, the failed step and the Windows
// error number. The output is left as it was, so a caller must check the return value before using
// it.
TEST(CodePage, FailureGivesErrorTextAndKeepsOutput) {
    // An unknown code page makes the size query fail (ERROR_INVALID_PARAMETER).
    std::wstring wide = L"keep";
    std::wstring err = L"before";
    EXPECT_FALSE(codepage_detail::MultiByteToWideEx(L"Acsi2WideByte", 12345, "abc", wide, &err));
    EXPECT_EQ(L"keep", wide);
    EXPECT_EQ(L"Err:Acsi2WideByte,无法获取转换大小,87", err);

    std::string narrow = "keep";
    err.clear();
    EXPECT_FALSE(codepage_detail::WideToMultiByteEx(L"WideByte2Acsi", 12345, L"abc", narrow, &err));
    EXPECT_EQ("keep", narrow);
    EXPECT_EQ(L"Err:WideByte2Acsi,无法获取转换大小,87", err);

    // Without an error-text pointer nothing else happens.
    EXPECT_FALSE(codepage_detail::WideToMultiByteEx(L"x", 12345, L"abc", narrow, nullptr));
    EXPECT_EQ("keep", narrow);
}

// The error text is not cleared on success, so old text in it does not mean that the latest call
// failed.
TEST(CodePage, SuccessLeavesErrorTextAlone) {
    std::wstring err = L"untouched";
    std::string narrow;
    EXPECT_TRUE(Unicode2Utf8(L"x", narrow, &err));
    EXPECT_EQ(L"untouched", err);
}

TEST(CodePage, HeaderInlineConversions) {
    EXPECT_EQ(kZhongWen, AnsiToWide(kGbkZhongWen));
    EXPECT_EQ(kZhongWen, Utf8ToWide(kUtf8ZhongWen));
    EXPECT_EQ(kUtf8ZhongWen, WideToUtf8(kZhongWen));
    EXPECT_EQ(L"", AnsiToWide(""));
    EXPECT_EQ(L"", Utf8ToWide(""));
    EXPECT_EQ("", WideToUtf8(L""));
}

// The ids are 1 for valid UTF-8, which includes plain ASCII and empty text, 2 for the mark FF FE,
// 3 for FE FF, and 0 for the rest. The GBK bytes give 0 because D6 needs a continuation byte from
// 80 to BF, and D0 is not one.
TEST(CodePage, DetectTextEncoding) {
    struct Case {
        std::string bytes;
        int id;
    } cases[] = {
        {"abc", 1},
        {"", 1},
        {std::string("\xFF\xFE\x41\x00", 4), 2},
        {std::string("\xFE\xFF\x00\x41", 4), 3},
        {"\xEF\xBB\xBF", 1},
        {"\xEF\xBB", 0},  // a BOM cut short is not a BOM, nor valid UTF-8
        {"\xC3", 0},
        {"\xC3\xA9", 1},
        {"\xC0\x80", 0},  // overlong
        {"\xE0\x80\x80", 0},
        {"\xE0\xA0\x80", 1},
        {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
        {"\xF4\x8F\xBF\xBF", 1},
        {"\xF0\x8F\xBF\xBF", 0},
        {"\xF5\x80\x80\x80", 0},
        {"\x80", 0},
        {kGbkZhongWen, 0},
        {kUtf8ZhongWen, 1},
    };
    for (const auto& c : cases) {
        // PrintToString escapes the raw bytes, so a failing case can be read in the test log.
        EXPECT_EQ(c.id, DetectTextEncoding(c.bytes)) << testing::PrintToString(c.bytes);
    }
    // Here 0 means that there is no mark, while DetectTextEncoding goes on to examine the same
    // text and answers 1.
    EXPECT_EQ(0, DetectBom("abc"));
    EXPECT_EQ(2, DetectBom("\xFF\xFE"));
}

// Id 0 stands for the ANSI code page and 1 for UTF-8. The UTF-16 ids 2 and 3, which detection can
// return, are refused as targets, so callers have to handle them separately.
TEST(CodePage, ConversionsByEncodingId) {
    std::string narrow = "old";
    EXPECT_TRUE(WideToCodePage(L"", 0, narrow));
    EXPECT_EQ("", narrow);
    // The explicit length keeps the zero in the string. One byte for 'a', one for the zero and
    // three for the Chinese character make the five expected bytes.
    EXPECT_TRUE(WideToCodePage(std::wstring(L"a\0"
                                            L"\u4E2D",
                                            3),
                               1, narrow));
    EXPECT_EQ(std::string("a\0\xE4\xB8\xAD", 5), narrow);
    EXPECT_TRUE(WideToCodePage(kZhongWen, 0, narrow));
    EXPECT_EQ(kGbkZhongWen, narrow);
    EXPECT_FALSE(WideToCodePage(L"a", 2, narrow));
    EXPECT_FALSE(WideToCodePage(L"a", 3, narrow));

    narrow = "old";
    // Empty input fails here and keeps the old output, whereas WideToCodePage accepts empty text
    // and clears it.
    EXPECT_FALSE(Utf16BytesToCodePage("", 1, narrow));
    EXPECT_EQ("old", narrow);
    // The bytes are read low byte first: 2D 4E is U+4E2D and 87 65 is U+6587.
    EXPECT_TRUE(Utf16BytesToCodePage(std::string("\x2D\x4E\x87\x65", 4), 0, narrow));
    EXPECT_EQ(kGbkZhongWen, narrow);
    EXPECT_TRUE(Utf16BytesToCodePage(std::string("A\0B", 3), 1, narrow));  // odd byte ignored
    EXPECT_EQ("A", narrow);
    EXPECT_FALSE(Utf16BytesToCodePage(std::string("A\0", 2), 2, narrow));
    EXPECT_FALSE(Utf16BytesToCodePage(std::string("A\0", 2), 3, narrow));

    std::wstring wide;
    EXPECT_TRUE(CodePageToWide(kGbkZhongWen, 0, wide));
    EXPECT_EQ(kZhongWen, wide);
    EXPECT_TRUE(CodePageToWide(std::string("a\0b", 3), 1, wide));
    EXPECT_EQ(std::wstring(L"a\0b", 3), wide);
    EXPECT_FALSE(CodePageToWide("a", 2, wide));
}

// In a wide format %s takes wide text and %S narrow text, which is the Windows reading; the narrow
// form tested below has %S take wide text. Passing the wrong width would make the formatter
// misread the pointer.
TEST(FormatString, WideTextsFormatWithTheWindowsMeaning) {
    EXPECT_EQ(L"C:\\dir\\app.exe", FormatString(L"%s\\%s.exe", L"C:\\dir", L"app"));
    EXPECT_EQ(L"Err:Foo,无法获取转换大小,5", FormatString(L"Err:%s,无法获取转换大小,%d", L"Foo", 5));
    EXPECT_EQ(L"narrow", FormatString(L"%S", "narrow"));
    EXPECT_EQ(L"-1 4294967295 12345678901234 1.50 ff",
              FormatString(L"%d %u %I64d %.2f %x", -1, 0xFFFFFFFFu, 12345678901234LL, 1.5, 255));
    EXPECT_EQ(L"{0000000A-000B-000C-0D0E-0F1011121314}",
              FormatString(L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", 10ul, (unsigned short)11,
                           (unsigned short)12, (unsigned char)13, (unsigned char)14, (unsigned char)15,
                           (unsigned char)16, (unsigned char)17, (unsigned char)18, (unsigned char)19,
                           (unsigned char)20));
    EXPECT_EQ(L"plain", FormatString(L"plain"));
    // The result has 1001 characters, which shows that long texts are neither cut nor refused.
    std::wstring longText(1000, L'x');
    EXPECT_EQ(longText + L"!", FormatString(L"%s!", longText.c_str()));
}

TEST(FormatString, NarrowForm) {
    EXPECT_EQ("a-b 7", FormatStringA("%s-%s %d", "a", "b", 7));
    EXPECT_EQ("wide", FormatStringA("%S", L"wide"));
}

TEST(FormatString, InvalidFormatGivesEmptyText) {
    EXPECT_EQ(L"", FormatString(nullptr));
    EXPECT_EQ("", FormatStringA(nullptr));
}

// Answers the first message box with the given caption and records its text.
class MessageBoxAnswerer {
public:
    // The thread starts in the constructor body, when every member it uses is already initialized.
    // It looks for the box every 10 ms until it finds one or is told to stop.
    explicit MessageBoxAnswerer(std::wstring caption) : caption_(std::move(caption)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                HWND box = ::FindWindowW(L"#32770", caption_.c_str());
                if (box) {
                    // The text and style are read before IDOK is posted, because the box goes away
                    // once it is answered. The buffer limits the recorded text to 511 characters.
                    wchar_t text[512] = {};
                    ::GetDlgItemTextW(box, 0xFFFF, text, 512);
                    text_ = text;
                    // A system-modal message box carries the topmost style, so that style serves
                    // as the sign here.
                    systemModal_ = (::GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
                    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
                    return;
                }
                ::Sleep(10);
            }
        });
    }
    // Joining here too covers a test that leaves early; destroying a thread that is still joinable
    // would end the process.
    ~MessageBoxAnswerer() { Finish(); }
    // Waits for the answering thread; then the recorded facts are stable.
    void Finish() {
        // The flag ends the search even if no box ever appeared. The joinable check lets the
        // destructor call this again after a test already has.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // Call Finish first: the text and the modal flag are plain members written by the thread, and
    // only the join makes reading them free of a race.
    const std::wstring& Text() const { return text_; }
    bool SystemModal() const { return systemModal_; }

private:
    std::wstring caption_;
    std::atomic<bool> stop_{false};
    std::wstring text_;
    bool systemModal_ = false;
    std::thread thread_;
};

TEST(FormatString, MessageBoxFormatShowsFormattedText) {
    const std::wstring caption = L"MessageBoxFormatTest";
    // The answerer has to be running before the box opens, since MessageBoxFormat returns only
    // after the box is closed.
    MessageBoxAnswerer answerer(caption);
    MessageBoxFormat(nullptr, L"ErrorCode:%u", caption.c_str(), MB_OK, 42u);
    answerer.Finish();
    EXPECT_EQ(L"ErrorCode:42", answerer.Text());
    EXPECT_TRUE(answerer.SystemModal());
}

// The unit moves up only when the whole count in the current one exceeds 1024. So 1048577 bytes
// are 1024 whole KB and stay in KB, while 1049600 bytes are 1025 KB and become 1.00MB.
TEST(ByteSize, TextsOfByteCounts) {
    struct Case {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0.00B"},
        {1024, "1024.00B"},
        {1025, "1.00KB"},
        {1536, "1.50KB"},
        {1048576, "1024.00KB"},
        {1048577, "1024.00KB"},
        {1049600, "1.00MB"},
        {1073741824, "1024.00MB"},
        {5368709120ull, "5.00GB"},
        {1100585369600ull, "1.00TB"},  // 1025 GiB
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, ByteSize(c.bytes).ToString(2)) << c.bytes;
    }
    EXPECT_EQ(L"1.50KB", ByteSize(1536).ToWString(2));
    // With no decimals the value is rounded, not cut: 1.5 becomes 2.
    EXPECT_EQ("2KB", ByteSize(1536).ToString(0));
}

TEST(ByteSize, FixedMegabytesAndUnknownUnits) {
    EXPECT_EQ("1.50MB", ByteSize::InMegabytes(1536, ByteSize::kKB).ToString(2));
    // The arguments are a count, the size of its unit and the size of the unit shown: 1 * 512 /
    // 1024 = 0.5.
    EXPECT_EQ("0.5KB", ByteSize(1, 512, 1024).ToString(1));
    // 2048 / 1000 = 2.048, and a unit size of 1000 has no name, so the number stands without a
    // suffix.
    EXPECT_EQ("2.048", ByteSize(2048, 1, 1000).ToString(3));
    // A unit given by the caller stays fixed, so one GB is shown as 1024 MB.
    EXPECT_EQ("1024.00MB", ByteSize(1, ByteSize::kGB, ByteSize::kMB).ToString(2));
}

}  // namespace
