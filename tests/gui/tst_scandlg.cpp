// The dialog "返送メールの処理": how it opens, the account it keeps, and a read and an apply
// against a real mailbox: a Postfix relay bounces an issue to a dead address and takes a
// request to stop, and Dovecot serves the relay's maildir over POP3.

#include "GuiTest.h"
#include "DialogHelpers.h"
#include "ScriptedUi.h"

#include "controls/NumberSpin.h"
#include "mainwindow/Magazines.h"
#include "mail/SmtpClient.h"
#include "members/MemberStore.h"
#include "sending/Conditions.h"
#include "sending/FScanDlg.h"
#include "sending/IssueRecord.h"
#include "sending/MailThread.h"
#include "sending/ScanAccount.h"
#include "sending/ScanJobs.h"
#include "sending/SendChannels.h"
#include "sending/ServerSettings.h"
#include "sending/Unsubscribe.h"
#include "store/Store.h"
#include "store/StoreIdentity.h"
#include "support/Builders.h"
#include "support/MailServers.h"
#include "support/QuietReporter.h"
#include "support/TestHome.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace yorukana;
using test::ScriptedUi;

namespace {

ScanAccount StoredScanAccount()
{
    ScanAccount account;
    account.server = u"pop.example.jp"_qs;
    account.port = 995;
    account.secure = true;
    account.user = u"bounce"_qs;
    account.password = u"pa ss"_qs;
    account.bounceLimit = 5;
    return account;
}

// Records an issue to every member and sends it through the stored server settings.
void SendIssueToAll(int magIdx)
{
    IssueToRecord issue;
    issue.magIdx = magIdx;
    issue.target = BuildTargetClause(ConditionInputs{}, magIdx, DefaultFieldNames());
    issue.count = CountTargets(issue.target.clause);
    issue.subject = u"創刊号"_qs;
    issue.body = u"本文\r\n"_qs;
    const int magCnt = RecordIssue(issue);
    test::QuietReporter reporter;
    const std::atomic<bool> stop{false};
    SendIssue(SendJob{magIdx, magCnt, std::nullopt}, SmtpChannelFactory(), reporter, stop);
}

// A request to stop as a reader's mail program sends it from the List-Unsubscribe link.
void SendStopRequest(int relayPort, const QString& from, const QString& to, const QString& token)
{
    SmtpOptions options;
    options.host = u"127.0.0.1"_qs;
    options.port = relayPort;
    SmtpClient client(options);
    client.open();
    const QByteArray mail = "From: " + from.toUtf8() + "\r\nTo: " + to.toUtf8() + "\r\nSubject: unsubscribe "
        + token.toUtf8() + "\r\nMessage-ID: <stop.1@example.org>\r\n\r\n\r\n";
    client.send(from, {to}, mail);
    client.quit();
}

qint64 ScanPausedFlag(int magIdx, const QString& address)
{
    Query q;
    q.add(u"select Sleep from MagUser where MagIdx = :mag and UserAdrs = :adrs"_qs);
    q.bind(u":mag"_qs, magIdx);
    q.bind(u":adrs"_qs, address);
    q.open();
    return q.eof() ? -1 : q.integer(0);
}

// A mailbox as a real relay fills it: an issue of a magazine whose address is the relay's
// news@, bounced for a member the relay has no mailbox for, and a request to stop from the
// member it delivered to; Dovecot serves it.
struct RelayFilledMailbox {
    test::PostfixRelay relay{QStringList{u"news"_qs, u"reader"_qs}};
    const QString reader = u"reader@"_qs + QString::fromLatin1(test::PostfixRelay::kDomain);
    const QString gone = u"gone@"_qs + QString::fromLatin1(test::PostfixRelay::kDomain);
    const QString news = u"news@"_qs + QString::fromLatin1(test::PostfixRelay::kDomain);
    int magIdx = 0;
    std::unique_ptr<test::Pop3TestServer> pop;

