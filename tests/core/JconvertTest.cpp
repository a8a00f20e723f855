// The Japanese mail encoding, case by case. The random round trips through an
// independent decoder live in JconvertDecoderTest.cpp.

#include "MailWireText.h"
#include "mail/jconvert.h"
#include "platform/Cp932.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace yorukana;
using yorukana::test::FieldLines;

namespace {

// Checks the mail encoder from the bottom up: one double-byte pair, one katakana, a whole text,
// Base64, and then the body, header, subject and display name built on them. Most cases are table
// rows holding input, expected output and a note that is printed on failure. Bytes are written as
// hex, so escape sequences and broken characters can be spelled exactly. Several body tests
// compute their expected value with the lower functions, so when tests fail together, begin with
// the earliest one. Fixed literals in the later tests keep the layers from being checked against
// each other alone.
QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// Both sides of a byte comparison go through this, so a failure prints spaced hex rather than raw
// escape characters that a terminal might act on.
std::string Show(const QByteArray& bytes)
{
    return bytes.toHex(' ').toStdString();
}

}  // namespace

TEST(JconvertTest, SjisPairToJisFollowsTheArithmeticEverywhere)
{
    struct Case {
        quint8 lead, trail;
        JisCode jis;
        const char* what;
    };
    // Below trail 0x9F a pair lands in the odd row, from 0x9F on in the even one. 本 is 96 7B:
    // (0x96 - 0x70) * 2 - 1 = 0x4B, and 0x7B - 0x1F = 0x5C. 日 is 93 FA: (0x93 - 0x70) * 2 = 0x46,
    // and 0xFA - 0x7E = 0x7C. Trails from 0x80 to 0x9E lose 0x20 instead of 0x1F, and the upper
    // lead bytes lose 0xB0 instead of 0x70. The last three rows fix the wrapped results for bytes
    // that are no valid pair.
    const Case cases[] = {
        {0x82, 0xA0, {0x24, 0x22}, "あ: trail above 0x9F"},
        {0x88, 0x9F, {0x30, 0x21}, "亜: trail exactly 0x9F takes the upper rule"},
        {0x81, 0x9E, {0x21, 0x7E}, "◇: last trail of the lower rule"},
        {0x93, 0xFA, {0x46, 0x7C}, "日"},
        {0x96, 0x7B, {0x4B, 0x5C}, "本: trail at most 0x7F"},
        {0x81, 0x7E, {0x21, 0x5F}, "×: highest trail below 0x80"},
        {0x81, 0x80, {0x21, 0x60}, "÷: trail 0x80 skips the gap at 0x7F"},
        {0x87, 0x40, {0x2D, 0x21}, "①: NEC special row 0x2D"},
        {0xE0, 0x40, {0x5F, 0x21}, "first lead byte of the upper block"},
        {0xED, 0x40, {0x79, 0x21}, "NEC-selected IBM extension, row 0x79"},
        {0xEF, 0xFC, {0x7E, 0x7E}, "last code of row 0x7E"},
        {0xF0, 0x40, {0x7F, 0x21}, "user-defined character, first byte past 0x7E"},
        {0xFB, 0xFC, {0x96, 0x7E}, "髙: IBM extension past 0x7E by the arithmetic alone"},
        {0x80, 0x00, {0x1F, 0xE1}, "no range check: results wrap modulo 256"},
        {0xA0, 0x9F, {0xE0, 0x21}, "lead 0xA0 wraps below zero"},
        {0xFF, 0xFF, {0x9E, 0x81}, "highest bytes"},
    };
    for (const Case& c : cases) {
        const JisCode jis = SjisPairToJis(c.lead, c.trail);
        EXPECT_EQ(jis.row, c.jis.row) << c.what;
        EXPECT_EQ(jis.cell, c.jis.cell) << c.what;
    }
}

