// The mailbox scan from end to end: issues sent by the command line through a real
// Postfix relay, which bounces the members it has no mailbox for into the magazine's
// maildir; requests to stop sent through the same relay; Dovecot serving that maildir.

#include "mail/ReturnedMail.h"
#include "mail/SmtpClient.h"
#include "members/Consent.h"
#include "members/Suppression.h"
#include "platform/Cp932.h"
#include "platform/Folders.h"
#include "platform/TextFile.h"
#include "sending/MailboxScan.h"
#include "sending/ScanAccount.h"
#include "sending/Unsubscribe.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/Cli.h"
#include "support/IssueRows.h"
#include "support/MailServers.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace yorukana;
using namespace yorukana::test;

namespace mailbox_scan_test {

// Both magazines give this as their address, so bounces and requests for either end up in the
// relay's one "news" mailbox. The tests below depend on that: a scan of one magazine has to
// recognise and leave alone what belongs to the other.
const QString kShared = u"news@example.test"_qs;

// Magazine A: 20 members sent one by one, of whom gone1..gone3 have no mailbox.
// Magazine B: sent as a group to b1 and to gone1, which it has too; same return address.
class MailboxScanTest : public ::testing::Test {
protected:
    // The relay comes first because its port goes into the server setting at the end. The store is
    // closed before the command line runs; the tests keep to the same order around Send and
    // RunCli.
    void SetUp() override
    {
        // "news" takes in the bounces, b1 and a1 to a17 take in issues. gone1 to gone3 are left
        // out on purpose, so that the relay has to return what is sent to them.
        QStringList users{u"news"_qs, u"b1"_qs};
        for (int i = 1; i <= 17; ++i)
            users << u"a"_qs + QString::number(i);
        relay = std::make_unique<PostfixRelay>(users);
        OpenFreshDataStore();
        MagazineRecord a = TestMagazine(u"週刊A"_qs, u"読者各位"_qs);
        a.address = kShared;
        // Apart from the name, this is the one setting in which A differs from B, and it goes with
        // A being sent one by one and B as a group. Each member of A without a mailbox therefore
        // yields one bounce per issue.
        a.useUserName = true;
        magA = AddTestMagazine(a);
        // The map's keys are the local parts of the addresses, "a1" to "a17" and "gone1" to
        // "gone3". The tests build addresses from them and pick out the bounced members by the
        // "gone" prefix.
        for (int i = 1; i <= 17; ++i)
            members[u"a"_qs + QString::number(i)] =
                AddTestMember(magA, u"会員"_qs, u"a"_qs + QString::number(i) + u"@example.test");
        for (int i = 1; i <= 3; ++i)
            members[u"gone"_qs + QString::number(i)] =
                AddTestMember(magA, u"会員"_qs, u"gone"_qs + QString::number(i) + u"@example.test");
        MagazineRecord b = TestMagazine(u"月刊B"_qs, u"読者各位"_qs);
        b.address = kShared;
        magB = AddTestMagazine(b);
        memberB1 = AddTestMember(magB, u"会員"_qs, u"b1@example.test"_qs);
        // The same address as gone1 of magazine A, but a member row of its own. It shows that
        // counts and pauses belong to a member of one magazine and not to an address.
        memberBGone = AddTestMember(magB, u"会員"_qs, u"gone1@example.test"_qs);
        CloseStore();
        ASSERT_EQ(RunCli({u"server"_qs, u"set"_qs, u"--smtp"_qs, u"127.0.0.1"_qs, u"--port"_qs,
                          QString::number(relay->port())})
                      .exitCode,
                  0);
    }
    // Runs after a failed ASSERT too, when a test returns early with the store open. The command
    // line test has closed the store by then, so CloseStore is also called with none open.
    void TearDown() override { CloseStore(); }

    // Sends one issue through the command line, with the store closed. An ASSERT that fails in
    // here returns from this helper only; the calling test runs on with the failure recorded.
    void Send(int magIdx, const QString& subject)
    {
        const QString body = dir.filePath(u"body.txt"_qs);
        QFile file(body);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ToCp932(u"本文です。"_qs));
        // Closing writes out what QFile still buffers; the command line reads the body by its path
        // right afterwards.
        file.close();
        // No input is passed to the command, so --yes stands in for the answer to its question.
        const CliResult sent = RunCli({u"send"_qs, u"--magazine"_qs, QString::number(magIdx), u"--subject"_qs, subject,
                                       u"--body-file"_qs, body, u"--yes"_qs});
        ASSERT_EQ(sent.exitCode, 0) << sent.out.toStdString() << sent.err.toStdString();
    }

    // A mail to the shared address through the relay, as a member's mail program sends it.
    void Mail(const QString& from, const QString& subject, const QByteArray& extraHeaders = {})
    {
        SmtpOptions options;
        options.host = u"127.0.0.1"_qs;
        options.port = relay->port();
        SmtpClient client(options);
        client.open();
        // The To field has an encoded display name before the address, so a scan has to take the
        // address out of the angle brackets. Each line in extraHeaders must end with its own CR
        // LF, since the CR LF that follows is the empty line closing the header.
        const QByteArray message = "From: " + from.toUtf8() + "\r\nTo: =?UTF-8?B?5pys?= <" + kShared.toUtf8()
            + ">\r\nSubject: " + subject.toUtf8() + "\r\n" + extraHeaders + "\r\nplease\r\n";
        ASSERT_TRUE(client.send(from, {kShared}, message).sent);
        client.quit();
    }

    // Call it with `pop` started, whose port goes into the account, and with the store open. The
    // account is saved and loaded again, so the tests scan with what the store gives back, and the
    // command line finds the same account later.
    ScanAccount Account(int limit)
    {
        ScanAccount account;
        account.server = u"127.0.0.1"_qs;
        account.port = pop->port();
        account.user = u"news"_qs;
        account.password = u"secret"_qs;
        account.bounceLimit = limit;
        SaveScanAccount(account);
        return LoadScanAccount();
    }

