// The send worker's run over a recorded issue: modes, group sizes, progress steps, skipped
// and failed addresses, the stop request and the error log. The messages go to a channel
// that keeps them, so the loop is seen message by message; the wire is tested against a
// real SMTP server in SmtpSendTest.

#include "mainwindow/Magazines.h"
#include "members/MemberStore.h"
#include "platform/Cp932.h"
#include "platform/TextFile.h"
#include "sending/IssueRecord.h"
#include "sending/MailThread.h"
#include "store/Store.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

// Keeps every message; refuses the listed addresses; fails every message from failFrom on.
class KeepingChannel final : public SendChannel {
public:
    struct Shared {
        std::vector<OutgoingMessage> messages;
        QStringList refuse;
        int failFrom = -1;
        int closed = 0;
        std::function<void(int)> afterMessage;
    };
    explicit KeepingChannel(Shared& shared) : s_(shared) {}
    DeliveryResult deliver(const OutgoingMessage& message) override
    {
        const int index = int(s_.messages.size());
        s_.messages.push_back(message);
        DeliveryResult r;
        if (s_.failFrom >= 0 && index >= s_.failFrom) {
            r.error = u"connection lost"_qs;
        } else {
            for (const QString& a : message.envelope)
                if (s_.refuse.contains(a))
                    r.refused << a;
            r.sent = r.refused.size() < message.envelope.size();
            if (!r.sent)
                r.error = u"all refused"_qs;
        }
        if (s_.afterMessage)
            s_.afterMessage(index + 1);
        return r;
    }
    void close() noexcept override { ++s_.closed; }

private:
    Shared& s_;
};

class KeepingReporter final : public SendReporter {
public:
    QList<int> reports;
    QStringList failures;
    int ends = 0;
    void progress(int count) override { reports << count; }
    void connectionFailed(const QString& text) override { failures << text; }
    void ended() override { ++ends; }
};

class SendWorkerTest : public ::testing::Test {
protected:
    test::TempStore store;
    KeepingChannel::Shared channel;
    KeepingReporter reporter;
    std::atomic<bool> stop{false};
    int connects = 0;

    // Logs written in the same second share a file; each test starts without any.
    void SetUp() override { QDir(SendErrorLogFolder()).removeRecursively(); }

    void Magazine(bool individual, const QString& atena = u"読者各位"_qs)
    {
        MagazineRecord record;
        record.name = u"週刊"_qs;
        record.owner = u"発行者"_qs;
        record.address = u"owner@example.jp"_qs;
        record.atena = atena;
        record.fieldNames = DefaultFieldNames();
        record.useUserName = individual;
        InsertMagazine(record);
    }
    void Members(int n, const QString& badAddressAt = {})
    {
        Transaction t;
        for (int i = 1; i <= n; ++i) {
            MemberValues v;
            v.name = u"会員" + QString::number(i);
            v.address = u"m" + QString::number(i) + u"@example.jp";
            if (QString::number(i) == badAddressAt)
                v.address = u"abc"_qs;
            InsertMember(1, v, u"20240101"_qs);
        }
        t.commit();
    }
    int Record(const QString& body, PostSendChoices choices = {})
    {
        IssueToRecord issue;
        issue.magIdx = 1;
        ConditionInputs in;
        issue.target = BuildTargetClause(in, 1, DefaultFieldNames());
        issue.count = CountTargets(issue.target.clause);
        issue.subject = u"今月の号"_qs;
        issue.body = body;
        issue.choices = choices;
        return RecordIssue(issue);
    }
    ChannelFactory Factory()
    {
        return [this](SendReporter&) -> std::unique_ptr<SendChannel> {
            ++connects;
            return std::make_unique<KeepingChannel>(channel);
        };
    }
    SendOutcome Send(int magCnt) { return SendIssue(1, magCnt, Factory(), reporter, stop); }
    static qint64 Count(const QString& sql) { return SelectInteger(sql); }
};

TEST_F(SendWorkerTest, GroupsOf51BlindCopiesWithTheAddresseeNameAlone)
{
    Magazine(false);
    Members(60);
    const SendOutcome out = Send(Record(u"本文"_qs));
    EXPECT_EQ(out.mode, SendMode::Group);
    ASSERT_EQ(channel.messages.size(), 2u);
    EXPECT_EQ(channel.messages[0].envelope.size(), 51);
    EXPECT_EQ(channel.messages[1].envelope.size(), 9);
    EXPECT_EQ(channel.messages[1].envelope.last(), u"m60@example.jp"_qs);
    for (const OutgoingMessage& m : channel.messages) {
        EXPECT_TRUE(m.toAddress.isEmpty());  // the To entry is for display only
        EXPECT_EQ(m.toName, u"読者各位"_qs);
        EXPECT_EQ(m.fromName, u"発行者"_qs);
        EXPECT_EQ(m.fromAddress, u"owner@example.jp"_qs);
        EXPECT_EQ(m.subject, u"今月の号"_qs);
    }
    EXPECT_EQ(reporter.reports, (QList<int>{51, 9}));
    EXPECT_EQ(channel.closed, 1);
    EXPECT_TRUE(out.errorLogPath.isEmpty());
}

