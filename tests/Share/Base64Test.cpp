/*
 * Checks the Base64 coder, the byte-file reader and writer, and the path helpers by comparing them
 * with literal expected results. Most coder tests share one CBase64Ex across calls, so they also
 * read the error text it keeps, which is empty until a call fails. The file tests work inside a
 * temporary folder and read results back with plain streams, so a fault in the class under test
 * cannot hide itself. Several cases pin down what happens to existing output when a call is
 * refused.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "Share/CBase64Ex.h"
#include "Share/CFileReadWriteBytes.h"
#include "tests/support/TestSupport.h"

namespace {

// Binary mode and the unformatted iterators keep zero bytes and line ends as they are. A file that
// cannot be opened also gives an empty string, so comparing with "" does not prove that the file
// exists.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Decode(CBase64Ex& b, const std::string& text) {
    return b.Decode(text.data(), text.size());
}

TEST(CBase64Ex, EncodeEveryLengthModuloThree) {
    CBase64Ex b;
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"M", "TQ=="},
        {"Ma", "TWE="},
        {"Man", "TWFu"},
        {"Many", "TWFueQ=="},
        {"Many ", "TWFueSA="},
        {"Many h", "TWFueSBo"},
        {"\xFF", "/w=="},
        {std::string("\0\0\0", 3), "AAAA"},
        {"\xFB\xFF\xBF", "+/+/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, b.Encode(c.bytes.data(), c.bytes.size())) << c.text;
        EXPECT_EQ(c.bytes, Decode(b, c.text)) << c.text;
    }
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    // The length formula rounds up to whole groups of three bytes: n = 4 gives 6 / 3 * 4 = 8
    // characters, and n = 0 gives 0. The string holds every byte value, so the last round decodes
    // each of them once.
    for (size_t n = 0; n <= all.size(); ++n) {
        const std::string enc = b.Encode(all.data(), n);
        EXPECT_EQ((n + 2) / 3 * 4, enc.size());
        EXPECT_EQ(all.substr(0, n), Decode(b, enc)) << n;
    }
    EXPECT_STREQ(L"", b.GetErrText());
}

TEST(CBase64Ex, DecodeSkipsLineBreaksBetweenGroups) {
    CBase64Ex b;
    EXPECT_EQ("Man", Decode(b, "TWFu\r\n"));
    EXPECT_EQ("ManMaM", Decode(b, "TWFu\r\nTWE=\r\nTQ==\r\n"));
    EXPECT_EQ("ManM", Decode(b, "\nTWFu\nTQ=="));
}

// '{' is 123, the first code after 'z', and fails in each of the four places of a group. In the
// last text the valid first group "TWFu" is dropped too, so a caller never gets partial output. A
// new object for each text keeps an earlier error from satisfying the check.
TEST(CBase64Ex, CharacterAboveTheTableFailsTheWholeText) {
    for (const char* text : {"{WFu", "T{Fu", "TW{u", "TWF{", "TWFuTW\xE4u"}) {
        CBase64Ex b;
        EXPECT_EQ("", Decode(b, text)) << text;
        const unsigned code =
            static_cast<unsigned char>(std::string(text).find('{') != std::string::npos ? '{' : 0xE4);
        EXPECT_EQ(L"Err:DecodeTable 索引越界," + std::to_wstring(code) + L",123", b.GetErrText()) << text;
    }
}

TEST(CBase64Ex, ShortLastGroupDecodesAsIfPadded) {
    // The decoder never reads past the given length, even when the text has no padding.
    CBase64Ex b;
    const std::string padded = "TWFuTWE=";
    EXPECT_EQ("ManMa", b.Decode(padded.data(), padded.size() - 1));  // "TWFuTWE"
    EXPECT_EQ("ManM", b.Decode(padded.data(), 6));                   // "TWFuTW"
    const std::string cut = "TWFuTW";
    EXPECT_EQ(Decode(b, "TWFuTW=="), b.Decode(cut.data(), cut.size()));
    EXPECT_EQ("", b.Decode(nullptr, 0));
}

// '!' is 33, below the limit of 123, so it raises no error and counts as six zero bits, like 'A'.
// Four of them make 24 zero bits, or three zero bytes.
TEST(CBase64Ex, OutsideTheAlphabetBelowZIsZeroBits) {
    CBase64Ex b;
    EXPECT_EQ(std::string("\0\0\0", 3), Decode(b, "!!!!"));
    EXPECT_STREQ(L"", b.GetErrText());
}

TEST(CBase64Ex, WideTextsGoThroughUtf8) {
    CBase64Ex b;
    // The two Chinese characters take three UTF-8 bytes each and the letter one: seven bytes,
    // hence twelve characters ending in "==".
    EXPECT_EQ(L"5Lit5paHYQ==", b.EncodeText(L"中文a"));
    EXPECT_EQ(L"中文a", b.DecodeText(L"5Lit5paHYQ=="));
    EXPECT_EQ(L"TWFu", b.EncodeToWString("Man", 3));
    EXPECT_EQ(L"中文a", b.DecodeToWString("5Lit5paHYQ==", 12));
    const std::wstring url = L"https://example.test/页面?a=1&b=2";
    EXPECT_EQ(url, b.DecodeText(b.EncodeText(url)));
}

TEST(CBase64Ex, Files) {
    testsupport::TempDir dir(L"b64");
    CBase64Ex b;
    const auto source = dir / L"数据.bin";
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // EncodeFile opens it.
    std::ofstream(source, std::ios::binary).write("Many\xFF", 5);
    EXPECT_EQ(L"TWFuef8=", b.EncodeFile(source.wstring()));

    const auto empty = dir / L"empty.bin";
    std::ofstream(empty, std::ios::binary).flush();
    EXPECT_EQ(L"", b.EncodeFile(empty.wstring()));
    // Empty and missing files both encode to an empty text; only the error text tells them apart.
    EXPECT_EQ(L"Err:FileGetSize," + empty.wstring(), b.GetErrText());

    const auto missing = dir / L"missing.bin";
    EXPECT_EQ(L"", b.EncodeFile(missing.wstring()));
    EXPECT_EQ(L"Err:FileRead," + missing.wstring(), b.GetErrText());

    const auto target = dir / L"out.bin";
    EXPECT_TRUE(b.DecodeToFile(L"TWFuef8=", target.wstring()));
    EXPECT_EQ("Many\xFF", ReadFile(target));
    // An empty text is refused before the target is opened for writing, so the earlier five bytes
    // survive.
    EXPECT_FALSE(b.DecodeToFile(L"", target.wstring()));
    EXPECT_EQ("Many\xFF", ReadFile(target));

    const auto noFolder = dir / L"no-such-folder" / L"out.bin";
    EXPECT_FALSE(b.DecodeToFile(L"TWFu", noFolder.wstring()));
    EXPECT_EQ(L"Err:FileUpdate," + noFolder.wstring(), b.GetErrText());
}

TEST(CFileReadWriteBytes, ReadsOneFileForItsLife) {
    testsupport::TempDir dir(L"rwb");
    const auto a = dir / L"a.bin";
    const auto b = dir / L"b.bin";
    CFileReadWriteBytes writer;
    ASSERT_TRUE(writer.Write(a.wstring(), std::string("abc\0def", 7), false));
    ASSERT_TRUE(writer.Write(b.wstring(), "other", false));
    // The count adds up over files: 7 bytes for the first and 5 for the second.
    EXPECT_EQ(12, writer.Written());
    EXPECT_EQ(b.wstring(), writer.LastWrittenPath());

    CFileReadWriteBytes reader;
    EXPECT_EQ(0, reader.Size());
    const unsigned char* data = reader.ReadAll(a.wstring());
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(7, reader.Size());
    EXPECT_EQ(std::string("abc\0def", 7), std::string(reinterpret_cast<const char*>(data), 7));
    // The buffer has a zero byte after the content, which Size does not count.
    EXPECT_EQ(0, data[7]);
    EXPECT_EQ(data, reader.ReadAll(b.wstring()));  // the same buffer, whatever the path

    CFileReadWriteBytes missing;
    EXPECT_EQ(nullptr, missing.ReadAll((dir / L"none").wstring()));
}

TEST(CFileReadWriteBytes, WriteAppendAndTruncate) {
    testsupport::TempDir dir(L"rwb");
    const auto path = dir / L"w.bin";
    CFileReadWriteBytes f;
    std::string big(10000, 'x');
    big[4095] = 'y';
    big[9999] = 'z';
    ASSERT_TRUE(f.Write(path.wstring(), big, false));
    ASSERT_TRUE(f.Write(path.wstring(), "tail", true));
    EXPECT_EQ(big + "tail", ReadFile(path));
    ASSERT_TRUE(f.Write(path.wstring(), nullptr, 0, false));  // opening alone truncates
    EXPECT_EQ("", ReadFile(path));
    EXPECT_FALSE(f.Write((dir / L"x" / L"y.bin").wstring(), "a", false));
}

TEST(CFileReadWriteBytes, FileOfTwoGiBIsRefused) {
    testsupport::TempDir dir(L"rwb");
    const auto path = dir / L"huge.bin";
    {
        std::ofstream out(path, std::ios::binary);
        // Writing one byte at offset 2147483647 makes the size 2147483648, one more than a signed
        // 32-bit integer can hold.
        out.seekp((2LL << 30) - 1);
        out.put('\0');  // sparse: 2 GiB exactly
    }
    CFileReadWriteBytes reader;
    EXPECT_EQ(nullptr, reader.ReadAll(path.wstring()));
}

TEST(ParentFolder, GetParentFolderAndIsSamePath) {
    EXPECT_EQ(L"C:\\a\\", GetParentFolder(L"C:\\a\\b.txt"));
    // A trailing separator belongs to the last name, so a folder path gives its parent and not
    // itself.
    EXPECT_EQ(L"C:\\", GetParentFolder(L"C:\\a\\"));
    EXPECT_EQ(L"C:\\a\\", GetParentFolder(L"C:/a/b.txt"));
    EXPECT_EQ(L"name\\", GetParentFolder(L"name"));
    EXPECT_EQ(L"", GetParentFolder(L""));

    // Case, slash direction and a trailing separator do not matter, but two empty paths do not
    // count as the same.
    EXPECT_TRUE(IsSamePath(L"C:\\Dir\\", L"c:/dir"));
    EXPECT_FALSE(IsSamePath(L"C:\\Dir", L"C:\\Other"));
    EXPECT_FALSE(IsSamePath(L"", L""));
}

}  // namespace