    // "verdict count" for every item of each address, then its issues, each sorted: the
    // relay's reports of two issues may come in either order.
    static std::map<QString, QStringList> ByAddress(const ScanPlan& plan)
    {
        std::map<QString, QStringList> verdicts, issues;
        for (const ScanItem& item : plan.items) {
            // A bounce is filed under the address that bounced; an item without one, such as a
            // plain mail, goes under its sender.
            const QString address = item.address.isEmpty() ? item.sender : item.address;
            verdicts[address] << VerdictName(item.verdict) + u' ' + QString::number(item.bounces);
            issues[address] << u"#"_qs + QString::number(item.magCnt);
        }
        // Verdicts and issues are sorted apart and then joined, so the two halves do not line up
        // by position. gone1 with a bounce of issue 1, a pausing bounce of issue 2 and a bounce of
        // B gives "bounce 1", "bounce-pause 2", "other-magazine 0", "#0", "#1", "#2".
        for (auto& [address, list] : verdicts) {
            list.sort();
            issues[address].sort();
            list += issues[address];
        }
        return verdicts;
    }

    // 1 for a paused member, 0 for one who still gets the magazine.
    static int Sleep(int userIdx)
    {
        return int(SelectInteger(u"select Sleep from MagUser where UserIdx = ?"_qs, userIdx));
    }
    // Counts the rows that still weigh towards the limit. Rows with Cleared set stay in the table
    // after a reset and are left out here.
    static int Count(int magIdx, int userIdx)
    {
        Query q;
        q.add(u"select count(*) from Bounce where MagIdx = :mag and UserIdx = :user and Cleared = 0"_qs);
        q.bind(u":mag"_qs, magIdx);
        q.bind(u":user"_qs, userIdx);
        q.open();
        return int(q.integer(0));
    }

    // Holds the body file, which Send overwrites for each issue.
    QTemporaryDir dir;
    std::unique_ptr<PostfixRelay> relay;
    // Left empty by SetUp; each test starts it once the mail it needs is in place. It serves the
    // maildir under the relay's mail root, and being declared after `relay` it is destroyed before
    // it.
    std::unique_ptr<Pop3TestServer> pop;
    int magA = 0, magB = 0, memberB1 = 0, memberBGone = 0;
    std::map<QString, int> members;
};

