// The "メール送信" page: inputs shown per condition, the warnings before sending and
// listing, the post-send captions, the target list, the proof copy and the error log menu entry.

#include "GuiTest.h"
#include "DialogHelpers.h"
#include "ScriptedUi.h"
#include "controls/LongDatePicker.h"
#include "controls/NumberSpin.h"
#include "mainwindow/FHistoryPage.h"
#include "mainwindow/FMailPage.h"
#include "mainwindow/FMain.h"
#include "mainwindow/FMemberPage.h"
#include "mainwindow/FSendPage.h"
#include "history/FHistDlg.h"
#include "history/MemberLines.h"
#include "mainwindow/Magazines.h"
#include "members/MemberStore.h"
#include "platform/Folders.h"
#include "platform/TextFile.h"
#include "sending/MailThread.h"
#include "sending/SendConfirmation.h"
#include "sending/ServerSettings.h"
#include "store/CommonRows.h"
#include "store/MagazineRecord.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/MailServers.h"
#include "support/TestHome.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QItemSelectionModel>
#include <QJsonObject>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

using namespace yorukana;
using test::ScriptedUi;

class SendPageTest : public QObject {
    Q_OBJECT

    ScriptedUi* ui = nullptr;
    // A body with what the confirmation otherwise warns of (the sender, a way to stop), for
    // the tests that read the whole question.
    const QString kLawfulBody = u"本文\r\n発行者\r\n[unsubscribe]"_qs;

    // Gives the store one magazine and three members, of whom 1 and 3 have the first flag ON and 2
    // has it OFF. Tests count on these figures: a condition on Flg1 finds two people, and added
    // members start at number 4.
    static void AddMagazine()
    {
        MagazineRecord record;
        record.name = u"週刊"_qs;
        record.owner = u"発行者"_qs;
        record.address = u"owner@example.jp"_qs;
        // The order carries the meaning: three flags, then two counters, then two dates. Condition
        // 4 offers the first three as choices, condition 8 the next two, and the post-send
        // captions take their names from the same positions.
        record.fieldNames = {u"会員"_qs, u"有料"_qs, u"旧"_qs, u"回数"_qs, u"点数"_qs, u"誕生日"_qs, u"入会日"_qs};
        InsertMagazine(record);
        for (int i = 1; i <= 3; ++i) {
            MemberValues v;
            v.name = u"会員" + QString::number(i);
            v.address = u"m" + QString::number(i) + u"@example.jp";
            v.flags[0] = i != 2;
            // The first argument is the magazine's number. It is written as 1, so this helper has
            // to run on a fresh store before another magazine is inserted.
            InsertMember(1, v, u"20240101"_qs);
        }
    }
    // Writes the server row straight into the table, for tests that stop before a connection is
    // made: they run into a warning, answer No or cancel the count. Tests that really send use
    // UseServer with the port of a local server.
    static void SetSmtpServer()
    {
        ExecuteSql(u"insert into CommonTBL (key1, key2, int1, int2, int3, str1, str2, str3) "
                   u"values (100, 1, 25, 0, 0, 'smtp.example.jp', '', '')"_qs);
    }
    // The mail page's subject and body, made here when the editor is not on the page.
    static void WriteMail(TMainForm& form, const QString& subject, const QString& body)
    {
        auto* edit = form.mailPage()->findChild<QLineEdit*>(u"Edit1"_qs);
        if (!edit) {
            // The new edit gets the object name that is looked up above, so a second call finds it
            // again instead of adding another. The mail page is its parent and deletes it.
            edit = new QLineEdit(form.mailPage());
            edit->setObjectName(u"Edit1"_qs);
            edit->show();
        }
        edit->setText(subject);
        auto* rich = form.mailPage()->findChild<QWidget*>(u"RichEdit1"_qs);
        if (!rich) {
            rich = new QPlainTextEdit(form.mailPage());
            rich->setObjectName(u"RichEdit1"_qs);
            rich->show();
        }
        // The body is set through the Qt property, so the widget found need not be a
        // QPlainTextEdit. A widget without a property of that name would merely gain a dynamic
        // one, and its text would stay as it was.
        rich->setProperty("plainText", body);
    }

    // Starts the main window on the first magazine with this mail written; false when the
    // start-up failed.
    static bool OpenWithMail(TMainForm& form, const QString& subject, const QString& body)
    {
        if (!form.startUp())
            return false;
        form.show();
        // Row 0 is the magazine that AddMagazine made, so a test calls that before this helper.
        form.ListView1SelectItem(0);
        WriteMail(form, subject, body);
        return true;
    }
    // Clicks the radio button instead of setting the condition on the page, so the handlers behind
    // the button run as they do for the publisher.
    static void Choose(TMainForm& form, int condition)
    {
        test::Control<QRadioButton>(form.sendPage(), u"Condition" + QString::number(condition))->click();
    }
    // Reads the captions of the choice buttons now on the page. The name prefix keeps out the
    // condition buttons and the two date format buttons, which are radio buttons as well.
    static QStringList Entries(TMainForm& form)
    {
        QStringList entries;
        // The choice buttons are made anew for each condition, in their order.
        for (const QRadioButton* b : form.sendPage()->findChildren<QRadioButton*>())
            if (b->objectName().startsWith(u"Choice"))
                entries << b->text();
        return entries;
    }

private Q_SLOTS:
    // Has to come before the first test: the tests delete the error log folder and move a key file
    // below the user's configuration folder, and both must lie in the private home.
    void initTestCase() { test::UsePrivateHome(); }
    void init()
    {
        test::OpenFreshDataStore();
        // Logs left by an earlier test would spoil the checks that count log files or expect one
        // to exist.
        QDir(SendErrorLogFolder()).removeRecursively();
        // A new script for each test, so that messages.size() counts the boxes of this test alone.
        ui = &ScriptedUi::install();
    }
    // Runs after a failed test too. The test's window was a local variable and is already
    // destroyed here, so it no longer uses the store when that is closed.
    void cleanup()
    {
        ScriptedUi::uninstall();
        CloseStore();
    }

