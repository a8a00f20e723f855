// The "予約" page and the dialogs of scheduled sends: the time dialog refuses a time past
// and starts at the next whole hour, the edit dialog refuses an empty subject, and the page
// lists the entries with their state and members now, enables what each allows, and moves,
// edits, cancels, puts back and sends now, the last through a real SMTP server.

#include "GuiTest.h"
#include "DialogHelpers.h"
#include "ScriptedUi.h"

#include "mainwindow/FMain.h"
#include "mainwindow/FMailPage.h"
#include "mainwindow/FSchedulePage.h"
#include "mainwindow/FSendPage.h"
#include "mainwindow/Magazines.h"
#include "sending/FScheduleDlg.h"
#include "sending/Schedule.h"
#include "sending/ScheduleRuns.h"
#include "sending/ServerSettings.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/MailServers.h"
#include "support/TestHome.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace yorukana;
using test::Column;
using test::OnDialog;
using test::ScriptedUi;

// Each test gets a fresh store with one magazine of three members, then drives the dialogs, the
// page or the whole main window over it. Message boxes go to ScriptedUi, so the answers are queued
// before the click that asks, and the texts shown are read back from its messages. A modal dialog
// is worked by a callback that OnDialog takes before the click that opens it. Results are checked
// twice where it matters: in the store through ReadScheduleEntry, and in the columns of the page's
// model. Tests that send wait with the QTRY macros, which keep the event loop turning while the
// runs work.
class ScheduleWindowTest : public QObject {
    Q_OBJECT

    ScriptedUi* ui = nullptr;
    // Set by init() for each test; entry() and the expected counts of 3 rely on it.
    int magIdx = 0;

    // Puts an issue into the schedule without any dialog and returns its id, which selectEntry()
    // and ReadScheduleEntry() take.
    int entry(const QString& subject, const QDateTime& at)
    {
        ScheduledIssue issue;
        issue.magIdx = magIdx;
        issue.subject = subject;
        issue.body = u"[member name] 様\r\n発行者 owner@example.jp\r\n"_qs;
        issue.individual = true;
        // The third time is a minute before the due time and not the clock, so an entry whose due
        // time has already come is stored the same way as one for tomorrow.
        return ScheduleIssue(issue, at, at.addSecs(-60));
    }

    static QPushButton* button(QWidget* page, const char* name)
    {
        return test::Control<QPushButton>(page, QString::fromLatin1(name));
    }

private Q_SLOTS:
    void initTestCase() { test::UsePrivateHome(); }
    void init()
    {
        // The store must be open before the magazine is added, and the members need the magazine's
        // index.
        test::OpenFreshDataStore();
        magIdx = test::AddTestMagazine(test::TestMagazine(u"週刊"_qs, u"読者各位"_qs));
        test::AddTestMembers(magIdx, 3);
        ui = &ScriptedUi::install();
    }
    void cleanup()
    {
        ScriptedUi::uninstall();
        CloseStore();
    }

    void timeDialogRefusesThePastAndStartsAtTheNextHour()
    {
        const QDateTime morning(QDate(2027, 1, 4), QTime(9, 55));
        // At 9:55 the next whole hour is only five minutes away, so the default passes over 10:00
        // and gives 11:00. The line below takes off 25 minutes: at 9:30 the default is 10:00.
        QCOMPARE(TScheduleDlg::DefaultTime(morning), QDateTime(QDate(2027, 1, 4), QTime(11, 0)));
        QCOMPARE(TScheduleDlg::DefaultTime(morning.addSecs(-25 * 60)), QDateTime(QDate(2027, 1, 4), QTime(10, 0)));

        // An hour ago is past on any run. The first click must leave the dialog open with one
        // message; only the click after the picker is moved accepts it.
        TScheduleDlg dialog(TScheduleDlg::Mode::Schedule, QDateTime::currentDateTime().addSecs(-3600), u"号"_qs);
        dialog.show();
        dialog.Button1Click();
        QVERIFY(dialog.isVisible());
        QCOMPARE(ui->messages.size(), 1);
        QVERIFY(ui->messages[0].text.startsWith(u"予約の日時が過ぎています"_qs));
        const QDateTime tomorrow = QDateTime::currentDateTime().addDays(1);
        dialog.picker()->setDateTime(tomorrow);
        dialog.Button1Click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The dialog gives whole minutes: a picker set to 14:23:45 comes back as 14:23:00, so the
        // expected time is built from hour and minute alone.
        QCOMPARE(dialog.dateTime(), QDateTime(tomorrow.date(), QTime(tomorrow.time().hour(), tomorrow.time().minute())));
    }