// Follows one mailbox through its whole life: a first scan and its application, the same plan
// applied twice, a rescan that finds only leftovers, and a scan for the other magazine. Store
// snapshots show that the repeats change nothing they should not.
TEST_F(MailboxScanTest, BouncesAndRequestsOfEachMagazineArePausedOnceAcrossRescans)
{
    Send(magA, u"第1号"_qs);
    // The number is the total in the mailbox so far and not the increase: 3 after the first issue,
    // 6 after the second, 13 once everything is in.
    relay->delivered(u"news"_qs, 3);
    Send(magA, u"第2号"_qs);
    relay->delivered(u"news"_qs, 6);
    // Issue numbers run on across magazines, so this is issue 3, as the scan of B shows further
    // down. gone1 is a member of both, which gives that address three bounces in all.
    Send(magB, u"創刊号"_qs);
    OpenStore(StoreFilePath());
    // The token is made from the store's identity, the magazine, the member and the address, so
    // the store has to be open for it. It is closed again before the mails go out.
    const QString token = UnsubscribeToken(ReadStoreIdentity(), magA, members[u"a5"_qs], u"a5@example.test"_qs);
    CloseStore();
    // From here on come five mails, of which two are requests: a5 asks with a token in the
    // subject, a6 without one, from the address on the member list.
    Mail(u"a5@example.test"_qs, u"unsubscribe "_qs + token);
    // The subject is an encoded word with spaces around it, so the request is recognised only if
    // the subject is decoded and trimmed first.
    Mail(u"a6@example.test"_qs, u" =?UTF-8?B?"_qs + QString::fromLatin1(u"配信停止"_qs.toUtf8().toBase64()) + u"?= ");
    Mail(u"a7@example.test"_qs, u"質問です"_qs);
    Mail(u"stranger@example.test"_qs, u"unsubscribe"_qs);
    // A bounce of a message another store sent from the same address.
    Mail(u"news@example.test"_qs, u"other store"_qs, "List-Id: <1.0123456789abcdef.list.example.test>\r\n");
    SmtpOptions options;
    options.host = u"127.0.0.1"_qs;
    options.port = relay->port();
    SmtpClient client(options);
    client.open();
    // Sent from the shared address to a mailbox that does not exist, so the relay returns it
    // there. Its Message-ID would fit issue 1 of magazine 1, but the List-Id names another store
    // and decides: the bounce ends up "untied" and is not counted.
    ASSERT_TRUE(client
                    .send(kShared, {u"ghost@example.test"_qs},
                          "From: news@example.test\r\nSubject: x\r\nMessage-ID: <m1.i1.abc@example.test>\r\n"
                          "List-Id: <1.0123456789abcdef.list.example.test>\r\n\r\nx\r\n")
                    .sent);
    client.quit();
    // 6 bounces of A, 1 of B, 1 of the other store, 5 mails.
    relay->delivered(u"news"_qs, 13);
    pop = std::make_unique<Pop3TestServer>(u"news"_qs, u"secret"_qs, relay->mailRoot());

    OpenStore(StoreFilePath());
    // With a limit of 2 the first bounce of a member is only counted and the second pauses, which
    // gives "bounce 1" and "bounce-pause 2" below.
    const ScanAccount account = Account(2);
    int steps = 0;
    ScanProgress progress;
    // The total has to be 13 at every call, while `steps` keeps the last value of `done` to show
    // that the read went through to the end.
    progress.step = [&](int done, int total) {
        EXPECT_EQ(total, 13);
        steps = done;
    };
    const ScanPlan plan = ReadMailbox(magA, account, progress);
    EXPECT_EQ(steps, 13);
    std::map<QString, QStringList> found = ByAddress(plan);
    // gone1 has one item more than the other two: the bounce of B's issue, listed without an issue
    // number and with a count of 0. With these 7 items and the 6 checked below, all 13 messages
    // are accounted for.
    for (int i = 1; i <= 3; ++i) {
        const QString address = u"gone"_qs + QString::number(i) + u"@example.test";
        const QStringList expected = i == 1 ? QStringList{u"bounce 1"_qs, u"bounce-pause 2"_qs, u"other-magazine 0"_qs,
                                                          u"#0"_qs, u"#1"_qs, u"#2"_qs}
                                            : QStringList{u"bounce 1"_qs, u"bounce-pause 2"_qs, u"#1"_qs, u"#2"_qs};
        EXPECT_EQ(found[address], expected) << address.toStdString();
    }
    EXPECT_EQ(found[u"a5@example.test"_qs], (QStringList{u"unsubscribe 0"_qs, u"#0"_qs}));
    EXPECT_EQ(found[u"a6@example.test"_qs], (QStringList{u"unsubscribe 0"_qs, u"#0"_qs}));
    EXPECT_EQ(found[u"a7@example.test"_qs], (QStringList{u"ignored 0"_qs, u"#0"_qs}));
    EXPECT_EQ(found[u"stranger@example.test"_qs], (QStringList{u"ignored 0"_qs, u"#0"_qs}));
    EXPECT_EQ(found[u"ghost@example.test"_qs], (QStringList{u"untied 0"_qs, u"#0"_qs}));
    EXPECT_EQ(found[u"news@example.test"_qs], (QStringList{u"ignored 0"_qs, u"#0"_qs}));

    // In force while the log is written, so that mode 0600 has to come from the scan itself and
    // not from the umask the tests happen to run under.
    const test::OpenUmask anyoneReads;
    const ScanResult result = ApplyScan(plan, account);
    EXPECT_EQ(test::FileMode(result.logPath), 0600) << "the log of members' addresses is readable by others";
    // Three members with two bounces each make 6 counted and 3 paused. Removed are those 6 bounces
    // and the 2 requests, 8 of 13; the 5 left are B's bounce, the question, the stranger's mail,
    // the ghost's bounce and the mail from the shared address.
    EXPECT_EQ(result.counted, 6);
    EXPECT_EQ(result.paused, 3);
    EXPECT_EQ(result.unsubscribed, 2);
    EXPECT_EQ(result.removed, 8);
    EXPECT_TRUE(QFile::exists(result.logPath)) << result.logPath.toStdString();
    for (const auto& [name, userIdx] : members) {
        const bool gone = name.startsWith(u"gone"_qs);
        const bool asked = name == u"a5"_qs || name == u"a6"_qs;
        EXPECT_EQ(Sleep(userIdx), gone || asked ? 1 : 0) << name.toStdString();
        EXPECT_EQ(Count(magA, userIdx), gone ? 2 : 0) << name.toStdString();
    }
    EXPECT_TRUE(IsSuppressed(magA, u"a5@example.test"_qs));
    EXPECT_TRUE(IsSuppressed(magA, u"a6@example.test"_qs));
    // The same address is paused in A at this point; B's member is untouched.
    EXPECT_EQ(Sleep(memberBGone), 0);
    // Each way out is on the member's consent record, with the message it came from: a
    // request by the token of List-Unsubscribe's mailto, one from the member's own
    // address, and a pause for bounces.
    const auto leaving = [&](int userIdx) {
        QStringList events;
        Query q;
        // The comparison rests on the order of the ConsentEvent values: it takes PausedByHand and
        // everything after it as a way out, so the event of joining is not listed. rowid gives the
        // order in which the rows were written.
        q.setText(u"select Event, Note, Source from ConsentEvent where MagIdx = ? and UserIdx = ? and Event >= ?"
                  u" order by rowid"_qs);
        q.bind(1, magA);
        q.bind(2, userIdx);
        q.bind(3, int(ConsentEvent::PausedByHand));
        for (q.open(); !q.eof(); q.next())
            events << ConsentEventText(int(q.integer(0))) + u' ' + q.text(1)
                          + (q.text(2).startsWith(u"UIDL "_qs) ? u" (UIDL)"_qs : QString());
        return events;
    };
    EXPECT_EQ(leaving(members[u"a5"_qs]), QStringList{u"配信停止の依頼 (メール) 件名の配信停止の印 (UIDL)"_qs});
    EXPECT_EQ(leaving(members[u"a6"_qs]), QStringList{u"配信停止の依頼 (メール) メンバーのアドレスからの依頼 (UIDL)"_qs});
    for (const QString& gone : {u"gone1"_qs, u"gone2"_qs, u"gone3"_qs}) {
        const QStringList events = leaving(members[gone]);
        // Two bounces were applied for each of them, yet there is one event: it is the pause that
        // is recorded, not each bounce.
        EXPECT_EQ(events.size(), 1) << gone.toStdString();
        EXPECT_TRUE(events.value(0).startsWith(u"返送による配信停止 5."_qs)) << events.value(0).toStdString();
    }
    EXPECT_TRUE(leaving(members[u"a7"_qs]).isEmpty()) << "a plain mail wrote a way out";

    // The same plan applied again finds every row there and every message gone.
    const auto applied = StoreSnapshot();
    // The plan is out of date by now, as its messages have left the server and its rows are in the
    // store. Applying it must cope with both and report zeros.
    const ScanResult twice = ApplyScan(plan, account);
    EXPECT_EQ(twice.counted + twice.paused + twice.unsubscribed + twice.removed, 0);
    EXPECT_TRUE(StoreSnapshot() == applied);

    // The second scan finds only what it leaves alone, and applying it changes nothing
    // but forgetting the names of the messages the first one removed.
    auto before = StoreSnapshot();
    // ScannedMail is taken out of the comparison because applying the second scan empties it.
    // Every other table has to stay exactly as it was.
    before.erase(u"ScannedMail"_qs);
    const ScanPlan again = ReadMailbox(magA, account);
    EXPECT_EQ(again.items.size(), 5);
    for (const ScanItem& item : again.items)
        EXPECT_FALSE(Acts(item.verdict)) << VerdictName(item.verdict).toStdString();
    const ScanResult none = ApplyScan(again, account);
    EXPECT_EQ(none.counted + none.paused + none.unsubscribed + none.removed, 0);
    auto after = StoreSnapshot();
    EXPECT_TRUE(after[u"ScannedMail"_qs].isEmpty());
    after.erase(u"ScannedMail"_qs);
    EXPECT_TRUE(after == before);

    // Magazine B's scan takes its own bounce of gone1, which A did not count.
    const ScanPlan planB = ReadMailbox(magB, account);
    found = ByAddress(planB);
    EXPECT_EQ(found[u"gone1@example.test"_qs], (QStringList{u"bounce 1"_qs, u"#3"_qs}));
    const ScanResult resultB = ApplyScan(planB, account);
    EXPECT_EQ(resultB.counted, 1);
    EXPECT_EQ(resultB.removed, 1);
    EXPECT_EQ(Count(magB, memberBGone), 1);
    EXPECT_EQ(Count(magA, members[u"gone1"_qs]), 2);
    EXPECT_EQ(Sleep(memberB1), 0);
}