TEST_F(SendWorkerTest, IndividualSendingReportsEvery26AndTheRestAfterTheUpdates)
{
    Magazine(true);
    Members(60);
    const SendOutcome out = Send(Record(u"It's \"quoted\""_qs, {true}));
    EXPECT_EQ(out.mode, SendMode::Individual);
    ASSERT_EQ(channel.messages.size(), 60u);
    EXPECT_EQ(channel.messages[5].envelope, QStringList{u"m6@example.jp"_qs});
    EXPECT_EQ(channel.messages[5].toAddress, u"m6@example.jp"_qs);
    EXPECT_EQ(channel.messages[5].body, u"It's \"quoted\""_qs);  // stored escaped, sent as typed
    EXPECT_EQ(reporter.reports, (QList<int>{26, 26, 8}));
    EXPECT_TRUE(out.updatesApplied);
    EXPECT_EQ(Count(u"select count(*) from MagUser where Flg1 = 1"_qs), 60);
}

TEST_F(SendWorkerTest, PersonalMessagesCarryEachMembersValues)
{
    Magazine(false);
    Members(2);
    ExecuteSql(u"update MagUser set Count1 = 1234567, UserDate1 = '20090401', url = 'http://a.example.jp/' where UserIdx = 1"_qs);
    const SendOutcome out = Send(Record(u"[member name]様 [count1 value] [user date1 yyyy/mm/dd] [url]"_qs));
    EXPECT_EQ(out.mode, SendMode::Personal);
    ASSERT_EQ(channel.messages.size(), 2u);
    EXPECT_EQ(channel.messages[0].body, u"会員1様 1,234,567 2009年4月1日 http://a.example.jp/"_qs);
    EXPECT_EQ(channel.messages[0].toAddress, u"m1@example.jp"_qs);
}

TEST_F(SendWorkerTest, AnUnusableAddressIsSkippedWithoutLogOrCount)
{
    Magazine(true);
    Members(30, u"3"_qs);
    const SendOutcome out = Send(Record(u"本文"_qs));
    EXPECT_EQ(channel.messages.size(), 29u);
    EXPECT_EQ(reporter.reports, (QList<int>{26, 3}));
    EXPECT_TRUE(out.errors.isEmpty());
    EXPECT_EQ(Count(u"select count(*) from MagHist where SendComplete = 1"_qs), 30);
}

TEST_F(SendWorkerTest, ARefusedAddressInAGroupFailsAloneAndTheGroupStillGoes)
{
    Magazine(false);
    Members(60);
    channel.refuse = {u"m7@example.jp"_qs};
    const SendOutcome out = Send(Record(u"本文"_qs));
    EXPECT_EQ(out.messagesSent, 2);
    EXPECT_EQ(out.errors, QStringList{u"m7@example.jp"_qs});
    EXPECT_EQ(reporter.reports, (QList<int>{51, 9}));
    ASSERT_FALSE(out.errorLogPath.isEmpty());
    EXPECT_EQ(ReadFileBytes(out.errorLogPath), QByteArray("m7@example.jp\r\n"));
}

TEST_F(SendWorkerTest, ALostConnectionFailsTheRestIntoTheLogAndTheUpdatesStillApply)
{
    Magazine(false);
    Members(120);
    channel.failFrom = 1;  // the second group and the last one fail
    const SendOutcome out = Send(Record(u"本文"_qs, {false, false, false, true}));
    EXPECT_EQ(channel.messages.size(), 3u);
    EXPECT_EQ(out.errors.size(), 69);
    EXPECT_EQ(out.errors.first(), u"m52@example.jp"_qs);
    EXPECT_EQ(out.errors.last(), u"m120@example.jp"_qs);
    EXPECT_EQ(reporter.reports, (QList<int>{51, 18}));  // the failed group is not reported
    EXPECT_TRUE(out.updatesApplied);
    EXPECT_EQ(Count(u"select count(*) from MagUser where Count1 = 1"_qs), 120);
    const QStringList logged = SplitLines(ReadTextFile(out.errorLogPath));
    EXPECT_EQ(logged, out.errors);
    EXPECT_TRUE(out.errorLogPath.contains(u"/エラーログ/"_qs));
    EXPECT_TRUE(out.errorLogPath.endsWith(u"エラー.txt"_qs));
}

TEST_F(SendWorkerTest, AStopAfterTenOfAHundredMarksAllRowsAndLogsTheStop)
{
    Magazine(true);
    Members(100);
    channel.afterMessage = [this](int sent) {
        if (sent == 10)
            stop = true;
    };
    const SendOutcome out = Send(Record(u"本文"_qs, {false, true}));
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(channel.messages.size(), 10u);
    EXPECT_EQ(out.errors, QStringList{u"アプリケーションの終了による中断"_qs});
    EXPECT_EQ(reporter.reports, QList<int>{10});
    EXPECT_EQ(Count(u"select count(*) from MagHist where SendComplete = 1"_qs), 100);
    EXPECT_EQ(Count(u"select count(*) from MagUser where Flg2 = 1"_qs), 100);
    EXPECT_EQ(ReadFileBytes(out.errorLogPath), ToCp932(u"アプリケーションの終了による中断\r\n"));
}

