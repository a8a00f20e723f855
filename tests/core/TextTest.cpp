/*
 * Checks the conversion between QString and CP932, the lookups built on it, and the reading and
 * writing of text files with their failure messages. Many tests are tables: a row holds an input,
 * the expected result and often a note that is printed when the row fails. The conversion is also
 * compared with iconv, wrapped in a small class that serves as an independent second opinion, over
 * single characters and generated byte strings. The file tests work inside a QTemporaryDir of
 * their own, so they share no state and can run in any order.
 */
#include "platform/Cp932.h"
#include "platform/Folders.h"
#include "platform/SystemText.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <iconv.h>

using namespace yorukana;

namespace {

TEST(Cp932, ConvertsBothWays)
{
    struct Case {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {u"ABC"_qs, "ABC"},
        {u"日本"_qs, "\x93\xfa\x96\x7b"},
        {u"ｱｲ"_qs, "\xb1\xb2"},
        {u"表"_qs, "\x95\x5c"},          // trail byte is a backslash
        {u"①"_qs, "\x87\x40"},
        {u"髙"_qs, "\xfb\xfc"},
        {u"～"_qs, "\x81\x60"},
    };
    // The round trip holds only for characters that decoding itself yields. 0x8160 comes back as
    // U+FF5E, so U+301C, which also encodes to 0x8160, could not stand in this table.
    for (const Case& c : cases) {
        EXPECT_EQ(ToCp932(c.text), c.bytes) << c.text.toStdString();
        EXPECT_EQ(FromCp932(c.bytes), c.text) << c.text.toStdString();
        EXPECT_EQ(Cp932Length(c.text), c.bytes.size());
    }
}

TEST(Cp932, CharactersWithoutAFormBecomeQuestionMarks)
{
    EXPECT_EQ(ToCp932(u"a\u00e9b"_qs), QByteArray("a?b"));
    EXPECT_EQ(ToCp932(QString::fromUtf8("x\xF0\x9F\x98\x80y")), QByteArray("x?y")) << "one ? for a surrogate pair";
    EXPECT_FALSE(IsCp932Representable(u"caf\u00e9"_qs));
    // A question mark in the text itself is representable, so looking for "?" in the encoded bytes
    // is not enough to tell a lost character.
    EXPECT_TRUE(IsCp932Representable(u"what? 日本"_qs));
    // Glyphs Linux input methods spell with other code points still travel.
    EXPECT_EQ(ToCp932(u"\u301c\u2212"_qs), QByteArray("\x81\x60\x81\x7c"));
}

TEST(Cp932, InvalidBytesDecodeToReplacementCharacters)
{
    EXPECT_EQ(FromCp932(QByteArray("a\x82")), u"a\ufffd"_qs) << "lone lead byte at the end";
    // Only the last character is compared: the point is that the bad byte does not swallow the "z"
    // after it.
    EXPECT_EQ(FromCp932(QByteArray("\xa0z")).right(1), u"z"_qs);
}

// glibc's converter, run the plain way: a sequence it refuses becomes U+FFFD for its first
// byte, or "?" for its character.
class IconvReference {
public:
    // Naming the byte order keeps iconv from writing a byte order mark, which would take the place
    // of the first character.
    IconvReference() : from_(iconv_open("UTF-16LE", "CP932")), to_(iconv_open("CP932", "UTF-16LE")) {}
    ~IconvReference()
    {
        iconv_close(from_);
        iconv_close(to_);
    }
    // A copy would hold the same two descriptors and close them a second time.
    IconvReference(const IconvReference&) = delete;
    IconvReference& operator=(const IconvReference&) = delete;

    // Converts one UTF-16 unit per round by offering room for just two bytes. For 0x93 0xFA 0x41
    // the first call writes 日, stops with E2BIG and leaves "in" at 0x41, which the second round
    // converts.
    QString decode(const QByteArray& bytes)
    {
        QString out;
        char* in = const_cast<char*>(bytes.data());
        size_t inLeft = size_t(bytes.size());
        while (inLeft > 0) {
            char16_t unit = 0;
            char* o = reinterpret_cast<char*>(&unit);
            size_t oLeft = 2;
            // The call with null arguments puts the descriptor back in its initial state, so a
            // sequence refused in one round cannot affect the next.
            iconv(from_, nullptr, nullptr, nullptr, nullptr);
            const size_t before = inLeft;
            // E2BIG is the normal stop when more input follows. If a unit was written before the
            // error, oLeft is 0 and the branch below keeps that unit; the bad sequence is then met
            // again in the next round. Skipping just one byte lets the byte after it start a new
            // sequence.
            if (iconv(from_, &in, &inLeft, &o, &oLeft) == size_t(-1) && errno != E2BIG && oLeft == 2) {
                ++in;
                --inLeft;
                out += u'\uFFFD';
            } else if (oLeft == 0) {
                out += QChar(unit);
            } else {
                // Neither an error nor a unit means the next round would see the same input, so
                // the loop has to end here.
                ADD_FAILURE() << "no progress at " << before;
                break;
            }
        }
        return out;
    }