// Without a List-Id, the Message-ID alone ties a bounce to an issue, and only to one the
// bounced member was sent; a second bounce of a counted issue counts nothing.
TEST_F(MailboxScanTest, AMessageIdAloneTiesOnlyToAnIssueTheMemberWasSent)
{
    Send(magA, u"第1号"_qs);
    relay->delivered(u"news"_qs, 3);
    SmtpOptions options;
    options.host = u"127.0.0.1"_qs;
    options.port = relay->port();
    SmtpClient client(options);
    client.open();
    // The ids have the form m1.i1 for magazine 1, issue 1. They are written out as literals and so
    // rely on the fresh store giving magazine A and its first issue the number 1. None of the
    // originals has a List-Id.
    const struct {
        const char* messageId;
        QString to;
    } originals[] = {
        {"<m1.i1.0a1b@example.test>", u"gone1@example.test"_qs},  // issue 1, counted already
        {"<m1.i1.0a1c@example.test>", u"ghost@example.test"_qs},  // nobody of the magazine
        {"<m2.i1.0a1d@example.test>", u"gone1@example.test"_qs},  // issue 1 is not magazine 2's
        {"<m1.i7.0a1e@example.test>", u"gone2@example.test"_qs},  // no issue 7 went to gone2
    };
    for (const auto& o : originals) {
        // The first literal is wrapped in a QByteArray because two plain C strings cannot be
        // joined with +.
        const QByteArray original =
            QByteArray("From: news@example.test\r\nSubject: x\r\nMessage-ID: ") + o.messageId + "\r\n\r\nx\r\n";
        ASSERT_TRUE(client.send(kShared, {o.to}, original).sent);
    }
    client.quit();
    // The three bounces of the issue and one for each of the four originals.
    relay->delivered(u"news"_qs, 7);
    pop = std::make_unique<Pop3TestServer>(u"news"_qs, u"secret"_qs, relay->mailRoot());
    OpenStore(StoreFilePath());
    const ScanAccount account = Account(3);
    const ScanPlan plan = ReadMailbox(magA, account);
    std::map<QString, QStringList> found = ByAddress(plan);
    // Both bounces that name issue 1 show a count of 1, as the second does not raise it. The limit
    // is 3, so nobody is paused.
    EXPECT_EQ(found[u"gone1@example.test"_qs],
              (QStringList{u"bounce 1"_qs, u"bounce 1"_qs, u"untied 0"_qs, u"#0"_qs, u"#1"_qs, u"#1"_qs}));
    EXPECT_EQ(found[u"gone2@example.test"_qs], (QStringList{u"bounce 1"_qs, u"untied 0"_qs, u"#0"_qs, u"#1"_qs}));
    EXPECT_EQ(found[u"gone3@example.test"_qs], (QStringList{u"bounce 1"_qs, u"#1"_qs}));
    // Ignored, since no member has the address. In the test above the same address came out as
    // "untied", because there a foreign List-Id was found.
    EXPECT_EQ(found[u"ghost@example.test"_qs], (QStringList{u"ignored 0"_qs, u"#0"_qs}));
    const ScanResult result = ApplyScan(plan, account);
    EXPECT_EQ(result.counted, 3);
    // The repeated bounce of gone1 is removed along with the three counted ones although it added
    // nothing. The two untied bounces and the ghost's stay, 3 of 7.
    EXPECT_EQ(result.removed, 4);
    EXPECT_EQ(Count(magA, members[u"gone1"_qs]), 1);
}

// A report as relays write it, for one recipient of a message with these ids.
QByteArray Report(const QByteArray& subject, const QByteArray& listId, const QByteArray& recipient,
                  const QByteArray& action, const QByteArray& status)
{
    // Three parts: a text, the delivery status, and the header of the returned message. In the
    // second part the empty line matters, as it separates the fields about the report from those
    // about the recipient. The Message-ID has no magazine or issue in it, so only listId can tie
    // the report, and the issue stays 0.
    return "From: MAILER-DAEMON@relay.example.test\r\nTo: news@example.test\r\nSubject: " + subject + "\r\n"
           "MIME-Version: 1.0\r\nContent-Type: multipart/report; report-type=delivery-status; boundary=\"B\"\r\n\r\n"
           "--B\r\nContent-Type: text/plain\r\n\r\nsorry\r\n"
           "--B\r\nContent-Type: message/delivery-status\r\n\r\nReporting-MTA: dns; relay.example.test\r\n\r\n"
           "Final-Recipient: rfc822; " + recipient + "\r\nAction: " + action + "\r\nStatus: " + status + "\r\n\r\n"
           "--B\r\nContent-Type: text/rfc822-headers\r\n\r\nFrom: news@example.test\r\nMessage-ID: <0a1b@example.test>\r\n"
           "List-Id: <" + listId + ">\r\n\r\n--B--\r\n";
}

