/*
 * Follows a member file from its bytes to rows in the store and back. Tables of cases first try
 * the pure steps on their own: cutting lines into fields, choosing the encoding, reading flags,
 * counters and dates, and matching columns to fields. CsvStoreTest then imports, exports and
 * removes by a list against a store with two magazines, and CsvCliTest does the same through the
 * program with a data folder of its own. An import updates a member whose address is already
 * there, so tests that run several files through one store empty MagUser before each, and the log
 * is read before the next import writes it again.
 */
#include "mainwindow/Magazines.h"
#include "members/AddressText.h"
#include "members/Csv.h"
#include "members/CsvExport.h"
#include "members/CsvImport.h"
#include "members/MemberRows.h"
#include "members/MemberStore.h"
#include "platform/Cp932.h"
#include "platform/DateText.h"
#include "platform/TextFile.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/Cli.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using namespace yorukana;

namespace {

// Puts a list into one text, so that a failure prints both lists whole and the bars show where the
// fields were cut: a and b give [a|b].
QString Show(const QStringList& list)
{
    return u"[" + list.join(u"|") + u"]";
}

// ---- Splitting and field values ----

TEST(SplitCsvLine, Cases)
{
    // `fault` says what has gone wrong when the case fails, not what is expected.
    struct Case {
        QString line;
        QStringList fields;
        const char* fault;
    };
    // The expected lists fix a plain way of reading: a field that opens with a quote runs on over
    // commas until a piece ends in a quote, and nothing is unescaped, so "a""b" keeps both inner
    // quotes. Blanks around a field are dropped, except in the last field, which is taken as it
    // stands. A comma at the very end adds no field.
    const Case cases[] = {
        {u"x,\"a,b\""_qs, {u"x"_qs, u"a,b"_qs}, "a quoted comma splits the field"},
        {u"\"a,b\",x"_qs, {u"a,b"_qs, u"x"_qs}, "a quoted comma first splits the field"},
        {u"a,,b"_qs, {u"a"_qs, u""_qs, u"b"_qs}, "an empty middle field is lost"},
        {u"a,b,"_qs, {u"a"_qs, u"b"_qs}, "a trailing comma adds an empty field"},
        {u"\""_qs, {u""_qs}, "one double quote is not an empty value"},
        {u"a,\",b"_qs, {u"a"_qs, u""_qs, u"b"_qs}, "one double quote in the middle opens a quoted field"},
        {u"a, \"x y\" ,b"_qs, {u"a"_qs, u"x y"_qs, u"b"_qs}, "outer spaces kept or inner ones trimmed"},
        {u"\ta\x01,b"_qs, {u"a"_qs, u"b"_qs}, "control characters at the ends of a field kept"},
        {u"a,b "_qs, {u"a"_qs, u"b "_qs}, "the last field is trimmed"},
        {u"\"a, b ,c\",d"_qs, {u"a, b ,c"_qs, u"d"_qs}, "pieces after a quoted comma are trimmed"},
        {u"\"a\"\"b\",c"_qs, {u"a\"\"b"_qs, u"c"_qs}, "a doubled quote is read as an escape"},
        {u"\"a,b"_qs, {u"a,b"_qs}, "an unclosed quote at the end loses text"},
        {u"\"a\" ,b"_qs, {u"a"_qs, u"b"_qs}, "a quoted field followed by a space is continued"},
        {u""_qs, {}, "an empty line gives a field"},
        {u"山田,\"東京都,新宿区\",x"_qs, {u"山田"_qs, u"東京都,新宿区"_qs, u"x"_qs}, "Japanese text split wrongly"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(SplitCsvLine(c.line)), Show(c.fields)) << c.fault << ": " << c.line.toStdString();
}

// Whether a line ends inside double quotes decides whether its record goes on with the
// next line; the tab separates fields in a file saved as tab-separated text.
TEST(SplitCsvLine, OpenQuotesTabsAndFieldsKept)
{
    // `open` is what SplitCsvFields returns: true when the line ends inside a quoted field and the
    // next line belongs to the same record. `maxFields` limits the fields handed back, not how far
    // the line is read.
    struct Case {
        QString line;
        QChar separator;
        size_t maxFields;
        QStringList fields;
        bool open;
        const char* fault;
    };
    // Stands for no limit on the fields.
    const size_t all = std::numeric_limits<size_t>::max();
    // In a,b,c,"d with a limit of 2 only a and b come back, yet the result is still open, because
    // a quote in an unused column also decides where the record ends. In the case with a blank
    // after the closing quote, the last field is not trimmed, so that quote stays in its text
    // while the field counts as closed.
    const Case cases[] = {
        {u"a,\"b"_qs, u',', all, {u"a"_qs, u"b"_qs}, true, "a last field that opens a quote is closed"},
        {u"\"a,b"_qs, u',', all, {u"a,b"_qs}, true, "a quoted field running over a comma to the end is closed"},
        {u"a,\"b\""_qs, u',', all, {u"a"_qs, u"b"_qs}, false, "a closed last field left open"},
        {u"a,\"b\" "_qs, u',', all, {u"a"_qs, u"b\" "_qs}, false, "a blank after the closing quote opens it"},
        {u"a,\""_qs, u',', all, {u"a"_qs, u""_qs}, false, "one double quote opens a field"},
        {u"\"x\ny\",z"_qs, u',', all, {u"x\ny"_qs, u"z"_qs}, false, "a line break inside quotes splits the field"},
        {u"a\tb\t\"c\td\"\te"_qs, u'\t', all, {u"a"_qs, u"b"_qs, u"c\td"_qs, u"e"_qs}, false,
         "tabs not taken as the separator"},
        {u"a,b\tc"_qs, u'\t', all, {u"a,b"_qs, u"c"_qs}, false, "a comma splits a tab-separated line"},
        {u"a,b,c,\"d"_qs, u',', 2, {u"a"_qs, u"b"_qs}, true, "fields past the used ones kept, or their quote not seen"},
        {u"\"a,b\",c,d"_qs, u',', 1, {u"a,b"_qs}, false, "a pieced field miscounted"},
    };
    for (const Case& c : cases) {
        // A QStringView owns no text, so the line and scratch must both live, unchanged, until the
        // fields have been copied by toString below.
        std::vector<QStringView> views;
        QString scratch;
        const bool open = SplitCsvFields(c.line, views, scratch, c.separator, c.maxFields);
        QStringList fields;
        for (const QStringView v : views)
            fields << v.toString();
        EXPECT_EQ(Show(fields), Show(c.fields)) << c.fault;
        EXPECT_EQ(open, c.open) << c.fault;
    }
    // A long line of separators keeps only what is asked for.
    std::vector<QStringView> views;
    QString scratch;
    // A million commas must not become a million views: the eleven asked for are kept and the rest
    // of the line is only read through.
    EXPECT_FALSE(SplitCsvFields(QString(1'000'000, u','), views, scratch, u',', 11));
    EXPECT_EQ(views.size(), 11u);
    // The tab is taken when the first line has one and no comma. With both, or with neither, it is
    // the comma.
    EXPECT_EQ(SeparatorOfFirstLine(u"名前\tアドレス"), u'\t');
    EXPECT_EQ(SeparatorOfFirstLine(u"名前,\tアドレス"), u',');
    EXPECT_EQ(SeparatorOfFirstLine(u"名前"), u',');
}

TEST(InputLines, LineEndsEncodingsAndCtrlZ)
{
    // `lines` holds the decoded text without line ends, whatever the encoding of `bytes`.
    struct Case {
        QByteArray bytes;
        QStringList lines;
        const char* fault;
    };
    // A literal is broken off after \x1A because the b that follows would be read as part of the
    // hex number. The UTF-16 cases give their length, since they contain zero bytes. In 表 (95 5C)
    // and ァ (83 40) the second byte is also an ASCII character, so the bytes must be read in
    // pairs. D842 alone is half of a surrogate pair and becomes U+FFFD.
    const Case cases[] = {
        {"a\r\nb\rc\nd", {u"a"_qs, u"b"_qs, u"c"_qs, u"d"_qs}, "CR LF, CR and LF not all line ends"},
        {"a\r", {u"a"_qs}, "a CR at the end adds a line"},
        {"\r\n\r\n", {u""_qs, u""_qs}, "empty lines lost"},
        {"", {}, "an empty file has a line"},
        {"a\x1A" "b\nc", {u"a"_qs}, "text after Ctrl+Z read"},
        {"\xEF\xBB\xBF\xE5\x90\x8D\r\n", {u"名"_qs}, "UTF-8 with a BOM"},
        {"\xE5\x90\x8D\n", {u"名"_qs}, "UTF-8 without a BOM"},
        {"\x95\x5C\r\n\x83\x40", {u"表"_qs, u"ァ"_qs}, "CP932 trail bytes taken for ASCII"},
        {QByteArray("\xFF\xFE" "T\0\x0D\x54\t\0a\0\r\0\n\0b\0", 16), {u"T名\ta"_qs, u"b"_qs},
         "UTF-16 LE by its mark"},
        {QByteArray("\xFE\xFF" "\x54\x0D\0\r\0z\0\x1A\0q", 12), {u"名"_qs, u"z"_qs}, "UTF-16 BE, CR and Ctrl+Z"},
        {QByteArray("\xFF\xFE" "\x42\xD8" "a\0", 6), {u"\uFFFDa"_qs}, "a lone surrogate kept"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        // One file name serves all cases; Truncate clears away what a longer case before it left
        // behind.
        QFile f(dir.filePath(u"lines.txt"_qs));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        // Closed before reading, so that the bytes are in the file and not in a buffer of f.
        f.close();
        InputLines lines(f.fileName());
        QStringList read;
        // next() gives false at the end of the file or at Ctrl+Z. The view is copied before the
        // next call moves on to another line.
        for (QStringView line; lines.next(line);)
            read << line.toString();
        EXPECT_EQ(Show(read), Show(c.lines)) << c.fault;
        // Asked for after the last line has been read, count() must still give the number of all
        // lines.
        EXPECT_EQ(lines.count(), c.lines.size()) << c.fault;
    }
}

// A file is read as a whole: one stray byte in UTF-8 does not make every line CP932; a
// file that neither reading takes is refused, naming the line each breaks on, unless the
// reading is chosen.
TEST(InputLines, EncodingChosenFromTheWholeFile)
{
    // As CP932 the six bytes fall into E7 94, B0, E4 B8 and AD, which all are characters, so this
    // text fits both readings and cannot decide between them. The bytes of 山田 start with 8E, which
    // cannot start a character in UTF-8.
    const QByteArray tanaka = "\xE7\x94\xB0\xE4\xB8\xAD";  // 田中 in UTF-8: 逕ｰ荳ｭ in CP932
    const QByteArray yamada = "\x8E\x52\x93\x63";          // 山田 in CP932
    struct Case {
        QByteArray bytes;
        TextEncoding encoding;
        QStringList lines;    // empty: refused
        // Lines of the file counted from 1, the heading included; 0 where the file is read and
        // there is nothing to name.
        int utf8Line, cp932Line;
        const char* fault;
    };
    const Case cases[] = {
        {"h\n" + tanaka + "\nCaf\xE9,x\n", TextEncoding::Automatic, {}, 3, 3, "a stray Latin-1 byte read as CP932"},
        {"h\n" + tanaka + "\nCaf\xE9,x\n", TextEncoding::Utf8, {u"h"_qs, u"田中"_qs, u"Caf\uFFFD,x"_qs}, 0, 0,
         "--encoding utf-8 not taken"},
        {yamada + "\n" + tanaka + "\x81\n", TextEncoding::Automatic, {}, 1, 2, "the lines of each reading"},
        {yamada + "\n\x82\xA0\n", TextEncoding::Automatic, {u"山田"_qs, u"あ"_qs}, 0, 0, "valid CP932 refused"},
        {tanaka + "\n", TextEncoding::Cp932, {u"逕ｰ荳ｭ"_qs}, 0, 0, "--encoding cp932 not taken"},
        {"\xEF\xBB\xBF" + yamada, TextEncoding::Cp932, {u"\uFFFDR\uFFFDc"_qs}, 0, 0, "the mark not taken over the choice"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString path = dir.filePath(u"enc.txt"_qs);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        // An empty list marks a file that must be refused, and the exception has to name the line
        // where each reading breaks.
        if (c.lines.isEmpty()) {
            try {
                ReadInputLines(path, c.encoding);
                // ADD_FAILURE and not FAIL, so that the remaining cases still run.
                ADD_FAILURE() << c.fault << ": read";
            } catch (const InputEncodingError& e) {
                EXPECT_EQ(e.doubt().utf8Breaks.number, c.utf8Line) << c.fault;
                EXPECT_EQ(e.doubt().cp932Breaks.number, c.cp932Line) << c.fault;
                EXPECT_TRUE(e.text().contains(path)) << e.text().toStdString();
                // The same doubt can be had without an import and without an exception, for a
                // caller that wants to ask before it reads.
                ASSERT_TRUE(InputEncodingDoubt(path).has_value()) << c.fault;
            }
            continue;
        }
        EXPECT_EQ(Show(ReadInputLines(path, c.encoding)), Show(c.lines)) << c.fault;
    }
    // The doubt shows the lines in both readings, and a line both take, where the publisher
    // sees which reading is right.
    const QString path = dir.filePath(u"enc.txt"_qs);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The loop left the bytes of its last case in the file, so the doubtful ones are written
    // again.
    f.write(cases[0].bytes);
    f.close();
    std::optional<EncodingDoubt> doubt = InputEncodingDoubt(path);
    ASSERT_TRUE(doubt);
    EXPECT_EQ(doubt->readsBothWays.number, 2);
    EXPECT_EQ(doubt->readsBothWays.asUtf8, u"田中");
    EXPECT_EQ(doubt->readsBothWays.asCp932, u"逕ｰ荳ｭ");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(yamada + "\n" + tanaka + "\x81\n");
    f.close();
    doubt = InputEncodingDoubt(path);
    ASSERT_TRUE(doubt);
    EXPECT_EQ(doubt->utf8Breaks.asCp932, u"山田");
    EXPECT_EQ(doubt->cp932Breaks.asUtf8, u"田中\uFFFD");
    const QString text = EncodingDoubtText(*doubt);
    EXPECT_TRUE(text.contains(u"田中") && text.contains(u"山田") && text.contains(u"逕ｰ荳ｭ")) << text.toStdString();
}

TEST(ImportValues, FlagsCountersDates)
{
    struct Flag {
        const char16_t* text;
        int value;
    };
    // Only the exact text 1 sets a flag. Nothing is trimmed or read as a number, so 01 and a 1
    // after a blank both give 0.
    for (const Flag& f : {Flag{u"1", 1}, Flag{u"01", 0}, Flag{u" 1", 0}, Flag{u"ON", 0}, Flag{u"", 0}})
        EXPECT_EQ(ImportFlagValue(QString::fromUtf16(f.text)), f.value) << QString::fromUtf16(f.text).toStdString();

    // A counter passes through two steps: ImportCounterValue tidies the text, then
    // ImportCounterStoreValue makes it a number where it can and leaves it a text where it cannot.
    struct Counter {
        const char16_t* text;
        const char16_t* value;
        QVariant stored;  // what reaches the store
    };
    // Halves go to the even neighbour: 1.5 and 2.5 both give 2, and .5 gives 0. Text that does not
    // begin like a number becomes 0, but 12abc stays a text, which the import later refuses.
    // Nineteen digits still fit qint64 here, while the twenty nines do not and stay a text as
    // well.
    const Counter counters[] = {
        {u"7", u"7", qint64(7)},
        {u"1,234", u"1234", qint64(1234)},
        {u"-3", u"-3", qint64(-3)},
        {u"abc", u"0", qint64(0)},
        {u"", u"0", qint64(0)},
        {u"1.5", u"1.5", qint64(2)},
        {u"2.5", u"2.5", qint64(2)},
        {u"-1.5", u"-1.5", qint64(-2)},
        {u"12abc", u"12abc", u"12abc"_qs},
        {u" +8 ", u" +8 ", qint64(8)},
        {u"5.", u"5.", qint64(5)},
        {u".5", u".5", qint64(0)},
        {u"-.5x", u"-.5x", u"-.5x"_qs},
        {u"1.2.3", u"1.2.3", u"1.2.3"_qs},
        {u"99999999999999999999", u"99999999999999999999", u"99999999999999999999"_qs},
        {u"-999999999999999999", u"-999999999999999999", qint64(-999999999999999999LL)},
        {u"1234567890123456789", u"1234567890123456789", qint64(1234567890123456789LL)},
    };
    for (const Counter& c : counters) {
        const QString value = ImportCounterValue(QString::fromUtf16(c.text));
        EXPECT_EQ(value, QString::fromUtf16(c.value)) << QString::fromUtf16(c.text).toStdString();
        const QVariant stored = ImportCounterStoreValue(value);
        // The type is compared on its own, so that a failure tells a number left as text from a
        // wrong number.
        EXPECT_EQ(stored.typeId(), c.stored.typeId()) << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(stored, c.stored) << QString::fromUtf16(c.text).toStdString();
    }

    // Dates as spreadsheets and other programs write them; anything else is no date (the
    // import logs it), never a text stored in the date's place or today in silence.
    const QDate today(2025, 3, 9);
    // A null `value` stands for text that is no date, which is different from an empty field: that
    // one gives the day passed in as today.
    struct Date {
        const char16_t* text;
        const char16_t* value;  // nullptr: no date
        const char* fault;
    };
    const Date dates[] = {
        {u"2024/1/5", u"20240105", "short month and day not padded"},
        {u"2024/01/05", u"20240105", "padded date misread"},
        {u"2024/1/5 10:30", u"20240105", "a spreadsheet's date with its time stored as 202415 10:30"},
        {u"2024/01/05 7:05:09", u"20240105", "a time with seconds"},
        {u" 2024/1/5", u"20240105", "a blank before the date kept"},
        {u"2024/1/5 ", u"20240105", "a blank after the date kept"},
        {u"2024-01-05", u"20240105", "an ISO date taken for today"},
        {u"2024-1-5T10:30:00.250", u"20240105", "an ISO date with its time"},
        {u"20240105", u"20240105", "the export's eight digits do not come back"},
        {u"", u"20250309", "an empty field is not today"},
        {u"2024/13/45", nullptr, "an impossible date stored as its digits"},
        {u"2024/2/30", nullptr, "a day February lacks"},
        {u"20241345", nullptr, "eight digits that are no day"},
        {u"at 2024/1/5", nullptr, "text around the date"},
        {u"yesterday", nullptr, "text without a date taken for today"},
        {u"2024/123/4", nullptr, "a three-digit month taken for a date"},
        {u"2024/1/", nullptr, "a date without its day"},
        {u"2024/1-5", nullptr, "two kinds of separator"},
        {u"2024/1/5 25:00", nullptr, "a time that is none"},
        {u"2024/1/5x", nullptr, "text after the date"},
    };
    for (const Date& d : dates) {
        // The fixed day is handed in, so the case of the empty field does not depend on the clock.
        const std::optional<QString> value = ImportDateValue(QString::fromUtf16(d.text), today);
        // The message of the else branch reads *value, but a message is only built when its check
        // fails, and then there is a value.
        if (d.value)
            EXPECT_EQ(value, QString::fromUtf16(d.value)) << d.fault;
        else
            EXPECT_FALSE(value.has_value()) << d.fault << ": " << value->toStdString();
    }
}

TEST(ImportMapping, NamesEntriesAndCollisions)
{
    // The list holds only the fields a publisher can name, which start after name, address and
    // url: names[0] belongs to field 3, names[3] to field 6 and names[7] to field 10.
    QStringList names = DefaultFieldNames();
    EXPECT_EQ(ImportFieldOfName(u"メールアドレス"_qs, names), 1);
    EXPECT_EQ(ImportFieldOfName(u"登録日"_qs, names), 10);
    EXPECT_EQ(ImportFieldOfName(u"nothing"_qs, names), -1);

    // Flag 1 and counter 1 named alike: both entries stand for the counter, and only the
    // first of their columns is read.
    names[0] = u"点"_qs;
    // The lookup takes the last field that carries a name. 点 stands for fields 3 and 6 and gives
    // 6; url, set as the name of field 4, wins over the url field itself, which is 2.
    names[3] = u"点"_qs;
    EXPECT_EQ(ImportFieldOfName(u"点"_qs, names), 6);
    names[1] = u"url"_qs;
    EXPECT_EQ(ImportFieldOfName(u"url"_qs, names), 4) << "a display name named url is not the later field";

    // A mapping is indexed by column and gives the field, -1 for none. Columns 3 and 6 both lead
    // to field 6 here, ImportColumnOfField gives the first of them, and field 3 is left without a
    // column.
    const ImportMapping mapping = ImportMappingOfEntries(ImportEntries(names), names);
    EXPECT_EQ(mapping[3], 6);
    EXPECT_EQ(mapping[6], 6);
    EXPECT_EQ(ImportColumnOfField(mapping, 6), 3);
    EXPECT_EQ(ImportColumnOfField(mapping, 3), -1);
    // The entries fill columns 0 to 10, so slot 11 stays unused.
    EXPECT_EQ(mapping[11], -1);

    QList<ImportEntry> entries = ImportEntries(DefaultFieldNames());
    EXPECT_TRUE(ImportEntriesProblem(entries).isEmpty());
    // Entry 1 is the address, the one entry that cannot be left out.
    entries[1].checked = false;
    EXPECT_EQ(ImportEntriesProblem(entries), u"メールアドレスは必ずチェックする必要があります。");
    // With nothing checked the address is missing as well, but the message about having no entry
    // at all comes first.
    for (ImportEntry& e : entries)
        e.checked = false;
    EXPECT_EQ(ImportEntriesProblem(entries), u"インポートされる項目が１つもありません。");

    // An unchecked entry takes no position: it does not skip a column.
    entries = ImportEntries(DefaultFieldNames());
    entries[0].checked = false;
    // Without the name, the other ten entries move up one column: the address is read from column
    // 0 and the registration date, field 10, from column 9.
    const ImportMapping withoutName = ImportMappingOfEntries(entries, DefaultFieldNames());
    EXPECT_EQ(withoutName[0], 1);
    EXPECT_EQ(withoutName[9], 10);
    EXPECT_EQ(withoutName[10], -1);
}

TEST(AddressRows, FindCheckAndDrop)
{
    // Rows 0 and 2 differ only in case, and rows 3 and 5 are no addresses, so the search and the
    // check each have a second candidate to get wrong.
    const QStringList addresses{u"taro@example.jp"_qs, u"hanako@example.com"_qs, u"TARO@example.jp"_qs,
                                u"bad-address"_qs, u"jiro@example.jp"_qs, u"also bad"_qs};
    EXPECT_EQ(FindAddressRows(addresses, u"example.jp"), (QList<qsizetype>{0, 2, 4}));
    EXPECT_EQ(FindAddressRows(addresses, u"taro"), (QList<qsizetype>{0})) << "case ignored";
    EXPECT_TRUE(FindAddressRows(addresses, u"").isEmpty()) << "an empty search finds something";
    EXPECT_EQ(FirstBadAddressRow(addresses), 3) << "the check does not stop at the first bad row";
    // The first three rows are all good addresses, and -1 says that no bad one was found.
    EXPECT_EQ(FirstBadAddressRow(addresses.mid(0, 3)), -1);

    EXPECT_EQ(DroppedText(u" \t山田 <yamada@example.jp>\r\n"), u"山田 <yamada@example.jp>");
    // The length of 11 covers the text behind the NUL: six characters of address, the NUL and four
    // more. Without it the view could end at the NUL and the case would test nothing.
    EXPECT_EQ(DroppedText(QStringView(u"a@b.jp\0rest", 11)), u"a@b.jp") << "text after a NUL kept";
    EXPECT_TRUE(DroppedText(u" \r\n\t ").isEmpty());
}

// ---- Import, export and removal against a store ----

class CsvStoreTest : public ::testing::Test {
protected:
    // Every test gets a fresh store and a fresh folder, so the members, logs and files of one test
    // never reach another.
    test::TempStore store;
    QTemporaryDir dir;
    int mag = 0;
    int other = 0;

    void SetUp() override
    {
        // The second magazine differs from the first only in its name. It is there to show that an
        // import, export or removal for `mag` leaves its members alone.
        MagazineRecord r = test::TestMagazine();
        r.address = u"pub@example.jp"_qs;
        mag = test::AddTestMagazine(r);
        r.name = u"月刊"_qs;
        other = InsertMagazine(r);
    }
    QString Path(const QString& name) const { return dir.filePath(name); }
    QString Log() const { return Path(u"ImportError.log"_qs); }
    QString WriteFile(const QString& name, const QByteArray& bytes) const
    {
        // f is closed when it leaves scope, so the file is complete for the caller. EXPECT is used
        // because a function that returns a value cannot hold an ASSERT.
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    QString WriteCp932(const QString& name, const QString& text) const { return WriteFile(name, ToCp932(text)); }
    // Writes the text as CP932 over the same in.csv each time. With the default options the first
    // line is a heading to be skipped, and a member already there is updated.
    ImportOutcome Import(const QString& text, const ImportMapping& mapping, ImportOptions options = {})
    {
        return ImportMembers(WriteCp932(u"in.csv"_qs, text), mag, mapping, options, {}, Log());
    }
    // The log is UTF-8, whatever the file was.
    QString LogText() const { return QString::fromUtf8(ReadFileBytes(Log())); }
    // "address:name" of the magazine's members, in number order.
    QStringList Members(int magIdx) const
    {
        QStringList list;
        for (const MemberRow& r : ReadMembers(magIdx))
            list << r.values.address + u':' + r.values.name;
        return list;
    }
    static QVariant Column(const QString& column, const QString& address)
    {
        Query q;
        // A column name cannot be bound as a parameter, so it goes into the statement itself; only
        // the address is bound.
        q.add(u"select " + column + u" from MagUser where UserAdrs = ?");
        q.bind(1, address);
        q.open();
        // A missing member gives <no row>, so that it can be told from a member whose column is
        // NULL.
        return q.eof() ? QVariant(u"<no row>"_qs) : q.value(0);
    }
    static ImportMapping NameAddress() { return MakeImportMapping({0, 1}); }
};

TEST_F(CsvStoreTest, DuplicatesWithReplaceOnAndOff)
{
    // The first line adds the member, and the second must find that new member within the same
    // import. The update also takes over the address as the file spells it.
    const QString file = u"h\r\n太郎,taro@example.jp\r\n次郎,TARO@EXAMPLE.JP\r\n"_qs;
    EXPECT_EQ(Import(file, NameAddress()).updated, 1);
    EXPECT_EQ(Show(Members(mag)), Show({u"TARO@EXAMPLE.JP:次郎"_qs}))
        << "the second line, its address differing in case only, did not update the first";

    // The options are heading, then replace. With replace off nothing is looked up, so the one
    // member from before and the two lines make three, all with the same address.
    Import(file, NameAddress(), {true, false});
    EXPECT_EQ(Members(mag).size(), 3) << "without replace every line is a new member";
}

// The two blanks separate the reason from the address before it, and the log ends its lines with
// CR LF.
const QString kBadAddress = u"  メールアドレスが正しくありません。\r\n"_qs;
const QString kRefusedValueWarning =
    u"インポート中に、取り込めない値 (制御文字、範囲外の数字、長すぎる値、閉じていない引用符など) のある行を 1 行発見しました。\n"
    u"エラーログを確認してください。"_qs;

TEST_F(CsvStoreTest, LinesLoggedWithTheirNumbers)
{
    // `heading` says whether the first line of the file is skipped, and `log` is the whole text
    // expected in the log.
    struct Case {
        QString file;
        bool heading;
        QString log;
        QStringList members;
        const char* fault;
    };
    const Case cases[] = {
        {u"名前,アドレス\nx,bad\ny,y@example.jp\n"_qs, true, u"line 1  bad"_qs + kBadAddress, {u"y@example.jp:y"_qs},
         "the heading counted in the line numbers"},
        {u"a,a@example.jp\n\nb,\"\"\nc,c@example.jp"_qs, false, u"line 3  "_qs + kBadAddress,
         {u"a@example.jp:a"_qs, u"c@example.jp:c"_qs}, "empty lines not counted, or an empty address not logged"},
        {u"short\n"_qs, false, u"line 1    "_qs + NoAddressLineText() + u"\r\n", {u":short"_qs},
         "a line without the address column refused, or added without a word"},
        {u"x,山@example.jp\nz,z@example\n"_qs, false, u"line 1  山@example.jp"_qs + kBadAddress + u"line 2  z@example" + kBadAddress,
         {}, "a double-byte or a pattern-less address accepted"},
        {u"x,a\u0000b@example.jp\n"_qs, false, u"line 1  a\u0000b@example.jp"_qs + kBadAddress, {},
         "a control character stored in an address"},
        {u"a,a@example.jp\n\u001ab,b@example.jp\n"_qs, false, u""_qs, {u"a@example.jp:a"_qs}, "text after Ctrl+Z read"},
    };
    // With the process's own file mask opened, a mode of 0600 can only come from the way the log
    // is created.
    const test::OpenUmask anyoneReads;
    for (const Case& c : cases) {
        ExecuteSql(u"delete from MagUser"_qs);
        const ImportOutcome outcome = Import(c.file, NameAddress(), {c.heading, true});
        EXPECT_EQ(LogText(), c.log) << c.fault;
        EXPECT_EQ(test::FileMode(Log()), 0600) << "the log of members' addresses is readable by others";
        // The line without an address column is the one case that is logged without being
        // rejected, so the expectation leaves it out.
        EXPECT_EQ(outcome.anyRejected(), !c.log.isEmpty() && !c.log.contains(NoAddressLineText())) << c.fault;
        EXPECT_EQ(Show(Members(mag)), Show(c.members)) << c.fault;
    }
}

// A tab in a name or url was refused and logged as a wrong address. It cannot break a
// line or a header: it is taken as a space. Other control characters still refuse the
// line, and the log says which field and why; bytes that are no character are replaced
// and the log names their line.
TEST_F(CsvStoreTest, TabsAreSpacesAndOtherControlCharactersAreRefusedWithTheirReason)
{
    // `members` now carries the url as well, since a control character may sit in the name or the
    // url.
    struct Case {
        QByteArray bytes;
        QStringList members;  // address:name|url
        QString log;
        QString warning;
        const char* fault;
    };
    const QString cleanWarning;
    const Case cases[] = {
        {"y\tz,y@example.jp,http://x.jp/\ta\n", {u"y@example.jp:y z|http://x.jp/ a"_qs}, u""_qs, cleanWarning,
         "a tab in a name or url refused"},
        {"a\x07" "b,a@example.jp,u\n", {},
         u"line 1  a@example.jp  メンバー名に制御文字 (U+0007) があるため取り込みません。\r\n"_qs,
         kRefusedValueWarning,
         "a name with a bell stored, or its reason not logged"},
        {"n,b@example.jp,http://x.jp/\x7F\n", {}, u"line 1  b@example.jp  urlに制御文字 (U+007F) があるため取り込みません。\r\n"_qs,
         kRefusedValueWarning,
         "a url with DEL stored, or its reason not logged"},
        {"n\x01" "m,bad,u\n", {},
         u"line 1  bad  メンバー名に制御文字 (U+0001) があるため取り込みません。 メールアドレスが正しくありません。\r\n"_qs,
         u"インポート中に不正なアドレスを発見しました。\nエラーログを確認してください。"_qs, "one reason of two logged"},
        {"ok,ok@example.jp,u\n\x95\x5C\x81\x20" "x,c@example.jp,u\n", {u"ok@example.jp:ok|u"_qs, u"c@example.jp:表\uFFFD x|u"_qs},
         u"line 2  c@example.jp  "_qs + ReplacedBytesText() + u"\r\n",
         u"文字として読めないバイトを置き換えて取り込んだ行があります。\nエラーログを確認してください。"_qs,
         "a Shift_JIS line with a byte that is no character not logged"},
        {"\xEF\xBB\xBF" "\xE5\x90\x8D\xFF,d@example.jp,u\n\xEF\xBF\xBD,e@example.jp,u\n",
         {u"d@example.jp:名\uFFFD|u"_qs, u"e@example.jp:\uFFFD|u"_qs},
         u"line 1  d@example.jp  "_qs + ReplacedBytesText() + u"\r\n",
         u"文字として読めないバイトを置き換えて取り込んだ行があります。\nエラーログを確認してください。"_qs,
         "a UTF-8 line with a bad byte not logged, or a U+FFFD the file spells logged"},
    };
    for (const Case& c : cases) {
        ExecuteSql(u"delete from MagUser"_qs);
        // Read as Shift_JIS where there is no mark, as the publisher chose: the bad byte
        // makes the file neither reading's.
        const ImportOutcome outcome = ImportMembers(WriteFile(u"ctl.csv"_qs, c.bytes), mag, MakeImportMapping({0, 1, 2}),
                                                    {false, true, false, TextEncoding::Cp932}, {}, Log());
        // Read from the store rather than from the outcome, so the check sees what was kept after
        // tabs and unreadable bytes were replaced.
        QStringList members;
        for (const MemberRow& r : ReadMembers(mag))
            members << r.values.address + u':' + r.values.name + u'|' + r.values.url;
        EXPECT_EQ(Show(members), Show(c.members)) << c.fault;
        EXPECT_EQ(LogText(), c.log) << c.fault;
        EXPECT_EQ(ImportWarning(outcome), c.warning) << c.fault;
    }
}

TEST_F(CsvStoreTest, NewMembersUpdatesAndDefaults)
{
    // Taken once before the import, as the value expected wherever a date is missing or cannot be
    // read.
    const QString today = TodayText();
    // All eleven fields in their default order. The quotes keep 1,234 in one field, and its comma
    // is dropped afterwards; the x for the second date cannot be read and gives today.
    Import(u"h\nn,new@example.jp,http://x.jp,1,0,1,\"1,234\",-3,2024/1/5,x,20230102\n"_qs, DefaultImportMapping());
    const struct {
        const char16_t* column;
        QVariant value;
    } full[] = {{u"url", u"http://x.jp"_qs}, {u"Flg1", 1}, {u"Flg2", 0}, {u"Flg3", 1}, {u"Count1", 1234},
                {u"Count2", -3}, {u"UserDate1", u"20240105"_qs}, {u"UserDate2", today}, {u"AddDate", u"20230102"_qs},
                {u"Sleep", 0}};
    // Compared as texts, because the store may hand back another number type than the one in the
    // table.
    for (const auto& f : full)
        EXPECT_EQ(Column(QString::fromUtf16(f.column), u"new@example.jp"_qs).toString(), f.value.toString())
            << QString::fromUtf16(f.column).toStdString();
    EXPECT_GT(Column(u"UserIdx"_qs, u"new@example.jp"_qs).toInt(), 0) << "the store did not number the member";

    // Absent fields of a new member take their defaults; an update changes only the
    // fields present and leaves Sleep.
    Import(u"h\n名,short@example.jp\n"_qs, NameAddress());
    // A url that is not in the file is stored as NULL, while a counter gets 0 and a date gets
    // today.
    EXPECT_TRUE(Column(u"url"_qs, u"short@example.jp"_qs).isNull());
    EXPECT_EQ(Column(u"Count1"_qs, u"short@example.jp"_qs).toInt(), 0);
    EXPECT_EQ(Column(u"UserDate1"_qs, u"short@example.jp"_qs).toString(), today);
    // Sets the state the next import has to leave alone, as no column of the file stands for it.
    ExecuteSql(u"update MagUser set Sleep = 1"_qs);
    Import(u"h\n新しい名前,NEW@example.jp\n"_qs, NameAddress());
    EXPECT_EQ(Column(u"UserName"_qs, u"new@example.jp"_qs).toString(), u"新しい名前");
    EXPECT_EQ(Column(u"Count1"_qs, u"new@example.jp"_qs).toInt(), 1234);
    EXPECT_EQ(Column(u"Sleep"_qs, u"new@example.jp"_qs).toInt(), 1);
}

TEST_F(CsvStoreTest, StoreRefusalStopsAtItsLineAndKeepsTheLinesBefore)
{
    // Column 0 is the address and column 1 is field 6, the first counter; there is no name, so
    // members show an empty one below.
    const ImportMapping mapping = MakeImportMapping({1, 6});
    Import(u"a@example.jp,1\nb@example.jp,2\n"_qs, mapping, {false, true});
    // With every number given out the store refuses a new member: the updates before it stay.
    ExecuteSql(u"update UserIdxHighWater set value = 2147483647"_qs);
    // The first two lines are updates and need no number. The third is a new member and stops the
    // import, so the fourth is never reached.
    const QString file = u"a@example.jp,10\nb@example.jp,20\nc@example.jp,3\nd@example.jp,4\n"_qs;
    try {
        Import(file, mapping, {false, true});
        FAIL() << "a member added past the last number";
    } catch (const ImportStoppedError& e) {
        // The exception carries the data line, so the publisher knows where to go on from.
        EXPECT_EQ(e.dataLine(), 3);
        EXPECT_TRUE(e.text().contains(u"データの 3 行目")) << e.text().toStdString();
    }
    EXPECT_EQ(Show(Members(mag)), Show({u"a@example.jp:"_qs, u"b@example.jp:"_qs}));
    // 20 instead of 2 shows that the updates before the refused line were committed, not rolled
    // back with it.
    EXPECT_EQ(Column(u"Count1"_qs, u"b@example.jp"_qs).toInt(), 20);
}

// A counter the store cannot keep stopped the import when it added a member and was cut
// to the limit when it updated one. Either way the line is now refused and logged, and
// the import goes on with the next line.
TEST_F(CsvStoreTest, TheImportKeepsTheRulesOfTheStoresTriggers)
{
    // The limits are those of a signed 32-bit number: both ends are kept and one past the upper
    // end is refused. 1e3 is stored as 1000, while 1.5e0 is refused.
    const struct {
        const char16_t* counter;
        QVariant stored;  // invalid: the line is refused
    } counters[] = {
        {u"1e3", 1000},
        {u"-2147483648", -2147483648LL},
        {u"2147483647", 2147483647},
        {u"2147483648", {}},
        {u"-99999999999", {}},
        {u"1.5e0", {}},
        {u"12abc", {}},
        {u"99999999999999999999", {}},
    };
    const ImportMapping mapping = MakeImportMapping({1, 6});
    for (const auto& c : counters) {
        const QString counter = QString::fromUtf16(c.counter);
        SCOPED_TRACE(counter.toStdString());
        // Each value is tried on a new member and on one that already holds 5, because adding and
        // updating reach the store by different statements.
        for (const bool update : {false, true}) {
            ExecuteSql(u"delete from MagUser"_qs);
            if (update)
                Import(u"c@example.jp,5\n"_qs, mapping, {false, true});
            // The counter is quoted in the file, and a good line follows it to show that a refusal
            // does not end the import.
            const ImportOutcome outcome =
                Import(u"c@example.jp,\"" + counter + u"\"\nnext@example.jp,7\n", mapping, {false, true});
            EXPECT_EQ(Column(u"Count1"_qs, u"next@example.jp"_qs).toInt(), 7) << "the import stopped";
            if (c.stored.isValid()) {
                EXPECT_EQ(Column(u"Count1"_qs, u"c@example.jp"_qs).toLongLong(), c.stored.toLongLong());
                EXPECT_EQ(outcome.rejected, 0);
            } else {
                // After a refusal the old 5 stays, or there is no member at all; the line is not
                // stored in part.
                EXPECT_EQ(Column(u"Count1"_qs, u"c@example.jp"_qs).toString(), update ? u"5"_qs : u"<no row>"_qs)
                    << "a counter the store cannot keep was stored";
                EXPECT_EQ(outcome.rejected, 1);
                EXPECT_TRUE(LogText().startsWith(u"line 1  c@example.jp  数字１の「" + counter + u"」は "))
                    << LogText().toStdString();
            }
        }
    }

    // Numbers are never given twice, and the store numbers on after the import.
    ExecuteSql(u"delete from MagUser"_qs);
    // The numbers go on from `first` although that member is deleted before the next import: a and
    // b get first + 1 and first + 2.
    Import(u"first@example.jp\n"_qs, MakeImportMapping({1}), {false, true});
    const int first = Column(u"UserIdx"_qs, u"first@example.jp"_qs).toInt();
    ExecuteSql(u"delete from MagUser"_qs);
    Import(u"a@example.jp\nb@example.jp\n"_qs, MakeImportMapping({1}), {false, true});
    EXPECT_EQ(Column(u"UserIdx"_qs, u"a@example.jp"_qs).toInt(), first + 1) << "a deleted member's number given again";
    EXPECT_EQ(Column(u"UserIdx"_qs, u"b@example.jp"_qs).toInt(), first + 2);
    // No number is given in this statement, so the store's own trigger has to supply the next one;
    // that shows it works again after an import.
    ExecuteSql(u"insert into MagUser (MagIdx, UserAdrs) values (1, 'after@example.jp')"_qs);
    EXPECT_EQ(Column(u"UserIdx"_qs, u"after@example.jp"_qs).toInt(), first + 3) << "the triggers stayed off";
    // An update by plain SQL is cut to the limit by the trigger, whereas the import refuses the
    // same value and logs it.
    ExecuteSql(u"update MagUser set Count1 = 3000000000 where UserAdrs = 'after@example.jp'"_qs);
    EXPECT_EQ(Column(u"Count1"_qs, u"after@example.jp"_qs).toLongLong(), 2147483647);

    // With every number given out, a new member is refused and an update goes on.
    ExecuteSql(u"update UserIdxHighWater set value = 2147483647"_qs);
    try {
        Import(u"a@example.jp,7\nnew@example.jp,1\n"_qs, mapping, {false, true});
        FAIL() << "a member added past the last number";
    } catch (const ImportStoppedError& e) {
        EXPECT_EQ(e.dataLine(), 2);
        EXPECT_TRUE(e.text().contains(NoMemberNumberText())) << e.text().toStdString();
    }
    EXPECT_EQ(Column(u"Count1"_qs, u"a@example.jp"_qs).toInt(), 7);
}

// Member files as spreadsheets and publishers make them: UTF-16 with its mark and tabs,
// tab-separated text, cells holding line breaks, stray quotes, short lines, a stray byte,
// dates with times, values past their limits and addresses outside ASCII. Each row is a
// file and what the import must make of it.
TEST_F(CsvStoreTest, FilesAsSpreadsheetsAndPublishersMakeThem)
{
    const QString today = TodayText();
    // Builds the file by hand, the mark first and then two bytes for each UTF-16 unit, so the test
    // does not lean on the encoder of the code it checks.
    const auto utf16 = [](const QString& text, bool bigEndian) {
        QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
        for (const QChar c : text) {
            const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
            bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
        }
        return bytes;
    };
    // Appends the pattern `count` times with %1 running from 1, for files whose number of lines is
    // what matters.
    const auto lines = [](const QString& first, int count, const QString& pattern) {
        QString text = first;
        for (int i = 1; i <= count; ++i)
            text += pattern.arg(i);
        return text;
    };
    // One character over the limit of 256; the same name with its last character chopped off is
    // used as the longest one still allowed.
    const QString longName(257, u'名');
    // 300 letters and the 11 characters of @example.jp make the 311 the log reports. The log shows
    // only the first 254 of them.
    const QString longAddress = QString(300, u'a') + u"@example.jp";
    const ImportMapping nameAddress = MakeImportMapping({0, 1});
    // The third column goes to field 8, the first date.
    const ImportMapping withDate = MakeImportMapping({0, 1, 8});
    struct Case {
        QByteArray bytes;
        ImportMapping mapping;
        TextEncoding encoding;
        QStringList members;  // address:name:UserDate1, in number order
        QString log;
        const char* fault;
    };
    const Case cases[] = {
        {utf16(u"名前\tアドレス\r\n山田\tyamada@example.jp\r\n"_qs, false), nameAddress, TextEncoding::Automatic,
         {u"yamada@example.jp:山田:"_qs + today}, {}, "a spreadsheet's Unicode text (UTF-16 LE, tabs) imported nothing"},
        {utf16(u"名前,アドレス\n山田,yamada@example.jp\n"_qs, true), nameAddress, TextEncoding::Automatic,
         {u"yamada@example.jp:山田:"_qs + today}, {}, "UTF-16 BE not read"},
        {u"名前\tアドレス\n\"山\t田\"\tyamada@example.jp\n"_qs.toUtf8(), nameAddress, TextEncoding::Automatic,
         {u"yamada@example.jp:山 田:"_qs + today}, {}, "tab-separated UTF-8 read as one field"},
        {ToCp932(u"名前,アドレス,メモ\r\n山田,yamada@example.jp,\"一行目\r\n二行目\"\r\n鈴木,suzuki@example.jp,x\r\n"_qs),
         nameAddress, TextEncoding::Automatic,
         {u"yamada@example.jp:山田:"_qs + today, u"suzuki@example.jp:鈴木:"_qs + today}, {},
         "a cell with a line break became two members"},
        {u"名前,アドレス\n\"山\n田\",yamada@example.jp\n鈴木,suzuki@example.jp\n"_qs.toUtf8(), nameAddress,
         TextEncoding::Automatic, {u"suzuki@example.jp:鈴木:"_qs + today},
         u"line 1  yamada@example.jp  メンバー名に制御文字 (U+000A) があるため取り込みません。\r\n"_qs,
         "a line break in a name stored"},
        {u"名前,アドレス\n\"山田,yamada@example.jp\n鈴木,suzuki@example.jp\n"_qs.toUtf8(), nameAddress,
         TextEncoding::Automatic, {u"suzuki@example.jp:鈴木:"_qs + today},
         u"line 1    引用符 (\") で始まる項目が 20 行以内に閉じていないため、この行を取り込みません。\r\n"_qs,
         "a quote open at the end of the file swallowed the lines after it"},
        {lines(u"h\nn,a@example.jp,\"m1\n"_qs, 19, u"m%1\n"_qs).replace(u"m19\n"_qs, u"m19\"\n"_qs).toUtf8(), nameAddress,
         TextEncoding::Automatic, {u"a@example.jp:n:"_qs + today}, {}, "a field of twenty lines refused"},
        {lines(u"h\n\"stray,s@example.jp\n"_qs, 21, u"n%1,n%1@example.jp\n"_qs).toUtf8(), nameAddress,
         TextEncoding::Automatic,
         [&] {
             // Builds the expected list on the spot: the twenty-one members that follow the stray
             // quote, in the order of the file.
             QStringList m;
             for (int i = 1; i <= 21; ++i)
                 m << u"n%1@example.jp:n%1:"_qs.arg(i) + today;
             return m;
         }(),
         u"line 1    引用符 (\") で始まる項目が 20 行以内に閉じていないため、この行を取り込みません。\r\n"_qs,
         "reading did not resume at the line after a stray quote"},
        {"h\n\xE7\x94\xB0\xE4\xB8\xAD,tanaka@example.jp\nCaf\xE9,cafe@example.jp\n", nameAddress, TextEncoding::Utf8,
         {u"tanaka@example.jp:田中:"_qs + today, u"cafe@example.jp:Caf\uFFFD:"_qs + today},
         u"line 2  cafe@example.jp  "_qs + ReplacedBytesText() + u"\r\n", "a stray byte garbled every name"},
        {"h\nshort\n", nameAddress, TextEncoding::Automatic, {u":short:"_qs + today},
         u"line 1    "_qs + NoAddressLineText() + u"\r\n", "a line without the address column added silently"},
        {u"h\na,a@example.jp,2024/1/5 10:30\nb,b@example.jp, 2024-01-06\nc,c@example.jp,2024/13/45\n"
         u"a2,a@example.jp,いつか\n"_qs.toUtf8(),
         withDate, TextEncoding::Automatic,
         {u"a@example.jp:a2:20240105"_qs, u"b@example.jp:b:20240106"_qs, u"c@example.jp:c:"_qs + today},
         u"line 3  c@example.jp  日付１「2024/13/45」は日付として読めないため、今日の日付 ("_qs + today
             + u") にしました。\r\nline 4  a@example.jp  日付１「いつか」は日付として読めないため、変更していません。\r\n",
         "dates with times, blanks or dashes misread, or an unreadable one stored or overwritten"},
        {(u"h\n" + longName + u",long@example.jp\n" + longName.chopped(1) + u",ok@example.jp\n").toUtf8(), nameAddress,
         TextEncoding::Automatic, {u"ok@example.jp:"_qs + longName.chopped(1) + u':' + today},
         u"line 1  long@example.jp  メンバー名が長すぎるため取り込みません (257 文字、上限 256 文字)。\r\n"_qs,
         "a name past its limit stored"},
        {(u"h\nn," + longAddress + u"\n").toUtf8(), nameAddress, TextEncoding::Automatic, {},
         u"line 1  " + longAddress.first(254) + u"  メールアドレスが長すぎるため取り込みません (311 文字、上限 254 文字)。\r\n",
         "an address past its limit stored"},
        {ToCp932(u"h\nn,ﾃｽﾄ@example.jp\n"_qs), nameAddress, TextEncoding::Automatic, {},
         u"line 1  ﾃｽﾄ@example.jp  メールアドレスが正しくありません。\r\n"_qs, "a half-width katakana address stored"},
    };
    for (const Case& c : cases) {
        ExecuteSql(u"delete from MagUser"_qs);
        // Only the encoding is set; the heading is skipped and members are replaced by default,
        // and the expected lists count on both.
        ImportOptions options;
        options.encoding = c.encoding;
        ImportMembers(WriteFile(u"file.csv"_qs, c.bytes), mag, c.mapping, options, {}, Log());
        QStringList members;
        for (const MemberRow& r : ReadMembers(mag))
            members << r.values.address + u':' + r.values.name + u':' + r.values.dates[0];
        EXPECT_EQ(Show(members).toStdString(), Show(c.members).toStdString()) << c.fault;
        EXPECT_EQ(LogText().toStdString(), c.log.toStdString()) << c.fault;
    }
    // The stray byte without a choice: nothing imported, and the lines named.
    ExecuteSql(u"delete from MagUser"_qs);
    // Index 8 is the file with the stray byte after Caf. A case put in before it moves the index,
    // so this line has to change with the table.
    const QString stray = WriteFile(u"stray.csv"_qs, cases[8].bytes);
    // Without a chosen encoding the whole file is refused before any member is added, though its
    // first data line could be read.
    EXPECT_THROW(ImportMembers(stray, mag, nameAddress, {}, {}, Log()), InputEncodingError);
    EXPECT_TRUE(Members(mag).isEmpty());
}

TEST_F(CsvStoreTest, FilesOfBothEncodingsImportAlike)
{
    const QString text = u"名前,アドレス\r\n山田 太郎,yamada@example.jp\r\n"_qs;
    // The same text as Shift_JIS, as UTF-8 and as UTF-8 with a mark; no encoding is chosen, so
    // each has to be recognised from its bytes.
    const QByteArray files[] = {ToCp932(text), text.toUtf8(), "\xEF\xBB\xBF" + text.toUtf8()};
    for (const QByteArray& bytes : files) {
        ExecuteSql(u"delete from MagUser"_qs);
        ImportMembers(WriteFile(u"enc.csv"_qs, bytes), mag, NameAddress(), {}, {}, Log());
        EXPECT_EQ(Show(Members(mag)), Show({u"yamada@example.jp:山田 太郎"_qs}));
    }
    // A file that cannot be opened has an exception of its own, apart from the one about
    // encodings.
    EXPECT_THROW(ImportMembers(Path(u"missing.csv"_qs), mag, NameAddress(), {}, {}, Log()), InputFileError);
}

TEST_F(CsvStoreTest, ProgressCountsEveryLineThenDataLines)
{
    QList<int> seen;
    // Starts at -1, so a total that is never reported fails the check instead of passing for 0.
    int total = -1;
    ImportProgress progress{[&](int n) { total = n; }, [&](int n) { seen << n; }};
    // The total of 4 counts all lines of the file, heading and empty line included. The steps
    // count data lines only, where the empty one still takes its number: 1, 2, 3.
    ImportMembers(WriteCp932(u"p.csv"_qs, u"h\na,a@example.jp\n\nb,b@example.jp\n"_qs), mag, NameAddress(), {}, progress, Log());
    EXPECT_EQ(total, 4);
    EXPECT_EQ(seen, (QList<int>{1, 2, 3}));
}

TEST_F(CsvStoreTest, AMemberAddedBetweenBatchesIsUpdatedNotAddedAgain)
{
    // Fills exactly one batch, so that the line appended after the loop opens the second one.
    QString file;
    for (int i = 0; i < kImportLinesPerCommit; ++i)
        file += u"n,u" + QString::number(i) + u"@example.jp\n";
    file += u"from the file,LATE@example.jp\n"_qs;
    // Another connection adds the member once the first batch is committed; a short wait
    // makes a batch still open fail the test instead of hanging it.
    const auto addMeanwhile = [](int dataLine, int magIdx) {
        // The callback runs for each data line, but only the last line of the first batch is the
        // moment between two batches.
        if (dataLine != kImportLinesPerCommit)
            return;
        // A thread of its own gives the insert its own connection to the store. The join makes the
        // import wait, so the member is there before the next line is read.
        std::thread([magIdx] {
            SetThreadBusyTimeout(2000);
            MemberValues values;
            values.name = u"added meanwhile"_qs;
            values.address = u"late@example.jp"_qs;
            InsertMember(magIdx, values);
            // The connection belongs to this thread and is closed before the thread ends.
            CloseThreadConnection();
        }).join();
    };
    const ImportOutcome outcome = ImportMembers(WriteCp932(u"late.csv"_qs, file), mag, NameAddress(), {false, true},
                                                {{}, [&](int n) { addMeanwhile(n, mag); }}, Log());
    // The late member is counted as updated: the address has to be looked up again in the second
    // batch, not taken from what was known when the import began.
    EXPECT_EQ(outcome.added, kImportLinesPerCommit);
    EXPECT_EQ(outcome.updated, 1);
    const QStringList members = Members(mag);
    EXPECT_EQ(members.filter(u"@example.jp:"_qs, Qt::CaseInsensitive).size(), kImportLinesPerCommit + 1);
    EXPECT_TRUE(members.contains(u"LATE@example.jp:from the file"_qs));
}

TEST_F(CsvStoreTest, ExportWritesTheStoredTextsAndImportsBack)
{
    EXPECT_EQ(ExportMembers(mag, Path(u"empty.csv"_qs)).members, 0);
    // The label 数字2 has a half-width digit, unlike the labels around it. The file is compared byte
    // for byte, so the difference matters.
    const QString heading = u"\"メンバー名\",\"メールアドレス\",\"url\",\"フラグ１\",\"フラグ２\",\"フラグ３\","
                            "\"数字１\",\"数字2\",\"日付１\",\"日付２\",\"登録日\"\r\n"_qs;
    EXPECT_EQ(FromCp932(ReadFileBytes(Path(u"empty.csv"_qs))), heading) << "a magazine without members";

    MemberValues v;
    v.name = u"山田 太郎"_qs;
    v.address = u"yamada@example.jp"_qs;
    v.url = u"http://yamada.jp/"_qs;
    v.flags = {true, false, true};
    v.counters = {1234567, -5};
    v.dates = {u"20240105"_qs, u"20240201"_qs};
    // The third argument is the registration date, which keeps the exported row free of the
    // current day.
    InsertMember(mag, v, u"20230102"_qs);
    // Plain SQL can leave the counters NULL. The export must write nothing between the commas for
    // them, not a 0.
    ExecuteSql(u"insert into MagUser (MagIdx, UserAdrs, Count1, Count2) values (" + QString::number(mag)
               + u", 'nul@example.jp', NULL, NULL)");
    // The same member in the other magazine, which must not appear in the file.
    InsertMember(other, v, u"20230102"_qs);

    const QString out = Path(u"out.csv"_qs);
    const ExportOutcome outcome = ExportMembers(mag, out);
    EXPECT_EQ(outcome.members, 2);
    EXPECT_FALSE(outcome.utf8);
    const QByteArray bytes = ReadFileBytes(out);
    // Texts and dates are quoted, flags and counters are not. The bytes are compared, so line ends
    // and encoding are checked too.
    EXPECT_EQ(bytes, ToCp932(QString(heading + u"\"山田 太郎\",\"yamada@example.jp\",\"http://yamada.jp/\",1,0,1,1234567,-5,"
                                       "\"20240105\",\"20240201\",\"20230102\"\r\n"
                                       "\"\",\"nul@example.jp\",\"\",0,0,0,,,\"\",\"\",\"\"\r\n"_qs)));

    // Back into an empty magazine with the heading option and the default order.
    ExecuteSql(u"delete from MagUser where MagIdx = " + QString::number(mag));
    // The default options skip the heading the export wrote, and the default mapping follows the
    // order of its columns.
    ImportMembers(out, mag, DefaultImportMapping(), {}, {}, Log());
    const std::vector<MemberRow> back = ReadMembers(mag);
    // Guards the use of back[0], which is the first line of the file because members are read in
    // number order.
    ASSERT_EQ(back.size(), 2u);
    const MemberValues& got = back[0].values;
    EXPECT_EQ(got.name, v.name);
    EXPECT_EQ(got.address, v.address);
    EXPECT_EQ(got.url, v.url);
    EXPECT_EQ(got.flags, v.flags);
    EXPECT_EQ(got.counters, v.counters);
    EXPECT_EQ(got.dates, v.dates);
    EXPECT_EQ(back[0].addDate, u"20230102");

    EXPECT_THROW(ExportMembers(mag, Path(u"no/such/folder/x.csv"_qs)), ExportFileError);
}

// A character with no Shift_JIS form became "?" without a word. Such a file is UTF-8
// with a BOM now; a file Shift_JIS can hold stays Shift_JIS, look-alike forms included,
// as spreadsheets on Japanese systems expect.
TEST_F(CsvStoreTest, ExportWritesUtf8OnlyForCharactersShiftJisLacks)
{
    struct Case {
        QString name;
        bool utf8;
        const char* fault;
    } const cases[] = {
        {u"𠮷田"_qs, true, "a character outside the BMP became ?"},
        {u"김민수"_qs, true, "Hangul became ?"},
        {u"絵文字 😀"_qs, true, "an emoji became ?"},
        {u"波〜線−¥‖—¢£¬"_qs, false, "look-alike forms made the file UTF-8"},
        {u"山田 太郎 ｶﾀｶﾅ ①"_qs, false, "plain Japanese written as UTF-8"},
    };
    for (const Case& c : cases) {
        ExecuteSql(u"delete from MagUser"_qs);
        // The first member fits Shift_JIS, so the character that does not turns up only at the
        // second row; the choice of UTF-8 must still hold for the whole file.
        MemberValues v;
        v.name = u"最初の人"_qs;
        v.address = u"first@example.jp"_qs;
        InsertMember(mag, v);
        v.name = c.name;
        v.address = u"member@example.jp"_qs;
        InsertMember(mag, v);
        // One path for all cases, so each export replaces the file of the case before it.
        const QString out = Path(u"chars.csv"_qs);
        const ExportOutcome outcome = ExportMembers(mag, out);
        EXPECT_EQ(outcome.members, 2) << c.fault;
        EXPECT_EQ(outcome.utf8, c.utf8) << c.fault;
        const QByteArray bytes = ReadFileBytes(out);
        EXPECT_EQ(bytes.startsWith("\xEF\xBB\xBF"), c.utf8) << c.fault;
        if (c.utf8) {
            EXPECT_TRUE(QString::fromUtf8(bytes).contains(u'"' + c.name + u'"')) << c.fault;
            // outcome.character is the character that forced UTF-8. The notice has to name it, and
            // it must really be one that CP932 lacks.
            EXPECT_TRUE(ExportUtf8Notice(outcome).contains(outcome.character)) << c.fault;
            EXPECT_FALSE(IsCp932Representable(outcome.character)) << c.fault;
            // The import reads it back as it was.
            ExecuteSql(u"delete from MagUser"_qs);
            ImportMembers(out, mag, DefaultImportMapping(), {}, {}, Log());
            EXPECT_EQ(Show(Members(mag)), Show({u"first@example.jp:最初の人"_qs, u"member@example.jp:" + c.name})) << c.fault;
        } else {
            EXPECT_TRUE(FromCp932(bytes).contains(u"\"最初の人\"")) << c.fault;
            // 3F is never the second byte of a CP932 character, so any such byte would be a real
            // question mark put in place of a lost character.
            EXPECT_FALSE(bytes.contains('?')) << c.fault;
        }
    }
}

TEST_F(CsvStoreTest, RemovalByListMatchesWholeLinesIgnoringCase)
{
    // The first two addresses differ in case only, and InsertMember takes both as separate
    // members. The same four go into the other magazine.
    for (const char16_t* address : {u"a@example.jp", u"A@Example.JP", u"b@example.jp", u"c@example.jp"}) {
        MemberValues v;
        v.address = QString::fromUtf16(address);
        InsertMember(mag, v);
        InsertMember(other, v);
    }
    const QString list = WriteCp932(u"list.txt"_qs, u"a@EXAMPLE.jp\r\n\r\nb@example.jp \r\nnobody@example.jp\r\n"_qs);
    EXPECT_EQ(RemoveMembersByList(list, mag), 2);
    EXPECT_EQ(Show(Members(mag)), Show({u"b@example.jp:"_qs, u"c@example.jp:"_qs}))
        << "a line with a space matched, or a case-different address stayed";
    EXPECT_EQ(Members(other).size(), 4) << "members of another magazine deleted";
    EXPECT_THROW(RemoveMembersByList(Path(u"missing.txt"_qs), mag), InputFileError);
}

// ---- The command line ----

class CsvCliTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    test::CliResult Run(QStringList arguments)
    {
        // Both folders lie inside the temporary one: the data folder carries the store from one
        // run to the next, and the documents folder receives the import log.
        return test::RunCli(QStringList{u"--data-dir"_qs, dir.filePath(u"data"_qs), u"--documents-dir"_qs,
                                        dir.filePath(u"docs"_qs)} + arguments);
    }
    void SetUp() override
    {
        // An ASSERT that fails in SetUp keeps the test body from running without a store. The
        // magazine m gets number 1, and the test uses the name and the number in turn.
        ASSERT_EQ(Run({u"init"_qs}).exitCode, 0);
        ASSERT_EQ(Run({u"magazine"_qs, u"add"_qs, u"--name"_qs, u"m"_qs, u"--owner"_qs, u"o"_qs, u"--address"_qs,
                       u"p@example.jp"_qs}).exitCode, 0);
    }
    QString File(const QString& name, const QString& text)
    {
        const QString path = dir.filePath(name);
        WriteTextFile(path, text);
        return path;
    }
};

TEST_F(CsvCliTest, ImportExportRemove)
{
    // All three lines are data, hence --no-heading. The one with the bad address is left out and
    // logged, and the program still ends with 0.
    const QString in = File(u"in.csv"_qs, u"a,a@example.jp\nb,bad\nc,c@example.jp\n"_qs);
    test::CliResult r = Run({u"import"_qs, in, u"--magazine"_qs, u"m"_qs, u"--order"_qs, u"M,A"_qs, u"--no-heading"_qs});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, u"2 人のメンバーを追加し、0 人のメンバーを更新しました。\n");
    EXPECT_TRUE(r.err.contains(dir.filePath(u"docs/ImportError.log"_qs)))
        << "the log path is not shown: " << r.err.toStdString();

    const QString out = dir.filePath(u"out.csv"_qs);
    r = Run({u"export"_qs, out, u"--magazine"_qs, u"1"_qs});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(FromCp932(ReadFileBytes(out)).contains(u"\"c\",\"c@example.jp\""));
    EXPECT_FALSE(r.err.contains(u"UTF-8")) << r.err.toStdString();

    // This name needs a character Shift_JIS lacks, so the next export of the same magazine has to
    // switch to UTF-8 and say so.
    ASSERT_EQ(Run({u"member"_qs, u"add"_qs, u"--magazine"_qs, u"m"_qs, u"--address"_qs, u"y@example.jp"_qs,
                   u"--name"_qs, u"𠮷田"_qs}).exitCode, 0);
    r = Run({u"export"_qs, out, u"--magazine"_qs, u"1"_qs, u"--yes"_qs});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(u"UTF-8") && r.err.contains(u"𠮷")) << "the UTF-8 file went without a word: "
                                                                     << r.err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(ReadFileBytes(out)).contains(u"𠮷田"));

    const QString list = File(u"list.txt"_qs, u"C@example.jp\n"_qs);
    r = Run({u"remove-list"_qs, list, u"--magazine"_qs, u"m"_qs});
    // The run has no input to answer the question with, so nothing may be deleted; the second run
    // finding one member to remove confirms it.
    EXPECT_EQ(r.exitCode, 1) << "deleted without the question answered";
    r = Run({u"remove-list"_qs, list, u"--magazine"_qs, u"m"_qs, u"--yes"_qs});
    EXPECT_EQ(r.out, u"1 人のメンバーを削除しました。\n") << r.err.toStdString();

    // A file neither reading takes: refused, naming the lines, until --encoding chooses.
    const QString stray = dir.filePath(u"stray.csv"_qs);
    QFile f(stray);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(u"h\n田中,tanaka@example.jp\n"_qs.toUtf8() + "Caf\xE9,cafe@example.jp\n");
    f.close();
    r = Run({u"import"_qs, stray, u"--magazine"_qs, u"m"_qs, u"--order"_qs, u"M,A"_qs});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(u"UTF-8 として読むと 3 行目に、Shift_JIS として読むと 3 行目に"_qs) && r.err.contains(u"逕ｰ荳ｭ")
                && r.err.contains(u"--encoding utf-8"))
        << r.err.toStdString();
    // An unknown name for an encoding is an error in the arguments, so it ends with 2, unlike the
    // undecidable file above, which ends with 1.
    EXPECT_EQ(Run({u"import"_qs, stray, u"--magazine"_qs, u"m"_qs, u"--encoding"_qs, u"latin1"_qs}).exitCode, 2);
    r = Run({u"import"_qs, stray, u"--magazine"_qs, u"m"_qs, u"--order"_qs, u"M,A"_qs, u"--encoding"_qs, u"utf-8"_qs});
    EXPECT_EQ(r.out, u"2 人のメンバーを追加し、0 人のメンバーを更新しました。\n") << r.err.toStdString();