    void editDialogRefusesAnEmptySubject()
    {
        // The entry is built by hand and never stored; the dialog works on what it is given, and
        // the test reads the result from the dialog itself.
        ScheduleEntry e;
        e.issue.subject = u"号"_qs;
        e.issue.body = u"本文"_qs;
        TScheduleEditDlg dialog(e, u"無条件"_qs);
        dialog.show();
        dialog.subjectEdit()->clear();
        dialog.Button1Click();
        QVERIFY(dialog.isVisible());
        QCOMPARE(ui->messages.last().text, u"件名が未入力です。"_qs);
        dialog.subjectEdit()->setText(u"直した号"_qs);
        dialog.Button1Click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.subject(), u"直した号"_qs);
        QCOMPARE(dialog.body(), u"本文"_qs);
    }

    // The list as the store holds it, each entry's buttons as its state allows, and every
    // change told to the runs, which rebuild what waits.
    void pageListsAndChangesTheEntries()
    {
        const QDateTime tomorrow = QDateTime::currentDateTime().addDays(1);
        const int waiting = entry(u"明日の号"_qs, tomorrow);
        const int restored = entry(u"戻った号"_qs, tomorrow.addDays(1));
        // The state is written straight into the table, as no restore takes place here. It has to
        // come before loadSchedule(), which reads the list the page shows.
        ExecuteSql(u"update ScheduledSend set State = "_qs + QString::number(int(ScheduleState::HeldRestored))
                   + u" where Id = " + QString::number(restored));
        ScheduleRuns runs;
        TSchedulePage page(runs);
        page.show();
        page.loadSchedule();
        QCOMPARE(Column(page.model(), 3), (QStringList{u"明日の号"_qs, u"戻った号"_qs}));
        QCOMPARE(Column(page.model(), 5), (QStringList{u"予約中"_qs, u"復元のため保留"_qs}));
        QCOMPARE(Column(page.model(), 6), (QStringList{u"3 人"_qs, u"3 人"_qs}));

        // The buttons follow the selected entry: the waiting one can be edited but not put back,
        // the held one can be put back.
        QVERIFY(page.selectEntry(waiting));
        QVERIFY(button(&page, "Button32")->isEnabled());
        QVERIFY2(!button(&page, "Button35")->isEnabled(), "only a restore's hold is put back");
        QVERIFY(page.selectEntry(restored));
        QVERIFY(button(&page, "Button35")->isEnabled());
        page.Button35Click();
        QCOMPARE(ReadScheduleEntry(restored)->state, ScheduleState::Waiting);
        QCOMPARE(Column(page.model(), 5), (QStringList{u"予約中"_qs, u"予約中"_qs}));  // the list follows the change

        // A new time through the dialog, and the subject through the edit.
        QVERIFY(page.selectEntry(waiting));
        const QDateTime later = tomorrow.addSecs(3 * 3600);
        bool seen = false;
        // The callback is handed over first because Button31Click() opens the dialog and goes on
        // only when it has closed. The same holds for the edit dialog below.
        OnDialog<TScheduleDlg>(seen, [&](TScheduleDlg& d) {
            d.picker()->setDateTime(later);
            d.Button1Click();
        });
        page.Button31Click();
        QVERIFY(seen);
        // The stored time is compared without the picker's seconds, and in UTC.
        QCOMPARE(ReadScheduleEntry(waiting)->dueAt,
                 QDateTime(later.date(), QTime(later.time().hour(), later.time().minute())).toUTC());
        OnDialog<TScheduleEditDlg>(seen, [&](TScheduleEditDlg& d) {
            d.subjectEdit()->setText(u"直した号"_qs);
            d.Button1Click();
        });
        page.Button32Click();
        QVERIFY(seen);
        QCOMPARE(ReadScheduleEntry(waiting)->issue.subject, u"直した号"_qs);

        // Cancelling asks first; No keeps it.
        QVERIFY(page.selectEntry(waiting));
        ui->answers = {Answer::No};
        page.Button33Click();
        QVERIFY(ReadScheduleEntry(waiting).has_value());
        ui->answers = {Answer::Yes};
        page.Button33Click();
        // A cancelled entry is removed from the store, not marked, so the one row left is the
        // entry put back above.
        QVERIFY(!ReadScheduleEntry(waiting).has_value());
        QCOMPARE(page.model()->rowCount(), 1);
    }

    // "今すぐ送信" asks what a send asks and sends through the runs; the page then shows it
    // sent (with "送信済みも表示").
    void sendNowAsksAndSends()
    {
        test::SmtpTestServer server;
        ServerSettings s;
        // The settings are loaded first so that only the server and port change; the rows from the
        // load go back with the save.
        const ServerSettingsRows rows = LoadServerSettings(s);
        s.smtpServer = u"127.0.0.1"_qs;
        s.smtpPort = server.port();
        SaveServerSettings(s, rows);
        // Due tomorrow, so a mail that arrives during the test comes from the button and not from
        // the due time.
        const int id = entry(u"今すぐの号"_qs, QDateTime::currentDateTime().addDays(1));
        ScheduleRuns runs;
        TSchedulePage page(runs);
        page.loadSchedule();
        QVERIFY(page.selectEntry(id));
        ui->answers = {Answer::No};
        page.Button34Click();
        QVERIFY(ui->messages.last().text.contains(u"上記の条件でメールを送信します。よろしいですか？"_qs));
        QVERIFY(ui->messages.last().text.contains(u"対象者: 3 人"_qs));
        QVERIFY(!runs.running());
        ui->answers = {Answer::Yes};
        page.Button34Click();
        // The entry's state and the end of the run are waited for separately, and the mails are
        // counted only after both: one for each of the three members.
        QTRY_VERIFY_WITH_TIMEOUT(ReadScheduleEntry(id)->state == ScheduleState::Done, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!runs.running(), 30000);
        QCOMPARE(server.receivedCount(), 3);
        // Ticking the box is enough to bring the sent entry into the list; the test does not call
        // loadSchedule() again.
        test::Control<QCheckBox>(&page, u"CheckBox31"_qs)->setChecked(true);
        QCOMPARE(Column(page.model(), 5), QStringList{u"送信済み"_qs});
    }

    // ---- The main window ----

    static void useServer(int port, const SendHours& hours = {})
    {
        // Called before the main window is opened, so the window starts with these settings.
        // Without hours given, a default SendHours is stored.
        ServerSettings s;
        const ServerSettingsRows rows = LoadServerSettings(s);
        s.smtpServer = u"127.0.0.1"_qs;
        s.smtpPort = port;
        s.hours = hours;
        SaveServerSettings(s, rows);
    }
    // Starts the window, selects the first magazine and fills in an issue ready to send. It
    // returns false at the first step that fails, so callers wrap it in QVERIFY, which ends the
    // test there.
    static bool open(TMainForm& form)
    {
        if (!form.startUp())
            return false;
        form.show();
        form.ListView1SelectItem(0);
        auto* subject = form.mailPage()->findChild<QLineEdit*>(u"Edit1"_qs);
        auto* body = form.mailPage()->findChild<QWidget*>(u"RichEdit1"_qs);
        if (!subject || !body)
            return false;
        subject->setText(u"予約の号"_qs);
        // The editor is found as a plain QWidget and filled through its plainText property, so the
        // test does not depend on its class.
        body->setProperty("plainText", u"[member name] 様\n発行者 owner@example.jp"_qs);
        return true;
    }

    // "予約送信..." asks the time, then what "メール送信" asks with the members it selects
    // now; the issue goes into the list unrecorded and the page shows it.
    void scheduleButtonAsksTheTimeThenWhatASendAsks()
    {
        // No server is started: the issue is due tomorrow, so nothing connects to this port during
        // the test.
        useServer(25);
        TMainForm form;
        QVERIFY(open(form));
        const QDateTime tomorrow = QDateTime::currentDateTime().addDays(1);
        bool seen = false;
        OnDialog<TScheduleDlg>(seen, [&](TScheduleDlg& d) {
            d.picker()->setDateTime(tomorrow);
            d.Button1Click();
        });
        ui->answers = {Answer::Yes};
        test::Control<QPushButton>(form.sendPage(), u"Button6"_qs)->click();
        QVERIFY(seen);
        const QString shown = QDateTime(tomorrow.date(), QTime(tomorrow.time().hour(), tomorrow.time().minute()))
                                  .toString(u"yyyy/MM/dd HH:mm"_qs);
        QVERIFY2(ui->messages.last().text.contains(u"予約: "_qs + shown
                                                   + u" に送信します。条件は送信するときに評価します。いまの対象者は 3 人です。"),
                 qPrintable(ui->messages.last().text));
        QCOMPARE(ReadScheduleEntries().size(), size_t(1));
        // MagInfo stays empty, as scheduling alone records no issue.
        QCOMPARE(SelectInteger(u"select count(*) from MagInfo"_qs), 0);
        QVERIFY(form.resultLine().startsWith(u"予約 1: "_qs + shown));
        QCOMPARE(Column(form.schedulePage()->model(), 3), QStringList{u"予約の号"_qs});
    }

    // The open window sends what is due itself, and says so in the status bar.
    void theOpenWindowSendsWhatIsDue()
    {
        test::SmtpTestServer server;
        useServer(server.port());
        const QDateTime now = QDateTime::currentDateTime();
        // Taking off the seconds gives the start of the current minute, 14:23:00 at 14:23:45, so
        // the entry is already due when the window opens. No button is clicked after that.
        const int id = entry(u"今の号"_qs, now.addSecs(-now.time().second()));
        TMainForm form;
        QVERIFY(open(form));
        QTRY_VERIFY_WITH_TIMEOUT(ReadScheduleEntry(id)->state == ScheduleState::Done, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!form.scheduleRuns().running(), 30000);
        QCOMPARE(server.receivedCount(), 3);
        QVERIFY2(form.resultLine().contains(u"送信完了: 3 人"_qs), qPrintable(form.resultLine()));
    }

    // Closing while an entry waits and no user systemd runs: the publisher is told nothing
    // will send while the program is closed, and may stay.
    void closingWarnsThatNothingSendsWhileClosed()
    {
        useServer(25);
        entry(u"明日の号"_qs, QDateTime::currentDateTime().addDays(1));
        TMainForm form;
        QVERIFY(open(form));
        ui->answers = {Answer::No};
        // QWidget::close() returns false when the window refuses to close, which is what "No" must
        // lead to.
        QVERIFY(!form.close());
        QVERIFY(form.isVisible());
        QCOMPARE(ui->messages.last().text, ClosingWithSchedulesText(1));
        QCOMPARE(ui->messages.last().buttons, Buttons::YesNoDefaultNo);
        ui->answers = {Answer::Yes};
        QVERIFY(form.close());
    }

    // A window's send that finds itself outside the sending hours goes on at their start,
    // through the list.
    void aWindowSendOutsideTheHoursGoesOnThroughTheList()
    {
        test::SmtpTestServer server;
        const QTime in2h = QTime::currentTime().addSecs(2 * 3600);
        // The hours are minutes since midnight, and the end wraps round. At 21:30 the start is
        // 23:30, or 1410, and the end is 1470 % 1440 = 30, or 0:30. The present time is then two
        // hours before the start, outside the hours at any time of day.
        const int start = in2h.hour() * 60 + in2h.minute();
        useServer(server.port(), SendHours{true, start, (start + 60) % (24 * 60), false});
        TMainForm form;
        QVERIFY(open(form));
        ui->answers = {Answer::Yes};
        test::Control<QPushButton>(form.sendPage(), u"Button1"_qs)->click();
        QTRY_COMPARE_WITH_TIMEOUT(ReadScheduleEntries().size(), size_t(1), 30000);
        // front() needs an entry to be there; the wait above ends the test if none arrives.
        const ScheduleEntry rest = ReadScheduleEntries().front();
        QCOMPARE(rest.kind, ScheduleKind::Continuation);
        QCOMPARE(rest.cause, ScheduleCause::Hours);
        // Only the time of day is compared, since after 22:00 the start falls on the next day.
        QCOMPARE(rest.dueAt.toLocalTime().time(), QTime(in2h.hour(), in2h.minute()));
        QCOMPARE(server.receivedCount(), 0);
    }
};

GUI_TEST(ScheduleWindowTest)

#include "tst_schedule.moc"