TEST_F(SendWorkerTest, AnIssueWithoutRecipientsMakesNoConnection)
{
    Magazine(false);
    const SendOutcome out = Send(Record(u"本文"_qs, {true}));
    EXPECT_FALSE(out.recipientsFound);
    EXPECT_EQ(connects, 0);
    EXPECT_TRUE(reporter.reports.isEmpty());
}

TEST_F(SendWorkerTest, AFailedConnectionLeavesTheIssueRecordedWithoutUpdates)
{
    Magazine(false);
    Members(3);
    const int magCnt = Record(u"本文"_qs, {true});
    const SendOutcome out = SendIssue(1, magCnt, [](SendReporter& r) -> std::unique_ptr<SendChannel> {
        r.connectionFailed(u"SMTPの接続エラー refused"_qs);
        return nullptr;
    }, reporter, stop);
    EXPECT_FALSE(out.connected);
    EXPECT_EQ(reporter.failures, QStringList{u"SMTPの接続エラー refused"_qs});
    EXPECT_EQ(Count(u"select count(*) from MagHist where SendComplete = 1"_qs), 0);
    EXPECT_EQ(Count(u"select count(*) from MagUser where Flg1 = 1"_qs), 0);
    EXPECT_TRUE(out.errorLogPath.isEmpty());
}

TEST_F(SendWorkerTest, TwoWorkersOnTheirOwnThreadsEachEndOnce)
{
    Magazine(false);
    Members(60);
    const int first = Record(u"本文"_qs);
    const int second = Record(u"本文"_qs);
    struct Counting final : SendReporter {
        std::atomic<int>* done;
        std::atomic<int>* ends;
        void progress(int count) override { *done += count; }
        void connectionFailed(const QString&) override {}
        void ended() override { ++*ends; }
    };
    std::atomic<int> done{0}, ends{0};
    std::vector<std::unique_ptr<TMailThread>> workers;
    KeepingChannel::Shared a, b;
    for (auto [magCnt, shared] : {std::pair{first, &a}, std::pair{second, &b}}) {
        auto r = std::make_unique<Counting>();
        r->done = &done;
        r->ends = &ends;
        KeepingChannel::Shared* kept = shared;
        workers.push_back(std::make_unique<TMailThread>(
            1, magCnt, [kept](SendReporter&) { return std::make_unique<KeepingChannel>(*kept); }, std::move(r)));
        workers.back()->start();
    }
    for (auto& w : workers)
        ASSERT_TRUE(w->wait(60000));
    EXPECT_EQ(done, 120);
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(Count(u"select count(*) from MagHist where SendComplete = 1"_qs), 120);
}

TEST(SendText, PlaceholdersAreReplacedOnlyWhenTheStoredBodyHoldsThem)
{
    const QDate today(2024, 12, 15);
    Recipient m;
    m.name = u"山田 [url]"_qs;
    m.url = u"http://y.example.jp/"_qs;
    m.count1 = 1234567;
    m.count2 = -5;
    m.date1 = u"20090401"_qs;
    struct Case {
        const char16_t* body;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"[member name]", u"山田 [url]"},  // a name holding a placeholder stays as written
        {u"[member name] [url]", u"山田 http://y.example.jp/ http://y.example.jp/"},
        {u"[count1 value]/[count2 value]", u"1,234,567/-5"},
        {u"[user date1 yyyy/mm/dd]", u"2009年4月1日"},
        {u"[user date2 yyyy/mm/dd]", u"2024年12月15日"},  // no date: the sending day
        {u"[Member Name]", u"[Member Name]"},                // case counts
    };
    for (const Case& c : cases)
        EXPECT_EQ(PersonaliseBody(QString::fromUtf16(c.body), m, today), QString::fromUtf16(c.expected));
    EXPECT_TRUE(HasInsertions(u"x [count2 value]"_qs));
    EXPECT_FALSE(HasInsertions(u"[member name"_qs));

    m.date1 = u"20090231"_qs;  // no such day: shown as stored
    EXPECT_EQ(PersonaliseBody(u"[user date1 yyyy/mm/dd]"_qs, m, today), u"20090231"_qs);
    EXPECT_EQ(MemberDateValue(u"20090401"_qs, today), QDate(2009, 4, 1));
    EXPECT_EQ(MemberDateValue(QString(), today), today);
    EXPECT_FALSE(MemberDateValue(u"2009041"_qs, today).isValid());
}

TEST(SendText, ErrorLogNamedByTheMomentInTheDocumentsFolder)
{
    const QString path = SendErrorLogPath(QDateTime(QDate(2024, 4, 5), QTime(7, 8, 9)));
    EXPECT_TRUE(path.endsWith(u"/エラーログ/2024-04-05 07-08-09エラー.txt"_qs)) << path.toStdString();
}

}  // namespace