    // Takes one unit, so a character outside the BMP cannot be passed. A refused unit gives "?",
    // the same result that ToCp932 must give.
    QByteArray encode(char16_t unit)
    {
        char buffer[4];
        char* in = reinterpret_cast<char*>(&unit);
        size_t inLeft = 2;
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        iconv(to_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(to_, &in, &inLeft, &out, &outLeft) == size_t(-1))
            return "?";
        return QByteArray(buffer, out - buffer);
    }

private:
    iconv_t from_;
    iconv_t to_;
};

TEST(Cp932, AgreesWithIconvOnEveryCharacterAndEverySequence)
{
    // The reference hands char16_t memory to iconv as UTF-16LE, which is right only on a
    // little-endian machine.
    ASSERT_EQ(Q_BYTE_ORDER, Q_LITTLE_ENDIAN);
    IconvReference iconv;
    // Every BMP character but the ones deliberately spelt another way.
    const QString compatible = u"\u301c\u2016\u2212\u00a2\u00a3\u00ac\u2014"_qs;
    // The counter is wider than 16 bits because a char16_t would wrap from 0xFFFF to 0 and the
    // loop would never end.
    for (char32_t u = 0; u < 0x10000; ++u) {
        if (QChar::isSurrogate(u) || compatible.contains(QChar(u)))
            continue;
        const QString text{QChar(char16_t(u))};
        const QByteArray expected = iconv.encode(char16_t(u));
        ASSERT_EQ(ToCp932(text), expected) << std::hex << unsigned(u);
        ASSERT_EQ(Cp932Length(text), expected.size()) << std::hex << unsigned(u);
        // "?" as the expected bytes means a refused character, except for U+003F, whose real
        // encoding it is.
        ASSERT_EQ(IsCp932Representable(text), expected != "?" || u == u'?') << std::hex << unsigned(u);
    }
    // Every sequence of one or two bytes, then random runs with broken sequences in them.
    for (int first = 0; first < 0x100; ++first) {
        ASSERT_EQ(FromCp932(QByteArray(1, char(first))), iconv.decode(QByteArray(1, char(first)))) << first;
        for (int second = 0; second < 0x100; ++second) {
            const QByteArray bytes{char(first), char(second)};
            ASSERT_EQ(FromCp932(bytes), iconv.decode(bytes)) << first << ' ' << second;
        }
    }
    // The fixed seed gives the same runs each time, so a failure can be repeated.
    QRandomGenerator random(932);
    // Runs of ASCII long enough for the decoder's eight-byte steps, a NUL among them.
    const QByteArray alphabet = QByteArrayLiteral("\x81\x82\x87\xa0\xa1\xe0\xfc\xfd\xff\x40\x5c\x7f\x80\x00"
                                                  "abcdefghijklmn");
    // Lengths run from 0 to 39, as the bound is exclusive; the empty array is therefore among the
    // inputs.
    for (int run = 0; run < 4000; ++run) {
        QByteArray bytes;
        for (int i = random.bounded(40); i > 0; --i)
            bytes += alphabet[random.bounded(int(alphabet.size()))];
        ASSERT_EQ(FromCp932(bytes), iconv.decode(bytes)) << bytes.toHex().toStdString();
    }
}

QString Units(std::initializer_list<char16_t> units)
{
    return QString(reinterpret_cast<const QChar*>(units.begin()), qsizetype(units.size()));
}

TEST(Cp932, ALoneSurrogateIsOneCharacter)
{
    // A high surrogate without its pair becomes "?" and the next character stays.
    EXPECT_EQ(ToCp932(Units({0xD800, u'A'})), QByteArray("?A"));
    EXPECT_EQ(ToCp932(Units({0xDC00, u'日'})), QByteArray("?\x93\xfa"));
    // The pair counts as one "?" and 日 as two bytes, which makes 3.
    EXPECT_EQ(Cp932Length(Units({0xD83D, 0xDE00, u'日'})), 3);
}

// Half-width katakana pass because they take one byte each, while full-width Latin letters take
// two although they look like ASCII.
TEST(Cp932, SingleByteCheck)
{
    EXPECT_TRUE(IsSingleByteCp932(u"taro@example.jp"_qs));
    EXPECT_TRUE(IsSingleByteCp932(u"ﾀﾛｳ@example.jp"_qs));
    EXPECT_FALSE(IsSingleByteCp932(u"太郎@example.jp"_qs));
    EXPECT_FALSE(IsSingleByteCp932(u"ｔａｒｏ@example.jp"_qs));
}

// A result of 0 means that the code has no counterpart. An answer fed back in stays as it is:
// 0xFBFC gives 0xEEE0, and 0xEEE0 gives 0xEEE0.
TEST(Cp932, CodeInCommonRowsPrefersJisX0208ThenRow13ThenRows89To92)
{
    struct Case {
        quint16 code;
        quint16 common;
        const char* what;
    } cases[] = {
        {0xFBFC, 0xEEE0, "髙: rows 89-92 alone besides the IBM area"},
        {0xFAB1, 0xED95, "﨑"},
        {0xFA40, 0xEEEF, "ⅰ, first IBM extension"},
        {0xFC4B, 0xEEEC, "黑, last IBM extension"},
        {0xFA4A, 0x8754, "Ⅰ: row 13"},
        {0xFA58, 0x878A, "㈱: row 13"},
        {0xFA54, 0x81CA, "￢: JIS X 0208 before rows 89-92 (0xEEF9)"},
        {0xFA5B, 0x81E6, "∵: JIS X 0208 before row 13 (0x879A)"},
        {0x82A0, 0x82A0, "あ: a code in rows 1-94 is its own answer"},
        {0x879C, 0x879C, "∪ of row 13 stays, though JIS X 0208 has it too"},
        {0xEEE0, 0xEEE0, "髙 of rows 89-92 stays"},
        {0xF040, 0, "first user-defined character"},
        {0xF9FC, 0, "last user-defined character"},
        {0xFC4C, 0, "past the IBM area"},
        {0xFAFD, 0, "trail byte past 0xFC"},
        {0x8100, 0, "trail byte that makes no character"},
        {0xEF40, 0, "row 93, empty in CP932"},
        {0x8041, 0, "0x80 is no lead byte"},
        {0xB1B1, 0, "half-width katakana"},
        {0xFD40, 0, "0xFD is no lead byte"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Cp932CodeInCommonRows(c.code), c.common) << c.what;
}

// Positions count UTF-16 units, not characters, so U+E000 after a surrogate pair is at 2. Lead
// bytes 0xF0 to 0xF9 with 188 trail bytes each make 1880 characters, 0x758, hence the last one is
// U+E757.
TEST(Cp932, FindsUserDefinedCharacters)
{
    struct Case {
        QString text;
        QList<qsizetype> positions;
        const char* what;
    } cases[] = {
        {u""_qs, {}, "empty"},
        {u"山田 髙橋 ①ⅰ"_qs, {}, "IBM extensions and NEC specials are no user-defined characters"},
        {u"\ue000"_qs, {0}, "first, CP932 0xF040"},
        {u"a\ue757b\ue000"_qs, {1, 3}, "last, 0xF9FC, and every one found"},
        {u"\ue758\uf8ff"_qs, {}, "private use past the user-defined area has no CP932 form"},
        {Units({0xD842, 0xDFB7, 0xE000}), {2}, "after a surrogate pair"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindUserDefinedCharacters(c.text), c.positions) << c.what;
}

// The bytes must be valid UTF-8 as a whole, or all of them are read as CP932. Pure ASCII reads the
// same either way.
TEST(TextFile, DetectsUtf8AndCp932)
{
    struct Case {
        QByteArray bytes;
        QString text;
        const char* why;
    } cases[] = {
        {"\xEF\xBB\xBFplain", u"plain"_qs, "BOM dropped"},
        {"\xe6\x97\xa5\xe6\x9c\xac", u"日本"_qs, "valid UTF-8 with non-ASCII"},
        {"\x93\xfa\x96\x7b", u"日本"_qs, "not UTF-8: CP932"},
        {"ascii\r\n", u"ascii\r\n"_qs, "line ends are kept"},
        {"\xc0\xaf", u"ﾀｯ"_qs, "an overlong UTF-8 form is no UTF-8: half-width kana"},
        {"\xb1\xb2\xb3", u"ｱｲｳ"_qs, "continuation bytes alone are no UTF-8"},
        {"\xe6\x97", FromCp932(QByteArray("\xe6\x97")), "UTF-8 cut short is read as CP932"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeTextBytes(c.bytes), c.text) << c.why;
}

TEST(TextFile, SplitsEveryKindOfLineEnd)
{
    EXPECT_EQ(SplitLines(u"a\r\nb\nc\rd"_qs), (QStringList{u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs}));
    // An empty line in the middle is kept, but the line end that closes the text adds no empty
    // entry after "b".
    EXPECT_EQ(SplitLines(u"a\r\n\r\nb\r\n"_qs), (QStringList{u"a"_qs, u""_qs, u"b"_qs}));
    EXPECT_TRUE(SplitLines(u""_qs).isEmpty());
}

TEST(TextFile, WritesCp932WithCrLfAndReadsItBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"out.txt"_qs);
    // The text mixes all three line ends. Each must come out as one CR LF, and the CR LF already
    // there must not be doubled.
    WriteTextFile(path, u"日本\nテスト\r\nend\r"_qs);
    QFile f(path);
    // Opened without QIODevice::Text, which could translate line ends and hide what was really
    // written.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\x93\xfa\x96\x7b\r\n\x83\x65\x83\x58\x83\x67\r\nend\r\n"));
    EXPECT_EQ(ReadTextFile(path), u"日本\r\nテスト\r\nend\r\n"_qs);
    EXPECT_THROW(ReadTextFile(dir.filePath(u"missing.txt"_qs)), FileError);
    EXPECT_THROW(WriteTextFile(dir.filePath(u"no/such/dir/x.txt"_qs), u"x"_qs), FileError);
}

// "No such file or directory" and "Not a directory" reached the publisher bare. Each
// failure says what was done to which path and why, in Japanese, the system's text after
// it in parentheses.
TEST(TextFile, FailuresSayWhatWhereAndWhy)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"plain.txt"_qs);
    WriteTextFile(file, u"x"_qs);
    const QString native = QDir::toNativeSeparators(dir.path());
    struct Case {
        // Each row carries its own failing call. The lambdas capture by reference, so the folder
        // and the paths must outlive the table.
        std::function<void()> act;
        QString message;
        const char* fault;
    };
    const Case cases[] = {
        {[&] { ReadTextFile(dir.filePath(u"missing.bak"_qs)); },
         native + u"/missing.bak を読めません: ファイルがありません (No such file or directory)", "a missing file"},
        {[&] { ReadFileBytes(file + u"/inside.txt"); },
         native + u"/plain.txt/inside.txt を読めません: 「" + native + u"/plain.txt」がフォルダではなくファイルです (Not a directory)",
         "a file where a folder should be"},
        {[&] { FileBytes bytes(dir.path()); },
         native + u" を読めません: ファイルではなくフォルダです", "a folder where a file should be"},
        {[&] { WriteTextFile(dir.filePath(u"no/such/x.txt"_qs), u"x"_qs); },
         native + u"/no/such/x.txt を書き込めません: フォルダ「" + native + u"/no/such」がありません", "a missing folder"},
        {[&] { WriteUtf8TextFile(file + u"/log.txt", u"x"_qs, false); },
         native + u"/plain.txt/log.txt を書き込めません: 「" + native + u"/plain.txt」がフォルダではなくファイルです (Not a directory)",
         "a log in a documents folder that is a file"},
    };
    for (const Case& c : cases) {
        try {
            c.act();
            ADD_FAILURE() << c.fault << ": no failure";
        } catch (const FileError& e) {
            // Only the start is compared, so a row can leave out the system's text, as the rows
            // without parentheses do.
            EXPECT_TRUE(e.text().startsWith(c.message)) << c.fault << ": " << e.text().toStdString();
        }
    }
    // EnsureFolder reports failure by its return value, not by throwing; the reason is asked for
    // separately, from the path alone.
    EXPECT_FALSE(EnsureFolder(file + u"/sub"));
    EXPECT_EQ(FolderFailureText(file + u"/sub"),
              u"フォルダ " + native + u"/plain.txt/sub を作れません: 「" + native + u"/plain.txt」がフォルダではなくファイルです");
    EXPECT_EQ(ReasonWithLibraryText(u"理由"_qs, u"text"_qs), u"理由 (text)");
    EXPECT_EQ(ReasonWithLibraryText({}, u"text"_qs), u"(text)");
    EXPECT_EQ(ErrnoReason(ENOSPC), u"ディスクに空きがありません");
}

TEST(TextFile, FileBytesHoldsSmallAndLargeFilesWhole)
{
    QTemporaryDir dir;
    QRandomGenerator random(2);
    // Around the size where large files move to mapped memory, and past it.
    for (const qsizetype size : {qsizetype(0), qsizetype(100), qsizetype(2 << 20) - 1, qsizetype(2 << 20),
                                 qsizetype(5 << 20) + 3}) {
        QByteArray bytes(size, Qt::Uninitialized);
        // Qt::Uninitialized leaves the contents undefined, so every byte is set before it is
        // written.
        for (char& b : bytes)
            b = char(random.bounded(256));
        const QString path = dir.filePath(u"bytes.bin"_qs);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        // Closing flushes what QFile still buffers; without it FileBytes could see a shorter file.
        f.close();
        // The object ends with each pass, before the next one truncates the same path, so no file
        // is cut while it is still held.
        const FileBytes read(path);
        EXPECT_EQ(read.view().size(), size);
        EXPECT_TRUE(read.view() == QByteArrayView(bytes)) << size;
    }
    EXPECT_THROW(FileBytes(dir.filePath(u"missing.bin"_qs)), FileError);
}

}  // namespace
