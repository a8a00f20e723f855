// Members that share a number, as two processes adding at once left them in a store or a
// backup made before numbers were checked: opening the store or restoring the backup gives
// the later rows numbers of their own, and what names a member by number goes with it.

#include "platform/Folders.h"
#include "sending/MailboxScan.h"
#include "sending/ScanAccount.h"
#include "sending/Unsubscribe.h"
#include "store/Backup.h"
#include "store/MemberNumbers.h"
#include "store/Schema.h"
#include "store/Store.h"
#include "store/StoreIdentity.h"
#include "support/MailServers.h"
#include "support/TestHome.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace yorukana;
using namespace yorukana::test;

namespace member_numbers_test {

QStringList Column(const QString& sql)
{
    QStringList values;
    Query q;
    q.setText(sql);
    for (q.open(); !q.eof(); q.next())
        values << q.text(0);
    return values;
}

void Run(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
}

// Magazine 1: keep@, later@ and third@ all hold number 5, single@ holds 6. Issue 1 went to
// all four; issue 2 has one row of number 5, accepted; issue 3 one row of 5, handed to the
// server by a send that was killed before it recorded it. A bounce of later@ and one of
// keep@ are counted under 5.
constexpr const char* kDuplicates = R"(
insert into Magzine (MagIdx, MagName, Owner, Adrs, Flg1Name, Flg2Name, Flg3Name, Count1Name, Count2Name,
                     UserDate1Name, UserDate2Name, UseUserName)
  values (1, 'm', 'o', 'news@example.jp', 'f', 'f', 'f', 'c', 'c', 'd', 'd', 1);
insert into MagUser (MagIdx, UserIdx, UserAdrs) values (1, 5, 'keep@example.jp'), (1, 5, 'later@example.jp'),
  (1, 5, 'third@example.jp'), (1, 6, 'single@example.jp');
update UserIdxHighWater set value = 6;
insert into MagHist (MagIdx, MagCnt, MagUser, SendComplete) values (1, 1, 5, 2), (1, 1, 5, 3), (1, 1, 5, 4), (1, 1, 6, 2),
  (1, 2, 5, 2), (1, 3, 5, 0);
insert into MagSendClaim (MagIdx, MagCnt, FirstRow, LastRow, States) values (1, 3, 6, 6, 1);
insert into Bounce (MagIdx, UserIdx, MagCnt, Address, Cleared) values (1, 5, 1, 'later@example.jp', 0),
  (1, 5, 2, 'keep@example.jp', 0);
)";

// A store of version 6 as a program of then would have made it: without the tables of later
// versions, the member index not unique.
void MakeVersion6Store(const QString& path)
{
    CreateStore(path);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    for (const Migration& m : StoreMigrations())
        if (m.version > 6)
            for (const TableDef& t : m.tables)
                Run(db, QByteArray("drop table " + QByteArray(t.name)).constData());
    Run(db, "drop index MagUserByNumber;"
            "create index MagUserByNumber on MagUser (MagIdx, UserIdx); pragma user_version = 6;");
    Run(db, kDuplicates);
    sqlite3_close(db);
}

// Each member with the issues it has a row of, and the row's state: "address: issue/state ...".
QStringList MembersAndTheirIssues()
{
    return Column(
        u"select U.UserIdx || ' ' || U.UserAdrs || ':' || ifnull((select group_concat(MagCnt || '/' || SendComplete, ' ')"
        u" from (select MagCnt, SendComplete from MagHist H where H.MagIdx = U.MagIdx and H.MagUser = U.UserIdx"
        u" order by MagCnt)), '') from MagUser U order by U.UserIdx"_qs);
}

const QStringList kRenumbered = {
    u"5 keep@example.jp:1/2 2/2 3/0"_qs,
    u"6 single@example.jp:1/2"_qs,
    // Issue 1 had a row per member: each takes its own. Issues 2 and 3 had one: whose it
    // was nobody can say, so each gets a copy (the handed-over one stays unknown), and
    // "did not receive issue 2" sends it to none of them a second time.
    u"7 later@example.jp:1/3 2/2 3/5"_qs,
    u"8 third@example.jp:1/4 2/2 3/5"_qs,
};