// One mail of each shape, tied or left by what it carries.
TEST_F(MailboxScanTest, EachShapeOfMailGetsItsVerdict)
{
    // The cases are written straight into the maildir's "new" folder, and QFile creates no
    // folders; this mail is delivered there first. It is also the one extra item in the size check
    // below.
    Mail(u"a7@example.test"_qs, u"質問です"_qs);
    relay->delivered(u"news"_qs, 1);
    OpenStore(StoreFilePath());
    const StoreIdentity identity = ReadStoreIdentity();
    // Magazine number, then store id: a List-Id of this store's magazine 1, which is A.
    const QByteArray listA = "1." + identity.id.toLatin1() + ".list.example.test";
    const QByteArray tokenB = UnsubscribeToken(identity, magB, memberB1, u"b1@example.test"_qs).toLatin1();
    QByteArray badToken = UnsubscribeToken(identity, magA, members[u"a3"_qs], u"a3@example.test"_qs).toLatin1();
    const auto tokenOf = [&](const char* member) {
        return UnsubscribeToken(identity, magA, members[QString::fromLatin1(member)],
                                QString::fromLatin1(member) + u"@example.test")
            .toLatin1();
    };
    // Replaces the last character with one that surely differs: "0" becomes "1", anything else
    // becomes "0". The rest of the token stays valid.
    badToken.back() = badToken.back() == '0' ? '1' : '0';
    // The return type is spelled out so that the lambda hands back finished bytes, whatever type
    // the + expressions have.
    const auto request = [](const QByteArray& from, const QByteArray& to, const QByteArray& subject) -> QByteArray {
        return "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\n\r\nplease\r\n";
    };
    // The verdict strings run verdict, issue, count, unlike those of ByAddress. Each subject has
    // to be unique, case included, since a case finds its item by it: "unsubscribe", "UNSUBSCRIBE"
    // and "Unsubscribe" are three different ones. `fault` is what a failing case prints.
    const struct {
        QByteArray mail;
        QString verdict;  // "verdict issue count"
        const char* fault;
    } cases[] = {
        {Report("delayed", listA, "gone1@example.test", "delayed", "4.4.1"), u"ignored 0 0"_qs, "a delay counted"},
        {Report("for now", listA, "gone1@example.test", "failed", "4.2.2"), u"ignored 0 0"_qs, "a failure for now counted"},
        {Report("stranger", listA, "nobody@example.test", "failed", "5.1.1"), u"ignored 0 0"_qs, "a stranger's bounce counted"},
        {Report("case", listA, "Gone2@Example.Test", "failed", "5.1.1"), u"bounce 0 1"_qs, "the address's case mattered"},
        {"From: MAILER-DAEMON@relay.example.test\r\nX-Failed-Recipients: gone3@example.test\r\nSubject: failure\r\n\r\n"
         "------ This is a copy of the message's headers ------\r\n\r\nFrom: news@example.test\r\nList-Id: <"
             + listA + ">\r\n",
         u"bounce 0 1"_qs, "a bounce without a report missed"},
        {request("b1@example.test", "news@example.test", "unsubscribe " + tokenB), u"other-magazine 0 0"_qs,
         "another magazine's token taken"},
        {request("a3@example.test", "news@example.test", "unsubscribe " + badToken), u"ignored 0 0"_qs,
         "a changed token taken"},
        {request("a4@example.test", "other@example.test", "unsubscribe"), u"ignored 0 0"_qs,
         "a request to another address taken"},
        {request("b1@example.test", "news@example.test", "=?UTF-8?B?" + u"配信停止"_qs.toUtf8().toBase64() + "?="),
         u"other-magazine 0 0"_qs,
         "another magazine's member taken"},
        {request("a8@example.test", "news@example.test", "Re: unsubscribe"), u"ignored 0 0"_qs,
         "a subject that only mentions it taken"},
        // Every real report says it was written by a program; it is a bounce all the same.
        {"Auto-Submitted: auto-replied\r\n" + Report("auto report", listA, "gone1@example.test", "failed", "5.1.1"),
         u"bounce 0 1"_qs, "a report that calls itself automatic not counted"},
        // Automatic replies that quote a request, or look like one, ask for nothing.
        {"Auto-Submitted: auto-replied\r\n" + request("a5@example.test", "news@example.test", "unsubscribe " + tokenOf("a5")),
         u"ignored 0 0"_qs, "an automatic reply taken for a request"},
        {"X-Autoreply: yes\r\n" + request("a6@example.test", "news@example.test", "UNSUBSCRIBE"), u"ignored 0 0"_qs,
         "a vacation reply taken for a request"},
        {request("a4@example.test", "news@example.test",
                 "=?UTF-8?B?" + u"自動応答: "_qs.toUtf8().toBase64() + "?= unsubscribe " + tokenOf("a4")),
         u"ignored 0 0"_qs, "a 自動応答 taken for a request"},
        {"Auto-Submitted: no\r\n" + request("a9@example.test", "news@example.test", "Unsubscribe"),
         u"unsubscribe 0 0"_qs, "a person's request with Auto-Submitted: no refused"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The file is closed at the end of each round, so all cases are complete before the server
        // starts.
        QFile file(relay->mailRoot() + u"/news/new/" + QString::number(++n).rightJustified(2, u'0') + u".case");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.mail);
    }
    pop = std::make_unique<Pop3TestServer>(u"news"_qs, u"secret"_qs, relay->mailRoot());
    // No address has more than one bounce that counts, so with a limit of 3 none of the verdicts
    // turns into a pause.
    const ScanPlan plan = ReadMailbox(magA, Account(3));
    ASSERT_EQ(plan.items.size(), std::size(cases) + 1);
    // The server's order is its own: each mail is found by its subject.
    QStringList uids;
    for (const auto& c : cases) {
        // The subject is read with ReadReturnedMail, so an encoded one is compared in its decoded
        // form.
        const QString subject = ReadReturnedMail(c.mail).subject;
        const auto item = std::find_if(plan.items.begin(), plan.items.end(),
                                       [&](const ScanItem& i) { return i.subject == subject; });
        ASSERT_NE(item, plan.items.end()) << subject.toStdString();
        const QString verdict =
            VerdictName(item->verdict) + u' ' + QString::number(item->magCnt) + u' ' + QString::number(item->bounces);
        EXPECT_EQ(verdict.toStdString(), c.verdict.toStdString()) << c.fault << ": " << item->detail.toStdString();
        uids << item->uid;
    }
    // removeDuplicates returns how many entries it dropped, so 0 means that no two cases were
    // matched to the same item.
    EXPECT_EQ(uids.removeDuplicates(), 0);
}

