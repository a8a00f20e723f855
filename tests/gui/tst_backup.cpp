// The main window's backup and restore commands with their dialogs, question and boxes,
// and the update check it starts when shown and ends before the store closes.

#include "GuiTest.h"
#include "ScriptedUi.h"
#include "mainwindow/FMain.h"
#include "platform/Cp932.h"
#include "platform/Folders.h"
#include "platform/TextFile.h"
#include "store/Preferences.h"
#include "store/Backup.h"
#include "store/Store.h"
#include "store/StoreLock.h"
#include "support/Builders.h"
#include "support/HttpServer.h"
#include "support/TestHome.h"
#include "update/UpdateCheck.h"
#include "update/UpdateRows.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace yorukana;
using test::ScriptedUi;

namespace {

// The table name is joined into the statement because SQL cannot bind a name as a parameter, so
// callers here pass fixed literals.
qint64 Count(const QString& table)
{
    return SelectInteger(u"select count(*) from " + table);
}

// The name is bound, not joined in, so a name holding quotes reaches the table unchanged.
// Parameters count from 1, while result columns count from 0.
void AddMagazine(int magIdx, const QString& name)
{
    Query q;
    q.setText(u"insert into Magzine (MagIdx, MagName) values(?, ?)"_qs);
    q.bind(1, magIdx);
    q.bind(2, name);
    q.execute();
}

}  // namespace

// The tests run in the order they are declared. Stores are made anew for each test, but the folder
// for backup files lasts for the whole class, so the tests write under different file names.
class BackupWindowTest : public QObject {
    Q_OBJECT

    ScriptedUi* ui = nullptr;
    QTemporaryDir files;

private Q_SLOTS:
    void initTestCase() { test::UsePrivateHome(); }

    void init()
    {
        test::MakeFreshDataStore();
        ui = &ScriptedUi::install();
    }
    void cleanup()
    {
        // QtTest calls this after a failed check too. That is why the variable naming the update
        // server is removed here: left set, it would reach noServerNoCheck.
        ScriptedUi::uninstall();
        ui = nullptr;
        CloseStore();
        qunsetenv("YORUKANA_UPDATE_SERVER");
    }

    void backupWritesTheFileAndTheDateSilently()
    {
        TMainForm form;
        QVERIFY(form.startUp());
        AddMagazine(1, u"週刊 'テスト'"_qs);
        // An old date is stored first, so finding today's date afterwards proves that the backup
        // wrote it.
        Preferences().setText(u"UserBackupDate"_qs, u"19990101"_qs);
        const QString path = files.path() + u"/window.bak";
        // One path is queued for one file dialog. The second click finds the queue empty, which
        // counts as cancelling.
        ui->files.push_back(path);
        form.B1Click();
        QVERIFY(ui->messages.isEmpty());
        // No box: the status bar says what was written, and where.
        QCOMPARE(form.resultLine(), u"バックアップ完了: " + QDir::toNativeSeparators(path) + u" に書き出しました。");
        // Each quote in the name is doubled inside the literal, so the three quotes at the end are
        // the doubled one and the one that closes it.
        QVERIFY(FromCp932(ReadFileBytes(path)).contains(u"values(1,'週刊 ''テスト'''"_qs));
        QCOMPARE(Preferences().text(u"UserBackupDate"_qs), std::optional<QString>(QDate::currentDate().toString(u"yyyyMMdd"_qs)));

        // Cancelling the dialog does nothing.
        form.showResult(QString());
        form.B1Click();
        QVERIFY(ui->messages.isEmpty());
        QCOMPARE(form.resultLine(), QString());
    }

    void restoreAsksThenTellsToRestart()
    {
        TMainForm form;
        QVERIFY(form.startUp());
        AddMagazine(1, u"one"_qs);
        const QString path = files.path() + u"/restore.bak";
        ui->files.push_back(path);
        form.B1Click();
        // Added after the backup was written, so the count tells the outcomes apart: 2 rows mean
        // the store was left alone, 1 means it was replaced.
        AddMagazine(2, u"two"_qs);

        const QString question = u"現在のデータをバックアップデータで書き換えます。よろしいですか？"_qs;
        ui->files.push_back(path);
        ui->answers.push_back(Answer::No);
        form.N46Click();
        QCOMPARE(ui->messages.size(), 1);
        QCOMPARE(ui->messages[0].text, question);
        QCOMPARE(ui->messages[0].kind, MessageKind::Confirmation);
        QCOMPARE(Count(u"Magzine"_qs), 2);

        ui->messages.clear();
        ui->files.push_back(path);
        ui->answers.push_back(Answer::Yes);
        form.N46Click();
        // Message 0 is the question and message 1 the result. The list was cleared after the
        // refused round to keep these positions.
        QCOMPARE(ui->messages.size(), 2);
        QCOMPARE(ui->messages[1].kind, MessageKind::Information);
        QCOMPARE(ui->messages[1].text, u"ヨルカナを再起動してください"_qs);
        QCOMPARE(Count(u"Magzine"_qs), 1);
    }

