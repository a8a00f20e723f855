// Random Japanese texts through the mail encoding and back through Python's codecs and
// header parser, which share nothing with our converter. One Python process reads every
// case of the batch.

#include "MailWireText.h"
#include "mail/jconvert.h"
#include "platform/Cp932.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace yorukana;
using yorukana::test::FieldLines;

namespace {

constexpr char kPython[] = "/usr/bin/python3";

// Every character of JIS X 0208 as CP932 spells it: rows 1 to 8 and 16 to 84 (lead bytes
// 0x81-0x84, 0x88-0x9F, 0xE0-0xEA), leaving out the NEC and IBM rows that are no part of it.
const std::vector<QString>& JisX0208Characters()
{
    static const std::vector<QString> characters = [] {
        std::vector<QString> result;
        for (int lead = 0x81; lead <= 0xEA; ++lead) {
            if ((lead >= 0x85 && lead <= 0x87) || (lead >= 0xA0 && lead <= 0xDF))
                continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                if (trail == 0x7F)
                    continue;
                const char pair[2] = {char(lead), char(trail)};
                const QString c = FromCp932(QByteArrayView(pair, 2));
                if (c.size() == 1 && c[0] != QChar(0xFFFD))
                    result.push_back(c);
            }
        }
        return result;
    }();
    return characters;
}

class TextMaker {
public:
    explicit TextMaker(unsigned seed) : random_(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    QString jis() { return JisX0208Characters()[below(int(JisX0208Characters().size()))]; }

    // A half-width katakana, now and then followed by a sound mark it may or may not take.
    QString kana()
    {
        QString s(QChar(0xFF61 + below(0x3F)));
        if (below(10) < 3)
            s += QChar(below(2) ? 0xFF9E : 0xFF9F);
        return s;
    }

    // Printable ASCII; header words leave out "=" and "?" so that no ASCII word reads
    // like the start or end of an encoded word.
    QChar ascii(bool forHeader)
    {
        for (;;) {
            const QChar c(0x21 + below(0x5E));
            if (!forHeader || (c != u'=' && c != u'?'))
                return c;
        }
    }

    QString lineBreak()
    {
        static const QString breaks[] = {u"\r\n"_qs, u"\n"_qs, u"\r"_qs};
        return breaks[below(3)];
    }

    // Free text of all four kinds of characters, line breaks included.
    QString text(int maxPieces)
    {
        QString s;
        for (int n = below(maxPieces + 1); n > 0; --n) {
            const int kind = below(100);
            if (kind < 40)
                s += jis();
            else if (kind < 60)
                s += kana();
            else if (kind < 85)
                s += ascii(false);
            else if (kind < 90)
                s += u' ';
            else
                s += lineBreak();
        }
        return s;
    }

    QString word()
    {
        QString w;
        const int kind = below(4);
        for (int n = 1 + below(kind == 0 ? 12 : 6); n > 0; --n) {
            if (kind == 0)
                w += ascii(true);
            else if (kind == 1)
                w += jis();
            else if (kind == 2)
                w += kana();
            else
                w += below(2) ? jis() : QString(ascii(true));
        }
        return w;
    }

    QString space()
    {
        static const QString spaces[] = {u" "_qs, u" "_qs, u" "_qs, u"  "_qs, u"\t"_qs, u" \t "_qs};
        return spaces[below(6)];
    }

    // Words and white space; with `edges`, white space may lead and trail.
    QString words(int maxWords, bool edges)
    {
        QString s = edges && below(4) == 0 ? space() : QString();
        for (int n = 1 + below(maxWords); n > 0; --n)
            s += word() + (n > 1 ? space() : QString());
        if (edges && below(4) == 0)
            s += space();
        return s;
    }

private:
    std::mt19937 random_;
};

// Every double-byte code of CP932, as the code page's converter reads it: JIS X 0208, the
// NEC specials of row 13, the NEC-selected and IBM extensions, the user-defined area.
const std::vector<QByteArray>& Cp932DoubleByteCodes()
{
    static const std::vector<QByteArray> codes = [] {
        std::vector<QByteArray> result;
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (lead >= 0xA0 && lead <= 0xDF)
                continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                const char pair[2] = {char(lead), char(trail)};
                const QString c = FromCp932(QByteArrayView(pair, 2));
                if (c.size() == 1 && c[0] != QChar(0xFFFD))
                    result.emplace_back(pair, 2);
            }
        }
        return result;
    }();
    return codes;
}