    void startsWithTheFirstConditionTodayAndFullDate()
    {
        TMainForm form;
        QVERIFY(form.startUp());
        TSendPage* page = form.sendPage();
        QCOMPARE(page->condition(), 1);
        QCOMPARE(test::Control<LongDatePicker>(page, u"DateTimePicker1"_qs)->date(), QDate::currentDate());
        QVERIFY(test::Control<QRadioButton>(page, u"RadioButton1"_qs)->isChecked());
        QCOMPARE(test::Control<QGroupBox>(page, u"RadioGroup3"_qs)->title(), u"送信条件"_qs);
        QCOMPARE(test::Control<QRadioButton>(page, u"Condition14"_qs)->text(), u"詳細設定"_qs);
        // The window is not shown in this test, so isVisible() would be false for every control.
        // isHidden() tells whether the control itself was hidden, which is what is asked here.
        QVERIFY(test::Control<QPushButton>(page, u"Button2"_qs)->isHidden());
        QVERIFY(test::Control<QGroupBox>(page, u"RadioGroup1"_qs)->isHidden());
        QVERIFY(test::Control<LongDatePicker>(page, u"DateTimePicker1"_qs)->isHidden());
        QCOMPARE(test::Control<QLabel>(page, u"Label8"_qs)->text(), u"送信後フラグを更新"_qs);
        QVERIFY(test::Control<QLabel>(page, u"Label8"_qs)->font().bold());
    }

    void withoutAMagazineConditionsFallBackAndListingWarnsOnce()
    {
        TMainForm form;
        QVERIFY(form.startUp());
        // Condition 4 needs the flag names of a magazine, and none is selected. The page warns and
        // goes back to condition 1, and the count of one message shows that going back does not
        // warn a second time.
        Choose(form, 4);
        QCOMPARE(form.sendPage()->condition(), 1);
        QCOMPARE(ui->messages.size(), 1);
        QCOMPARE(ui->lastText(), u"マガジン名を選択してください。"_qs);
        QVERIFY(test::Control<QGroupBox>(form.sendPage(), u"RadioGroup1"_qs)->isHidden());

        // Listing the targets needs a magazine as well and gives the same text, so the message
        // count tells the new warning from the old one.
        test::Control<QPushButton>(form.sendPage(), u"Button4"_qs)->click();
        QCOMPARE(ui->messages.size(), 2);
        QCOMPARE(ui->lastText(), u"マガジン名を選択してください。"_qs);
    }

    // Walks one window through conditions 4, 8, 13, 11 and 14 in that order. Each step checks what
    // the step before left behind, so the order of the blocks matters.
    void choiceGroupFollowsTheConditionAndStartsUnchosen()
    {
        AddMagazine();
        SetSmtpServer();
        TMainForm form;
        QVERIFY(form.startUp());
        form.show();
        form.ListView1SelectItem(0);
        TSendPage* page = form.sendPage();
        QCOMPARE(test::Control<QCheckBox>(page, u"CheckBox1"_qs)->text(), u"会員をON"_qs);
        QCOMPARE(test::Control<QCheckBox>(page, u"CheckBox5"_qs)->text(), u"点数を加算"_qs);
        QCOMPARE(test::Control<QCheckBox>(page, u"CheckBox7"_qs)->text(), u"入会日を今日の日付"_qs);

        Choose(form, 4);
        QCOMPARE(test::Control<QGroupBox>(page, u"RadioGroup1"_qs)->title(), u"フラグの選択"_qs);
        QCOMPARE(Entries(form), (QStringList{u"会員"_qs, u"有料"_qs, u"旧"_qs}));
        // Chooses the first flag so that the next change of condition has something to forget:
        // after condition 8 the choice must read -1, not position 0 carried over to the counters.
        page->setChoice(0);
        Choose(form, 8);
        QCOMPARE(test::Control<QGroupBox>(page, u"RadioGroup1"_qs)->title(), u"カウンタの選択"_qs);
        QCOMPARE(Entries(form), (QStringList{u"回数"_qs, u"点数"_qs}));
        QCOMPARE(page->choice(), -1);
        QCOMPARE(test::Control<QLabel>(page, u"Label6"_qs)->text(), u"カウンタ値"_qs);
        QVERIFY(!test::Control<NumberSpin>(page, u"NumberSpin1"_qs)->isHidden());

        WriteMail(form, u"件名"_qs, u"本文"_qs);
        // Puts the mail page in front first; otherwise the later check that the send page is
        // current would hold without the warning having switched pages.
        form.pages()->setCurrentWidget(form.mailPage());
        test::Control<QPushButton>(page, u"Button1"_qs)->click();
        QCOMPARE(ui->lastText(), u"フラグが選択されていません。"_qs);
        QCOMPARE(form.pages()->currentWidget(), form.sendPage());
        // MagInfo gets a row for an issue that is sent, so a count of 0 means the warning came
        // before anything was recorded.
        QCOMPARE(SelectInteger(u"select count(*) from MagInfo"_qs), 0);

        // 13 keeps the kind; 11 chooses the full date and hides both buttons.
        Choose(form, 13);
        QVERIFY(!test::Control<QRadioButton>(page, u"RadioButton2"_qs)->isHidden());
        // Chooses the month and day format under condition 13, so that the return to the full date
        // under condition 11 is a real change and not the starting state.
        test::Control<QRadioButton>(page, u"RadioButton2"_qs)->click();
        QCOMPARE(test::Control<LongDatePicker>(page, u"DateTimePicker1"_qs)->displayFormat(), u"M月d日"_qs);
        Choose(form, 11);
        QVERIFY(test::Control<QRadioButton>(page, u"RadioButton1"_qs)->isChecked());
        QVERIFY(test::Control<QRadioButton>(page, u"RadioButton1"_qs)->isHidden()
                && test::Control<QRadioButton>(page, u"RadioButton2"_qs)->isHidden());
        QCOMPARE(test::Control<LongDatePicker>(page, u"DateTimePicker1"_qs)->displayFormat(), LongDatePicker::longDateFormat());

        Choose(form, 14);
        QVERIFY(!test::Control<QPushButton>(page, u"Button2"_qs)->isHidden());
        QVERIFY(test::Control<QGroupBox>(page, u"RadioGroup1"_qs)->isHidden());
    }

    // The body is filled and the subject left empty, so the subject is the one thing to complain
    // about. The page must change and the cursor must land in the subject edit.
    void missingSubjectOrBodyBringsTheMailPageForward()
    {
        AddMagazine();
        SetSmtpServer();
        TMainForm form;
        QVERIFY(OpenWithMail(form, {}, u"本文"_qs));
        form.pages()->setCurrentWidget(form.sendPage());
        form.activateWindow();
        // QApplication::focusWidget() gives null while no window of the program is active, so the
        // window must be active before the focus can be checked.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        test::Control<QPushButton>(form.sendPage(), u"Button1"_qs)->click();
        QCOMPARE(ui->lastText(), u"件名が未入力です。"_qs);
        QCOMPARE(form.pages()->currentWidget(), form.mailPage());
        // Focus may arrive with a later event, so it is waited for instead of compared at once.
        QVERIFY(QTest::qWaitFor([&] { return QApplication::focusWidget() == form.mailPage()->findChild<QLineEdit*>(u"Edit1"_qs); }, 2000));
    }