// What cannot be read is listed with the reason and stays; a stopped read lists what it
// read and forgets no remembered name.
TEST_F(MailboxScanTest, WhatCannotBeReadStaysAndAStoppedReadListsWhatItRead)
{
    Mail(u"a7@example.test"_qs, u"質問です"_qs);
    relay->delivered(u"news"_qs, 1);
    // The first body alone is as long as the limit, so its header takes the message over it. The
    // second announces a report but names no boundary to split it by. The third has a line of 1536
    // * 1024 = 1572864 bytes, against the 1048576 allowed for one line.
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"1.huge", "From: x@example.test\r\nSubject: big\r\n\r\n" + QByteArray(kMaxReturnedMailBytes, 'x')},
        {"2.broken", "From: x@example.test\r\nContent-Type: multipart/report; report-type=delivery-status\r\n\r\nx\r\n"},
        // Below the size a scan takes, but one line longer than any mail should hold.
        {"3.longline", "From: long@example.test\r\nSubject: one long line\r\n\r\n" + QByteArray(1536 * 1024, 'y') + "\r\nend\r\n"},
    };
    for (const auto& f : files) {
        QFile file(relay->mailRoot() + u"/news/new/" + QLatin1String(f.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(f.bytes);
    }
    pop = std::make_unique<Pop3TestServer>(u"news"_qs, u"secret"_qs, relay->mailRoot());
    OpenStore(StoreFilePath());
    const ScanAccount account = Account(3);
    // A remembered name under this account's key, user@server:port, which the server does not
    // have. It serves as a probe for which calls forget such names.
    ExecuteSql(u"insert into ScannedMail values ('news@127.0.0.1:"_qs + QString::number(pop->port())
               + u"', 'gone-long-ago', 1, '20261201')");

    // The protocol log counts the messages downloaded.
    int downloads = 0;
    // RETR is the POP3 command that fetches a whole message, so counting it on the sent side gives
    // the downloads.
    const ProtocolLog counting = [&](const LogPiece& piece) {
        downloads += piece.direction == LogDirection::Sent && piece.data.startsWith("RETR") ? 1 : 0;
    };
    const auto longLine = [](const ScanPlan& p) {
        return std::find_if(p.items.begin(), p.items.end(), [](const ScanItem& i) { return i.sender == u"long@example.test"_qs; });
    };
    const ScanPlan plan = ReadMailbox(magA, account, {}, counting);
    QStringList verdicts;
    for (const ScanItem& item : plan.items) {
        verdicts << VerdictName(item.verdict);
        if (item.verdict == ScanVerdict::Unreadable) {
            EXPECT_TRUE(item.detail.startsWith(u"返送メールを読めません: "_qs)) << item.detail.toStdString();
        }
    }
    verdicts.sort();
    EXPECT_EQ(verdicts.join(u' ').toStdString(), "ignored unreadable unreadable unreadable");
    // The long line did not end the scan: the message is listed, with its header read alone.
    ASSERT_NE(longLine(plan), plan.items.end());
    EXPECT_EQ(longLine(plan)->subject, u"one long line"_qs);
    EXPECT_TRUE(longLine(plan)->detail.contains(u"1 行が 1048576 バイトを超えています"_qs)) << longLine(plan)->detail.toStdString();
    // The question, the broken report and the long line are fetched; the huge message is turned
    // down without a download.
    EXPECT_EQ(downloads, 3) << "all but the one larger than a scan takes";
    // The next read lists it again from what it remembered, without downloading it.
    downloads = 0;
    const ScanPlan again = ReadMailbox(magA, account, {}, counting);
    // The question and the broken report are fetched again. Of the unreadable ones only the long
    // line is remembered, which the UnreadableMail count of 1 confirms further down.
    EXPECT_EQ(downloads, 2);
    ASSERT_NE(longLine(again), again.items.end());
    EXPECT_EQ(longLine(again)->verdict, ScanVerdict::Unreadable);
    EXPECT_EQ(longLine(again)->subject, u"one long line"_qs);

    ScanProgress stopAfterOne;
    int read = 0;
    stopAfterOne.step = [&](int done, int) { read = done; };
    // `step` stores the number of messages done, so the request to stop comes true once the first
    // is read, and the plan holds one item.
    stopAfterOne.stopRequested = [&] { return read >= 1; };
    const ScanPlan stopped = ReadMailbox(magA, account, stopAfterOne);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.items.size(), 1);
    // A name missing from a partial list may still be on the server, so applying a stopped plan
    // must leave the remembered names alone.
    EXPECT_EQ(ApplyScan(stopped, account).removed, 0);
    EXPECT_EQ(SelectInteger(u"select count(*) from ScannedMail"_qs), 1) << "a stopped read did not see the whole list";
    // This plan comes from a complete read. Nothing in it calls for removal, but the probe row is
    // not among its messages and is now forgotten.
    const ScanResult result = ApplyScan(plan, account);
    EXPECT_EQ(result.removed, 0);
    EXPECT_EQ(SelectInteger(u"select count(*) from ScannedMail"_qs), 0);
    // The log has a line for each, saying why, in UTF-8.
    QStringList log = QString::fromUtf8(ReadFileBytes(result.logPath)).split(u"\r\n"_qs, Qt::SkipEmptyParts);
    // lastIndexOf with an expression has to match the whole line, hence the ".*". Cutting from the
    // last heading on leaves the lines of this run alone.
    log = log.mid(log.lastIndexOf(QRegularExpression(u"返送処理 .*"_qs)));  // runs of one second share a file
    EXPECT_EQ(log.filter(u"読めないメール"_qs).size(), 3) << log.join(u'\n').toStdString();
    EXPECT_EQ(log.filter(u"返送メールを読めません: 大きすぎます"_qs).size(), 1) << log.join(u'\n').toStdString();
    EXPECT_EQ(ReadMailbox(magA, account).items.size(), 4);
    EXPECT_EQ(SelectInteger(u"select count(*) from UnreadableMail"_qs), 1);
    // Once the server no longer keeps it, it is forgotten.
    const QStringList kept = QDir(relay->mailRoot() + u"/news/cur"_qs).entryList({u"3.longline*"_qs});
    ASSERT_EQ(kept.size(), 1);
    ASSERT_TRUE(QFile::remove(relay->mailRoot() + u"/news/cur/" + kept[0]));
    // Here reading is enough to forget the message; no ApplyScan follows. Names in ScannedMail are
    // dropped on applying instead.
    EXPECT_EQ(ReadMailbox(magA, account).items.size(), 3);
    EXPECT_EQ(SelectInteger(u"select count(*) from UnreadableMail"_qs), 0);
}

