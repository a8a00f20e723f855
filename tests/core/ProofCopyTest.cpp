// The proof copy: one member's message, as the send builds it, mailed to the publisher
// alone through the stored server settings, leaving the store as it was. The command line
// against a real SMTP server on loopback, read back by Python's email package.

#include "members/Suppression.h"
#include "platform/Cp932.h"
#include "sending/ServerSettings.h"
#include "sending/Unsubscribe.h"
#include "store/Store.h"
#include "store/StoreIdentity.h"
#include "support/Builders.h"
#include "support/Cli.h"
#include "support/IssueRows.h"
#include "support/MailServers.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace yorukana;
using namespace yorukana::test;

namespace proof_copy_test {

class ProofCopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OpenFreshDataStore();
        MagazineRecord record = TestMagazine(u"週刊"_qs, u"読者各位"_qs);
        record.unsubscribeUrl = u"https://example.jp/u/{token}"_qs;
        magIdx_ = AddTestMagazine(record);
        AddTestMembers(magIdx_, 3);
        // Counters that tell the members apart; member 1 paused, so the condition's first
        // target is member 2.
        ExecuteSql(u"update MagUser set count1 = UserIdx * 10"_qs);
        ExecuteSql(u"update MagUser set Sleep = 1 where UserIdx = 1"_qs);
        AddSuppressed(magIdx_, u"gone@example.jp"_qs, ByHandReason());
        // An issue sent before, so the history has rows a proof must leave alone.
        AddIssue({magIdx_, u"2024/01/01 00:00:00"_qs, u"前号"_qs, u"本文"_qs, u"無条件"_qs, {2, 3}});
        ServerSettings s;
        s.smtpServer = u"127.0.0.1"_qs;
        s.smtpPort = server_.port();
        SaveServerSettings(s, {});
        // Made now, as the first send of a store makes it, so every row can be compared.
        identity_ = ReadStoreIdentity();
    }
    void TearDown() override { CloseStore(); }

    QString BodyFile(const QString& text)
    {
        const QString path = dir_.filePath(u"body.txt"_qs);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(ToCp932(text));
        return path;
    }

    QStringList Send(const QString& body, const QStringList& more)
    {
        return QStringList{u"send"_qs,     u"--magazine"_qs,  u"1"_qs, u"--subject"_qs, u"十二月号"_qs,
                           u"--body-file"_qs, BodyFile(body)}
               + more;
    }

    SmtpTestServer server_;
    QTemporaryDir dir_;
    int magIdx_ = 0;
    StoreIdentity identity_;
};