    void anEmptyFreeConditionSendsToEveryoneAndAKeptOneSelects()
    {
        AddMagazine();
        SetSmtpServer();
        TMainForm form;
        QVERIFY(OpenWithMail(form, u"件名"_qs, u"本文"_qs));
        Choose(form, 14);
        // No is enough here: the question's first words tell which condition the page would use,
        // and nothing has to be sent.
        ui->answers = {Answer::No};
        test::Control<QPushButton>(form.sendPage(), u"Button1"_qs)->click();
        QCOMPARE(ui->messages.size(), 1);
        QCOMPARE(ui->messages.last().kind, MessageKind::Confirmation);
        QVERIFY2(ui->lastText().startsWith(u"無条件"_qs), qPrintable(ui->lastText()));

        // The first string is the condition in words, the second the SQL that selects. Flg1 = 1
        // holds for members 1 and 3, which is the list expected below.
        form.state().setFreeCondition({u"会員 = ON"_qs, u"U.Flg1 = 1"_qs});
        bool seen = false;
        // The list opens as a modal dialog, and click() does not return until that is closed. The
        // timer is therefore set before the click and fires inside the dialog's own event loop,
        // where it reads the lines and closes it.
        QTimer::singleShot(0, [&seen] {
            auto* dialog = qobject_cast<THistDlg*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            seen = true;
            QCOMPARE(dialog->windowTitle(), u"対象者一覧"_qs);
            QCOMPARE(dialog->model()->lines().toStringList().join(u'\n'), u"会員1 <m1@example.jp>\n会員3 <m3@example.jp>"_qs);
            dialog->reject();
        });
        test::Control<QPushButton>(form.sendPage(), u"Button4"_qs)->click();
        // A failed check inside the lambda leaves the lambda alone. This flag makes the test fail
        // when the dialog did not come up at all.
        QVERIFY(seen);
    }

    void aLongCountCanBeCancelledAndNothingIsRecorded()
    {
        AddMagazine();
        SetSmtpServer();
        TMainForm form;
        QVERIFY(OpenWithMail(form, u"件名"_qs, u"本文"_qs));
        Choose(form, 14);
        // A minute of work within the step budget: a few steps per row, each making a blob.
        form.state().setFreeCondition({u"遅い条件"_qs, u"U.UserIdx < (with recursive r(n) as (select 1 union all select n + 1 "
                                                 u"from r where n < 5000) select count(*) from r "
                                                 u"where length(randomblob(4000000)) > 0)"_qs});
        // Sending and listing both count the targets first, so the same cancel is tried through
        // both buttons. The second pass also shows that the first left the page working.
        for (QPushButton* button : {test::Control<QPushButton>(form.sendPage(), u"Button1"_qs),
                                    test::Control<QPushButton>(form.sendPage(), u"Button4"_qs)}) {
            ui->messages.clear();
            ui->answers = {Answer::Yes};
            // Must exist before the click, since the click does not return until the count has
            // ended or been cancelled.
            test::CancelWhenBoxShows cancel;
            button->click();
            QVERIFY(cancel.clicked);
            // Nothing more said than the question before sending; the window is usable again.
            QVERIFY(ui->messages.size() <= 1);
            QVERIFY(form.isEnabled());
            QVERIFY(!QApplication::activeModalWidget());
        }
        QCOMPARE(SelectInteger(u"select count(*) from MagInfo"_qs), 0);
        QCOMPARE(form.sendingCount(), 0);
    }

    // The password is saved while its key exists, and the key file is then moved away, so the
    // stored password can no longer be read. The send must stop with one warning, before a row is
    // written or the server contacted.
    void aPasswordWithoutItsKeyIsRefusedBeforeAnythingIsRecorded()
    {
        AddMagazine();
        test::SmtpTestServer server({.user = u"alice"_qs, .password = u"pw"_qs});
        ServerSettings s;
        s.smtpServer = u"127.0.0.1"_qs;
        s.smtpPort = server.port();
        s.smtpAuth = true;
        s.smtpUser = u"alice"_qs;
        s.smtpPassword = u"pw"_qs;
        SaveServerSettings(s, {});
        const QString key =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/yorukana/secret-key";
        QVERIFY(QFile::rename(key, key + u".away"));
        TMainForm form;
        // The result is kept and checked further down: a QVERIFY here would return from the test
        // with the key file still moved away, and later tests would miss it.
        const bool started = form.startUp();
        form.show();
        form.ListView1SelectItem(0);
        WriteMail(form, u"件名"_qs, u"本文"_qs);
        // A Yes lies ready although no question is expected. If the question did come, the send
        // would go on and the checks on messages, rows and server commands would fail.
        ui->answers = {Answer::Yes};
        test::Control<QPushButton>(form.sendPage(), u"Button1"_qs)->click();
        // Put back before the first check that can end the test early.
        QFile::rename(key + u".away", key);
        QVERIFY(started);
        QCOMPARE(ui->messages.size(), 1);
        QCOMPARE(ui->messages[0].kind, MessageKind::Warning);
        QCOMPARE(ui->messages[0].text, u"保存されたパスワードの鍵がありません。パスワードを入力し直してください"_qs);
        QCOMPARE(SelectInteger(u"select count(*) from MagInfo"_qs), 0);
        QCOMPARE(form.sendingCount(), 0);
        // Not one command reached the server, so the refusal came before any talk with it.
        QVERIFY(server.commands().isEmpty());
    }

    void cancellingTheConfirmationRecordsNothing()
    {
        AddMagazine();
        SetSmtpServer();
        TMainForm form;
        // With this body the question holds no added warnings, so its text can be compared whole.
        QVERIFY(OpenWithMail(form, u"件名"_qs, kLawfulBody));
        ui->answers = {Answer::No};
        test::Control<QPushButton>(form.sendPage(), u"Button1"_qs)->click();
        QCOMPARE(ui->messages.last().kind, MessageKind::Confirmation);
        QCOMPARE(ui->lastText(), u"無条件\r\n上記の条件でメールを送信します。よろしいですか？"_qs);
        QCOMPARE(ui->messages.last().buttons, Buttons::YesNoCancel);
        QCOMPARE(SelectInteger(u"select count(*) from MagInfo"_qs), 0);
    }