// The store committed and the process gone before the removal's QUIT: the next scan
// removes the message and counts nothing again.
TEST_F(MailboxScanTest, AMessageAppliedButNotRemovedIsRemovedLaterAndNotCountedAgain)
{
    Send(magA, u"第1号"_qs);
    relay->delivered(u"news"_qs, 3);
    pop = std::make_unique<Pop3TestServer>(u"news"_qs, u"secret"_qs, relay->mailRoot());
    OpenStore(StoreFilePath());
    const ScanAccount account = Account(3);
    const ScanPlan plan = ReadMailbox(magA, account);
    // The removal's session dies before its QUIT: nothing is removed.
    const ProtocolLog dies = [](const LogPiece& piece) {
        if (piece.direction == LogDirection::Sent && piece.data.startsWith("QUIT"))
            throw std::runtime_error("killed");
    };
    EXPECT_THROW(ApplyScan(plan, account, dies), std::runtime_error);
    // The counts are there although ApplyScan threw: the store is committed before the messages
    // are removed.
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(Count(magA, members[u"gone"_qs + QString::number(i)]), 1);

    const ScanPlan next = ReadMailbox(magA, account);
    ASSERT_EQ(next.items.size(), 3);
    // The messages are recognised by the names the interrupted run left in ScannedMail, so they
    // are due for removal but not for counting.
    for (const ScanItem& item : next.items)
        EXPECT_EQ(item.verdict, ScanVerdict::Handled);
    const ScanResult result = ApplyScan(next, account);
    EXPECT_EQ(result.counted, 0);
    EXPECT_EQ(result.removed, 3);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(Count(magA, members[u"gone"_qs + QString::number(i)]), 1);
    const ScanPlan empty = ReadMailbox(magA, account);
    EXPECT_TRUE(empty.items.isEmpty());
    // Reading a mailbox that is now empty leaves the three names in place. It takes an
    // application, even of an empty plan, to drop them.
    EXPECT_EQ(SelectInteger(u"select count(*) from ScannedMail"_qs), 3);
    ApplyScan(empty, account);
    EXPECT_EQ(SelectInteger(u"select count(*) from ScannedMail"_qs), 0) << "forgotten once gone from the server";
}

}  // namespace mailbox_scan_test

namespace mailbox_scan_test {

// The command line lists what the scan found, applies it only when the publisher agrees
// and says what it did.
TEST_F(MailboxScanTest, TheCommandLineListsAsksAndApplies)
{
    Send(magA, u"第1号"_qs);
    relay->delivered(u"news"_qs, 3);
    pop = std::make_unique<Pop3TestServer>(u"news"_qs, u"secret"_qs, relay->mailRoot());
    // The magazine is given by name here, while Send gives its number.
    const QStringList scan{u"mailbox"_qs, u"scan"_qs, u"--magazine"_qs, u"週刊A"_qs};
    CliResult r = RunCli(scan);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(u"メールボックス (POP3) が設定されていません"_qs)) << r.err.toStdString();
    OpenStore(StoreFilePath());
    // Saved in the store, this is where the command finds the server. A limit of 1 makes the first
    // bounce a pause.
    Account(1);
    CloseStore();

    r = RunCli(scan);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << r.out.toStdString();
    EXPECT_EQ(lines.takeFirst(), u"UIDL\t判定\t発行番号\tメンバー番号\tメールアドレス\t返送回数\t詳細"_qs);
    QStringList rows;
    for (const QString& line : lines) {
        const QStringList cells = line.split(u'\t');
        // UIDL, verdict, issue, member number, address, count and detail. The UIDL changes with
        // each run and the detail is checked by its start, so only the five cells between them go
        // into `rows`.
        ASSERT_EQ(cells.size(), 7) << line.toStdString();
        EXPECT_FALSE(cells[0].isEmpty());
        EXPECT_TRUE(cells[6].startsWith(u"5.1.1 "_qs)) << cells[6].toStdString();
        rows << cells.mid(1, 5).join(u' ');
    }
    // Sorting is by text, and the rows first differ at the member number. That gives gone1, gone2,
    // gone3 as long as the three numbers have equally many digits.
    rows.sort();
    for (int i = 1; i <= 3; ++i) {
        const QString name = u"gone"_qs + QString::number(i);
        EXPECT_EQ(rows.value(i - 1), u"bounce-pause 1 "_qs + QString::number(members[name]) + u' ' + name + u"@example.test 1")
            << rows.value(i - 1).toStdString();
    }
    // The CSV form ends its lines with CR LF, the table with a plain LF.
    const CliResult csv = RunCli(scan + QStringList{u"--format"_qs, u"csv"_qs});
    EXPECT_TRUE(csv.out.startsWith(u"UIDL,判定,発行番号,メンバー番号,メールアドレス,返送回数,詳細\r\n"_qs)) << csv.out.toStdString();

