/*
 * Tests the Unicode file streams. InFileStream reads a file in a given encoding, or in one found
 * from a byte-order mark at its start, and hands out UTF-8 with CR LF pairs turned into LF;
 * OutFileStream writes UTF-8 text in the chosen encoding, optionally with a mark. Each test writes
 * raw bytes into a temporary directory and compares what comes back. The reading tests also cover
 * tell, seek and putback inside the decoded text, and the writing tests cover invalid input, which
 * fails the stream and leaves an older file as it was.
 */
#include "runtime/GeInFileStream.h"
#include "runtime/GeOutFileStream.h"

#include "StringsTestDirectory.h"

#include <gtest/gtest.h>

#include <iterator>

using GeUnicode::Encoding;

namespace
{

// Reads to the end through the stream buffer instead of formatted input, so whitespace and line
// ends come back as they are.
std::string ReadAll(std::istream& in)
{
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadFile(const std::string& path, Encoding encoding)
{
    GeUnicode::InFileStream in{GePath(path), encoding};
    return ReadAll(in);
}

} // namespace

TEST(GeFileStream, ReadingDetectsMarksAndDropsCarriageReturnsOfUtf16)
{
    StringsTestDirectory dir;
    // Columns are the file's bytes, the encoding asked for, the UTF-8 text expected and the
    // encoding FileEncoding reports. A mark at the start wins over the requested encoding and is
    // not part of the text. In UTF-16, CR LF becomes LF, a unit the decoder rejects ends the text,
    // and so does a trailing odd byte. In UTF-8 and Latin-1 the bytes pass through, only a CR
    // directly before LF is dropped, and a short or unknown start stays as text. An empty file
    // reads as empty text and keeps the requested encoding.
    const struct
    {
        std::string bytes;
        Encoding encoding;
        std::string text;
        Encoding detected;
    } cases[] = {
        {std::string("\xFF\xFE"
                     "A\0\r\0\n\0",
                     8),
         GeUnicode::Utf8, "A\n", GeUnicode::Utf16LE},
        {std::string("A\0\r\0\n\0", 6), GeUnicode::Utf16LE, "A\n", GeUnicode::Utf16LE},
        {std::string("\xFE\xFF\0A\0\r\0\n", 8), GeUnicode::Utf8, "A\n", GeUnicode::Utf16BE},
        {std::string("\0A\0\xE9", 4), GeUnicode::Utf16BE, "A\xC3\xA9", GeUnicode::Utf16BE},
        {std::string("\x3D\xD8\x00\xDE", 4), GeUnicode::Utf16LE, "\xF0\x9F\x98\x80", GeUnicode::Utf16LE},
        // A high surrogate without its partner stands alone; the next unit is read as usual.
        {std::string("\x3D\xD8x\0", 4), GeUnicode::Utf16LE, "\xED\xA0\xBDx", GeUnicode::Utf16LE},
        {std::string("a\0\xFF\xFF"
                     "b\0",
                     6),
         GeUnicode::Utf16LE, "a", GeUnicode::Utf16LE},
        {std::string("a\0b", 3), GeUnicode::Utf16LE, "a", GeUnicode::Utf16LE},
        {"\xEF\xBB\xBFx\xC3\xA9", GeUnicode::SystemCodePage, "x\xC3\xA9", GeUnicode::Utf8},
        {"plain\r\ntext\r\r\n\rx\r", GeUnicode::Latin1, "plain\ntext\r\n\rx\r", GeUnicode::Latin1},
        {"\xEF\xBB\xBF"
         "a\r\n",
         GeUnicode::Utf8, "a\n", GeUnicode::Utf8},
        {"\xFF\xFF", GeUnicode::Utf8, "\xFF\xFF", GeUnicode::Utf8},
        {"", GeUnicode::Utf16LE, "", GeUnicode::Utf16LE},
        {"\xEF\xBB", GeUnicode::Utf8, "\xEF\xBB", GeUnicode::Utf8},
    };
    for (const auto& c : cases)
    {
        StringsTestDirectory::Write(dir / "in.txt", c.bytes);
        GeUnicode::InFileStream in{GePath(dir / "in.txt"), c.encoding};
        // The stream must open cleanly in every case, so a failure here is in opening, not
        // decoding.
        ASSERT_TRUE(in.good());
        EXPECT_EQ(ReadAll(in), c.text);
        EXPECT_EQ(in.FileEncoding(), c.detected);
    }
}

TEST(GeFileStream, LongUtf16FilesReadWhole)
{
    StringsTestDirectory dir;
    std::string bytes = "\xFF\xFE";
    std::string expected;
    // The file holds a mark and 5000 units, and every third unit becomes three UTF-8 bytes: 1667 x
    // 3 + 3333 = 8334 bytes of text from 10002 bytes of file.
    for (int i = 0; i < 5000; ++i)
    {
        const char16_t unit = i % 3 == 0 ? u'\u20AC' : static_cast<char16_t>(u'a' + i % 26);
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
        expected += unit == u'\u20AC' ? "\xE2\x82\xAC" : std::string(1, static_cast<char>(unit));
    }
    StringsTestDirectory::Write(dir / "long.txt", bytes);
    EXPECT_EQ(ReadFile(dir / "long.txt", GeUnicode::Utf8), expected);
}

TEST(GeFileStream, TellAndSeekReturnToTheSameByteOfTheText)
{
    StringsTestDirectory dir;
    // "x", U+1F600 (two units, four UTF-8 bytes), "é", "yz"
    StringsTestDirectory::Write(dir / "s.txt", std::string("\xFF\xFEx\0\x3D\xD8\x00\xDE\xE9\0y\0z\0", 14));
    GeUnicode::InFileStream in{GePath(dir / "s.txt"), GeUnicode::Utf8};
    std::vector<std::streampos> positions;
    std::string text;
    // Records tellg before each byte, including positions inside the four-byte sequence that came
    // from two UTF-16 units, and stops at end of file.
    for (;;)
    {
        positions.push_back(in.tellg());
        const int ch = in.get();
        if (ch == std::char_traits<char>::eof())
            break;
        text.push_back(static_cast<char>(ch));
    }
    ASSERT_EQ(text, "x\xF0\x9F\x98\x80\xC3\xA9yz");
    for (size_t i = 0; i < text.size(); ++i)
    {
        // clear resets the fail and end-of-file state left by reading past the end, which would
        // otherwise make seekg fail. Every saved position, even one inside a character, must give
        // back the rest of the text from that very byte.
        in.clear();
        in.seekg(positions[i]);
        ASSERT_TRUE(in.good()) << i;
        EXPECT_EQ(ReadAll(in), text.substr(i)) << i;
    }
}

TEST(GeFileStream, PutBackWorksInsideTheBuffer)
{
    StringsTestDirectory dir;
    StringsTestDirectory::Write(dir / "p.txt", std::string("a\0b\0", 4));
    GeUnicode::InFileStream in{GePath(dir / "p.txt"), GeUnicode::Utf16LE};
    EXPECT_EQ(in.get(), 'a');
    // Putting back the byte just read succeeds, and the next read returns it again.
    EXPECT_TRUE(in.putback('a'));
    EXPECT_EQ(ReadAll(in), "ab");
}

TEST(GeFileStream, OpeningFailuresSetTheFailState)
{
    StringsTestDirectory dir;
    // A missing file, a directory and an output path whose parent does not exist each leave the
    // stream in the fail state rather than throwing; a default-constructed stream simply reads
    // nothing.
    GeUnicode::InFileStream missing{GePath(dir / "missing"), GeUnicode::Utf8};
    EXPECT_TRUE(missing.fail());
    GeUnicode::InFileStream directory{GePath(dir.Path()), GeUnicode::Utf16LE};
    EXPECT_TRUE(directory.fail());
    GeUnicode::OutFileStream nowhere{GePath(dir / "no/such/f"), GeUnicode::Utf8, true};
    EXPECT_TRUE(nowhere.fail());
    GeUnicode::InFileStream empty;
    EXPECT_EQ(ReadAll(empty), "");
}

TEST(GeFileStream, WritingEncodesUtf16WithItsMark)
{
    StringsTestDirectory dir;
    // With a mark asked for, UTF-16 and UTF-8 start with their byte-order mark, while system code
    // page and Latin-1 get none. Latin-1 writes the byte as given, a four-byte UTF-8 character
    // becomes two UTF-16 units, and the encoding value 7 is written as UTF-8 with a mark, as the
    // last case expects.
    const struct
    {
        Encoding encoding;
        bool mark;
        std::string text;
        std::string bytes;
    } cases[] = {
        {GeUnicode::Utf16BE, true, "A\n", std::string("\xFE\xFF\0A\0\n", 6)},
        {GeUnicode::Utf16LE, true, "A\n",
         std::string("\xFF\xFE"
                     "A\0\n\0",
                     6)},
        {GeUnicode::Utf16LE, false, "\xF0\x9F\x98\x80\xC3\xA9", std::string("\x3D\xD8\x00\xDE\xE9\0", 6)},
        {GeUnicode::Utf8, true, "x\n", "\xEF\xBB\xBFx\n"},
        {GeUnicode::Utf8, false, "x\n", "x\n"},
        {GeUnicode::SystemCodePage, true, "x", "x"},
        {GeUnicode::Latin1, true, "\xE9", "\xE9"},
        {static_cast<Encoding>(7), true, "x", "\xEF\xBB\xBFx"},
    };
    for (const auto& c : cases)
    {
        {
            // The inner block closes the stream, so the file is complete before it is read back.
            GeUnicode::OutFileStream out{GePath(dir / "out.txt"), c.encoding, c.mark};
            out << c.text;
            EXPECT_TRUE(out.good());
        }
        EXPECT_EQ(StringsTestDirectory::Read(dir / "out.txt"), c.bytes) << c.encoding;
    }
}

TEST(GeFileStream, LongTextRoundTripsThroughUtf16)
{
    StringsTestDirectory dir;
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += i % 7 == 0 ? "\xF0\x9F\x98\x80" : (i % 5 == 0 ? "\xC3\xA9\n" : "q");
    for (const Encoding encoding : {GeUnicode::Utf16LE, GeUnicode::Utf16BE})
    {
        {
            GeUnicode::OutFileStream out{GePath(dir / "rt.txt"), encoding, true};
            // Written in odd pieces so that characters straddle the filter's buffer.
            for (size_t pos = 0; pos < text.size(); pos += 13)
                out << text.substr(pos, 13);
            // close flushes the last pieces, and the stream must still be good afterwards.
            out.close();
            EXPECT_TRUE(out.good());
        }
        // Read back with Utf8 requested, so the mark written above must be detected for the text
        // to match.
        EXPECT_EQ(ReadFile(dir / "rt.txt", GeUnicode::Utf8), text);
    }
}

TEST(GeFileStream, InvalidTextTurnsTheStreamBadAndKeepsTheOldFile)
{
    StringsTestDirectory dir;
    StringsTestDirectory::Write(dir / "keep.txt", "old contents");
    {
        GeUnicode::OutFileStream out{GePath(dir / "keep.txt"), GeUnicode::Utf16LE, true};
        // One invalid byte among 400 good ones makes the stream fail by close, and the file keeps
        // its earlier contents, so nothing of the new text is kept.
        out << "good text " << std::string(200, 'x') << "\xFF" << std::string(200, 'y');
        out.flush();
        out.close();
        EXPECT_TRUE(out.fail());
    }
    EXPECT_EQ(StringsTestDirectory::Read(dir / "keep.txt"), "old contents");
    {
        // A character cut off at the end is not written half.
        GeUnicode::OutFileStream out{GePath(dir / "keep.txt"), GeUnicode::Utf16BE, false};
        // The last bytes begin a character that never ends; the destructor closes the stream and
        // the old file again survives.
        out << "abc\xE2\x82";
    }
    EXPECT_EQ(StringsTestDirectory::Read(dir / "keep.txt"), "old contents");
    // Only the original file is left in the directory, so the failed writes leave no other file
    // behind.
    EXPECT_EQ(std::distance(boost::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(GeFileStream, TextFilesTellAndSeekByFileOffset)
{
    StringsTestDirectory dir;
    StringsTestDirectory::Write(dir / "t.txt", "ab\r\ncd\r\n");
    GeUnicode::InFileStream in{GePath(dir / "t.txt"), GeUnicode::Utf8};
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "ab");
    // tellg counts bytes of the file, so after a, b, CR and LF it is 4, though only three
    // characters were read.
    const std::streampos second = in.tellg();
    EXPECT_EQ(second, std::streampos(4));
    std::getline(in, line);
    EXPECT_EQ(line, "cd");
    in.clear();
    // Seeking to that offset resumes at the second line, and its CR LF again reads as LF.
    in.seekg(second);
    EXPECT_EQ(ReadAll(in), "cd\n");
}