struct DecodeCase {
    QString kind;
    QString original;
    QByteArray encoded;
    QByteArray originalCp932 = {};  // when set, the reader takes the original from these bytes
    bool cp932Reader = false;       // read ISO-2022-JP through CP932's rows 1-94
};

struct Reading {
    QString decoded;
    QString expected;
    QString error;
};

// Runs the whole batch through the Python reader in one process.
std::vector<Reading> ReadDecodedWithPython(const std::vector<DecodeCase>& cases)
{
    QJsonArray input;
    for (const DecodeCase& c : cases) {
        QJsonObject o{{u"kind"_qs, c.kind}, {u"encoded"_qs, QString::fromLatin1(c.encoded.toBase64())}};
        if (c.originalCp932.isEmpty())
            o[u"original"_qs] = c.original;
        else
            o[u"original_cp932"_qs] = QString::fromLatin1(c.originalCp932.toBase64());
        if (c.cp932Reader)
            o[u"reader"_qs] = u"cp932"_qs;
        input.append(o);
    }
    QProcess python;
    python.start(QString::fromLatin1(kPython),
                 {QStringLiteral(YORUKANA_SOURCE_DIR "/tests/tools/mail_decode.py")});
    if (!python.waitForStarted())
        throw std::runtime_error("python3 does not start");
    python.write(QJsonDocument(input).toJson(QJsonDocument::Compact));
    python.closeWriteChannel();
    python.waitForFinished(-1);
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        throw std::runtime_error("mail_decode.py failed: " + python.readAllStandardError().toStdString());

    std::vector<Reading> readings;
    for (const QJsonValue& v : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        const QJsonObject o = v.toObject();
        readings.push_back({o[u"decoded"_qs].toString(), o[u"expected"_qs].toString(), o[u"error"_qs].toString()});
    }
    if (readings.size() != cases.size())
        throw std::runtime_error("mail_decode.py answered a different number of cases");
    return readings;
}

std::string Utf8(const QString& s)
{
    return s.toStdString();
}

// Structure a reader relies on before any decoding: line lengths, folds, and encoded words
// that each end back in the single-byte state with ESC ( B.
void CheckSubjectField(const QString& subject, const QByteArray& field)
{
    const QList<QByteArray> lines = FieldLines(field);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype length = line.size() + (i == 0 ? kSubjectPrefixLength : 0);
        EXPECT_LE(length, 75) << "line " << i << " of " << Utf8(subject);
        if (i > 0) {
            EXPECT_TRUE(line.startsWith(' ') || line.startsWith('\t')) << "fold without white space: " << Utf8(subject);
            EXPECT_FALSE(line.trimmed().isEmpty()) << "blank folded line: " << Utf8(subject);
        }
    }
    static const QRegularExpression encodedWord(u"=\\?ISO-2022-JP\\?B\\?([A-Za-z0-9+/=]*)\\?="_qs);
    for (const QRegularExpressionMatch& m : encodedWord.globalMatch(QString::fromLatin1(field))) {
        const QByteArray bytes = QByteArray::fromBase64(m.captured(1).toLatin1());
        EXPECT_FALSE(bytes.contains("\x1b(J")) << "ESC ( J in a subject: " << Utf8(subject);
        const qsizetype lastEscape = bytes.lastIndexOf('\x1b');
        if (lastEscape >= 0) {
            EXPECT_EQ(bytes.mid(lastEscape, 3), QByteArray("\x1b(B")) << "word ends in double bytes: " << Utf8(subject);
        }
    }
}

// Each case read back as its original, or at most ten that were not shown.
void ExpectReadBack(const std::vector<DecodeCase>& cases, const std::vector<Reading>& readings)
{
    int failures = 0;
    for (size_t i = 0; i < cases.size() && failures < 10; ++i) {
        const DecodeCase& c = cases[i];
        const Reading& r = readings[i];
        const bool ok = r.error.isEmpty() && r.decoded == r.expected;
        EXPECT_TRUE(ok) << Utf8(c.kind) << " case " << i << "\n  original: "
                        << (c.originalCp932.isEmpty() ? Utf8(c.original) : "CP932 " + c.originalCp932.toHex().toStdString())
                        << "\n  wire:     " << c.encoded.toStdString() << "\n  decoded:  " << Utf8(r.decoded)
                        << "\n  expected: " << Utf8(r.expected) << "\n  error:    " << Utf8(r.error);
        failures += ok ? 0 : 1;
    }
}