    // The post-send choices stay ticked when another magazine becomes current; the
    // question then names the changes with that magazine's own fields.
    void confirmationNamesThePostSendChangesOfTheCurrentMagazine()
    {
        AddMagazine();
        MagazineRecord shop;
        shop.name = u"ショップ通信"_qs;
        shop.owner = u"発行者"_qs;
        shop.address = u"shop@example.jp"_qs;
        // Differs from the first magazine in the fourth and seventh names: 購入回数 for 回数 and 最終購入日
        // for 入会日. Those are the fields ticked below, so a question built with the old magazine's
        // names would be caught.
        shop.fieldNames = {u"会員"_qs, u"有料"_qs, u"旧"_qs, u"購入回数"_qs, u"点数"_qs, u"誕生日"_qs, u"最終購入日"_qs};
        const int second = InsertMagazine(shop);
        SetSmtpServer();
        TMainForm form;
        QVERIFY(form.startUp());
        form.show();
        form.ListView1SelectItem(0);
        TSendPage* page = form.sendPage();
        // Ticked while the first magazine is current. CheckBox4 stands for the first counter and
        // CheckBox7 for the second date.
        test::Control<QCheckBox>(page, u"CheckBox4"_qs)->click();
        test::Control<QCheckBox>(page, u"CheckBox7"_qs)->click();
        form.ListView1SelectItem(1);
        // Makes sure row 1 really is the second magazine, so that the names in the question prove
        // something.
        QCOMPARE(form.state().currentMagazine(), second);
        WriteMail(form, u"件名"_qs, kLawfulBody);
        ui->answers = {Answer::No};
        test::Control<QPushButton>(page, u"Button1"_qs)->click();
        QCOMPARE(ui->messages.last().kind, MessageKind::Confirmation);
        QCOMPARE(ui->lastText(),
                 u"無条件\r\n送信後: 購入回数 +1、最終購入日 = 今日\r\n上記の条件でメールを送信します。よろしいですか？"_qs);
        QCOMPARE(SelectInteger(u"select count(*) from MagInfo"_qs), 0);
    }

    // The messages are looked at before the question: it says who gets UTF-8 and why.
    void confirmationSaysWhoGetsUtf8()
    {
        AddMagazine();
        MemberValues v;
        // 𠮷 is U+20BB7, which ISO-2022-JP cannot express. Of the four members this one alone has
        // it in the name, hence the "1 人" in the question.
        v.name = u"𠮷田"_qs;
        v.address = u"yoshida@example.jp"_qs;
        InsertMember(1, v, u"20240101"_qs);
        SetSmtpServer();
        TMainForm form;
        // The body has no such character itself; it comes in with the member's name. The question
        // can therefore be right only if the text is looked at with the names filled in.
        QVERIFY(OpenWithMail(form, u"件名"_qs, u"[member name]様\r\n" + kLawfulBody));
        ui->answers = {Answer::No};
        test::Control<QPushButton>(form.sendPage(), u"Button1"_qs)->click();
        QCOMPARE(ui->messages.last().kind, MessageKind::Confirmation);
        QCOMPARE(ui->lastText(), u"無条件\r\nISO-2022-JP で読めない文字（𠮷）を含むため、1 人には UTF-8 で送信します"
                                 u"（ISO-2022-JP で送るには、その文字を書き換えてください。① は (1) になど）。\r\n"
                                 u"上記の条件でメールを送信します。よろしいですか？"_qs);
        QCOMPARE(SelectInteger(u"select count(*) from MagInfo"_qs), 0);
    }

    // A magazine made before the UTF-8 choice was a magazine's: its first send says once
    // that mail with 機種依存文字 now goes as UTF-8. A question answered "No" sent nothing,
    // so the next one says it again; after a send it is not said again.
    void theFirstSendTellsOnceOfTheUtf8Choice()
    {
        test::SmtpTestServer server;
        AddMagazine();
        // Removes the stored choice that came with the new magazine, which leaves it in the state
        // of one made before the choice existed.
        ExecuteSql(u"delete from CommonTBL where key1 = "_qs + QString::number(kMagazineUtf8Row));
        UseServer(server.port());
        TMainForm form;
        QVERIFY(OpenWithMail(form, u"件名"_qs, kLawfulBody));
        // Fetched before the first click, while the magazine still has no choice of its own.
        const QString notice = Utf8ChoiceNotice(1);
        QVERIFY(notice.contains(Utf8ChoiceCaption()));
        // The first round answers No and the second Yes, and both questions must hold the notice.
        // The Yes of the second round starts a real send to the test server.
        for (const Answer answer : {Answer::No, Answer::Yes}) {
            ui->answers = {answer};
            test::Control<QPushButton>(form.sendPage(), u"Button1"_qs)->click();
            QCOMPARE(ui->messages.last().kind, MessageKind::Confirmation);
            QVERIFY2(ui->lastText().contains(notice), qPrintable(ui->lastText()));
        }
        // The Yes has stored a choice for the magazine, and its value is to use UTF-8 when needed.
        // This is what keeps the notice out of the next question.
        QVERIFY(HasOwnUtf8Choice(1));
        QVERIFY(ReadUtf8WhenNeeded(1));
        // Lets the running send end before the button is clicked for the third time.
        QVERIFY(QTest::qWaitFor([&] { return form.sendingCount() == 0; }, 30000));
        ui->answers = {Answer::No};
        test::Control<QPushButton>(form.sendPage(), u"Button1"_qs)->click();
        QVERIFY2(!ui->lastText().contains(u"お知らせ"_qs), qPrintable(ui->lastText()));
    }

    // Saves settings for a server on this machine, without login. The caps default to those of an
    // empty SendCaps, so a test that passes none sends without being stopped by one.
    static void UseServer(int port, const SendCaps& caps = {})
    {
        ServerSettings s;
        s.smtpServer = u"127.0.0.1"_qs;
        s.smtpPort = port;
        s.caps = caps;
        SaveServerSettings(s, {});
    }
    // The settings saved over the stored ones.
    static void UseServerAgain(int port)
    {
        ServerSettings s;
        // Loading fills s and also returns the rows that were read; handing these back to the save
        // makes it replace the stored settings. The caps and the server name stay as they were and
        // the port alone changes.
        const ServerSettingsRows rows = LoadServerSettings(s);
        s.smtpPort = port;
        SaveServerSettings(s, rows);
    }
    // Adds members without a name to magazine 1. AddMagazine has made numbers 1 to 3, so calls
    // start at 4 and the second argument is then the total: 4 to 60 makes 60 members.
    static void AddMembers(int from, int to)
    {
        // One transaction around the whole loop, so that some hundred inserts are not committed
        // one by one.
        Transaction t;
        for (int i = from; i <= to; ++i) {
            MemberValues v;
            v.address = u"m" + QString::number(i) + u"@example.jp";
            InsertMember(1, v, u"20240101"_qs);
        }
        t.commit();
    }