TEST_F(ProofCopyTest, OneMembersMessageGoesToTheProofAddressAloneAndNothingIsRecorded)
{
    const QString personal = u"[member name] 様 ポイント [count1 value]\r\n[unsubscribe]\r\n"_qs;
    const struct {
        const char* what;
        QString body;
        QStringList options;
        int member;      // whose message it is; 0 for the group's
        QString bodyHas;
    } cases[] = {
        {"the condition's first target", personal, {}, 2, u"会員2 様 ポイント 20"_qs},
        {"the member named", personal, {u"--as-member"_qs, u"3"_qs}, 3, u"会員3 様 ポイント 30"_qs},
        // Even a paused member's message can be looked at, and --update changes nobody.
        {"a paused member, with --update", personal, {u"--as-member"_qs, u"1"_qs, u"--update"_qs, u"flag1,count1"_qs},
         1, u"会員1 様 ポイント 10"_qs},
        {"a group message", u"皆さまへ\r\n"_qs, {}, 0, u"皆さまへ"_qs},
    };
    const QString proof = u"proof@example.org"_qs;
    const auto before = StoreSnapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int received = server_.receivedCount();
        const CliResult r = RunCli(Send(c.body, QStringList{u"--proof"_qs, proof} + c.options));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(proof)) << r.out.toStdString();
        const QList<ReceivedMail> mails = server_.received();
        ASSERT_EQ(mails.size(), received + 1);
        const ReceivedMail& m = mails.last();
        EXPECT_EQ(m.from, u"owner@example.jp"_qs);
        EXPECT_EQ(m.to, QStringList{proof});
        const QJsonObject mail = ReadWithPython(m.raw);
        EXPECT_EQ(mail[u"subject"].toString(), u"[確認]十二月号"_qs);
        EXPECT_TRUE(mail[u"body"].toString().contains(c.bodyHas)) << mail[u"body"].toString().toStdString();
        EXPECT_EQ(mail[u"list_id"].toString(), u"週刊 <1." + identity_.id + u".list.example.jp>");
        if (c.member == 0) {
            // Sent as the group gets it: a group To, and no token names anyone.
            EXPECT_EQ(mail[u"to_groups"].toArray(), (QJsonArray{QJsonArray{u"読者各位"_qs, 0}}));
            EXPECT_EQ(mail[u"list_unsubscribe"].toArray(),
                      QJsonArray{u"mailto:owner@example.jp?subject=unsubscribe"_qs});
            continue;
        }
        const QString memberAddress = u"m" + QString::number(c.member) + u"@example.jp";
        const QString token = UnsubscribeToken(identity_, magIdx_, c.member, memberAddress);
        EXPECT_EQ(mail[u"list_unsubscribe"].toArray(),
                  (QJsonArray{QString(u"mailto:owner@example.jp?subject=unsubscribe%20" + token),
                              QString(u"https://example.jp/u/" + token)}));
        EXPECT_TRUE(mail[u"body"].toString().contains(u"https://example.jp/u/" + token));
        // The To field names the proof address, never the member's.
        EXPECT_EQ(mail[u"to"].toArray(), (QJsonArray{QJsonArray{u"読者各位"_qs, proof}}));
        EXPECT_FALSE(m.raw.contains(memberAddress.toLatin1()));
    }
    EXPECT_EQ(StoreSnapshot(), before);
}

TEST_F(ProofCopyTest, WrongUsageAndRefusalsSendNothing)
{
    const QString body = u"[member name] 様"_qs;
    const struct {
        const char* what;
        QStringList options;
        int exitCode;
        QString says;
    } cases[] = {
        {"--as-member alone", {u"--as-member"_qs, u"2"_qs}, 2, u"--proof"_qs},
        {"a name with the address", {u"--proof"_qs, u"校正 <proof@example.org>"_qs}, 2, u"アドレスだけ"_qs},
        {"no address at all", {u"--proof"_qs, u"proof"_qs}, 2, u"メールアドレスではありません"_qs},
        {"with a dry run", {u"--proof"_qs, u"proof@example.org"_qs, u"--dry-run"_qs, dir_.filePath(u"out"_qs)}, 2,
         u"--dry-run"_qs},
        {"a member number that is no number", {u"--proof"_qs, u"proof@example.org"_qs, u"--as-member"_qs, u"二"_qs}, 2,
         u"--as-member"_qs},
        {"a member the magazine does not have",
         {u"--proof"_qs, u"proof@example.org"_qs, u"--as-member"_qs, u"99"_qs}, 1, u"メンバー番号 99"_qs},
    };
    const auto before = StoreSnapshot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult r = RunCli(Send(body, c.options));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    }
    EXPECT_EQ(server_.receivedCount(), 0);
    EXPECT_EQ(StoreSnapshot(), before);

    // A server that is not there: refused with the connection's reason.
    const ClosedPort closed;
    ServerSettings s;
    const ServerSettingsRows rows = LoadServerSettings(s);
    s.smtpPort = closed.port();
    SaveServerSettings(s, rows);
    const CliResult r = RunCli(Send(body, {u"--proof"_qs, u"proof@example.org"_qs}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(u"SMTPの接続エラー"_qs)) << r.err.toStdString();

    const CliResult help = RunCli({u"send"_qs, u"--help"_qs});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(u"--proof アドレス"_qs) && help.out.contains(u"--as-member 番号"_qs))
        << help.out.toStdString();
}

}  // namespace proof_copy_test