void CheckBodyLines(const QString& text, const QByteArray& body)
{
    qsizetype start = 0;
    while (start < body.size()) {
        const qsizetype end = body.indexOf("\r\n", start);
        ASSERT_GE(end, 0) << "body not ended by CR LF: " << Utf8(text);
        EXPECT_LE(end - start, 76) << Utf8(text);
        start = end + 2;
    }
}

}  // namespace

TEST(JconvertDecoderTest, PythonReadsBackWhatWeEncode)
{
    if (!QFile::exists(QString::fromLatin1(kPython)))
        GTEST_SKIP() << kPython << " is missing";

    TextMaker make(20240605);
    std::vector<DecodeCase> cases;

    // Every half-width katakana alone, and every one followed by each sound mark.
    QString allKana;
    for (char16_t k = 0xFF61; k <= 0xFF9F; ++k)
        allKana += QChar(k) + u"x"_qs + QChar(k) + QChar(0xFF9E) + u"x"_qs + QChar(k) + QChar(0xFF9F) + u"x"_qs;
    cases.push_back({u"iso2022"_qs, allKana, SjisToIso2022jp(ToCp932(allKana))});
    cases.push_back({u"header"_qs, allKana, EncodeHeaderText(allKana)});
    cases.push_back({u"subject"_qs, allKana, EncodeSubject(allKana)});

    for (int i = 0; i < 500; ++i) {
        const QString text = make.text(120);
        cases.push_back({u"iso2022"_qs, text, SjisToIso2022jp(ToCp932(text))});
    }
    for (int i = 0; i < 60; ++i) {
        const QString text = make.text(900);
        const QByteArray body = EncodeBody(text);
        CheckBodyLines(text, body);
        cases.push_back({u"body"_qs, text, body});
    }
    for (int i = 0; i < 300; ++i) {
        const QString name = make.words(5, false);
        cases.push_back({u"header"_qs, name, EncodeHeaderText(name)});
    }
    for (int i = 0; i < 400; ++i) {
        const QString subject = make.words(i < 200 ? 6 : 40, true);
        const QByteArray field = EncodeSubject(subject);
        CheckSubjectField(subject, field);
        cases.push_back({u"subject"_qs, subject, field});
    }

    ExpectReadBack(cases, ReadDecodedWithPython(cases));
}

// Readers on Japanese systems decode ISO-2022-JP with CP932's table of rows 1-94; every
// character must reach them in those rows, in 7 bits, and read back as itself, user-defined
// characters as the geta mark. The reader in mail_decode.py turns each JIS code back into
// its Shift_JIS pair and hands it to Python's cp932 codec.
TEST(JconvertDecoderTest, EveryCp932CodeReadsBackInSevenBits)
{
    if (!QFile::exists(QString::fromLatin1(kPython)))
        GTEST_SKIP() << kPython << " is missing";

    const std::vector<QByteArray>& codes = Cp932DoubleByteCodes();
    ASSERT_GT(codes.size(), 9000u);
    std::vector<DecodeCase> cases;

    // One at a time, as bytes: every code exactly as CP932 spells it, the duplicates of
    // rows 13 and 89-92 included.
    for (const QByteArray& code : codes) {
        cases.push_back({u"body"_qs, {}, EncodeBody(QByteArrayView(code)), code, true});
        cases.push_back({u"header"_qs, {}, EncodeHeaderText(QByteArrayView(code)), code, true});
        cases.push_back({u"subject"_qs, {}, EncodeSubject(QByteArrayView(code)), code, true});
    }

    // In random runs, as text: every code's character once, shuffled, with now and then an
    // ASCII letter or a space, through the forms the message builder calls.
    std::vector<QString> characters;
    for (const QByteArray& code : codes)
        characters.push_back(FromCp932(code));
    std::mt19937 random(20261215);
    std::shuffle(characters.begin(), characters.end(), random);
    auto below = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    for (size_t next = 0; next < characters.size();) {
        QString text;
        for (int n = 1 + below(40); n > 0 && next < characters.size(); --n) {
            const int kind = below(20);
            if (kind == 0)
                text += QChar(u'a' + below(26));
            else if (kind == 1 && !text.isEmpty())
                text += u' ';
            else
                text += characters[next++];
        }
        cases.push_back({u"body"_qs, text, EncodeBody(text), {}, true});
        cases.push_back({u"header"_qs, text, EncodeHeaderText(text), {}, true});
        const QByteArray field = EncodeSubject(text);
        CheckSubjectField(text, field);
        cases.push_back({u"subject"_qs, text, field, {}, true});
    }

    ExpectReadBack(cases, ReadDecodedWithPython(cases));
}