    // A backup of the original program restores as ever, and the box says its
    // completeness cannot be checked; a restore while a send runs is refused.
    void restoreOfAnOldBackupSaysItCannotBeCheckedAndWaitsForNoSend()
    {
        TMainForm form;
        QVERIFY(form.startUp());
        const QString old = QStringLiteral(YORUKANA_SOURCE_DIR "/tests/core/data/jet-form.bak");
        {
            // The lock is held to the end of this block. The same restore is then tried again
            // without it and must go through.
            const StoreJobLock sending(StoreJobLock::Use::Send);
            ui->files.push_back(old);
            ui->answers.push_back(Answer::Yes);
            form.N46Click();
            // The question comes before the refusal, so a Yes is needed even though the restore
            // cannot start.
            QCOMPARE(ui->messages.size(), 2);
            QCOMPARE(ui->messages[1].kind, MessageKind::Error);
            QVERIFY2(ui->messages[1].text.contains(SendsRunningText()), qPrintable(ui->messages[1].text));
            QCOMPARE(Count(u"Magzine"_qs), 0);
        }
        ui->messages.clear();
        ui->files.push_back(old);
        ui->answers.push_back(Answer::Yes);
        form.N46Click();
        QCOMPARE(ui->messages.size(), 2);
        QCOMPARE(ui->messages[1].kind, MessageKind::Information);
        QVERIFY2(ui->messages[1].text.startsWith(UncheckedBackupText()), qPrintable(ui->messages[1].text));
        QVERIFY(ui->messages[1].text.endsWith(u"ヨルカナを再起動してください"_qs));
        QCOMPARE(Count(u"Magzine"_qs), 2);
    }

    void aFailedRestoreShowsTheStatement()
    {
        TMainForm form;
        QVERIFY(form.startUp());
        AddMagazine(1, u"one"_qs);
        const QString path = files.path() + u"/bad.bak";
        QFile bad(path);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        // The first two statements are valid and would leave one row with MagIdx 5. The third
        // fails, and the first two must then be undone as well.
        bad.write("delete from Magzine;\r\ninsert into Magzine (MagIdx) values(5);\r\nattach 'x.db' as x;\r\n");
        bad.close();
        ui->files.push_back(path);
        ui->answers.push_back(Answer::Yes);
        form.N46Click();
        QCOMPARE(ui->messages.size(), 2);
        QCOMPARE(ui->messages[1].kind, MessageKind::Error);
        // The statement as the error box has always shown it, then its line and why.
        QCOMPARE(ui->messages[1].text, u"エラー attach 'x.db' as x;\n3 行目: ここでは使えない操作が含まれています (not authorized): ATTACH x.db"_qs);
        QCOMPARE(Count(u"Magzine"_qs), 1);
        // The count is 1 whether or not the restore was rolled back. The number tells: 1 is the
        // row from before, 5 would come from the file.
        QCOMPARE(SelectInteger(u"select MagIdx from Magzine"_qs), 1);
    }

    // Shown once, the window starts the check; the rows it adds are counted by the notice
    // at close, and the store closes only after the check has let go of it.
    void updateCheckRunsWhenShownAndIsCountedAtClose()
    {
        // Declared before the window, so it is destroyed after it and can answer for as long as
        // the window lives.
        test::HttpServer server;
        server.put(u"yorukana/softver.php"_qs, "990001\tx\tone.exe\r\n990002\tx\ttwo.exe\r\n");
        server.put(u"yorukana/Download/one.exe"_qs, "1");
        server.put(u"yorukana/Download/two.exe"_qs, "2");
        qputenv("YORUKANA_UPDATE_SERVER", server.address().toUtf8());

        TMainForm form;
        QVERIFY(form.startUp());
        form.show();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(UpdateFolder() + u"two.exe"), 60000);
        // The file on disk does not yet prove that its row is stored, so the count gets its own
        // wait.
        QTRY_COMPARE_WITH_TIMEOUT(PendingUpdateCount(), 2, 10000);
        QVERIFY(form.close());
        QCOMPARE(ui->messages.size(), 1);
        QVERIFY(ui->messages[0].text.startsWith(u"2個のアップデートファイルがあります"_qs));
        // noServerNoCheck, which runs next, requires that this folder does not exist.
        QDir(UpdateFolder()).removeRecursively();
    }

    void noServerNoCheck()
    {
        TMainForm form;
        QVERIFY(form.startUp());
        form.show();
        // There is no signal for a check that does not start, so a fixed wait gives a wrongly
        // started one time to show itself.
        QTest::qWait(200);
        QVERIFY(form.close());
        QVERIFY(!QDir(UpdateFolder()).exists());
        QVERIFY(ui->messages.isEmpty());
    }
};

GUI_TEST(BackupWindowTest)
#include "tst_backup.moc"
