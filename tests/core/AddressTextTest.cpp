// The address patterns, case by case.

#include "mail/Mailbox.h"
#include "members/AddressText.h"

#include <QRegularExpression>
#include <QString>

#include <random>

#include <gtest/gtest.h>

using namespace yorukana;

// Puts texts through the address functions and compares each answer with a table or with a regular
// expression. The first three tests walk tables whose last field names the case and is printed on
// a mismatch. Next, the list check is compared on random texts with the pattern it reads by hand,
// run there by QRegularExpression. The last test covers lists of several rows and the row index
// that comes back. The functions take plain strings and return values, so the tests share no state
// and can run in any order.
TEST(AddressTextTest, IsMailAddressFindsTheAddressPatternOnOneLine)
{
    struct Case {
        QString text;
        bool address;
        const char* what;
    };
    const Case cases[] = {
        {u"taro@example.com"_qs, true, "plain address"},
        {u"TARO@EXAMPLE.COM"_qs, true, "upper case"},
        {u"Taro <taro@mail.example.co.jp> (home)"_qs, true, "text around it"},
        {u"taro@example.com."_qs, true, "a dot after the last letter: the match stops before it"},
        {u"taro@example.com2"_qs, true, "a digit after the last letter"},
        {u"ta ro@example.com"_qs, true, "spaces before @"},
        {u"太郎@example.com"_qs, true, "double-byte characters before @"},
        {u"taro@my-host.example.jp"_qs, true, "hyphen in a label"},
        {u"taro.example.com"_qs, false, "no @"},
        {u""_qs, false, "empty"},
        {u"taro@localhost"_qs, false, "domain without a dot"},
        {u"taro@example."_qs, false, "domain stops at a dot"},
        {u"taro@example.123"_qs, false, "no letter after the last dot"},
        {u"@example.com"_qs, false, "nothing before @"},
        {u"taro\n@example.com"_qs, false, "nothing before @ on its line (LF)"},
        {u"taro\r@example.com"_qs, false, "nothing before @ on its line (CR)"},
        {u"taro\r\n@example.com"_qs, false, "nothing before @ on its line (CR LF)"},
        {u"taro@my_host.example.com"_qs, false, "underscore in the first domain label"},
        {u"taro@example.\u212A"_qs, false, "the Kelvin sign is no letter k"},
        {u"taro\uff20example.com"_qs, false, "full-width at sign"},
        {u"taro@ex ample.com"_qs, false, "space in the domain before its last dot"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run shows all the rows that fail.
    for (const Case& c : cases)
        EXPECT_EQ(IsMailAddress(c.text), c.address) << c.what;
}

TEST(AddressTextTest, SplitNameAndAddressTakesTheAddressOrElseTheName)
{
    struct Case {
        QString text;
        QString name;
        QString address;
        const char* what;
    };
    const Case cases[] = {
        {u"Taro Yamada <taro@example.com>"_qs, u""_qs, u"taro@example.com"_qs, "name and address in angle brackets"},
        {u"Taro Yamada taro@example.com"_qs, u""_qs, u"Taro Yamada taro@example.com"_qs,
         "without brackets the name stays in the address"},
        {u"[taro@example.com]"_qs, u""_qs, u"taro@example.com"_qs, "square brackets"},
        {u"mailto:taro@example.com"_qs, u""_qs, u"taro@example.com"_qs, "mailto: prefix"},
        {u"^taro@example.com"_qs, u""_qs, u"taro@example.com"_qs, "^ cuts off too"},
        {u"山田 <taro@example.com>>]]"_qs, u""_qs, u"taro@example.com"_qs, "the closing run is dropped"},
        {u"taro@example.com."_qs, u""_qs, u"taro@example.com"_qs, "a dot after the last letter is not taken"},
        {u"taro@example.com, hanako@example.jp"_qs, u""_qs, u"taro@example.com, hanako@example.jp"_qs,
         "the first group runs on to the last @ it reaches"},
        {u"TARO@EXAMPLE.COM"_qs, u""_qs, u"TARO@EXAMPLE.COM"_qs, "case kept as written"},
        {u"Taro\r\ntaro@example.com"_qs, u""_qs, u"Taro\r\ntaro@example.com"_qs, "line breaks before @ stay"},
        {u"Taro Yamada"_qs, u"Taro Yamada"_qs, u""_qs, "no @: the whole text is the name"},
        {u""_qs, u""_qs, u""_qs, "empty text: both empty"},
        {u"taro\uff20example.com"_qs, u"taro\uff20example.com"_qs, u""_qs, "full-width at sign"},
        {u"taro@123"_qs, u"taro@123"_qs, u""_qs, "no letter after @"},
    };
    for (const Case& c : cases) {
        const NameAndAddress split = SplitNameAndAddress(c.text);
        EXPECT_EQ(split.name, c.name) << c.what;
        EXPECT_EQ(split.address, c.address) << c.what;
    }
}

TEST(AddressTextTest, ImportAndListCheckUseTheirPatterns)
{
    struct Case {
        QString address;
        bool importable;
        bool listCheckPasses;
        const char* what;
    };
    const Case cases[] = {
        {u"taro@example.com"_qs, true, true, "plain address"},
        {u"Taro@Example.COM"_qs, true, true, "mixed case"},
        {u"taro@example"_qs, false, false, "no dot"},
        {u"@example.com"_qs, false, false, "nothing before @"},
        {u"taro@ex_ample.com"_qs, false, false, "underscore in the label"},
        // Outside ASCII an address is no plain mailbox: the import refuses it, and the list
        // check reports it, as a send passes it over.
        {u"太郎@example.com"_qs, false, false, "a double-byte character"},
        {u"ﾀﾛｳ@example.com"_qs, false, false, "half-width katakana, single bytes in Shift_JIS"},
        {u"taro@example.com\u3000"_qs, false, false, "a full-width space after the address"},
        {u"taro <taro@example.com>"_qs, false, false, "a name and brackets"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsImportableAddress(c.address), c.importable) << c.what;
        EXPECT_EQ(FirstBadAddressRow({c.address}), c.listCheckPasses ? -1 : 0) << c.what;
    }
}

// The list check reads its pattern by hand; here the pattern itself, run by PCRE2 on
// random texts of the characters that matter, together with the plain-mailbox rule,
// must agree on every one.
TEST(AddressTextTest, TheListCheckAgreesWithItsPattern)
{
    const QRegularExpression pattern(u"(*ANYCRLF).+@([a-z0-9-]+\\.)+[a-z]+"_qs);
    const char16_t alphabet[] = u"aZ9-._@@..\r\n ﾀ太\u212A";  // U+212A, the Kelvin sign, is no k
    const qsizetype letters = std::size(alphabet) - 1;
    std::mt19937 random(7);
    for (int n = 0; n < 200000; ++n) {
        QString text;
        for (int i = int(random() % 12); i > 0; --i)
            text += QChar(alphabet[random() % letters]);
        QString asciiFolded = text;  // the pattern ignores the ASCII letter case only
        for (QChar& c : asciiFolded)
            if (c >= u'A' && c <= u'Z')
                c = QChar(c.unicode() + 32);
        const bool expected = pattern.match(asciiFolded).hasMatch() && IsPlainMailbox(text);
        ASSERT_EQ(FirstBadAddressRow({text}) == -1, expected) << text.toStdString();
    }
}

TEST(AddressTextTest, FirstBadAddressRowStopsAtTheFirstBadRow)
{
    EXPECT_EQ(FirstBadAddressRow({}), -1);
    EXPECT_EQ(FirstBadAddressRow({u"a@b.jp"_qs, u"c@d.com"_qs}), -1);
    // Rows count from 0. Row 2 is bad as well, but the answer is the first bad one, row 1.
    EXPECT_EQ(FirstBadAddressRow({u"a@b.jp"_qs, u"bad"_qs, u"worse"_qs, u"c@d.com"_qs}), 1);
    EXPECT_EQ(FirstBadAddressRow({u""_qs, u"a@b.jp"_qs}), 0);
}