// What ToMailCp932 calls carried is what a strict reader of ISO-2022-JP reads: every
// character with a CP932 form, tried one by one. Those it calls carried (user-defined
// characters aside, which go as 〓) read back exactly through Python's own iso2022_jp codec
// and glibc's converter; the 機種依存文字 it sends in CP932's rows are refused by both, which
// is why such a message goes as UTF-8.
TEST(JconvertDecoderTest, WhatIsCalledCarriedIsWhatStrictReadersRead)
{
    if (!QFile::exists(QString::fromLatin1(kPython)))
        GTEST_SKIP() << kPython << " is missing";

    std::vector<QString> carried;
    std::vector<QString> rows;
    for (char32_t u = 0x80; u < 0x10000; ++u) {
        if (QChar::isSurrogate(u) || (u >= 0xE000 && u <= 0xE757))
            continue;
        const QString c = QString(QChar(char16_t(u)));
        const Iso2022jpFit fit = Iso2022jpFitOf(c);
        if (fit == Iso2022jpFit::Carried)
            carried.push_back(c);
        else if (fit == Iso2022jpFit::Cp932Rows)
            rows.push_back(c);
    }
    ASSERT_GT(carried.size(), 6900u);  // JIS X 0208, its look-alikes, ¥ ‾ and the katakana
    ASSERT_GT(rows.size(), 400u);  // NEC row 13 and the IBM extensions, less what JIS X 0208 has too

    std::vector<DecodeCase> cases;
    for (size_t next = 0; next < carried.size();) {
        QString text;
        for (int n = 0; n < 50 && next < carried.size(); ++n)
            text += carried[next++] + (n % 7 == 0 ? u"\\~a"_qs : QString());
        cases.push_back({u"body"_qs, text, EncodeBody(text)});
    }
    const size_t carriedCases = cases.size();
    for (const QString& c : rows)
        cases.push_back({u"body"_qs, c, EncodeBody(c)});
    const std::vector<Reading> readings = ReadDecodedWithPython(cases);

    const std::vector<DecodeCase> read(cases.begin(), cases.begin() + qsizetype(carriedCases));
    ExpectReadBack(read, std::vector<Reading>(readings.begin(), readings.begin() + qsizetype(carriedCases)));
    int shown = 0;
    for (size_t i = carriedCases; i < cases.size(); ++i)
        if (readings[i].error.isEmpty() && shown++ < 10)
            ADD_FAILURE() << "Python read " << Utf8(cases[i].original) << " as " << Utf8(readings[i].decoded);

    // glibc: the body's bytes through iconv, with the same one form for characters CP932
    // keeps in two.
    auto oneForm = [](QString s) {
        static const std::pair<char16_t, char16_t> pairs[] = {{u'〜', u'～'}, {u'‖', u'∥'}, {u'−', u'－'},
                                                              {u'—', u'―'}, {u'¢', u'￠'}, {u'£', u'￡'},
                                                              {u'¬', u'￢'}, {u'¥', u'￥'}, {u'‾', u'￣'}};
        for (const auto& [one, other] : pairs)
            s.replace(QChar(other), QChar(one));
        return s;
    };
    auto bodyBytes = [](const QByteArray& body) { return QByteArray::fromBase64(QByteArray(body).replace("\r\n", "")); };
    shown = 0;
    for (size_t i = 0; i < cases.size() && shown < 10; ++i) {
        const QString decoded = test::DecodeWithGlibc("ISO-2022-JP", bodyBytes(cases[i].encoded));
        if (i < carriedCases) {
            // Half-width katakana come back full-width; Python's reading of them is the check.
            const QString expected = readings[i].expected;
            if (oneForm(decoded) != oneForm(expected) && shown++ < 10)
                ADD_FAILURE() << "glibc read " << Utf8(expected) << " as " << Utf8(decoded);
        } else if (decoded != test::kRefused && shown++ < 10) {
            ADD_FAILURE() << "glibc read " << Utf8(cases[i].original) << " as " << Utf8(decoded);
        }
    }
}