    RelayFilledMailbox()
    {
        MagazineRecord record = test::TestMagazine();
        record.address = news;
        magIdx = test::AddTestMagazine(record);
        for (const auto& [name, address] : {std::pair{u"読者"_qs, reader}, std::pair{u"転居済み"_qs, gone}}) {
            MemberValues member;
            member.name = name;
            member.address = address;
            InsertMember(magIdx, member);
        }
        ServerSettings settings;
        settings.smtpServer = u"127.0.0.1"_qs;
        settings.smtpPort = relay.port();
        SaveServerSettings(settings, {});
        SendIssueToAll(magIdx);
        SendStopRequest(relay.port(), reader, news, UnsubscribeToken(ReadStoreIdentity(), magIdx, 1, reader));
        relay.delivered(u"news"_qs, 2);  // the bounce and the request
        pop = std::make_unique<test::Pop3TestServer>(u"news"_qs, u"secret"_qs, relay.mailRoot());
    }
};

}  // namespace

class ScanDlgTest : public QObject {
    Q_OBJECT

    template <typename T>
    static T* child(TScanDlg& dialog, const char* name)
    {
        return test::Control<T>(&dialog, QString::fromLatin1(name));
    }
    static void type(TScanDlg& d, const char* name, const QString& text) { child<QLineEdit>(d, name)->setText(text); }

    // Types the relay's mailbox into the dialog.
    static void typeMailbox(TScanDlg& d, int port, int bounceLimit)
    {
        type(d, "Edit1", u"127.0.0.1"_qs);
        child<NumberSpin>(d, "NumberSpin1")->setValue(port);
        child<QCheckBox>(d, "CheckBox1")->setChecked(false);
        type(d, "Edit2", u"news"_qs);
        type(d, "Edit3", u"secret"_qs);
        child<NumberSpin>(d, "NumberSpin2")->setValue(bounceLimit);
    }

    static bool clickAndWait(TScanDlg& d, const char* button)
    {
        QSignalSpy ended(&d, &TScanDlg::scanEnded);
        child<QPushButton>(d, button)->click();
        return ended.wait(60000);
    }

private Q_SLOTS:
    void initTestCase() { test::UsePrivateHome(); }
    void init()
    {
        store_ = std::make_unique<test::TempStore>();
        ui_ = &ScriptedUi::install();
    }
    void cleanup()
    {
        ScriptedUi::uninstall();
        store_.reset();
    }

    void opensInEveryMode_data()
    {
        QTest::addColumn<bool>("account");
        QTest::addColumn<int>("magazine");  // 0: none, 1: the one added, 2: one that is gone
        QTest::newRow("no account") << false << 1;
        QTest::newRow("account set") << true << 1;
        QTest::newRow("no magazine") << true << 0;
        QTest::newRow("magazine gone") << false << 2;
    }
    void opensInEveryMode()
    {
        QFETCH(bool, account);
        QFETCH(int, magazine);
        const int magIdx = test::AddTestMagazine();
        if (account)
            SaveScanAccount(StoredScanAccount());
        const int shown[] = {-1, magIdx, magIdx + 1};
        TScanDlg d(shown[magazine]);
        d.show();
        QCOMPARE(d.windowTitle(), u"返送メールの処理"_qs);
        const ScanAccount expected = account ? StoredScanAccount() : ScanAccount{};
        QCOMPARE(child<QLineEdit>(d, "Edit1")->text(), expected.server);
        QCOMPARE(child<NumberSpin>(d, "NumberSpin1")->value(), expected.port);
        QCOMPARE(child<QCheckBox>(d, "CheckBox1")->isChecked(), expected.secure);
        QCOMPARE(child<QLineEdit>(d, "Edit2")->text(), expected.user);
        QCOMPARE(child<QLineEdit>(d, "Edit3")->text(), expected.password);
        QCOMPARE(child<QLineEdit>(d, "Edit3")->echoMode(), QLineEdit::Password);
        QCOMPARE(child<NumberSpin>(d, "NumberSpin2")->value(), expected.bounceLimit);
        // Only a magazine that is there can be read; nothing read, nothing to apply.
        QCOMPARE(child<QPushButton>(d, "Button1")->isEnabled(), magazine == 1);
        QVERIFY(!child<QPushButton>(d, "Button2")->isEnabled());
        QVERIFY(!child<QPushButton>(d, "Button3")->isEnabled());
        QCOMPARE(child<QLabel>(d, "Label7")->text().contains(u"週刊"_qs), magazine == 1);
        QVERIFY(ui_->messages.isEmpty());
    }