    // The answer comes from standard input. Declining exits with 1 and changes nothing, which is
    // why the "y" below still finds all three bounces.
    const CliResult refused = RunCli(scan + QStringList{u"--apply"_qs}, "n\n");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(u"何も変更していません"_qs)) << refused.err.toStdString();
    const CliResult applied = RunCli(scan + QStringList{u"--apply"_qs}, "y\n");
    EXPECT_EQ(applied.exitCode, 0) << applied.err.toStdString();
    // The summary and the path of the log go to standard error, so standard output holds nothing
    // but the table.
    EXPECT_TRUE(applied.err.contains(u"返送の記録 3 件、返送による配信停止 3 人、依頼による配信停止 0 人、メールボックスから削除 3 通"_qs))
        << applied.err.toStdString();
    EXPECT_TRUE(applied.err.contains(u"返送処理.txt"_qs)) << applied.err.toStdString();
    OpenStore(StoreFilePath());
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(Sleep(members[u"gone"_qs + QString::number(i)]), 1);
    CloseStore();
    // An empty mailbox is no error: the exit code is 0 and the header line is still printed.
    const CliResult empty = RunCli(scan + QStringList{u"--apply"_qs, u"--yes"_qs});
    EXPECT_EQ(empty.exitCode, 0);
    EXPECT_EQ(empty.out, u"UIDL\t判定\t発行番号\tメンバー番号\tメールアドレス\t返送回数\t詳細\n"_qs);

    // The limit belongs to the saved account and is not taken as an option here. The exit code is
    // 2, against 1 for a missing account or a declined question.
    EXPECT_EQ(RunCli(scan + QStringList{u"--limit"_qs, u"2"_qs}).exitCode, 2);
    const CliResult help = RunCli({u"mailbox"_qs, u"scan"_qs, u"--help"_qs});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(u"--apply"_qs));
}

// What resets a member's count, whichever way the member is changed; rows kept after a
// reset still keep their issue from being counted again.
TEST(BounceCountTest, ResumingOrReaddressingClearsTheCountAndDeletingRemovesIt)
{
    // `counted` and `rows` differ where a change resets the count: the two rows stay but are
    // marked as cleared. Deleting the member takes the rows away as well.
    struct Case {
        const char* what;
        QString change;
        int counted;  // rows with Cleared 0 afterwards
        int rows;
    };
    const Case cases[] = {
        {"resumed", u"update MagUser set Sleep = 0"_qs, 0, 2},
        {"another address", u"update MagUser set UserAdrs = 'new@example.jp'"_qs, 0, 2},
        {"the address in other case", u"update MagUser set UserAdrs = 'OLD@example.jp'"_qs, 2, 2},
        {"another field", u"update MagUser set Flg1 = 1, Count1 = 5"_qs, 2, 2},
        {"deleted", u"delete from MagUser"_qs, 0, 0},
    };
    for (const Case& c : cases) {
        // A store of its own for each case, so the statements need no where clause: there is one
        // member in it.
        OpenFreshDataStore();
        const int magIdx = AddTestMagazine();
        const int userIdx = AddTestMember(magIdx, u"会員"_qs, u"old@example.jp"_qs, true);
        for (int magCnt : {1, 2}) {
            Query q;
            q.add(u"insert into Bounce (MagIdx, UserIdx, MagCnt, Address, BounceDate, Status, Source, Cleared)"_qs);
            q.add(u"values (:mag, :user, :cnt, 'old@example.jp', '20261216', '5.1.1', 'uid', 0)"_qs);
            q.bind(u":mag"_qs, magIdx);
            q.bind(u":user"_qs, userIdx);
            q.bind(u":cnt"_qs, magCnt);
            q.execute();
        }
        // The change is plain SQL on MagUser, so the reset has to come from the store itself and
        // not from code that edits members.
        ExecuteSql(c.change);
        EXPECT_EQ(SelectInteger(u"select count(*) from Bounce where Cleared = 0"_qs), c.counted) << c.what;
        EXPECT_EQ(SelectInteger(u"select count(*) from Bounce"_qs), c.rows) << c.what;
    }
    CloseStore();
}

// The send's 5xx refusals are counted once per issue, an issue counted before a reset
// included.
TEST(BounceCountTest, RefusalsOfIssuesNotCountedYetAreListed)
{
    Pop3TestServer pop;
    OpenFreshDataStore();
    const int magIdx = AddTestMagazine();
    const int userIdx = AddTestMember(magIdx, u"会員"_qs, u"gone@example.jp"_qs);
    for (const QString& date : {u"2026/12/01 09:00:00"_qs, u"2026/12/08 09:00:00"_qs, u"2026/12/15 09:00:00"_qs})
        AddIssue({magIdx, date, u"号"_qs, u"本文"_qs, u"無条件"_qs, {userIdx}});
    // Issues 1 and 3 are put into the state that the scan lists as a refusal. Issue 2 is left as
    // it is and must not show up.
    ExecuteSql(u"update MagHist set SendComplete = 3 where MagCnt in (1, 3)"_qs);
    // The last value sets Cleared: issue 1 was counted before a reset. It no longer weighs on the
    // member, but the row keeps the issue from being listed again, which leaves issue 3 alone.
    ExecuteSql(u"insert into Bounce values ("_qs + QString::number(magIdx) + u", " + QString::number(userIdx)
               + u", 1, 'gone@example.jp', '20261202', '5.1.1', 'uid', 1)");
    ScanAccount account;
    account.server = u"127.0.0.1"_qs;
    account.port = pop.port();
    account.user = u"alice"_qs;
    account.password = u"secret"_qs;
    account.bounceLimit = 1;
    const ScanPlan plan = ReadMailbox(magIdx, account);
    ASSERT_EQ(plan.items.size(), 1);
    EXPECT_EQ(plan.items[0].verdict, ScanVerdict::RefusalPause);
    EXPECT_EQ(plan.items[0].magCnt, 3);
    // A refusal comes from the record of the send and not from the mailbox, so there is no message
    // to name or remove.
    EXPECT_TRUE(plan.items[0].uid.isEmpty());
    EXPECT_EQ(ApplyScan(plan, account).paused, 1);
    // Applying has recorded issue 3 as counted, so a second read has nothing left to list.
    EXPECT_TRUE(ReadMailbox(magIdx, account).items.isEmpty());
    CloseStore();
}

}  // namespace mailbox_scan_test