TEST(JconvertTest, HalfwidthKanaToJisMapsAndMergesSoundMarks)
{
    // The result's next is an index into the whole text, not a length: "41b6de" read from position
    // 1 gives 3. A caller can therefore pass it straight back as the next position.
    struct Case {
        const char* hex;
        qsizetype position;
        JisCode jis;
        qsizetype next;
        const char* what;
    };
    // A merged code is not found by one rule: ガ is カ plus 1 (0x2B to 0x2C), パ is ハ plus 2 (0x4F to
    // 0x51), while ヴ sits at 0x74, far from ウ at 0x26. The rows test both ends of each mergeable
    // range and the kana just outside it. When a mark does not merge, next stays in front of it,
    // so the following call turns it into a code of its own, as in ｱﾞ.
    const Case cases[] = {
        {"a1", 0, {0x21, 0x23}, 1, "｡ in row 1"},
        {"a2", 0, {0x21, 0x56}, 1, "｢"},
        {"a3", 0, {0x21, 0x57}, 1, "｣"},
        {"a4", 0, {0x21, 0x22}, 1, "､"},
        {"a5", 0, {0x21, 0x26}, 1, "･"},
        {"a6", 0, {0x25, 0x72}, 1, "ｦ out of kana order"},
        {"a7", 0, {0x25, 0x21}, 1, "ｧ small"},
        {"af", 0, {0x25, 0x43}, 1, "ｯ small"},
        {"b0", 0, {0x21, 0x3C}, 1, "ｰ in row 1"},
        {"b1", 0, {0x25, 0x22}, 1, "ｱ"},
        {"b3", 0, {0x25, 0x26}, 1, "ｳ"},
        {"b6", 0, {0x25, 0x2B}, 1, "ｶ"},
        {"c0", 0, {0x25, 0x3F}, 1, "ﾀ"},
        {"c2", 0, {0x25, 0x44}, 1, "ﾂ after small ッ"},
        {"ca", 0, {0x25, 0x4F}, 1, "ﾊ"},
        {"ce", 0, {0x25, 0x5B}, 1, "ﾎ"},
        {"cf", 0, {0x25, 0x5E}, 1, "ﾏ"},
        {"dc", 0, {0x25, 0x6F}, 1, "ﾜ"},
        {"dd", 0, {0x25, 0x73}, 1, "ﾝ"},
        {"de", 0, {0x21, 0x2B}, 1, "ﾞ alone"},
        {"df", 0, {0x21, 0x2C}, 1, "ﾟ alone"},
        {"b6de", 0, {0x25, 0x2C}, 2, "ｶﾞ merges to ガ"},
        {"c4de", 0, {0x25, 0x49}, 2, "ﾄﾞ: last of ｶ to ﾄ"},
        {"b5de", 0, {0x25, 0x2A}, 1, "ｵﾞ: just before ｶ, not merged"},
        {"c5de", 0, {0x25, 0x4A}, 1, "ﾅﾞ: just after ﾄ, not merged"},
        {"b3de", 0, {0x25, 0x74}, 2, "ｳﾞ merges to ヴ"},
        {"b3df", 0, {0x25, 0x26}, 1, "ｳﾟ not merged"},
        {"b6df", 0, {0x25, 0x2B}, 1, "ｶﾟ not merged: ｶ takes only ﾞ"},
        {"cade", 0, {0x25, 0x50}, 2, "ﾊﾞ merges to バ"},
        {"cadf", 0, {0x25, 0x51}, 2, "ﾊﾟ merges to パ"},
        {"cedf", 0, {0x25, 0x5D}, 2, "ﾎﾟ: last of ﾊ to ﾎ"},
        {"cfdf", 0, {0x25, 0x5E}, 1, "ﾏﾟ: just after ﾎ, not merged"},
        {"b1de", 0, {0x25, 0x22}, 1, "ｱﾞ not merged"},
        {"dede", 0, {0x21, 0x2B}, 1, "a mark takes no mark"},
        {"bb", 0, {0x25, 0x35}, 1, "ｻ as the last byte: nothing read past the end"},
        {"41b6de", 1, {0x25, 0x2C}, 3, "position inside the text"},
        {"b1de", 1, {0x21, 0x2B}, 2, "the mark itself"},
    };
    for (const Case& c : cases) {
        const QByteArray text = Hex(c.hex);
        const HalfwidthKana kana = HalfwidthKanaToJis(text, c.position);
        EXPECT_EQ(kana.code.row, c.jis.row) << c.what;
        EXPECT_EQ(kana.code.cell, c.jis.cell) << c.what;
        EXPECT_EQ(kana.next, c.next) << c.what;
    }
}

TEST(JconvertTest, HalfwidthKanaToJisRefusesPositionsWithoutKatakana)
{
    // Two bytes, A and ｱ, so position 1 is the one valid place. The function needs a katakana byte
    // at the position it is given and throws for anything else, and a caller has to test the byte
    // first.
    const QByteArray text = Hex("41b1");
    EXPECT_THROW(HalfwidthKanaToJis(text, 0), std::out_of_range);   // ASCII
    EXPECT_THROW(HalfwidthKanaToJis(text, 2), std::out_of_range);   // past the end
    EXPECT_THROW(HalfwidthKanaToJis(text, -1), std::out_of_range);
    EXPECT_THROW(HalfwidthKanaToJis(Hex("93fa"), 0), std::out_of_range);  // lead byte
}