    void theAccountIsSavedAndShownAgain()
    {
        {
            TScanDlg d(-1);
            d.show();
            type(d, "Edit1", u"  pop.example.jp "_qs);
            child<NumberSpin>(d, "NumberSpin1")->setValue(995);
            child<QCheckBox>(d, "CheckBox1")->setChecked(true);
            type(d, "Edit2", u"bounce"_qs);
            type(d, "Edit3", u"pa ss"_qs);
            child<NumberSpin>(d, "NumberSpin2")->setValue(5);
            child<QPushButton>(d, "Button4")->click();
            QVERIFY(ui_->messages.isEmpty());
        }
        const ScanAccount stored = LoadScanAccount();
        const ScanAccount expected = StoredScanAccount();
        QCOMPARE(stored.server, expected.server);
        QCOMPARE(stored.port, expected.port);
        QCOMPARE(stored.secure, expected.secure);
        QCOMPARE(stored.user, expected.user);
        QCOMPARE(stored.password, expected.password);
        QCOMPARE(stored.bounceLimit, expected.bounceLimit);
        // The password is kept protected, never as typed.
        QVERIFY(!SelectInteger(u"select count(*) from CommonTBL where str3 like '%pa ss%'"_qs));
        TScanDlg again(-1);
        again.show();
        QCOMPARE(child<QLineEdit>(again, "Edit1")->text(), expected.server);
        QCOMPARE(child<QLineEdit>(again, "Edit3")->text(), expected.password);
        QCOMPARE(child<NumberSpin>(again, "NumberSpin2")->value(), 5);
    }