TEST(MemberNumbers, AStoreHoldingANumberTwiceIsRenumberedWhenOpened)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Yorukana.db"_qs);
    MakeVersion6Store(path);
    QFile::remove(RenumberingLogPath());
    {
        const OpenUmask anyoneReads;
        OpenStore(path);
    }
    EXPECT_EQ(MembersAndTheirIssues(), kRenumbered);
    EXPECT_EQ(Column(u"select UserIdx || ' ' || Address from Bounce order by Address"_qs),
              (QStringList{u"5 keep@example.jp"_qs, u"7 later@example.jp"_qs}))
        << "a bounce did not follow its member";
    EXPECT_EQ(Column(u"select OldUserIdx || '>' || NewUserIdx from MemberRenumbering order by rowid"_qs),
              (QStringList{u"5>7"_qs, u"5>8"_qs}));
    EXPECT_EQ(Column(u"select UserAdrs from MagUser U where U.MagIdx = 1"
                     u" and U.UserIdx not in (select MagUser from MagHist where MagIdx = 1 and MagCnt = 2)"_qs),
              QStringList{u"single@example.jp"_qs});
    EXPECT_THROW(ExecuteSql(u"insert into MagUser (MagIdx, UserIdx) values (1, 7)"_qs), StoreError)
        << "the store took a number twice";
    ExecuteSql(u"insert into MagUser (MagIdx, UserAdrs) values (1, 'new@example.jp')"_qs);
    EXPECT_EQ(SelectInteger(u"select UserIdx from MagUser where UserAdrs = 'new@example.jp'"_qs), 9);

    // What was renumbered is told once, and kept in a log that is the user's alone.
    EXPECT_TRUE(OpeningNotice().contains(u"2 人")) << OpeningNotice().toStdString();
    QFile log(RenumberingLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("later@example.jp") && text.contains("third@example.jp")) << text.toStdString();
    EXPECT_EQ(FileMode(log.fileName()), 0600);
    CloseStore();
    OpenStore(path);
    EXPECT_TRUE(OpeningNotice().isEmpty()) << "told again on the next opening";
    CloseStore();
}

// A backup of then, in the form it was written in, restores instead of failing on the
// unique number, renumbered the same way.
TEST(MemberNumbers, AnOldBackupHoldingANumberTwiceIsRenumberedWhenRestored)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Yorukana.db"_qs);
    CreateStore(path);
    QFile backup(dir.filePath(u"old.bak"_qs));
    ASSERT_TRUE(backup.open(QIODevice::WriteOnly));
    backup.write("delete from Magzine;\r\ninsert into Magzine (MagIdx,MagName,Adrs) values(1,'m','news@example.jp');\r\n"
                 "delete from Maguser;\r\n"
                 "insert into MagUser (MagIdx,UserIdx,UserAdrs) values(1,5,'keep@example.jp');\r\n"
                 "insert into MagUser (MagIdx,UserIdx,UserAdrs) values(1,5,'later@example.jp');\r\n"
                 "delete from MagHist;\r\n"
                 "insert into MagHist (MagIdx,MagCnt,MagUser,SendComplete) values(1,1,5,2);\r\n"
                 "insert into MagHist (MagIdx,MagCnt,MagUser,SendComplete) values(1,1,5,3);\r\n");
    backup.close();
    OpenStore(path);
    const RestoreOutcome outcome = RestoreBackup(backup.fileName());
    EXPECT_FALSE(outcome.checked);
    EXPECT_TRUE(outcome.renumbered.contains(u"1 人")) << outcome.renumbered.toStdString();
    EXPECT_EQ(MembersAndTheirIssues(), (QStringList{u"5 keep@example.jp:1/2"_qs, u"6 later@example.jp:1/3"_qs}));
    CloseStore();
}

// A message sent to later@ before the renumbering named it by number 5 in its unsubscribe
// token: the request to stop still reaches later@, not keep@ who has number 5 now.
TEST(MemberNumbers, ATokenOfTheOldNumberStillNamesTheRenumberedMember)
{
    QTemporaryDir dir, mail;
    const QString path = dir.filePath(u"Yorukana.db"_qs);
    MakeVersion6Store(path);
    OpenStore(path);
    const QString token = UnsubscribeToken(ReadStoreIdentity(), 1, 5, u"later@example.jp"_qs);
    const auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther | QFileDevice::ExeOther;
    for (const char* sub : {"", "/news", "/news/new", "/news/cur", "/news/tmp"}) {
        ASSERT_TRUE(QDir().mkpath(mail.path() + QLatin1String(sub)));
        QFile::setPermissions(mail.path() + QLatin1String(sub), everyone);
    }
    QFile request(mail.path() + u"/news/new/1.request");
    ASSERT_TRUE(request.open(QIODevice::WriteOnly));
    request.write("From: later@example.jp\r\nTo: news@example.jp\r\nSubject: unsubscribe " + token.toLatin1()
                  + "\r\n\r\nplease\r\n");
    request.close();
    QFile::setPermissions(request.fileName(), everyone);
    Pop3TestServer pop(u"news"_qs, u"secret"_qs, mail.path());
    ScanAccount account;
    account.server = u"127.0.0.1"_qs;
    account.port = pop.port();
    account.user = u"news"_qs;
    account.password = u"secret"_qs;
    SaveScanAccount(account);
    const ScanPlan plan = ReadMailbox(1, LoadScanAccount());
    ASSERT_EQ(plan.items.size(), 1);
    EXPECT_EQ(plan.items[0].verdict, ScanVerdict::Unsubscribe) << plan.items[0].detail.toStdString();
    EXPECT_EQ(plan.items[0].userIdx, 7);
    EXPECT_EQ(plan.items[0].address, u"later@example.jp");
    CloseStore();
}

}  // namespace member_numbers_test