TEST(JconvertTest, SjisToIso2022jpSwitchesStatesAsSent)
{
    struct Case {
        const char* input;
        const char* output;
        const char* what;
    };
    // In the expected bytes 1b2442 is ESC $ B (double-byte), 1b284a is ESC ( J (Roman) and 1b2842
    // is ESC ( B (ASCII). An escape is written where the state changes, not for each character: b1
    // 93fa b6de gives one ESC $ B, the codes 2422 467c 252c, and one ESC ( B. A text has to finish
    // in ASCII, and so does every line before its break. The byte 0x80 marks ¥ or ‾ when 5c or 7e
    // follows; before any other byte it is an ordinary lead byte, and the pair becomes 222e, the
    // geta mark.
    const Case cases[] = {
        {"", "", "empty text"},
        {"41425c7e", "41425c7e", "ASCII alone: no escapes"},
        {"93fa967b", "1b2442467c4b5c1b2842", "日本: ESC $ B in, ESC ( J out"},
        {"410d0a93fa", "410d0a1b2442467c1b2842", "A CR LF 日"},
        {"93fa0d0a", "1b2442467c1b28420d0a", "日 CR LF: return before the line break"},
        {"93fa0d967b", "1b2442467c1b28420d1b24424b5c1b2842", "a lone CR is a line break too"},
        {"93fa41", "1b2442467c1b284241", "return before an ASCII byte"},
        {"b193fab6de", "1b24422522467c252c1b2842", "kana and kanji share one double-byte stretch"},
        {"b6de", "1b2442252c1b2842", "ｶﾞ one code"},
        {"cadf", "1b244225511b2842", "ﾊﾟ one code"},
        {"b3de", "1b244225741b2842", "ｳﾞ one code"},
        {"b1de", "1b24422522212b1b2842", "ｱﾞ two codes"},
        {"bb", "1b244225351b2842", "ｻ last"},
        {"8740", "1b24422d211b2842", "①"},
        {"835c", "1b2442253d1b2842", "ソ: an ASCII-range trail byte stays part of the character"},
        {"93fa5c7e", "1b2442467c1b28425c7e", "\\ and ~ after Japanese return to ASCII, not to JIS X 0201 Roman"},
        {"93fa0a5c", "1b2442467c1b28420a5c", "\\ on the line after Japanese stays ASCII"},
        {"805c", "1b284a5c1b2842", "marked ¥ in JIS X 0201 Roman, then back to ASCII"},
        {"807e805c", "1b284a7e5c1b2842", "‾ and ¥ share one Roman stretch"},
        {"805c5c", "1b284a5c1b28425c", "¥ then \\: ASCII again for the backslash"},
        {"805c41", "1b284a5c1b284241", "even a letter after ¥ goes in ASCII"},
        {"93fa805c93fa", "1b2442467c1b284a5c1b2442467c1b2842", "Roman between two double-byte stretches"},
        {"805c0d0a", "1b284a5c1b28420d0a", "back to ASCII before a line end"},
        {"807e93fa", "1b284a7e1b2442467c1b2842", "Roman straight to JIS X 0208: no two escapes side by side"},
        {"805d", "1b2442222e1b2842", "the mark before any other byte is no character"},
        {"4193", "411b2442222e1b2842", "lone lead byte at the end: the geta mark"},
        {"93fa96", "1b2442467c222e1b2842", "lone lead byte after a character"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(SjisToIso2022jp(Hex(c.input))), Show(Hex(c.output))) << c.what;
}

// What each character becomes on its way to the converters, and how much of a text
// ISO-2022-JP carries: JIS X 0208 and its look-alikes, ¥ and ‾ (marked), half-width
// katakana and user-defined characters (sent as 〓) are carried; NEC row 13 and the IBM
// extensions only in CP932's rows; 𠮷 and emoji not at all.
TEST(JconvertTest, ToMailCp932MarksYenAndOverlineAndTellsWhatIsCarried)
{
    using F = Iso2022jpFit;
    // The fit tells of the worst character in the text: ① alone is Cp932Rows, but with 𠮷 beside it
    // the whole text is NoCp932Form. A character without a CP932 form becomes a single 3f, even
    // when it is a surrogate pair in the QString.
    const struct {
        QString text;
        const char* bytes;
        Iso2022jpFit fit;
    } cases[] = {
        {u""_qs, "", F::Carried},
        {u"a\\~"_qs, "615c7e", F::Carried},
        {u"¥‾"_qs, "805c807e", F::Carried},
        {u"日本ｱ"_qs, "93fa967bb1", F::Carried},
        {u"〜−∵￢"_qs, "8160817c81e681ca", F::Carried},
        {u"凜熙"_qs, "eaa3eaa4", F::Carried},
        {u"\uE000"_qs, "f040", F::Carried},
        {u"①"_qs, "8740", F::Cp932Rows},
        {u"㍻Ⅰ"_qs, "877e8754", F::Cp932Rows},
        {u"髙﨑德"_qs, "fbfcfab1faba", F::Cp932Rows},
        {u"ⅰ"_qs, "fa40", F::Cp932Rows},
        {u"纊"_qs, "fa5c", F::Cp932Rows},  // a trail byte 0x5C stays part of its character
        {u"𠮷"_qs, "3f", F::NoCp932Form},
        {u"①𠮷a"_qs, "87403f61", F::NoCp932Form},
        {u"안"_qs, "3f", F::NoCp932Form},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The output starts with old content to show that the call replaces it; appending would
        // leave these letters in front of the expected bytes.
        QByteArray bytes = "kept storage";
        EXPECT_EQ(ToMailCp932(c.text, bytes), c.fit);
        EXPECT_EQ(Show(bytes), Show(Hex(c.bytes)));
        // Asks for the fit without the bytes, which must give the same answer as the conversion.
        EXPECT_EQ(Iso2022jpFitOf(c.text), c.fit);
    }

    // Each character ISO-2022-JP does not carry, a surrogate pair as one.
    EXPECT_EQ(FindCharactersBeyondIso2022jp(u"a①b𠮷c髙¥"_qs),
              (QList<CharacterBeyond>{{1, 1, F::Cp932Rows}, {3, 2, F::NoCp932Form}, {6, 1, F::Cp932Rows}}));
    // A user-defined character is not listed, although it goes out as the geta mark: what counts
    // is the fit, and that is Carried.
    EXPECT_TRUE(FindCharactersBeyondIso2022jp(u"今月のお知らせ ¥‾〜\uE000"_qs).isEmpty());
}

TEST(JconvertTest, SjisToIso2022jpWritesOnlySevenBitPairs)
{
    struct Case {
        const char* input;
        const char* output;
        const char* what;
    };
    // Bytes above 0x7E cannot go into the 7-bit form, so IBM extensions are first moved to a code
    // that fits. 髙 as FB FC would give 96 7E; as EE E0 it gives (0xEE - 0xB0) * 2 = 0x7C and 0xE0
    // - 0x7E = 0x62. A pair with no such substitute becomes 222e. The trail byte counts too: 82 FD
    // would give cell 0x7F and 81 20 cell 0x01, neither of which is a character. Codes that
    // already fit are left alone, even where JIS X 0208 has the same character.
    const Case cases[] = {
        {"fbfc", "1b24427c621b2842", "髙 goes as 0xEEE0 of row 92, not as 96 7E"},
        {"fab1", "1b244279751b2842", "﨑 as 0xED95"},
        {"fa40", "1b24427c711b2842", "ⅰ as 0xEEEF"},
        {"fc4b", "1b24427c6e1b2842", "黑, last IBM extension, as 0xEEEC"},
        {"fa4a", "1b24422d351b2842", "Ⅰ as 0x8754 of row 13"},
        {"fa54", "1b2442224c1b2842", "￢ as 0x81CA of JIS X 0208"},
        {"fa5b", "1b244222681b2842", "∵ as 0x81E6 of JIS X 0208"},
        {"93fafbfc41", "1b2442467c7c621b284241", "mended inside a run"},
        {"ed40", "1b244279211b2842", "rows 89-92 stay as they are"},
        {"879c", "1b24422d7c1b2842", "∪ of row 13 stays, though JIS X 0208 has it too"},
        {"ef40", "1b24427d211b2842", "row 93: arithmetic within 7 bits is kept"},
        {"f040", "1b2442222e1b2842", "user-defined character: the geta mark"},
        {"f9fc", "1b2442222e1b2842", "last user-defined character"},
        {"fc4c", "1b2442222e1b2842", "no character past the IBM area"},
        {"82fd", "1b2442222e1b2842", "trail byte 0xFD would give cell 0x7F"},
        {"8041", "1b2442222e1b2842", "0x80 is a lead byte and takes the next byte"},
        {"a0a0", "1b2442222e1b2842", "0xA0 is a lead byte"},
        {"fd40", "1b2442222e1b2842", "0xFD is a lead byte"},
        {"ff41", "1b2442222e1b2842", "0xFF is a lead byte"},
        {"810a", "1b2442222e1b2842", "a lead byte takes even a line break as its trail"},
        {"8120", "1b2442222e1b2842", "cell 0x01 would be a control character"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(SjisToIso2022jp(Hex(c.input))), Show(Hex(c.output))) << c.what;
}

TEST(JconvertTest, SjisToIso2022jpGrowsPastItsFirstGuess)
{
    // Alternating katakana and ASCII is the worst growth: one byte in, up to five out.
    QByteArray input;
    QByteArray expected;
    // Each round turns 2 bytes into 9: ESC $ B, two code bytes, ESC ( B and the letter. Over 5000
    // rounds 10,000 bytes become 45,000, which an output buffer sized from the input would not
    // hold.
    for (int i = 0; i < 5000; ++i) {
        input += Hex("b141");
        expected += Hex("1b244225221b284241");
    }
    // The input ends with an ASCII letter, so no closing escape follows the last round.
    EXPECT_EQ(SjisToIso2022jp(input), expected);

    // ¥ and kanji by turns: every character switches, and a run of Roman characters is
    // joined across the growth of the buffer.
    QByteArray yen;
    QByteArray yenExpected;
    // Here 4 bytes become 9: ESC ( J and 5c, then ESC $ B and 467c. The direct change from Roman
    // to double-byte needs no ESC ( B between them.
    for (int i = 0; i < 5000; ++i) {
        yen += Hex("805c93fa");
        yenExpected += Hex("1b284a5c1b2442467c");
    }
    // The last character is a kanji, so the return to ASCII comes once, after all the rounds.
    EXPECT_EQ(SjisToIso2022jp(yen), yenExpected + Hex("1b2842"));
}

TEST(JconvertTest, EncodeBase64MatchesRfc4648)
{
    struct Case {
        QByteArray input;
        const char* output;
    };
    // The lengths cover all three remainders: full groups of three, two bytes left over (one =)
    // and one byte left over (two =). The NUL needs its explicit length, since a plain literal
    // would be read as empty, and "fbff" and "fffefd" bring out + and /, the last two letters of
    // the alphabet.
    const Case cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"foobar", "Zm9vYmFy"},
        {"fooba", "Zm9vYmE="},
        {QByteArray("\0", 1), "AA=="},
        {Hex("fbff"), "+/8="},
        {Hex("fffefd"), "//79"},
        {Hex("1b2442467c4b5c1b2842"), "GyRCRnxLXBsoQg=="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncodeBase64(c.input), QByteArray(c.output)) << Show(c.input);
}

TEST(JconvertTest, EncodeBase64LinesCutsAt76Characters)
{
    struct Case {
        int size;
        QList<int> lineLengths;
    };
    // A line of 76 characters carries 57 bytes (57 / 3 * 4), so the sizes lie around 57 and 114. A
    // size that fills its lines exactly must not add an empty one.
    const Case cases[] = {
        {0, {}},
        {1, {4}},
        {56, {76}},
        {57, {76}},
        {58, {76, 4}},
        {114, {76, 76}},
        {115, {76, 76, 4}},
    };
    for (const Case& c : cases) {
        QByteArray input(c.size, Qt::Uninitialized);
        // The factor 37 is odd, so the byte value repeats only after 256 steps; a group that is
        // lost, doubled or swapped shows up in the joined text.
        for (int i = 0; i < c.size; ++i)
            input[i] = char(i * 37 + 11);
        const QByteArray lines = EncodeBase64Lines(input);
        QList<int> lengths;
        QByteArray joined;
        // Splitting after the last line feed leaves an empty piece, and empty output is one empty
        // piece as well; neither is a line, so both are skipped.
        for (const QByteArray& line : lines.split('\n')) {
            if (line.isEmpty())
                continue;
            ASSERT_TRUE(line.endsWith('\r')) << "line not ended by CR LF, size " << c.size;
            lengths.append(int(line.size()) - 1);
            joined += line.chopped(1);
        }
        EXPECT_EQ(lengths, c.lineLengths) << "size " << c.size;
        // The loop would not notice a missing final line feed, because the last piece would still
        // end in CR. This line catches that.
        EXPECT_TRUE(lines.isEmpty() || lines.endsWith("\r\n")) << "size " << c.size;
        // Without its line breaks the text must be the unbroken encoding: the cut falls between
        // groups, and padding can appear at the very end alone.
        EXPECT_EQ(joined, EncodeBase64(input)) << "size " << c.size;
    }
}

TEST(JconvertTest, EncodeBodyEndsEveryLineWithCrLf)
{
    // The field sent holds the line ends as they should reach the converter; the expected body is
    // then built from it with functions tested above, so these rows check the line end handling
    // alone.
    struct Case {
        QString text;
        QString sent;  // the text as it is converted
        const char* what;
    };
    const Case cases[] = {
        {u""_qs, u""_qs, "empty body stays empty"},
        {u"A"_qs, u"A\r\n"_qs, "CR LF after the last line"},
        {u"A\n"_qs, u"A\r\n"_qs, "a final line end adds no empty line"},
        {u"A\r\nB"_qs, u"A\r\nB\r\n"_qs, "CR LF kept"},
        {u"A\nB\n"_qs, u"A\r\nB\r\n"_qs, "LF made CR LF"},
        {u"A\rB\r"_qs, u"A\r\nB\r\n"_qs, "CR made CR LF"},
        {u"A\n\nB"_qs, u"A\r\n\r\nB\r\n"_qs, "empty line kept"},
        {u"\r\n\r\n"_qs, u"\r\n\r\n"_qs, "two empty lines"},
        {u"\n\r"_qs, u"\r\n\r\n"_qs, "LF then CR are two line ends"},
        {u"日本\nｶﾞ"_qs, u"日本\r\nｶﾞ\r\n"_qs, "Japanese lines"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncodeBody(c.text), EncodeBase64Lines(SjisToIso2022jp(ToCp932(c.sent)))) << c.what;
    // One result spelled out, so the chain is not just compared with itself. The text becomes 12
    // bytes, 0d0a included, hence 16 characters without padding. The CR LF after them belongs to
    // the Base64 line, not to the text.
    EXPECT_EQ(EncodeBody(u"日本"_qs), QByteArray("GyRCRnxLXBsoQg0K\r\n"));
}

TEST(JconvertTest, EncodeBodyOfCp932FindsLineEndsByCharacter)
{
    struct Case {
        const char* text;
        const char* iso2022jp;
        const char* what;
    };
    // Line ends must be looked for while stepping over whole characters. In 81 0a the 0a is the
    // trail byte of a pair, so it becomes the geta mark and the body gets its one line end from
    // the closing rule. A search for bare 0a bytes would find a line that is not there.
    const Case cases[] = {
        {"", "", "empty"},
        {"93fa0a", "1b2442467c1b28420d0a", "return before the line end"},
        {"0d0d0a41", "0d0a0d0a410d0a", "CR, then CR LF"},
        {"810a", "1b2442222e1b28420d0a", "an LF taken as a trail byte ends no line"},
        {"93", "1b2442222e1b28420d0a", "lone lead byte"},
    };
    // The view points into a temporary that lives until the end of the statement, long enough for
    // the call. It also picks the overload that takes CP932 bytes instead of a QString.
    for (const Case& c : cases)
        EXPECT_EQ(EncodeBody(QByteArrayView(Hex(c.text))), EncodeBase64Lines(Hex(c.iso2022jp))) << c.what;
}

TEST(JconvertTest, EncodeHeaderTextWritesOneWordPerNonAsciiRun)
{
    struct Case {
        QByteArray text;
        const char* header;
        const char* what;
    };
    // Runs are cut by character, not by word: ABC stays plain even directly against 日本. White
    // space joins the encoded word when non-ASCII text stands on both sides of it and stays
    // outside otherwise, so "日本 " keeps its last space in the open.
    const Case cases[] = {
        {"", "", "empty"},
        {"Taro Yamada", "Taro Yamada", "ASCII unchanged"},
        {ToCp932(u"日本"), "=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=", "日本"},
        {ToCp932(u"ABC日本"), "ABC=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=", "nothing put between text and word"},
        {ToCp932(u"テスト"), "=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=", "テスト"},
        {ToCp932(u"ｱ"), "=?ISO-2022-JP?B?GyRCJSIbKEI=?=", "half-width made full-width"},
        {Hex("b1de"), "=?ISO-2022-JP?B?GyRCJSIhKxsoQg==?=", "ｱﾞ: two codes in one word"},
        {ToCp932(u"ソ"), "=?ISO-2022-JP?B?GyRCJT0bKEI=?=", "trail byte 0x5C does not end the run"},
        {ToCp932(u"髙橋"), "=?ISO-2022-JP?B?GyRCfGI2NhsoQg==?=", "髙 mended in a display name"},
        {ToCp932(u"ABC 日本 DEF"), "ABC =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?= DEF", "ASCII around the word"},
        {ToCp932(u"日本 "), "=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?= ", "trailing space stays outside"},
        {ToCp932(u"山田 太郎"), "=?ISO-2022-JP?B?GyRCOzNFRBsoQiAbJEJCQE86GyhC?=",
         "a space between two runs goes inside the word, or readers would drop it"},
        {ToCp932(u"日本\t語"), "=?ISO-2022-JP?B?GyRCRnxLXBsoQgkbJEI4bBsoQg==?=", "a tab likewise"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncodeHeaderText(c.text), QByteArray(c.header)) << c.what;

    // A long run is as many words as it takes, none longer than RFC 2047 allows, one space
    // between them, which readers drop.
    const QByteArray header = EncodeHeaderText(u"寿限無寿限無五劫の擦り切れ海砂利水魚の水行末雲来末風来末食う寝る処に住む処"_qs);
    const QList<QByteArray> words = header.split(' ');
    // One word holds at most 18 of these characters: 36 bytes and two 3-byte escapes make 42
    // bytes, or 56 Base64 characters, and the frame adds 18 for a total of 74. The text has 37
    // characters, so two words are not enough.
    EXPECT_EQ(words.size(), 3) << header.toStdString();
    for (const QByteArray& word : words) {
        EXPECT_LE(word.size(), kMaxEncodedWord);
        // GyRC is ESC $ B in Base64. Each word has to switch to double-byte by itself, since a
        // reader decodes every encoded word from the ASCII state.
        EXPECT_TRUE(word.startsWith("=?ISO-2022-JP?B?GyRC") && word.endsWith("?=")) << word.toStdString();
    }
}

TEST(JconvertTest, EncodeSubjectKeepsAsciiWordsAroundTheEncodedSpan)
{
    struct Case {
        QString subject;
        const char* field;
        const char* what;
    };
    const Case cases[] = {
        {u""_qs, "", "empty"},
        {u"Hello world"_qs, "Hello world", "ASCII alone unchanged"},
        {u"日本"_qs, "=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=", "ESC ( B returns in the subject"},
        {u"Hello 日本 world"_qs, "Hello =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?= world", "words before and after"},
        {u"ｱ"_qs, "=?ISO-2022-JP?B?GyRCJSIbKEI=?=", "half-width made full-width"},
        {u"髙"_qs, "=?ISO-2022-JP?B?GyRCfGIbKEI=?=", "髙 mended in the subject"},
        {u"日本 and 本"_qs, "=?ISO-2022-JP?B?GyRCRnxLXBsoQiBhbmQgGyRCS1wbKEI=?=",
         "ASCII words inside the span are encoded with it"},
        {u"  日本 \t"_qs, "=?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=", "leading and trailing white space left out"},
        {u"a\tb 日本"_qs, "a\tb =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=", "white space before the span kept"},
        {u"x a\u0001b"_qs, "x =?ISO-2022-JP?B?YQFi?=", "a control character needs encoding too"},
        {u"=?UTF-8?B?5pel?="_qs, "=?ISO-2022-JP?B?PT9VVEYtOD9CPzVwZWw/PQ==?=",
         "a word that looks like an encoded word is encoded, or readers would decode it"},
        {u"Re: a=?b"_qs, "Re: =?ISO-2022-JP?B?YT0/Yg==?=", "so is one that holds the start of one"},
        {u"¥100"_qs, "=?ISO-2022-JP?B?GyhKXBsoQjEwMA==?=", "¥ in JIS X 0201 Roman"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncodeSubject(c.subject), QByteArray(c.field)) << c.what;
}

TEST(JconvertTest, SubjectEdgeBlanksAreTold)
{
    // These are the blanks that EncodeSubject leaves out at the edges, line breaks included. A
    // subject that is nothing but a space counts too.
    for (const QString& subject : {u" 件名"_qs, u"件名 "_qs, u"\t件名"_qs, u"件名\r\n"_qs, u" "_qs})
        EXPECT_TRUE(SubjectEdgeBlanks(subject)) << subject.toStdString();
    for (const QString& subject : {u""_qs, u"件 名"_qs, u"　件名　"_qs})  // a full-width space is text
        EXPECT_FALSE(SubjectEdgeBlanks(subject)) << subject.toStdString();
}

// The From, To and List-Id form of a name: a quoted string for ASCII, ASCII words and
// encoded words side by side where they can stand so, encoded words alone otherwise;
// then the address, on a line of its own when it does not fit.
TEST(JconvertTest, EncodeDisplayNameChoosesItsFormAndFolds)
{
    // Encoding the whole name is the fallback. "ABC 日本 DEF" can mix plain and encoded words
    // because spaces part them; in "ABC日本" the word would touch plain text, and in "日本, ABC" the
    // comma may not stand bare in a name, so both are encoded from end to end.
    const struct {
        QString name;
        const char* field;  // after "From: "
        const char* what;
    } cases[] = {
        {u""_qs, "<a@example.jp>", "no name"},
        {u"Taro Yamada"_qs, "\"Taro Yamada\" <a@example.jp>", "ASCII as a quoted string"},
        {u"Yamada, \"Taro\""_qs, "\"Yamada, \\\"Taro\\\"\" <a@example.jp>", "quotes escaped"},
        {u"=?UTF-8?B?5pel?="_qs, "=?ISO-2022-JP?B?PT9VVEYtOD9CPzVwZWw/PQ==?= <a@example.jp>",
         "ASCII that looks encoded goes encoded, or readers decode it even in quotes"},
        {u"山田 太郎"_qs, "=?ISO-2022-JP?B?GyRCOzNFRBsoQiAbJEJCQE86GyhC?= <a@example.jp>", "the space inside the word"},
        {u"ABC 日本 DEF"_qs, "ABC =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?= DEF <a@example.jp>", "ASCII words kept"},
        {u"ABC日本"_qs, "=?ISO-2022-JP?B?QUJDGyRCRnxLXBsoQg==?= <a@example.jp>", "a word against text: all encoded"},
        {u"日本, ABC"_qs, "=?ISO-2022-JP?B?GyRCRnxLXBsoQiwgQUJD?= <a@example.jp>", "a comma beside words: all encoded"},
    };
    // The 6 is the width of "From: ", which the function does not write but has to count against
    // the first line.
    for (const auto& c : cases)
        EXPECT_EQ(EncodeDisplayName(c.name, 6, "<a@example.jp>"), QByteArray(c.field)) << c.what;

    // Long names fold between words, long runs are several words, and the address goes
    // on a line of its own when it does not fit: no line of the field passes 75.
    const QString longNames[] = {
        u"夜加奈出版週刊ヨルカナ通信編集部第二課担当山田太郎花子次郎三郎四郎五郎六郎七郎様"_qs,
        u"Weekly Yorukana Newsletter from the editorial office of Yorukana Publishing, Tokyo"_qs,
        u"Weekly 夜加奈 Newsletter 編集部 from the editorial office 第二課 of Yorukana Publishing"_qs,
        u"Yorukana, 夜加奈出版週刊ヨルカナ通信編集部第二課担当山田太郎花子次郎三郎"_qs,
    };
    // With its brackets the address is 57 characters long. After "From: " that leaves 75 - 6 - 57
    // = 12 on the first line, too few for any of these names, so each field must fold.
    const QByteArray address = "<long.address.of.the.editorial.office@mail.example.co.jp>";
    for (const QString& name : longNames) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray field = EncodeDisplayName(name, 6, address);
        const QList<QByteArray> lines = FieldLines(field);
        EXPECT_GT(lines.size(), 1);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            EXPECT_LE(lines[i].size() + (i == 0 ? 6 : 0), 75) << lines[i].toStdString();
            if (i > 0) {
                // A continuation line has to begin with white space, or a mail reader would take
                // it for a new header field.
                EXPECT_TRUE(lines[i].startsWith(' ')) << lines[i].toStdString();
            }
        }
        // The space in front of the address must survive, whether it stands inside a line or is
        // the white space that opens the folded one.
        EXPECT_TRUE(field.endsWith(QByteArray(" " + address)));
        // Cutting at spaces leaves the CR LF of a fold attached to the piece before it, so each
        // piece is trimmed before it is measured.
        for (const QByteArray& word : field.split(' '))
            EXPECT_LE(word.trimmed().size(), kMaxEncodedWord);
    }
}

TEST(JconvertTest, EncodeSubjectFoldsCountingTheFieldName)
{
    // "Subject: " takes 9 of the first line's 75 characters, which leaves room for 15
    // kanji in the first word; a continuation line has room for 18.
    const QString subject = u"漢"_qs.repeated(15 + 18 + 18);
    const QList<QByteArray> lines = FieldLines(EncodeSubject(subject));
    // Stops the test if the count is wrong, because the lines are indexed below.
    ASSERT_EQ(lines.size(), 3);
    // 15 kanji are 30 bytes, 36 with the two escapes, so 48 Base64 characters; the frame makes
    // that 66 and the field name 75. A sixteenth would add another group of four and pass the
    // limit.
    EXPECT_EQ(kSubjectPrefixLength + lines[0].size(), 75);
    // 18 kanji give a word of 74 characters, and the space that opens the line brings it to 75.
    EXPECT_EQ(lines[1].size(), 75);
    EXPECT_EQ(lines[2].size(), 75);
    EXPECT_TRUE(lines[1].startsWith(' ') && lines[2].startsWith(' '));

    // Words before the span that leave no room for a word: the span starts a new line,
    // the white space before it becoming the fold.
    const QString ascii(60, u'a');
    // The field name and the 60 letters take 69 characters, which leaves 6, while the encoded word
    // needs 34. The plain word stays whole on its line, and the one space of the subject moves
    // behind the CR LF instead of being doubled.
    EXPECT_EQ(EncodeSubject(QString(ascii + u" 日本")),
              QByteArray(ascii.toLatin1() + "\r\n =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?="));

    // ASCII words alone fold at their white space and nothing else changes.
    const QString words = u"word "_qs.repeated(30).trimmed();
    const QByteArray folded = EncodeSubject(words);
    const QList<QByteArray> wordLines = FieldLines(folded);
    EXPECT_GT(wordLines.size(), 1);
    // The first line has the field name in front of it and gets a tighter check than the loop
    // below gives it.
    EXPECT_LE(kSubjectPrefixLength + wordLines[0].size(), 75);
    for (const QByteArray& line : wordLines)
        EXPECT_LE(line.size(), 75);
    // Taking out the CR LF pairs must give back the very same text: a fold is put in front of a
    // space that was there already, so no space is added or lost.
    EXPECT_EQ(QByteArray(folded).replace("\r\n", ""), words.toLatin1());
}
