// The question before a send: the condition, then the post-send changes named with the
// magazine's own field names, then the question; the same text from the command line.

#include "mainwindow/Magazines.h"
#include "members/MemberStore.h"
#include "platform/Cp932.h"
#include "platform/Folders.h"
#include "sending/SendConfirmation.h"
#include "store/ConsentRecord.h"
#include "sending/ServerSettings.h"
#include "store/Store.h"
#include "support/Cli.h"
#include "support/MailServers.h"
#include "support/TestHome.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace yorukana;
using namespace yorukana::test;

namespace {

// One copy of the question text, so the checks on the built question and on the command line's
// output cannot drift apart.
const QString kQuestion = u"上記の条件でメールを送信します。よろしいですか？"_qs;

// The order matters: it is that of the seven choices, three flags, then two counters, then two
// dates. A name is matched to its change by position, so 購入回数 at index 3 goes with the fourth
// choice.
QStringList ShopNames()
{
    return {u"会員"_qs, u"有料"_qs, u"旧"_qs, u"購入回数"_qs, u"点数"_qs, u"誕生日"_qs, u"最終購入日"_qs};
}

TEST(SendConfirmation, PostSendChangesAreNamedByTheirOwnFields)
{
    // Choices are given by position. In {false, false, false, true, false, false, true} the fourth
    // and seventh are set, giving "購入回数 +1" and "最終購入日 = 今日" joined by "、". A flag reads "= ON", a
    // counter "+1" and a date "= 今日". Where the name is empty or the list is too short, a built-in
    // name with its number stands in, such as カウンタ２ for the fifth.
    struct Case {
        const char* fault;  // what a wrong line would show
        PostSendChoices choices;
        QStringList names;
        const char16_t* line;
    };
    const Case cases[] = {
        {"a line although nothing changes", {}, ShopNames(), u""},
        {"a counter named by a flag's name", {false, false, false, true, false, false, false}, ShopNames(),
         u"送信後: 購入回数 +1"},
        {"the second date taken for the first, or no separator",
         {false, false, false, true, false, false, true}, ShopNames(), u"送信後: 購入回数 +1、最終購入日 = 今日"},
        {"changes out of the check boxes' order", {true, true, true, true, true, true, true}, ShopNames(),
         u"送信後: 会員 = ON、有料 = ON、旧 = ON、購入回数 +1、点数 +1、誕生日 = 今日、最終購入日 = 今日"},
        {"a nameless field shown as nothing",
         {false, true, false, false, true, false, false},
         {u"会員"_qs, QString(), u"旧"_qs, u"購入回数"_qs, QString(), u"誕生日"_qs, u"最終購入日"_qs},
         u"送信後: フラグ２ = ON、カウンタ２ +1"},
        {"a magazine without names read past its end", {false, false, false, false, false, true, false}, {},
         u"送信後: 日付１ = 今日"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PostSendChangesLine(c.choices, c.names), QString::fromUtf16(c.line)) << c.fault;
}

TEST(SendConfirmation, ConditionThenChangesThenTheQuestion)
{
    IssueToRecord issue;
    issue.target.description = u"無条件"_qs;
    // Without changes the question is the condition and the question alone.
    EXPECT_EQ(SendConfirmation::forIssue(issue, ShopNames()).question(), u"無条件\r\n" + kQuestion);

    // A free condition's display form keeps its line breaks; later lines follow the changes.
    issue.target.description = u"会員 = ON \r\n AND \r\n購入回数 >= 3"_qs;
    issue.choices = {false, false, false, true, false, false, true};
    SendConfirmation confirmation = SendConfirmation::forIssue(issue, ShopNames());
    confirmation.addLine(u"次の行"_qs);
    // An empty line is dropped, not kept as a blank one: the list checked below has three entries,
    // not four.
    confirmation.addLine(QString());
    EXPECT_EQ(confirmation.lines(), (QStringList{issue.target.description, u"送信後: 購入回数 +1、最終購入日 = 今日"_qs,
                                                 u"次の行"_qs}));
    EXPECT_EQ(confirmation.question(), u"会員 = ON \r\n AND \r\n購入回数 >= 3\r\n送信後: 購入回数 +1、最終購入日 = "
                                       u"今日\r\n次の行\r\n"
                                           + kQuestion);
}

// Members of the selection whose record names no way they agreed other than "不明" are
// counted as a warning: those without any record, and those an import recorded as
// unknown; a paused member is no recipient.
TEST(SendConfirmation, MembersWithoutAKnownWayOfAgreeingAreCounted)
{
    const TempStore store;
    MagazineRecord record;
    record.name = u"ショップ通信"_qs;
    record.owner = u"発行者"_qs;
    record.address = u"owner@example.jp"_qs;
    record.fieldNames = ShopNames();
    const int mag = InsertMagazine(record);
    MemberValues member;
    member.address = u"a@example.jp"_qs;
    InsertMember(mag, member);  // 手入力
    ExecuteSql(u"insert into MagUser (MagIdx, UserIdx, UserAdrs, Sleep) values (1, 2, 'b@example.jp', 0),"
               u" (1, 3, 'c@example.jp', 0), (1, 4, 'd@example.jp', 1)"_qs);
    RecordConsentEvent(mag, 2, ConsentEvent::Imported, {.method = UnknownConsentMethod(), .source = u"x.csv"_qs});
    struct Case {
        const char* fault;
        QString freeSql;  // empty: 無条件
        QString line;
    } const cases[] = {
        {"the unknown and the unrecorded, and no paused member", {}, u"同意の記録がないメンバー: 2 人"_qs},
        {"a free condition counts within its selection", u"U.UserAdrs <> 'b@example.jp'"_qs, u"同意の記録がないメンバー: 1 人"_qs},
        {"a line although everyone agreed", u"U.UserAdrs = 'a@example.jp'"_qs, {}},
    };
    for (const Case& c : cases) {
        ConditionInputs inputs;
        inputs.condition = kFreeCondition;
        inputs.freeSql = c.freeSql;
        inputs.freeDisplay = c.freeSql;
        IssueToRecord issue;
        issue.magIdx = mag;
        issue.body = u"発行者 owner@example.jp"_qs;
        issue.target = BuildTargetClause(inputs, mag, ShopNames());
        const QStringList lines = SendConfirmation::forIssue(issue, ShopNames()).lines();
        EXPECT_EQ(lines.size() > 1 ? lines.last() : QString(), c.line) << c.fault;
    }
}

// Blanks around the subject do not reach readers: the question says so, and only then.
TEST(SendConfirmation, BlanksAroundTheSubjectAreTold)
{
    const QString line = u"件名の先頭と末尾の空白は送りません（メールの件名では表示されないため）。"_qs;
    IssueToRecord issue;
    issue.target.description = u"無条件"_qs;
    for (const QString& subject : {u" お知らせ"_qs, u"お知らせ\t"_qs}) {
        issue.subject = subject;
        EXPECT_EQ(SendConfirmation::forIssue(issue, ShopNames()).lines(), (QStringList{u"無条件"_qs, line}));
    }
    for (const QString& subject : {u"お 知らせ"_qs, u"　お知らせ　"_qs}) {
        issue.subject = subject;
        EXPECT_EQ(SendConfirmation::forIssue(issue, ShopNames()).lines(), QStringList{u"無条件"_qs});
    }
}

// The command line asks the same question; answered no, nothing is recorded and no
// server is contacted (the stored one refuses every connection).
TEST(SendConfirmation, CommandLineAsksWithTheChangesAndStopsOnNo)
{
    // SQLite keeps its write-ahead log and shared memory beside the database, so they go with it;
    // a log left over from an earlier test does not belong to the new store.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(StoreFilePath() + QLatin1String(suffix));
    ASSERT_EQ(RunCli({u"init"_qs}).exitCode, 0);
    OpenStore(StoreFilePath());
    MagazineRecord record;
    record.name = u"ショップ通信"_qs;
    record.owner = u"発行者"_qs;
    record.address = u"owner@example.jp"_qs;
    record.fieldNames = ShopNames();
    InsertMagazine(record);
    MemberValues member;
    member.address = u"m1@example.jp"_qs;
    InsertMember(1, member, u"20240101"_qs);
    // Held to the end of the test, so the port in the settings stays one that refuses.
    const ClosedPort closed;
    ServerSettings s;
    s.smtpServer = u"127.0.0.1"_qs;
    s.smtpPort = closed.port();
    SaveServerSettings(s, {});

    QTemporaryDir dir;
    const QString body = dir.path() + u"/body.txt";
    QFile f(body);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ToCp932(u"本文です。\r\n発行者 owner@example.jp\r\n"));
    f.close();

    // There is no --yes, so the command has to ask, and the "n" on its standard input is the
    // answer. The names count1 and date2 stand for the fourth and seventh choices.
    const CliResult r = RunCli({u"send"_qs, u"--magazine"_qs, u"1"_qs, u"--subject"_qs, u"件名"_qs, u"--body-file"_qs,
                                body, u"--update"_qs, u"count1,date2"_qs},
                               "n\n");
    EXPECT_EQ(r.exitCode, 1);
    // The question is looked for in the error stream, below the condition that a send without one
    // shows, 無条件.
    EXPECT_TRUE(r.err.contains(u"無条件\r\n送信後: 購入回数 +1、最終購入日 = 今日\r\n" + kQuestion)) << r.err.toStdString();
    EXPECT_EQ(SelectInteger(u"select count(*) from MagInfo"_qs), 0);
    CloseStore();
}

}  // namespace
