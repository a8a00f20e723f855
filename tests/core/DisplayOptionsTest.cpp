/*
 * Checks the column settings of the member list in three steps: stored text such as "M:1,A:0,"
 * becomes captioned entries with ticks, the entries can be moved up or down, and they are written
 * back as text. Captions link the two conversions, so both need the same field names. Absent text
 * and empty text are different inputs throughout: the first ticks everything, the second nothing.
 */
#include "mainwindow/DisplayOptions.h"
#include "store/Preferences.h"

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

// Position decides the key: the names stand for F1, F2, F3, C1, C2, D1 and D2 in that order.
const QStringList kFieldNames = {u"フラグ１"_qs, u"フラグ２"_qs, u"フラグ３"_qs, u"数字１"_qs,
                                 u"数字2"_qs,    u"日付１"_qs,   u"日付２"_qs};

// Entries as "caption+" (ticked) or "caption-".
QStringList Show(const QList<DisplayOptionEntry>& entries)
{
    QStringList shown;
    for (const DisplayOptionEntry& e : entries)
        shown << e.caption + (e.ticked ? u"+" : u"-");
    return shown;
}

TEST(DisplayOptions, EntriesFromTheStoredText)
{
    struct Case {
        std::optional<QString> order;
        QStringList names;
        QStringList expected;
        const char* fault;
    };
    // The last eight entries in key order, unticked; cases whose text ticks none of them share
    // this ending.
    const QStringList tail = {u"フラグ１-"_qs, u"フラグ２-"_qs, u"フラグ３-"_qs, u"数字１-"_qs,
                              u"数字2-"_qs,    u"日付１-"_qs,   u"日付２-"_qs,   u"登録日-"_qs};
    // In the text with unknown keys, X, Q and "garbage" yield no entry, M:0 and A:1 come first in
    // text order, and U, which is not named, follows unticked.
    const Case cases[] = {
        {std::nullopt, kFieldNames,
         {u"メンバー名+"_qs, u"メールアドレス+"_qs, u"url+"_qs, u"フラグ１+"_qs, u"フラグ２+"_qs, u"フラグ３+"_qs,
          u"数字１+"_qs, u"数字2+"_qs, u"日付１+"_qs, u"日付２+"_qs, u"登録日+"_qs},
         "no preference: all eleven ticked in key order"},
        {QString::fromLatin1(kDefaultMemberOrder), kFieldNames,
         QStringList{u"メンバー名+"_qs, u"メールアドレス+"_qs, u"url-"_qs} + tail, "a new magazine's text"},
        {u"U:1,M:1,"_qs, kFieldNames, QStringList{u"url+"_qs, u"メンバー名+"_qs, u"メールアドレス-"_qs} + tail,
         "named entries first, the rest below unticked"},
        {u"X:1,M:0,Q,A:1,garbage"_qs, kFieldNames,
         QStringList{u"メンバー名-"_qs, u"メールアドレス+"_qs, u"url-"_qs} + tail, "unknown keys and trailing text skipped"},
        {u""_qs, kFieldNames, QStringList{u"メンバー名-"_qs, u"メールアドレス-"_qs, u"url-"_qs} + tail,
         "an empty text ticks nothing"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(DisplayOptionEntries(c.order, c.names)), c.expected) << c.fault;
}

TEST(DisplayOptions, TextFromEntriesAndBack)
{
    // Each text names all eleven keys and ends in a comma, because the writer emits every entry. A
    // partial text such as "U:1,M:1," would come back longer than it went in.
    const QStringList texts = {
        QString::fromLatin1(kDefaultMemberOrder),
        u"S:1,D2:0,D1:1,C2:0,C1:1,F3:0,F2:1,F1:0,U:1,A:0,M:1,"_qs,
        u"U:1,M:1,A:0,F1:0,F2:0,F3:0,C1:0,C2:0,D1:0,D2:0,S:0,"_qs,
    };
    for (const QString& text : texts)
        EXPECT_EQ(MemberOrderFromEntries(DisplayOptionEntries(text, kFieldNames), kFieldNames), text);
    EXPECT_EQ(MemberOrderFromEntries(DisplayOptionEntries(std::nullopt, kFieldNames), kFieldNames),
              u"M:1,A:1,U:1,F1:1,F2:1,F3:1,C1:1,C2:1,D1:1,D2:1,S:1,") << "OK on a magazine without a value";
}

TEST(DisplayOptions, FlagNamedUrlIsStoredUnderTheFirstMatchingKeyTwice)
{
    QStringList names = kFieldNames;
    // The first flag now has the same caption as the fixed url column. Writing looks keys up by
    // caption and U matches before F1, so the flag's entry is stored as a second U:1 and F1
    // disappears from the text.
    names[0] = u"url"_qs;
    const QString text = MemberOrderFromEntries(DisplayOptionEntries(std::nullopt, names), names);
    EXPECT_EQ(text, u"M:1,A:1,U:1,U:1,F2:1,F3:1,C1:1,C2:1,D1:1,D2:1,S:1,");
    EXPECT_EQ(MemberColumnsFromOrder(text).count(MemberColumn::Url), 2) << "the list then shows url twice";
    EXPECT_EQ(MemberColumnsFromOrder(text).count(MemberColumn::Flag1), 0);
    // Read back, both items bring an "url" entry forward; every entry is still there.
    EXPECT_EQ(DisplayOptionEntries(text, names).size(), 11);
}

TEST(DisplayOptions, MoreKnownItemsThanEntriesDoNotOverrun)
{
    QString text;
    // Fifteen items exceed the eleven entries, and all of them name the same one.
    for (int i = 0; i < 15; ++i)
        text += u"M:1,";
    EXPECT_EQ(DisplayOptionEntries(text, kFieldNames).size(), 11);
}

TEST(DisplayOptions, UpAndDownMoveOneEntryAndStopAtTheEdges)
{
    struct Case {
        int row, delta, expectedRow;
        const char* expectedFirstThree;
    };
    // Moving row 1 up or row 0 down swaps the same pair, giving "AMU". Row 0 going up, row 10 (the
    // last) going down and row -1 leave the list alone and return the row they were given.
    const Case cases[] = {
        {1, -1, 0, "AMU"}, {0, -1, 0, "MAU"}, {0, 1, 1, "AMU"}, {10, 1, 10, "MAU"}, {-1, 1, -1, "MAU"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, since the move changes the list in place.
        QList<DisplayOptionEntry> entries;
        // Only "A" starts ticked, so a swap that left the ticks behind would show.
        for (const char* key : {"M", "A", "U", "F1", "F2", "F3", "C1", "C2", "D1", "D2", "S"})
            entries << DisplayOptionEntry{QString::fromLatin1(key), key[0] == 'A'};
        EXPECT_EQ(MoveDisplayOptionEntry(entries, c.row, c.delta), c.expectedRow);
        EXPECT_EQ(entries[0].caption + entries[1].caption + entries[2].caption, QString::fromLatin1(c.expectedFirstThree));
        for (const DisplayOptionEntry& e : entries)
            EXPECT_EQ(e.ticked, e.caption == u"A") << "the tick moves with its entry";
    }
}

}  // namespace