    // What a read refuses before it connects: the field to fill, and nothing stored.
    void aReadNeedsTheWholeAccount_data()
    {
        QTest::addColumn<QStringList>("fields");  // server, user, password
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("focus");
        QTest::newRow("server") << QStringList{"", "u", "p"} << u"受信サーバーを入力してください"_qs << u"Edit1"_qs;
        QTest::newRow("user") << QStringList{"pop.example.jp", "", "p"} << u"ユーザー名を入力してください"_qs
                              << u"Edit2"_qs;
        QTest::newRow("password") << QStringList{"pop.example.jp", "u", ""} << u"パスワードを入力してください"_qs
                                  << u"Edit3"_qs;
        // POP sends the password as it is on its command line; the warning never shows it.
        QTest::newRow("password with a tab") << QStringList{"pop.example.jp", "u", "Tab\tPass-XYZ"}
                                             << u"POPのパスワードに改行やタブなどの制御文字は使えません"_qs
                                             << u"Edit3"_qs;
    }
    void aReadNeedsTheWholeAccount()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, warning);
        QFETCH(QString, focus);
        TScanDlg d(test::AddTestMagazine());
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        type(d, "Edit1", fields[0]);
        type(d, "Edit2", fields[1]);
        type(d, "Edit3", fields[2]);
        child<QPushButton>(d, "Button1")->click();
        QCOMPARE(ui_->messages.size(), 1);
        QCOMPARE(ui_->messages[0].kind, MessageKind::Warning);
        QCOMPARE(ui_->messages[0].text, warning);
        QCOMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), focus);
        QVERIFY(!d.busy());
        QCOMPARE(SelectInteger(u"select count(*) from CommonTBL where key1 = 106"_qs), 0);
    }

    // A mailbox nobody answers for: the reason in an error box, the dialog ready again.
    void aFailedReadSaysWhy()
    {
        test::ClosedPort closed;
        TScanDlg d(test::AddTestMagazine());
        d.show();
        typeMailbox(d, closed.port(), 3);
        QVERIFY(clickAndWait(d, "Button1"));
        QCOMPARE(ui_->messages.size(), 1);
        QCOMPARE(ui_->messages[0].kind, MessageKind::Error);
        QVERIFY2(ui_->messages[0].text.startsWith(u"メールボックスを読み込めませんでした。\n"_qs),
                 qPrintable(ui_->messages[0].text));
        QVERIFY(!ui_->messages[0].text.contains(u"secret"_qs));
        QVERIFY(child<QPushButton>(d, "Button1")->isEnabled());
        QVERIFY(!child<QPushButton>(d, "Button3")->isEnabled());
    }

    // The whole road: an issue bounced by a real relay and a request to stop, listed by
    // the read, applied when the publisher agrees, and gone from the mailbox after.
    void aReadListsWhatCameBackAndTheApplyPausesTheMembers()
    {
        RelayFilledMailbox box;
        const int magIdx = box.magIdx;
        const QString& reader = box.reader;
        const QString& gone = box.gone;
        TScanDlg d(magIdx);
        QSignalSpy changed(&d, &TScanDlg::membersChanged);
        d.show();
        typeMailbox(d, box.pop->port(), 1);
        QVERIFY(clickAndWait(d, "Button1"));
        QVERIFY2(ui_->messages.isEmpty(), qPrintable(ui_->lastText()));
        const QAbstractItemModel* list = child<QTreeView>(d, "ListView1")->model();
        // The acting items first: the bounce that reaches the limit of one and the request.
        const QStringList verdicts = test::Column(list, 0);
        QVERIFY2(verdicts.size() >= 2, qPrintable(verdicts.join(u',')));
        QCOMPARE((QSet<QString>{verdicts[0], verdicts[1]}),
                 (QSet<QString>{VerdictText(ScanVerdict::BouncePause), VerdictText(ScanVerdict::Unsubscribe)}));
        const QStringList addresses = test::Column(list, 3);
        QCOMPARE((QSet<QString>{addresses[0].toLower(), addresses[1].toLower()}), (QSet<QString>{reader, gone}));
        const QStringList members = test::Column(list, 2);
        QVERIFY2(members.contains(u"1 読者"_qs) && members.contains(u"2 転居済み"_qs), qPrintable(members.join(u',')));
        QVERIFY(child<QPushButton>(d, "Button3")->isEnabled());
        QCOMPARE(ScanPausedFlag(magIdx, gone), 0);  // reading changes nothing

        // "No" leaves everything as it was.
        ui_->answers.push_back(Answer::No);
        child<QPushButton>(d, "Button3")->click();
        QCOMPARE(ui_->messages.size(), 1);
        QVERIFY2(ui_->lastText().contains(u"2 人を配信停止にし、2 通をメールボックスから削除します。よろしいですか？"_qs),
                 qPrintable(ui_->lastText()));
        QVERIFY(!d.busy());
        QCOMPARE(ScanPausedFlag(magIdx, reader), 0);

        ui_->answers.push_back(Answer::Yes);
        QVERIFY(clickAndWait(d, "Button3"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(ui_->messages.size(), 3);
        QCOMPARE(ui_->messages[2].kind, MessageKind::Information);
        QVERIFY2(ui_->messages[2].text.contains(u"ログ: /"_qs), qPrintable(ui_->messages[2].text));
        QCOMPARE(ScanPausedFlag(magIdx, gone), 1);
        QCOMPARE(ScanPausedFlag(magIdx, reader), 1);
        QCOMPARE(list->rowCount(), 0);
        QVERIFY(!child<QPushButton>(d, "Button3")->isEnabled());

        // The handled messages are gone: a second read finds nothing to do.
        QVERIFY(clickAndWait(d, "Button1"));
        QCOMPARE(ui_->messages.size(), 3);
        QVERIFY2(child<QLabel>(d, "Label6")->text().contains(u"適用するものはありません"_qs),
                 qPrintable(child<QLabel>(d, "Label6")->text()));
        QVERIFY(!child<QPushButton>(d, "Button3")->isEnabled());
    }

    // An apply that fails says how far it got: a store that refuses keeps nothing; a mailbox
    // gone after the commit keeps the pauses and leaves its messages for the next apply.
    void aFailedApplySaysWhatWasKept_data()
    {
        QTest::addColumn<bool>("storeRefuses");
        QTest::addColumn<QString>("message");
        QTest::addColumn<qint64>("paused");
        QTest::newRow("store refuses") << true << u"返送メールの処理を適用できませんでした。\n"_qs << qint64(0);
        QTest::newRow("mailbox gone") << false << u"返送の回数と配信停止は記録しましたが、"_qs << qint64(1);
    }
    void aFailedApplySaysWhatWasKept()
    {
        QFETCH(bool, storeRefuses);
        QFETCH(QString, message);
        QFETCH(qint64, paused);
        RelayFilledMailbox box;
        TScanDlg d(box.magIdx);
        QSignalSpy changed(&d, &TScanDlg::membersChanged);
        d.show();
        typeMailbox(d, box.pop->port(), 1);
        QVERIFY(clickAndWait(d, "Button1"));
        if (storeRefuses)
            ExecuteSql(u"create trigger refuse before update on MagUser begin select raise(abort, 'disk says no'); end"_qs);
        else
            box.pop.reset();
        ui_->answers.push_back(Answer::Yes);
        QVERIFY(clickAndWait(d, "Button3"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(ui_->messages.size(), 2);
        QCOMPARE(ui_->messages[1].kind, MessageKind::Error);
        QVERIFY2(ui_->messages[1].text.startsWith(message), qPrintable(ui_->messages[1].text));
        QCOMPARE(ScanPausedFlag(box.magIdx, box.gone), paused);
        QCOMPARE(ScanPausedFlag(box.magIdx, box.reader), paused);
        QVERIFY(child<QPushButton>(d, "Button1")->isEnabled());
    }

    // "中止" right after "読み込み", and closing the dialog during a read: the read ends at
    // its next message, nothing is stored, and no box is shown.
    void aReadIsStopped_data()
    {
        QTest::addColumn<bool>("closing");
        QTest::newRow("中止") << false;
        QTest::newRow("closing the dialog") << true;
    }
    void aReadIsStopped()
    {
        QFETCH(bool, closing);
        test::PostfixRelay relay({u"news"_qs});
        const QString news = u"news@"_qs + QString::fromLatin1(test::PostfixRelay::kDomain);
        MagazineRecord record = test::TestMagazine();
        record.address = news;
        const int magIdx = test::AddTestMagazine(record);
        for (int i = 0; i < 20; ++i)
            SendStopRequest(relay.port(), u"someone@example.org"_qs, news, u"x"_qs);
        relay.delivered(u"news"_qs, 20);
        test::Pop3TestServer pop(u"news"_qs, u"secret"_qs, relay.mailRoot());
        const auto before = test::StoreSnapshot();

        TScanDlg d(magIdx);
        d.show();
        typeMailbox(d, pop.port(), 3);
        QSignalSpy ended(&d, &TScanDlg::scanEnded);
        QSignalSpy finished(&d, &QDialog::finished);
        child<QPushButton>(d, "Button1")->click();
        QVERIFY(d.busy());
        QVERIFY(child<QPushButton>(d, "Button2")->isEnabled());
        if (closing) {
            child<QPushButton>(d, "Button5")->click();  // 閉じる
            QVERIFY(d.isVisible());  // until the read has ended
            QVERIFY(finished.wait(60000));
            QVERIFY(!d.isVisible());
        } else {
            child<QPushButton>(d, "Button2")->click();
            QVERIFY(ended.wait(60000));
            QVERIFY(d.isVisible());
            QVERIFY2(child<QLabel>(d, "Label6")->text().contains(u"中止したため"_qs),
                     qPrintable(child<QLabel>(d, "Label6")->text()));
            QVERIFY(child<QPushButton>(d, "Button1")->isEnabled());
        }
        QVERIFY(!d.busy());
        QVERIFY2(ui_->messages.isEmpty(), qPrintable(ui_->lastText()));
        // The account typed was saved by the read; nothing else changed.
        auto after = test::StoreSnapshot();
        after.erase(u"CommonTBL"_qs);
        auto without = before;
        without.erase(u"CommonTBL"_qs);
        QCOMPARE(after, without);
    }

private:
    std::unique_ptr<test::TempStore> store_;
    ScriptedUi* ui_ = nullptr;
};

GUI_TEST(ScanDlgTest)
#include "tst_scandlg.moc"
