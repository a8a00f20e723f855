// The connection dialog "接続情報": enabling rules, the checks of OK, what is stored, and
// the test send against real servers (aiosmtpd with STARTTLS and AUTH LOGIN, Dovecot).

#include "GuiTest.h"
#include "ScriptedUi.h"

#include "controls/NumberSpin.h"
#include "mail/SecretStore.h"
#include "sending/FConnDlg.h"
#include "sending/ServerSettings.h"
#include "store/CommonRows.h"
#include "store/Store.h"
#include "support/DnsServer.h"
#include "support/MailServers.h"
#include "support/TestHome.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimeEdit>
#include <QtTest>

#include <memory>

using namespace yorukana;
using test::ScriptedUi;

// The tests work the dialog from outside, finding controls by object name. What it saves is read
// back in three ways: from CommonTBL, through the Load functions and in a second dialog. Test
// sends run while the event loop turns, so those tests wait for testFinished before they look at
// messages or the log.
class ConnDlgTest : public QObject {
    Q_OBJECT

    template <typename T>
    static T* child(TConnDlg& dialog, const char* name)
    {
        // The lookup needs both the name and the type to match. A miss ends the program with the
        // control's name, where a null pointer would crash without saying which one.
        T* w = dialog.findChild<T*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    // setText replaces the whole text, works on disabled fields too and does not ask the
    // validator. To test what a user can type, send key clicks instead.
    static void type(TConnDlg& d, const char* name, const QString& text) { child<QLineEdit>(d, name)->setText(text); }
    // A real click is used so that the dialog's own handlers run, and it is skipped when the box
    // already has the wanted state, since it would toggle it. A click on a disabled box does
    // nothing: CheckBox2 must be ticked before CheckBox3.
    static void tick(TConnDlg& d, const char* name, bool on)
    {
        auto* box = child<QCheckBox>(d, name);
        if (box->isChecked() != on)
            box->click();
    }

private Q_SLOTS:
    void initTestCase()
    {
        test::UsePrivateHome();
        test::TrustTestCa();
    }
    void init()
    {
        // A new store for each test, so the counts of CommonTBL rows below start from zero.
        store_ = std::make_unique<test::TempStore>();
        ui_ = &ScriptedUi::install();
    }
    void cleanup()
    {
        ScriptedUi::uninstall();
        store_.reset();
    }

    void enablingRules()
    {
        TConnDlg d;
        d.show();
        QCOMPARE(d.windowTitle(), u"接続情報"_qs);
        // With both boxes unticked their dependent controls are disabled. CheckBox2 opens the SMTP
        // login fields and CheckBox3, CheckBox1 opens the POP fields and port.
        QVERIFY(!child<QCheckBox>(d, "CheckBox3")->isEnabled());
        QVERIFY(!child<QLineEdit>(d, "Edit1")->isEnabled());
        QVERIFY(!child<NumberSpin>(d, "NumberSpin1")->isEnabled());
        tick(d, "CheckBox2", true);
        for (const char* name : {"Edit5", "Edit6"})
            QVERIFY(child<QLineEdit>(d, name)->isEnabled());
        QVERIFY(child<QCheckBox>(d, "CheckBox3")->isEnabled());
        tick(d, "CheckBox1", true);
        for (const char* name : {"Edit1", "Edit2", "Edit3"})
            QVERIFY(child<QLineEdit>(d, name)->isEnabled());
        QVERIFY(child<NumberSpin>(d, "NumberSpin1")->isEnabled());
        QCOMPARE(child<QLineEdit>(d, "Edit6")->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QLineEdit>(d, "Edit3")->echoMode(), QLineEdit::Password);
        // The highest TCP port number.
        QCOMPARE(child<NumberSpin>(d, "NumberSpin2")->maximum(), 65535);
    }

    // The order of the checks is part of what the rows fix: POP before SMTP, and within POP the
    // user, the password, then the server. The first failure gives the one warning and takes the
    // focus.
    void okChecks_data()
    {
        QTest::addColumn<bool>("pop");
        QTest::addColumn<QStringList>("popFields");  // user, password, server
        QTest::addColumn<bool>("auth");
        QTest::addColumn<QStringList>("smtpFields");  // user, password
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("focus");
        QTest::newRow("POP all empty: only the user name") << true << QStringList{"", "", ""} << false << QStringList{"", ""}
                                                           << u"ユーザ名を入力してください"_qs << u"Edit2"_qs;
        // SMTP login is ticked with empty fields as well, yet the POP password is what gets
        // reported.
        QTest::newRow("POP password") << true << QStringList{"u", "", ""} << true << QStringList{"", ""}
                                      << u"パスワードを入力してください"_qs << u"Edit3"_qs;
        QTest::newRow("POP server") << true << QStringList{"u", "p", ""} << false << QStringList{"", ""}
                                    << u"POPサーバを入力してください"_qs << u"Edit1"_qs;
        // The POP fields are empty but their box is not ticked, so they are not checked.
        QTest::newRow("SMTP user") << false << QStringList{"", "", ""} << true << QStringList{"", "p"}
                                   << u"ユーザ名を入力してください"_qs << u"Edit5"_qs;
        QTest::newRow("SMTP password") << false << QStringList{"x", "x", "x"} << true << QStringList{"u", ""}
                                       << u"パスワードを入力してください"_qs << u"Edit6"_qs;
        // POP sends the password as it is on its command line; the warning never shows it.
        QTest::newRow("POP password with a tab")
            << true << QStringList{"u", "Tab\tPass-XYZ", "pop.example.com"} << false << QStringList{"", ""}
            << u"POPのパスワードに改行やタブなどの制御文字は使えません"_qs << u"Edit3"_qs;
    }
    void okChecks()
    {
        QFETCH(bool, pop);
        QFETCH(QStringList, popFields);
        QFETCH(bool, auth);
        QFETCH(QStringList, smtpFields);
        QFETCH(QString, warning);
        QFETCH(QString, focus);
        TConnDlg d;
        d.show();
        // The focus check below depends on a window that is really on screen, so the test waits
        // for it.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        tick(d, "CheckBox1", pop);
        // The list holds user, password and server, which belong to Edit2, Edit3 and Edit1 in that
        // order.
        type(d, "Edit2", popFields[0]);
        type(d, "Edit3", popFields[1]);
        type(d, "Edit1", popFields[2]);
        tick(d, "CheckBox2", auth);
        type(d, "Edit5", smtpFields[0]);
        type(d, "Edit6", smtpFields[1]);
        child<QPushButton>(d, "Button1")->click();
        QCOMPARE(ui_->messages.size(), 1);
        QCOMPARE(ui_->messages[0].kind, MessageKind::Warning);
        QCOMPARE(ui_->messages[0].text, warning);
        QVERIFY(d.isVisible());
        // With no focus widget this compares an empty name, so the test fails with a readable
        // message and not with a null pointer.
        QCOMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), focus);
        QCOMPARE(SelectInteger(u"select count(*) from CommonTBL"_qs), 0);
    }

    // A store that refuses the save: the reason is shown and the dialog stays open.
    void aFailedSaveSaysWhyAndKeepsTheDialog()
    {
        // The trigger makes an insert into CommonTBL fail with a text of its own, which can then
        // be looked for in the warning.
        ExecuteSql(u"create trigger refuse before insert on CommonTBL begin select raise(abort, 'disk says no'); end"_qs);
        TConnDlg d;
        d.show();
        type(d, "Edit4", u"smtp.example.com"_qs);
        child<QPushButton>(d, "Button1")->click();
        ExecuteSql(u"drop trigger refuse"_qs);
        // Rejected is 0, which is also the result a dialog starts with. The visibility check is
        // therefore the one that shows it is still open.
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(d.isVisible());
        QCOMPARE(ui_->messages.size(), 1);
        const QString& text = ui_->messages.first().text;
        QVERIFY2(text.contains(u"接続情報を保存できませんでした"_qs) && text.contains(u"disk says no"_qs),
                 qPrintable(text));
        // The settings take more than one row under key1 100; after a failed save none of them may
        // remain.
        QCOMPARE(SelectInteger(u"select count(*) from CommonTBL where key1 = 100"_qs), 0);
    }

    void okSavesAndTheNextDialogShowsIt()
    {
        {
            // The block destroys the first dialog before the second is made, so what the second
            // shows must come from the store.
            TConnDlg d;
            d.show();
            type(d, "Edit4", u"smtp.example.com"_qs);
            child<NumberSpin>(d, "NumberSpin2")->setValue(587);
            tick(d, "CheckBox2", true);
            tick(d, "CheckBox3", true);
            type(d, "Edit5", u"alice"_qs);
            type(d, "Edit6", u"pw-1"_qs);
            type(d, "Edit2", u"ignored"_qs);  // POP not ticked: not stored
            // The caps: digits only, empty for none.
            QVERIFY(child<QLineEdit>(d, "Edit8")->text().isEmpty());
            // Typed key by key, so that the field can refuse characters: of "-3a0" the minus and
            // the letter are dropped and "30" is left, the cap read back below.
            QTest::keyClicks(child<QLineEdit>(d, "Edit8"), u"-3a0"_qs);
            type(d, "Edit10", u"1000"_qs);
            // One connection in a store that never had the setting; no more than eight.
            auto* connections = child<NumberSpin>(d, "NumberSpin3");
            QCOMPARE(connections->value(), 1);
            // The spin box cuts 20 down to its maximum of 8. The value is then set to 4 so that
            // the saved number differs from both the default and the limit.
            connections->setValue(20);
            QCOMPARE(connections->value(), 8);
            connections->setValue(4);
            child<QPushButton>(d, "Button1")->click();
            QCOMPARE(d.result(), int(QDialog::Accepted));
        }
        QVERIFY(ui_->messages.isEmpty());
        Query q;
        // Under key1 100, the row with key2 1 holds the SMTP settings and the row with key2 2 the
        // POP settings. Columns count from 0 in the order selected, so int1 is 1, str1 is 4 and
        // str3, the password, is 6.
        q.add(u"select key2, int1, int2, int3, str1, str2, str3 from CommonTBL where key1 = 100 order by key2"_qs);
        q.open();
        QCOMPARE(q.integer(0), 1);
        QCOMPARE(q.integer(1), 587);
        QCOMPARE(q.text(4), u"smtp.example.com"_qs);
        // The password is stored in protected form, so its form is checked here and its plain text
        // in the second dialog.
        QVERIFY(IsProtectedSecret(q.text(6)));
        q.next();
        QCOMPARE(q.integer(0), 2);
        // Edit2 was filled in, but without the POP box the row is written with nulls in its text
        // columns.
        QVERIFY(q.isNull(4) && q.isNull(5) && q.isNull(6));
        q.close();

        TConnDlg again;
        again.show();
        QCOMPARE(child<QLineEdit>(again, "Edit4")->text(), u"smtp.example.com"_qs);
        QCOMPARE(child<QLineEdit>(again, "Edit6")->text(), u"pw-1"_qs);
        QVERIFY(child<QCheckBox>(again, "CheckBox3")->isChecked());
        QVERIFY(!child<QCheckBox>(again, "CheckBox1")->isChecked());
        QCOMPARE(child<QLineEdit>(again, "Edit8")->text(), u"30"_qs);
        QVERIFY(child<QLineEdit>(again, "Edit9")->text().isEmpty());
        QCOMPARE(child<QLineEdit>(again, "Edit10")->text(), u"1000"_qs);
        // The empty middle field is read as 0, meaning no cap, between the 30 and the 1000 that
        // were entered.
        QCOMPARE(LoadSendCaps(), (SendCaps{30, 0, 1000}));
        QCOMPARE(child<NumberSpin>(again, "NumberSpin3")->value(), 4);
        QCOMPARE(LoadConnectionCount(), 4);
        // The charset choice is each magazine's: the connection settings neither show nor write it.
        QVERIFY(!again.findChild<QCheckBox*>(u"CheckBox4"_qs));
        QCOMPARE(SelectInteger(u"select count(*) from CommonTBL where key1 = ?"_qs, kMailCharsetKey), 0);
        QVERIFY(child<QLineEdit>(again, "Edit7")->text().isEmpty());
    }

    // The sending hours and the late grace: off at first, the times enabled with their box,
    // saved and shown again; hours that let nothing go are refused at the start time.
    void hoursSaveAndShowAgain()
    {
        {
            TConnDlg d;
            d.show();
            QVERIFY(QTest::qWaitForWindowExposed(&d));
            type(d, "Edit4", u"smtp.example.com"_qs);
            QVERIFY(!child<QCheckBox>(d, "CheckBox6")->isChecked());
            QVERIFY(!child<QTimeEdit>(d, "TimeEdit1")->isEnabled());
            QCOMPARE(child<NumberSpin>(d, "NumberSpin4")->value(), 60);
            tick(d, "CheckBox6", true);
            QVERIFY(child<QTimeEdit>(d, "TimeEdit1")->isEnabled());
            // Equal start and end times make a span of no length, which would let nothing go, so
            // OK must refuse it.
            child<QTimeEdit>(d, "TimeEdit1")->setTime(QTime(9, 0));
            child<QTimeEdit>(d, "TimeEdit2")->setTime(QTime(9, 0));
            child<QPushButton>(d, "Button1")->click();
            QCOMPARE(ui_->messages.size(), 1);
            QVERIFY(ui_->messages[0].text.startsWith(u"送信する時間帯は"_qs));
            QWidget* const start = child<QTimeEdit>(d, "TimeEdit1");
            // The focus may be on the time edit itself or on the line edit inside it, so both are
            // accepted.
            QVERIFY(QApplication::focusWidget() == start || start->isAncestorOf(QApplication::focusWidget()));
            child<QTimeEdit>(d, "TimeEdit1")->setTime(QTime(8, 30));
            child<QTimeEdit>(d, "TimeEdit2")->setTime(QTime(21, 0));
            tick(d, "CheckBox7", true);
            child<NumberSpin>(d, "NumberSpin4")->setValue(90);
            // The same dialog is corrected and confirmed again: a refused OK must leave it usable.
            child<QPushButton>(d, "Button1")->click();
            QCOMPARE(d.result(), int(QDialog::Accepted));
        }
        // Hours are kept as minutes since midnight: 8:30 is 510 and 21:00 is 1260. The last value
        // is CheckBox7.
        QCOMPARE(LoadSendHours(), (SendHours{true, 8 * 60 + 30, 21 * 60, true}));
        QCOMPARE(LoadLateGraceMinutes(), 90);
        TConnDlg again;
        again.show();
        QVERIFY(child<QCheckBox>(again, "CheckBox6")->isChecked());
        QCOMPARE(child<QTimeEdit>(again, "TimeEdit1")->time(), QTime(8, 30));
        QCOMPARE(child<QTimeEdit>(again, "TimeEdit2")->time(), QTime(21, 0));
        QVERIFY(child<QCheckBox>(again, "CheckBox7")->isChecked());
        QCOMPARE(child<NumberSpin>(again, "NumberSpin4")->value(), 90);
    }

    void testSendShowsTheConversation()
    {
        test::SmtpTestServer server(
            {.tls = test::SmtpServerOptions::Tls::StartTls, .user = u"alice"_qs, .password = u"pw-7x"_qs});
        TConnDlg d;
        d.show();
        type(d, "Edit4", u"localhost"_qs);
        // The test server's port differs from run to run, so it is read from the server and not
        // written as a number.
        child<NumberSpin>(d, "NumberSpin2")->setValue(server.port());
        tick(d, "CheckBox2", true);
        tick(d, "CheckBox3", true);
        type(d, "Edit5", u"alice"_qs);
        type(d, "Edit6", u"pw-7x"_qs);
        type(d, "Edit7", u"reader@example.com"_qs);
        // Created before the click, so the signal cannot be missed however soon the test ends.
        QSignalSpy finished(&d, &TConnDlg::testFinished);
        child<QPushButton>(d, "Button3")->click();
        // The window is not blocked: the click returned while the test runs.
        QVERIFY(d.testRunning());
        QVERIFY(!child<QPushButton>(d, "Button1")->isEnabled());
        // Closing is refused while the test runs, so the dialog is still there when the result
        // arrives.
        d.reject();
        QVERIFY(d.isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCOMPARE(ui_->lastText(), u"メールを送信しました。確認してください"_qs);
        QCOMPARE(ui_->messages.last().kind, MessageKind::Information);
        const QString log = child<QPlainTextEdit>(d, "Memo1")->toPlainText();
        QVERIFY(log.contains(u"STARTTLS"_qs));
        QVERIFY(log.contains(u"********"_qs));
        // AUTH LOGIN sends the user name and password in Base64, which anyone can turn back, so
        // the log must hold neither the plain nor the encoded forms.
        for (const QString& secret : {u"alice"_qs, u"pw-7x"_qs, QString::fromLatin1(QByteArray("alice").toBase64()),
                                      QString::fromLatin1(QByteArray("pw-7x").toBase64())})
            QVERIFY2(!log.contains(secret), qPrintable(secret));
        QCOMPARE(server.received().size(), 1);
        // No DNS server answers here: the domain check is a line in the log, no message.
        QVERIFY2(log.contains(u"example.com の SPF と DMARC は確認できませんでした"_qs), qPrintable(log));
        QCOMPARE(ui_->messages.size(), 1);
        // Nothing of the dialog was saved by the test.
        QCOMPARE(SelectInteger(u"select count(*) from CommonTBL"_qs), 0);
    }

    // A free mail address with DMARC p=reject sent through another server: the test's own
    // result first, then the warning, and the check's summary in the log. Never a block.
    void testSendWarnsOfAFromDomainThatWillNotAlign()
    {
        // The DNS server is declared first and so destroyed last: the name server setting that
        // points to it is gone before it stops.
        const test::DnsTestServer dns(test::FreeMailAndRelaxedDomains());
        const test::NameserverInUse using_(dns);
        test::SmtpTestServer server;
        TConnDlg d;
        d.show();
        type(d, "Edit4", u"127.0.0.1"_qs);
        child<NumberSpin>(d, "NumberSpin2")->setValue(server.port());
        // The domain that gets checked is taken from this address, as the log line further down
        // shows.
        type(d, "Edit7", u"hanako@freemail.test"_qs);
        QSignalSpy finished(&d, &TConnDlg::testFinished);
        child<QPushButton>(d, "Button3")->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCOMPARE(server.received().size(), 1);
        // The order matters as well as the number: the mail was sent, so the success comes first
        // and the domain warning second.
        QCOMPARE(ui_->messages.size(), 2);
        QCOMPARE(ui_->messages[0].kind, MessageKind::Information);
        QCOMPARE(ui_->messages[0].text, u"メールを送信しました。確認してください"_qs);
        QCOMPARE(ui_->messages[1].kind, MessageKind::Warning);
        QVERIFY2(ui_->messages[1].text.contains(u"DMARC p=reject"_qs), qPrintable(ui_->messages[1].text));
        const QString log = child<QPlainTextEdit>(d, "Memo1")->toPlainText();
        QVERIFY2(log.contains(u"差出人ドメイン freemail.test の確認"_qs), qPrintable(log));

        // A domain that asks nothing of receivers: the summary only, no warning.
        ui_->messages.clear();
        type(d, "Edit7", u"info@relaxed.test"_qs);
        child<QPushButton>(d, "Button3")->click();
        // The spy keeps counting over both runs of this dialog, so the second end is count 2,
        // while the messages were cleared and start again from none.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 30000);
        QCOMPARE(ui_->messages.size(), 1);
        QVERIFY(child<QPlainTextEdit>(d, "Memo1")->toPlainText().contains(u"見つかりませんでした"_qs));
    }

    void testSendFailures()
    {
        test::Pop3TestServer pop;
        test::SmtpTestServer noTls({.user = u"alice"_qs, .password = u"pw"_qs});
        const test::ClosedPort closed;
        // One way for a test send to fail. Each case fills a new dialog, and its text is compared
        // as a prefix, because details from the server or system may follow.
        struct Case {
            const char* what;
            // A std::function, so that lambdas with and without captures fit into the same array.
            std::function<void(TConnDlg&)> fill;
            QString warning;  // start of the warning
            // When false, the warning is already raised during the click and testFinished is not
            // awaited.
            bool runs;        // the check passes and the test runs
        };
        const Case cases[] = {
            {"no server", [](TConnDlg& d) { type(d, "Edit7", u"a@example.com"_qs); },
             u"SMTPサーバをセットしてください"_qs, false},
            {"no address", [](TConnDlg& d) { type(d, "Edit4", u"localhost"_qs); },
             u"メールアドレスをセットしてください"_qs, false},
            {"TLS asked, not offered",
             [&](TConnDlg& d) {
                 // STARTTLS is asked of a server that does not offer it. The send must stop there
                 // and not go on to log in over an open connection.
                 type(d, "Edit4", u"localhost"_qs);
                 child<NumberSpin>(d, "NumberSpin2")->setValue(noTls.port());
                 tick(d, "CheckBox2", true);
                 tick(d, "CheckBox3", true);
                 type(d, "Edit5", u"alice"_qs);
                 type(d, "Edit6", u"pw"_qs);
                 type(d, "Edit7", u"a@example.com"_qs);
             },
             u"送信テストに失敗しました サーバがSTARTTLS"_qs, true},
            {"closed port",
             [&](TConnDlg& d) {
                 type(d, "Edit4", u"127.0.0.1"_qs);
                 child<NumberSpin>(d, "NumberSpin2")->setValue(closed.port());
                 type(d, "Edit7", u"a@example.com"_qs);
             },
             u"送信テストに失敗しました "_qs, true},
            {"POP password wrong",
             [&](TConnDlg& d) {
                 // The SMTP server is reachable here, so the failure can come from the POP login
                 // alone. A failed POP login ends the test before a mail is sent.
                 type(d, "Edit4", u"localhost"_qs);
                 child<NumberSpin>(d, "NumberSpin2")->setValue(noTls.port());
                 tick(d, "CheckBox1", true);
                 type(d, "Edit1", u"127.0.0.1"_qs);
                 child<NumberSpin>(d, "NumberSpin1")->setValue(pop.port());
                 type(d, "Edit2", u"alice"_qs);
                 type(d, "Edit3", u"wrong"_qs);
                 type(d, "Edit7", u"a@example.com"_qs);
             },
             u"POPサーバの接続に失敗しました "_qs, true},
            {"POP password with a tab",
             [&](TConnDlg& d) {
                 type(d, "Edit4", u"localhost"_qs);
                 child<NumberSpin>(d, "NumberSpin2")->setValue(noTls.port());
                 tick(d, "CheckBox1", true);
                 type(d, "Edit1", u"127.0.0.1"_qs);
                 child<NumberSpin>(d, "NumberSpin1")->setValue(pop.port());
                 type(d, "Edit2", u"alice"_qs);
                 // The OK button refuses this password with the same words. The test send does not
                 // go through that check, so here the text arrives as the result of the run,
                 // behind the POP failure prefix.
                 type(d, "Edit3", u"Tab\tPass-XYZ"_qs);
                 type(d, "Edit7", u"a@example.com"_qs);
             },
             u"POPサーバの接続に失敗しました POPのパスワードに改行やタブなどの制御文字は使えません"_qs, true},
        };
        for (const Case& c : cases) {
            ui_->messages.clear();
            TConnDlg d;
            d.show();
            c.fill(d);
            QSignalSpy finished(&d, &TConnDlg::testFinished);
            child<QPushButton>(d, "Button3")->click();
            // Waiting in the other cases would run into the timeout, since no test is started.
            if (c.runs)
                QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
            QVERIFY2(ui_->messages.size() == 1, c.what);
            QCOMPARE(ui_->messages[0].kind, MessageKind::Warning);
            QVERIFY2(ui_->messages[0].text.startsWith(c.warning), qPrintable(ui_->messages[0].text));
            QVERIFY(!d.testRunning());
            // The OK button is disabled while a test runs. It must come back after a failure too,
            // or the settings could not be saved.
            QVERIFY(child<QPushButton>(d, "Button1")->isEnabled());
        }
        // Checked after the loop because the server is shared by several cases: in none of them
        // was a login tried or a mail taken.
        QVERIFY(!noTls.commands().contains(u"AUTH"_qs));
        QVERIFY(noTls.received().isEmpty());
    }

    void aStoredPasswordWithoutItsKeyStopsTheTestUntilOneIsTyped()
    {
        test::SmtpTestServer server({.user = u"alice"_qs, .password = u"pw"_qs});
        ServerSettings s;
        s.smtpServer = u"127.0.0.1"_qs;
        s.smtpPort = server.port();
        s.smtpAuth = true;
        s.smtpUser = u"alice"_qs;
        s.smtpPassword = u"pw"_qs;
        // Saving protects the password with the key file, so the file exists from here on and can
        // be moved away.
        SaveServerSettings(s, {});
        const QString key =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/yorukana/secret-key";
        // The key is missing just while the dialog loads the settings, then it is put back. The
        // refusal below therefore rests on what the dialog found at loading, not on the file at
        // the time of the click.
        QVERIFY(QFile::rename(key, key + u".away"));
        TConnDlg d;
        d.show();
        QFile::rename(key + u".away", key);
        type(d, "Edit7", u"a@example.com"_qs);
        child<QPushButton>(d, "Button3")->click();
        QCOMPARE(ui_->messages.size(), 1);
        QCOMPARE(ui_->messages[0].kind, MessageKind::Warning);
        QCOMPARE(ui_->messages[0].text, u"保存されたパスワードの鍵がありません。パスワードを入力し直してください"_qs);
        QVERIFY(!d.testRunning());
        // The refusal comes before a connection is used: the server has seen no command.
        QVERIFY(server.commands().isEmpty());

        // The password typed again is the one the test uses.
        type(d, "Edit6", u"pw"_qs);
        QSignalSpy finished(&d, &TConnDlg::testFinished);
        child<QPushButton>(d, "Button3")->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCOMPARE(ui_->lastText(), u"メールを送信しました。確認してください"_qs);
    }

private:
    // Held by pointer so that init can make a new store and cleanup can destroy it between tests;
    // the class object itself lives through them all.
    std::unique_ptr<test::TempStore> store_;
    ScriptedUi* ui_ = nullptr;
};

GUI_TEST(ConnDlgTest)
#include "tst_conndlg.moc"