    // Sends to 60 members twice in the same window and checks the totals, the recorded issue and
    // the flag changed after sending.
    void sendRecordsStartsTheWorkerAndCountsItsProgress()
    {
        test::SmtpTestServer server;
        AddMagazine();
        AddMembers(4, 60);
        UseServer(server.port());
        TMainForm form;
        QVERIFY(OpenWithMail(form, u"件名"_qs, u"本文"_qs));
        // The caption of this box is 会員をON. Member 2 starts with the flag OFF, so 60 members with
        // Flg1 = 1 afterwards means the change was applied to those who lacked it.
        test::Control<QCheckBox>(form.sendPage(), u"CheckBox1"_qs)->setChecked(true);
        ui->answers = {Answer::Yes};
        test::Control<QPushButton>(form.sendPage(), u"Button1"_qs)->click();
        QCOMPARE(form.progressTotal(), 60);
        QVERIFY(QTest::qWaitFor([&] { return form.sendingCount() == 0; }, 60000));
        QCOMPARE(form.progressDone(), 60);
        QVERIFY(form.sendFinished());
        // 60 members but two messages: UseUserName is not set here, so many addresses share one
        // message. Tests that need a message per member set it to 1.
        QCOMPARE(server.received().size(), 2);
        QCOMPARE(SelectInteger(u"select SendCnt from MagInfo where MagCnt = 1"_qs), 60);
        QCOMPARE(SelectInteger(u"select count(*) from MagUser where Flg1 = 1"_qs), 60);

        // The next send starts the totals afresh once everything was counted.
        ui->answers = {Answer::Yes};
        test::Control<QPushButton>(form.sendPage(), u"Button1"_qs)->click();
        // 60 and not 120: the first send was counted to its end, so the second does not add to it.
        QCOMPARE(form.progressTotal(), 60);
        QVERIFY(QTest::qWaitFor([&] { return form.sendingCount() == 0; }, 60000));
        QCOMPARE(ui->messages.size(), 2);  // the two confirmations, nothing else
    }

    // The end of a send is a line in the status bar, not a box: how many the server took,
    // how many failed and the error log when there is one. The line stays a while, then goes.
    void aSendEndsWithAStatusLineThatGoesAfterAWhile_data()
    {
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("log");
        QTest::newRow("all taken") << QStringList() << u"送信完了: 10 人 (失敗 0 人)"_qs << false;
        // Both refused addresses belong to the ten members, so 10 splits into 8 taken and 2
        // failed. A refusal also means there is a log to name in the line.
        QTest::newRow("two refused")
            << QStringList{u"m5@example.jp"_qs, u"m9@example.jp"_qs} << u"送信完了: 8 人 (失敗 2 人)"_qs << true;
    }
    void aSendEndsWithAStatusLineThatGoesAfterAWhile()
    {
        QFETCH(QStringList, refused);
        QFETCH(QString, line);
        QFETCH(bool, log);
        test::SmtpTestServer server({.refuse = refused});
        AddMagazine();
        // Ten members with the three of AddMagazine, the number that both expected lines add up
        // to.
        AddMembers(4, 10);
        UseServer(server.port());
        TMainForm form;
        QVERIFY(OpenWithMail(form, u"件名"_qs, u"本文"_qs));
        ui->answers = {Answer::Yes};
        test::Control<QPushButton>(form.sendPage(), u"Button1"_qs)->click();
        QVERIFY(QTest::qWaitFor([&] { return form.sendingCount() == 0; }, 60000));

        QCOMPARE(ui->messages.size(), 1);  // the confirmation alone
        const QString shown = form.resultLine();
        QVERIFY2(shown.startsWith(line), qPrintable(shown));
        // Compares the finding with the flag, so it checks both ways: the log's path is there
        // after a failure and absent when everything was taken.
        QCOMPARE(shown.contains(u"  エラーログ: "_qs + QDir::toNativeSeparators(SendErrorLogFolder())), log);
        if (log) {
            // "エラーログ: " is 7 characters long, five for the word and two for the colon and the
            // space, so what remains is the path.
            const QString path = shown.mid(shown.indexOf(u"エラーログ: "_qs) + 7);
            QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        }

        QTimer* timer = form.resultLineTimer();
        QVERIFY(timer->isActive());
        QVERIFY(timer->interval() >= 5000 && timer->interval() <= 5 * 60 * 1000);
        // Setting the interval of a running QTimer starts it again with the new value, so the line
        // goes almost at once and the test need not wait the real time.
        timer->setInterval(1);  // the while, shortened
        QVERIFY(QTest::qWaitFor([&] { return form.resultLine().isEmpty(); }, 5000));
    }

    void aConnectionFailureIsShownByTheWindow()
    {
        AddMagazine();
        // Held for the whole test, so that the port it names is the one the send tries.
        const test::ClosedPort closed;
        UseServer(closed.port());
        TMainForm form;
        QVERIFY(OpenWithMail(form, u"件名"_qs, u"本文"_qs));
        ui->answers = {Answer::Yes};
        test::Control<QPushButton>(form.sendPage(), u"Button1"_qs)->click();
        // The worker's end and the error box are waited for together, so the checks do not depend
        // on which comes first.
        QVERIFY(QTest::qWaitFor([&] { return form.sendingCount() == 0 && ui->messages.size() == 2; }, 60000));
        QCOMPARE(ui->messages.last().kind, MessageKind::Error);
        QVERIFY(ui->lastText().startsWith(u"SMTPの接続エラー "_qs));
    }