    // A list saved by a spreadsheet as Unicode text: UTF-16 with tabs, the address first.
    QByteArray utf16("\xFF\xFE");
    // The low byte goes first, as the mark FF FE announces.
    for (const QChar c : u"アドレス\t名前\r\nTANAKA@example.jp\t田中\r\n"_qs)
        utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    QFile u(dir.filePath(u"list16.txt"_qs));
    ASSERT_TRUE(u.open(QIODevice::WriteOnly));
    u.write(utf16);
    u.close();
    // Only the first column of a line is compared, so the name after the tab does not get in the
    // way, and the heading matches no member. The address was imported just above in small
    // letters.
    r = Run({u"remove-list"_qs, u.fileName(), u"--magazine"_qs, u"m"_qs, u"--yes"_qs});
    EXPECT_EQ(r.out, u"1 人のメンバーを削除しました。\n") << r.err.toStdString();

    // An unknown letter in the order and an order without the address are both wrong arguments and
    // end with 2; a file that does not exist ends with 1.
    EXPECT_EQ(Run({u"import"_qs, in, u"--magazine"_qs, u"m"_qs, u"--order"_qs, u"M,X"_qs}).exitCode, 2);
    EXPECT_EQ(Run({u"import"_qs, in, u"--magazine"_qs, u"m"_qs, u"--order"_qs, u"M"_qs}).exitCode, 2);
    EXPECT_EQ(Run({u"import"_qs, dir.filePath(u"none.csv"_qs), u"--magazine"_qs, u"m"_qs}).exitCode, 1);
}

}  // namespace