    // Closing the window mid-send stops the worker: the members it reached are recorded as
    // accepted and changed, the rest stay untried. The next start names the issue in the
    // status bar, and "未送信分を送信..." on the history page sends to exactly the rest.
    void closingWhileAWorkerRunsStopsItAndTheHistoryFinishesTheRest()
    {
        // A delay of 2 ms per message makes 400 messages last at least 0.8 s, which leaves time to
        // close the window in the middle.
        test::SmtpTestServer server({.costMs = 2});
        AddMagazine();
        AddMembers(4, 400);
        // One message per member, so the number of messages received can be compared directly with
        // the number of member rows.
        ExecuteSql(u"update Magzine set UseUserName = 1"_qs);
        UseServer(server.port());
        {
            // The first window lives in its own block and is destroyed before the store is opened
            // again for the second one.
            TMainForm form;
            QVERIFY(form.startUp());
            QVERIFY(form.unfinishedNotice().isEmpty());
            form.show();
            form.ListView1SelectItem(0);
            WriteMail(form, u"件名"_qs, u"本文"_qs);
            test::Control<QCheckBox>(form.sendPage(), u"CheckBox4"_qs)->setChecked(true);
            ui->answers = {Answer::Yes};
            test::Control<QPushButton>(form.sendPage(), u"Button1"_qs)->click();
            // Waits until the send is well under way, so that the close finds both members done
            // and members left.
            QVERIFY(QTest::qWaitFor([&] { return form.progressDone() >= 26; }, 60000));
            // Answers the question about interrupting the send that close() asks.
            ui->answers = {Answer::Yes};
            QVERIFY(form.close());
            QCOMPARE(ui->messages.last().text, u"送信中のメールがあります。中断して終了しますか？"_qs);
            QVERIFY(!StoreIsOpen());
            QCOMPARE(form.sendingCount(), 0);
        }
        // Closing the window closed the store, so it is opened again to read what the worker
        // recorded.
        OpenStore(StoreFilePath());
        const qint64 reached = server.received().size();
        // The server's count is the measure for the rest of the test. It has to lie below 400, or
        // there would be nothing left to resume.
        QVERIFY(reached >= 26 && reached < 400);
        // SendComplete 2 marks a member the server accepted and 0 one not yet tried. The two
        // counts add up to 400, so no member is left in another state.
        QCOMPARE(SelectInteger(u"select count(*) from MagHist where SendComplete = 2"_qs), reached);
        QCOMPARE(SelectInteger(u"select count(*) from MagHist where SendComplete = 0"_qs), 400 - reached);
        QCOMPARE(SelectInteger(u"select count(*) from MagUser where Count1 = 1"_qs), reached);
        const QStringList logs = QDir(SendErrorLogFolder()).entryList({u"*エラー.txt"_qs});
        QVERIFY(!logs.isEmpty());

        TMainForm form;
        QVERIFY(form.startUp());
        const QString left = QString::number(400 - reached);
        QCOMPARE(form.unfinishedNotice(),
                 u"送信が終わっていない発行があります: 週刊 発行番号 1 (未送信 "_qs + left
                     + u" 人)。「履歴」の「未送信分を送信...」か yorukana-cli send --resume 1 で送信できます。");
        // The two are the confirmation of the send and the question at closing.
        QCOMPARE(ui->messages.size(), 2);  // a line in the status bar, no box
        form.show();
        form.ListView1SelectItem(0);
        form.pages()->setCurrentWidget(form.historyPage());
        form.historyPage()->list()->selectionModel()->select(form.historyPage()->model()->index(0, 0),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        ui->answers = {Answer::Yes};
        // Opens the resume from the history page's menu action for the issue selected above.
        form.findChild<QAction*>(u"R1"_qs)->trigger();
        QCOMPARE(ui->choicesShown.size(), 1);
        QVERIFY(ui->lastText().contains(u"未送信 "_qs + left + u" 人"));
        // The progress total is the number of members left, not the 400 of the issue.
        QCOMPARE(form.progressTotal(), int(400 - reached));
        QVERIFY(QTest::qWaitFor([&] { return form.sendingCount() == 0; }, 60000));
        QVERIFY(QTest::qWaitFor([&] { return form.unfinishedNotice().isEmpty(); }, 5000));
        QStringList all;
        for (const test::ReceivedMail& m : server.received())
            all << m.to;
        QCOMPARE(all.size(), 400);
        // removeDuplicates() returns how many entries it took out. With 400 addresses and 0
        // removed, every member got exactly one message over the two runs.
        QCOMPARE(all.removeDuplicates(), 0);
        QCOMPARE(SelectInteger(u"select count(*) from MagHist where SendComplete = 2"_qs), 400);
        // Count1 = 1 for all 400 shows that the resume applied the post-send change to the rest
        // and did not repeat it for those already done.
        QCOMPARE(SelectInteger(u"select count(*) from MagUser where Count1 = 1"_qs), 400);
        QCOMPARE(SelectInteger(u"select count(*) from MagInfo"_qs), 1);  // no new issue
    }

    // The worker never waits for the window: it sends to the end while the window's
    // thread runs no event at all, and its reports are all counted once they are delivered.
    void aSendRunsToItsEndWhileTheWindowRunsNoEvents()
    {
        test::SmtpTestServer server;
        AddMagazine();
        AddMembers(4, 120);
        ExecuteSql(u"update Magzine set UseUserName = 1"_qs);
        UseServer(server.port());
        TMainForm form;
        QVERIFY(OpenWithMail(form, u"件名"_qs, u"本文"_qs));
        ui->answers = {Answer::Yes};
        test::Control<QPushButton>(form.sendPage(), u"Button1"_qs)->click();
        QCOMPARE(form.sendingCount(), 1);
        const QDeadlineTimer deadline(60000);
        // Sleeps instead of using QTest::qWait, which would run the event loop and deliver the
        // worker's reports. The loop blocks the window's thread, and the deadline ends it if the
        // send should stall.
        while (server.receivedCount() < 120 && !deadline.hasExpired())
            QThread::msleep(10);
        QCOMPARE(server.receivedCount(), 120);
        QCOMPARE(form.progressDone(), 0);  // nothing delivered yet
        // The first point at which events run again; the queued reports arrive here and bring the
        // progress from 0 to 120.
        QVERIFY(QTest::qWaitFor([&] { return form.sendingCount() == 0; }, 60000));
        QCOMPARE(form.progressDone(), 120);
        QCOMPARE(form.progressTotal(), 120);
        QVERIFY(form.sendFinished());
    }

    // "中断して終了" stops the send the moment the publisher answers はい: the notice about
    // update files that follows may stay up as long as the publisher reads it, and no
    // message goes out meanwhile. The rows after the last message stay untried.
    void closingDuringASendStopsItAtTheNextMessage()
    {
        // With 20 ms per message, 300 messages take at least 6 s, so the close falls into the
        // middle of the send.
        test::SmtpTestServer server({.costMs = 20});
        AddMagazine();
        AddMembers(4, 300);
        ExecuteSql(u"update Magzine set UseUserName = 1"_qs);
        // A downloaded update not yet applied: closing tells about it after the question.
        ExecuteSql(u"insert into CommonTBL (key1, key2, int1, int2, int3, str1, str2, str3) "
                   u"values (1000, 1, 0, 0, 0, '990000', '', 'setup.exe')"_qs);
        UseServer(server.port());
        TMainForm form;
        QVERIFY(OpenWithMail(form, u"件名"_qs, u"本文"_qs));
        ui->answers = {Answer::Yes};
        test::Control<QPushButton>(form.sendPage(), u"Button1"_qs)->click();
        QVERIFY(QTest::qWaitFor([&] { return server.receivedCount() >= 10; }, 60000));

        // Stays -1 if the question is not shown; the limit below would then be 0 and the test
        // would fail, since at least 10 messages have gone out.
        int atAnswer = -1;
        // Set after the send was confirmed, so the one confirmation it sees is the question at
        // closing. It notes how many messages had arrived then and holds the notice open for 1.5
        // s, time for about 75 more messages if the worker were still running.
        ui->whileShown = [&](const test::ShownMessage& m) {
            if (m.kind == MessageKind::Confirmation)
                atAnswer = server.receivedCount();
            else if (m.kind == MessageKind::Information)
                QThread::msleep(1500);  // the publisher reads the notice
        };
        ui->answers = {Answer::Yes};
        QVERIFY(form.close());
        // The function refers to the local atAnswer, so it is taken out as soon as the boxes are
        // over.
        ui->whileShown = nullptr;
        QVERIFY(!StoreIsOpen());
        QCOMPARE(ui->messages.last().kind, MessageKind::Information);

        // The message under way when the answer came may still go out, and no other.
        const int reached = server.receivedCount();
        // One more than at the answer is allowed, for the message already on its way.
        QVERIFY2(reached <= atAnswer + 1, qPrintable(QString::number(reached) + u" after " + QString::number(atAnswer)));
        OpenStore(StoreFilePath());
        QCOMPARE(SelectInteger(u"select count(*) from MagHist where SendComplete = 2"_qs), reached);
        QCOMPARE(SelectInteger(u"select count(*) from MagHist where SendComplete = 0"_qs), 300 - reached);
    }

    // A server gone silent holds the send in a socket wait of up to ten minutes: closing
    // ends that wait at once, and the program is closed within two seconds. The message
    // that waited for its verdict is unknown; one that waited before it went out whole
    // reached nobody and stays untried with the rest. The error log says why it stopped.
    void closingWhileTheServerIsSilentTakesUnderTwoSeconds_data()
    {
        // The two rows place the silence before and after the message was handed over whole,
        // because the member's recorded state differs between them.
        QTest::addColumn<bool>("afterTheDot");
        QTest::newRow("silent at MAIL FROM of the fourth message") << false;
        QTest::newRow("silent after the dot of the first message") << true;
    }
    void closingWhileTheServerIsSilentTakesUnderTwoSeconds()
    {
        QFETCH(bool, afterTheDot);
        QDir(SendErrorLogFolder()).removeRecursively();
        test::SmtpServerOptions options;
        // A very long verdict delay holds the first message after its text went out; silentAfter =
        // 3 lets three messages through and holds the fourth at its MAIL FROM.
        if (afterTheDot)
            options.costMs = 600000;  // a verdict that never comes while the test runs
        else
            options.silentAfter = 3;
        test::SmtpTestServer server(options);
        AddMagazine();
        AddMembers(4, 50);
        ExecuteSql(u"update Magzine set UseUserName = 1"_qs);
        UseServer(server.port());
        TMainForm form;
        QVERIFY(OpenWithMail(form, u"件名"_qs, u"本文"_qs));
        ui->answers = {Answer::Yes};
        test::Control<QPushButton>(form.sendPage(), u"Button1"_qs)->click();
        // The number of messages accepted before the silence, and so also the number of MAIL
        // commands that have to be exceeded: the first MAIL in one case, the fourth in the other.
        const int sent = afterTheDot ? 0 : 3;
        QVERIFY(QTest::qWaitFor([&] { return server.commands().count(u"MAIL"_qs) > sent; }, 60000));
        // The MAIL command is seen before the worker has reached the wait that is to be
        // interrupted, so it gets a little more time.
        QTest::qWait(300);  // the worker is in its wait now

        ui->answers = {Answer::Yes};
        QElapsedTimer closing;
        closing.start();
        QVERIFY(form.close());
        QVERIFY2(closing.elapsed() < 2000, qPrintable(QString::number(closing.elapsed()) + u" ms"));
        QVERIFY(!StoreIsOpen());

        OpenStore(StoreFilePath());
        // The three counts make 50: 3 accepted, 0 unknown and 47 untried when the silence came at
        // MAIL FROM, and 0, 1 and 49 when it came after the dot.
        QCOMPARE(SelectInteger(u"select count(*) from MagHist where SendComplete = 2"_qs), sent);
        QCOMPARE(SelectInteger(u"select count(*) from MagHist where SendComplete = 1"_qs), afterTheDot ? 1 : 0);
        QCOMPARE(SelectInteger(u"select count(*) from MagHist where SendComplete = 0"_qs), 50 - sent - (afterTheDot ? 1 : 0));
        const QStringList logs = QDir(SendErrorLogFolder()).entryList({u"*エラー.txt"_qs});
        QCOMPARE(logs.size(), 1);
        const QString log = ReadTextFile(SendErrorLogFolder() + logs[0]);
        QVERIFY2(log.contains(StoppedRunLine()), qPrintable(log));
        // The log speaks of an unknown result just when a whole message was left without a
        // verdict.
        QCOMPARE(log.contains(u"送信結果不明"_qs), afterTheDot);
    }

    void aProofCopyGoesToTheAddressAskedForAndRecordsNothing()
    {
        test::SmtpTestServer server;
        AddMagazine();
        UseServer(server.port());
        TMainForm form;
        QVERIFY(OpenWithMail(form, u"件名"_qs, u"[member name] 様\r\n"_qs));
        // Ticked post-send changes are not for a proof.
        test::Control<QCheckBox>(form.sendPage(), u"CheckBox1"_qs)->setChecked(true);
        const qint64 flagged = SelectInteger(u"select count(*) from MagUser where Flg1 = 1"_qs);
        auto* proof = test::Control<QPushButton>(form.sendPage(), u"Button5"_qs);
        QCOMPARE(proof->text(), u"確認用に送信..."_qs);
        // Waits for the mail and for the button to be enabled again, which marks the end of a
        // proof, so that the next click is not lost on a disabled button.
        const auto sent = [&](int count) {
            return QTest::qWaitFor([&] { return server.receivedCount() == count && proof->isEnabled(); }, 60000);
        };

        // Cancelled, or an address with a name: nothing goes.
        ui->texts = {std::nullopt};
        proof->click();
        QCOMPARE(ui->textQuestions.size(), 1);
        QCOMPARE(ui->textQuestions[0].initial, u"owner@example.jp"_qs);  // the magazine's address
        // A name with the address is refused with a warning instead of being cut down to the
        // address.
        ui->texts = {u"校正 <proof@example.org>"_qs};
        proof->click();
        QCOMPARE(ui->messages.last().kind, MessageKind::Warning);
        QVERIFY(ui->lastText().contains(u"アドレスだけ"_qs));

        // No member chosen: the condition's first target; then the member selected on
        // the member page.
        const struct {
            int selectedRow;  // -1 for none
            QString bodyHas;
        } cases[] = {{-1, u"会員1 様"_qs}, {2, u"会員3 様"_qs}};
        int count = 0;
        for (const auto& c : cases) {
            QTreeView* list = form.memberPage()->list();
            list->selectionModel()->clearSelection();
            if (c.selectedRow >= 0)
                list->selectionModel()->select(list->model()->index(c.selectedRow, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            // The blanks around the address must be dropped; the receiver compared below has none.
            ui->texts = {u" proof@example.org "_qs};
            proof->click();
            QVERIFY(!proof->isEnabled());  // one proof at a time
            QVERIFY(sent(++count));
            // The closing message can come a little after the button is enabled, so it is tried
            // again until it is there.
            QTRY_COMPARE(ui->messages.last().kind, MessageKind::Information);
            QVERIFY(ui->lastText().contains(u"proof@example.org"_qs));
            const test::ReceivedMail mail = server.received().last();
            QCOMPARE(mail.to, QStringList{u"proof@example.org"_qs});
            // The mail is decoded by Python and not by the program's own code, so an error in the
            // encoding cannot cancel itself out.
            const QJsonObject read = test::ReadWithPython(mail.raw);
            QCOMPARE(read[u"subject"].toString(), u"[確認]件名"_qs);
            QVERIFY2(read[u"body"].toString().contains(c.bodyHas), qPrintable(read[u"body"].toString()));
        }
        QCOMPARE(SelectInteger(u"select count(*) from MagInfo"_qs), 0);
        QCOMPARE(SelectInteger(u"select count(*) from MagHist"_qs), 0);
        QCOMPARE(SelectInteger(u"select count(*) from MagUser where Flg1 = 1"_qs), flagged);
        // A proof does not count as a send in the window's count of running sends.
        QCOMPARE(form.sendingCount(), 0);

        // A server that is not there is said in an error box.
        const test::ClosedPort closed;
        // Changes the port of the stored settings under the running window; the next proof picks
        // it up without a restart.
        UseServerAgain(closed.port());
        ui->texts = {u"proof@example.org"_qs};
        proof->click();
        QVERIFY(QTest::qWaitFor([&] { return proof->isEnabled(); }, 60000));
        QTRY_COMPARE(ui->messages.last().kind, MessageKind::Error);
        QVERIFY(ui->lastText().contains(u"SMTPの接続エラー"_qs));
    }

    // The day's cap stops a send from the window: the publisher is asked whether to go on
    // when the cap allows; the window's timer then sends the rest, and a later stop at the
    // cap is taken up again without a second question.
    void aSendStoppedAtTheDayCapGoesOnWhenTheCapAllows()
    {
        test::SmtpTestServer server;
        AddMagazine();
        AddMembers(4, 10);
        ExecuteSql(u"update Magzine set UseUserName = 1"_qs);
        // The third cap is the number of messages per day. With 10 members and a message for each,
        // the runs end after 4, 8 and 10 messages.
        UseServer(server.port(), {0, 0, 4});
        TMainForm form;
        QVERIFY(OpenWithMail(form, u"件名"_qs, u"本文"_qs));
        // Taken before the click, so the time to resume can be measured from just before the first
        // message.
        const QDateTime before = QDateTime::currentDateTime();
        // The first Yes confirms the send, the second agrees to go on when the cap allows.
        ui->answers = {Answer::Yes, Answer::Yes};
        test::Control<QPushButton>(form.sendPage(), u"Button1"_qs)->click();
        QVERIFY(QTest::qWaitFor([&] { return form.sendingCount() == 0 && form.capResumeAt(1).has_value(); }, 60000));
        QCOMPARE(server.received().size(), 4);
        QCOMPARE(ui->messages.size(), 2);
        QVERIFY2(ui->lastText().startsWith(u"1 日あたりの最大送信数に達したため、発行番号 1 の送信を止めました。\n"_qs),
                 qPrintable(ui->lastText()));
        QCOMPARE(ui->messages.last().kind, MessageKind::Confirmation);
        // The time to go on lies a day after the sending: 86400 s, with 5 s allowed below and 60 s
        // above for the run itself.
        const qint64 wait = before.secsTo(*form.capResumeAt(1));
        QVERIFY2(wait >= 86400 - 5 && wait <= 86400 + 60, qPrintable(QString::number(wait)));

        for (const int reached : {8, 10}) {
            // A day goes by and the timer ends.
            ExecuteSql(u"update SendTimes set SentAt = SentAt - 86400"_qs);
            // Called directly in place of the timer, which would take a day.
            form.capResumeDue(1);
            QCOMPARE(form.sendingCount(), 1);
            QVERIFY(QTest::qWaitFor([&] { return form.sendingCount() == 0; }, 60000));
            QCOMPARE(server.received().size(), reached);
            // After 8 messages the cap has stopped the run again and a new time is set; after 10
            // nobody is left and there is none.
            QCOMPARE(form.capResumeAt(1).has_value(), reached < 10);
        }
        // Still the two from the first run: the later stop at 8 was taken up without a question.
        QCOMPARE(ui->messages.size(), 2);
        QStringList all;
        for (const test::ReceivedMail& m : server.received())
            all << m.to;
        QCOMPARE(all.removeDuplicates(), 0);
        QCOMPARE(SelectInteger(u"select count(*) from MagHist where SendComplete = 2"_qs), 10);
    }

    void errorLogEntryOpensTheFolderOfSendLogs()
    {
        TMainForm form;
        QVERIFY(form.startUp());
        // The folder was removed in init() and nothing was sent, so it must have been made by the
        // time it is opened; the last check confirms it exists.
        form.N42Click();
        QCOMPARE(ui->opened.size(), 1);
        QCOMPARE(ui->opened[0], QUrl::fromLocalFile(SendErrorLogFolder()));
        QVERIFY(QFileInfo(SendErrorLogFolder()).isDir());
    }
};

// The class has Q_OBJECT and is declared in a .cpp file, so the moc file has to be included after
// it; without that its meta-object would be undefined when linking.
GUI_TEST(SendPageTest)
#include "tst_sendpage.moc"
