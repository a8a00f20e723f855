// The condition editor: its lists, the inserted items and connectors, the check, OK and
// the condition files; and the main window keeping what OK confirmed.

#include "GuiTest.h"
#include "DialogHelpers.h"
#include "ScriptedUi.h"

#include "mainwindow/FMain.h"
#include "mainwindow/FSendPage.h"
#include "mainwindow/Magazines.h"
#include "platform/Cp932.h"
#include "platform/Folders.h"
#include "sending/FSQLEditDlg.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/TestHome.h"

#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTreeView>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

using namespace yorukana;
using test::ScriptedUi;

namespace {

// Gives the texts in list order, so comparing them checks the order as well as the content.
QStringList Items(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

}  // namespace

// The dialog tests build the editor directly from a list of field names; the last one goes through
// the main window. Both kinds run on a data store opened anew in init, since conditions are
// checked against its tables.
class SqlEditTest : public QObject {
    Q_OBJECT

    ScriptedUi* ui = nullptr;
    // The position in this list is the index in ComboBox1: 0 is the first flag, 3 the first
    // number.
    QStringList names = DefaultFieldNames();

    static QComboBox* Box(const TSQLEditDlg& d, const char* name)
    {
        return d.findChild<QComboBox*>(QString::fromLatin1(name));
    }
    // click() runs the connected code before it returns, so the result can be checked on the next
    // line. The file buttons are QToolButtons and are not found by this lookup; conditionFiles
    // searches for them itself.
    static void Click(const TSQLEditDlg& d, const char* name)
    {
        d.findChild<QPushButton*>(QString::fromLatin1(name))->click();
    }

private Q_SLOTS:
    void initTestCase() { test::UsePrivateHome(); }
    void init()
    {
        test::OpenFreshDataStore();
        // Settings outlast a test, so they are cleared to keep one test's choices from reaching
        // the main window of the next.
        QSettings(u"quenlit"_qs, u"DiviRidozave2"_qs).clear();
        ui = &ScriptedUi::install();
    }
    void cleanup()
    {
        ScriptedUi::uninstall();
        CloseStore();
    }

    void listsOnShowAndOnChoosingAnItem()
    {
        // The condition comes in with CR LF and the memo shows it with LF; displayForm() turns it
        // back.
        TSQLEditDlg d(names, u"フラグ１ = ON \r\n"_qs);
        QCOMPARE(d.windowTitle(), u"条件エディタ"_qs);
        QCOMPARE(d.memo()->toPlainText(), u"フラグ１ = ON \n"_qs);
        QCOMPARE(Items(Box(d, "ComboBox1")), names);
        // No item is chosen at the start. The lists for operator and value depend on the item and
        // are therefore still empty.
        QCOMPARE(Box(d, "ComboBox1")->currentIndex(), -1);
        QCOMPARE(Box(d, "ComboBox2")->count(), 0);
        QCOMPARE(Box(d, "ComboBox3")->count(), 0);
        QCOMPARE(Items(Box(d, "ComboBox4")), (QStringList{u"かつ　(AND)"_qs, u"または (OR)"_qs}));
        QCOMPARE(Box(d, "ComboBox4")->currentIndex(), -1);

        // item is an index into the field names; operators is what ComboBox2 must then offer, and
        // values what ComboBox3 must.
        struct Case {
            int item;
            QStringList operators, values;
        };
        const QStringList compare = {u"="_qs, u">"_qs, u">="_qs, u"<"_qs, u"<="_qs, u"<>"_qs};
        // One item of each kind: 0 is a flag, which can just be equal or not, 4 a number and 6 a
        // date, of which the whole or a part can be compared.
        const Case cases[] = {
            {0, {u"="_qs, u"<>"_qs}, {u"OFF"_qs, u"ON"_qs}},
            {4, compare, {u"数字"_qs}},
            {6, compare, {u"年月日"_qs, u"月日"_qs, u"年"_qs, u"月"_qs, u"日"_qs}},
        };
        // One dialog goes through all the cases, so leftovers from the item before would show up
        // as extra entries.
        for (const Case& c : cases) {
            Box(d, "ComboBox1")->setCurrentIndex(c.item);
            QCOMPARE(Items(Box(d, "ComboBox2")), c.operators);
            QCOMPARE(Items(Box(d, "ComboBox3")), c.values);
            QCOMPARE(Box(d, "ComboBox2")->currentIndex(), 0);
            QCOMPARE(Box(d, "ComboBox3")->currentIndex(), 0);
        }
    }

    void insertingItemsAndConnectors()
    {
        TSQLEditDlg d(names, QString());
        Click(d, "Button5");
        // A connector on an empty memo inserts nothing.
        QCOMPARE(d.memo()->toPlainText(), QString());
        Click(d, "Button1");
        // No item chosen.
        QCOMPARE(d.memo()->toPlainText(), QString());

        // The item has to be set first, because choosing it refills the other lists and puts them
        // at index 0. Value 1 is then ON, and the operator stays at "=".
        Box(d, "ComboBox1")->setCurrentIndex(0);
        Box(d, "ComboBox3")->setCurrentIndex(1);
        Click(d, "Button1");
        QCOMPARE(d.memo()->toPlainText(), u"フラグ１ = ON \n"_qs);
        QVERIFY(d.memo()->toolTip().startsWith(u"さらに条件を続けるには"_qs));
        Click(d, "Button5");
        // No connector chosen: a space and a line break.
        QCOMPARE(d.memo()->toPlainText(), u"フラグ１ = ON \n \n"_qs);
        // With AND chosen the connector goes in as " AND  " and a line break. Item 3 is 数字１ and
        // operator 2 is ">=", and the value entry 数字 is written as 0, which gives "数字１ >= 0 ".
        Box(d, "ComboBox4")->setCurrentIndex(0);
        Click(d, "Button5");
        Box(d, "ComboBox1")->setCurrentIndex(3);
        Box(d, "ComboBox2")->setCurrentIndex(2);
        Click(d, "Button1");
        QCOMPARE(d.memo()->toPlainText(), u"フラグ１ = ON \n \n AND  \n数字１ >= 0 \n"_qs);
        // The caret goes to the end.
        QCOMPARE(d.memo()->textCursor().position(), d.memo()->toPlainText().size());
        // The same text as in the memo, with each LF turned into CR LF.
        QCOMPARE(d.displayForm(), u"フラグ１ = ON \r\n \r\n AND  \r\n数字１ >= 0 \r\n"_qs);

        // At the caret, before a selection, which is not replaced.
        d.memo()->setPlainText(u"abc"_qs);
        // Anchor 1 and position 2 select the "b" of "abc". The caret itself stands after the b,
        // but the connector goes in at 1, so the result is "a", " OR  ", a line break and "bc".
        QTextCursor selection = d.memo()->textCursor();
        selection.setPosition(1);
        selection.setPosition(2, QTextCursor::KeepAnchor);
        d.memo()->setTextCursor(selection);
        Box(d, "ComboBox4")->setCurrentIndex(1);
        Click(d, "Button5");
        QCOMPARE(d.memo()->toPlainText(), u"a OR  \nbc"_qs);
    }

    void checkAndOk_data()
    {
        QTest::addColumn<QString>("memo");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("sql");
        QTest::newRow("empty") << QString() << true << QString();
        // Shows the translation: the field name becomes its column, ON becomes 1, and the month
        // and day are four characters from the fifth on. In a date kept as 20240405 those are
        // 0405.
        QTest::newRow("example") << u"フラグ１ = ON AND 日付１(月日) >= '0405'"_qs << true
                                 << u"U.Flg1 = 1 AND mid(U.UserDate1,5,4) >= '0405'"_qs;
        // The field name in front is fine, so the refusal has to come from the column U.Nothing,
        // which does not exist.
        QTest::newRow("unknown column") << u"フラグ１ = ON and U.Nothing = 1"_qs << false << QString();
        // Set between brackets this would read (1=1) or (1=1) and be valid SQL, so a check of the
        // bracketed whole is not enough; the text has to be complete on its own.
        QTest::newRow("breaking out") << u"1=1) or (1=1"_qs << false << QString();
        QTest::newRow("second statement") << u"1=1; delete from MagUser"_qs << false << QString();
    }
    void checkAndOk()
    {
        QFETCH(QString, memo);
        QFETCH(bool, valid);
        QFETCH(QString, sql);
        TSQLEditDlg d(names, memo);
        // Button2 checks and reports, and Button3 is OK. The message is looked at before OK is
        // clicked, while there is just the one from the check.
        Click(d, "Button2");
        QCOMPARE(ui->messages.size(), 1);
        if (valid) {
            QCOMPARE(ui->messages[0].kind, MessageKind::Information);
            QCOMPARE(ui->messages[0].text, u"エラーはありません。"_qs);
        } else {
            QCOMPARE(ui->messages[0].kind, MessageKind::Warning);
            // Only the beginning is compared; what follows the line break is detail that differs
            // with the condition.
            QVERIFY(ui->messages[0].text.startsWith(u"条件式が間違っています。\r\n"_qs));
        }
        // Shown here so that visibility can tell an accepted dialog from one that stayed open.
        d.show();
        Click(d, "Button3");
        QCOMPARE(d.result() == QDialog::Accepted, valid);
        // An invalid condition keeps the dialog open.
        QCOMPARE(d.isVisible(), !valid);
        // The memo stays as it was.
        QCOMPARE(d.memo()->toPlainText(), memo);
        if (valid)
            QCOMPARE(d.sqlForm(), sql);
        // The store starts without members, so a count other than 0 would mean that checking a
        // condition had written to the table.
        QCOMPARE(Count(), qint64(0));
    }

    void aLongCheckCanBeCancelled()
    {
        // A minute of work within the step budget: a few steps per member, each making a
        // blob. (Typed as a publisher would: the editor makes every "on" a 1.)
        ExecuteSql(u"with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                   u"insert into MagUser (MagIdx, UserIdx, UserName, UserAdrs, Sleep, Flg1, Flg2, Flg3, Count1, Count2) "
                   u"select 1, i, 'm', 'm@example.jp', 0, 0, 0, 0, 0, 0 from n"_qs);
        // At one evaluation per member this comes to 5000 times 4,000,000, or 20,000,000,000
        // random bytes: much work in few SQL steps, so the step budget does not end the check
        // first.
        const QString slow = u"length(randomblob(4000000)) > 0"_qs;
        TSQLEditDlg d(names, slow);
        d.show();
        // Has to exist before the click, which does not return until the check has ended. It
        // presses cancel when the progress box appears.
        test::CancelWhenBoxShows cancel;
        Click(d, "Button3");
        QVERIFY(cancel.clicked);
        // Cancelling is the user's own doing, so it is neither reported as an error nor taken as a
        // valid condition. The dialog has to be usable again with the condition unchanged.
        QVERIFY(ui->messages.isEmpty());
        QVERIFY(d.isVisible() && d.isEnabled());
        QCOMPARE(d.memo()->toPlainText(), slow);
    }

    void conditionFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"c.whr"_qs);
        TSQLEditDlg d(names, QString());
        ui->files.push_back(path);
        d.findChild<QToolButton*>(u"SpeedButton2"_qs)->click();
        // Saving an empty memo asks for no file.
        QCOMPARE(ui->files.size(), size_t(1));
        // Takes the unused path away, or it would still be first in the queue for the next file
        // dialog.
        ui->files.clear();

        d.memo()->setPlainText(u"日付２(年) = '2004'\n"_qs);
        ui->files.push_back(path);
        d.findChild<QToolButton*>(u"SpeedButton2"_qs)->click();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file is Shift_JIS with CR LF, though the memo holds LF.
        QCOMPARE(file.readAll(), ToCp932(u"日付２(年) = '2004'\r\n"));

        // Different text goes in first, so finding the condition again proves that it was loaded
        // from the file.
        d.memo()->setPlainText(u"something else"_qs);
        ui->files.push_back(path);
        d.findChild<QToolButton*>(u"SpeedButton1"_qs)->click();
        QCOMPARE(d.memo()->toPlainText(), u"日付２(年) = '2004'\n"_qs);

        // Unlike the signature editor, which keeps its text when loading fails, this one also
        // loses what was in the memo before.
        ui->files.push_back(dir.filePath(u"missing.whr"_qs));
        d.findChild<QToolButton*>(u"SpeedButton1"_qs)->click();
        QCOMPARE(ui->messages.last().kind, MessageKind::Error);
        // A file that cannot be read leaves the memo empty.
        QCOMPARE(d.memo()->toPlainText(), QString());
    }

    void mainWindowKeepsTheConfirmedCondition()
    {
        MagazineRecord r;
        r.name = u"週刊"_qs;
        r.owner = u"発行者"_qs;
        r.address = u"owner@example.jp"_qs;
        r.fieldNames = names;
        InsertMagazine(r);
        r.name = u"月刊"_qs;
        // The second magazine calls its first flag 会員, so フラグ１ is not one of its field names. That
        // makes it a real test of the kept text being shown unchanged.
        r.fieldNames[0] = u"会員"_qs;
        InsertMagazine(r);
        TMainForm form;
        QVERIFY(form.startUp());
        form.show();
        form.magazineList()->selectionModel()->select(form.magazineModel()->index(0, 0),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

        // EditFreeCondition runs the dialog until it is closed, so the answer is queued first and
        // the timer fires inside the dialog's event loop. The lambda copies its captures because
        // it runs after this statement. The return value is true for OK and false for Cancel.
        auto answer = [&](const QString& memo, bool ok, QString* shown = nullptr) {
            QTimer::singleShot(0, [=] {
                auto* d = qobject_cast<TSQLEditDlg*>(QApplication::activeModalWidget());
                QVERIFY(d);
                // Read before the memo is overwritten, so it holds what the dialog opened with.
                if (shown)
                    *shown = d->memo()->toPlainText();
                d->memo()->setPlainText(memo);
                d->findChild<QPushButton*>(ok ? u"Button3"_qs : u"Button4"_qs)->click();
            });
            return form.sendPage()->EditFreeCondition();
        };
        QVERIFY(answer(u"フラグ１ = ON"_qs, true));
        // Both forms are kept: the display form to fill the editor next time, the SQL form with
        // columns in place of field names.
        QCOMPARE(form.state().freeCondition().display, u"フラグ１ = ON"_qs);
        QCOMPARE(form.state().freeCondition().sql, u"U.Flg1 = 1"_qs);
        QVERIFY(!answer(u"フラグ２ = ON"_qs, false));
        // Cancel keeps what was kept.
        QCOMPARE(form.state().freeCondition().sql, u"U.Flg1 = 1"_qs);

        form.magazineList()->selectionModel()->select(form.magazineModel()->index(1, 0),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QString shown;
        QVERIFY(answer(QString(), true, &shown));
        // The kept display form, also for another magazine.
        QCOMPARE(shown, u"フラグ１ = ON"_qs);
        // An empty memo with OK clears the kept condition.
        QCOMPARE(form.state().freeCondition().display, QString());
        QCOMPARE(form.state().freeCondition().sql, QString());
    }

private:
    // Counts the members of all magazines together, since there is no condition on the magazine.
    qint64 Count() { return SelectInteger(u"select count(*) from MagUser"_qs); }
};

GUI_TEST(SqlEditTest)
#include "tst_sqledit.moc"
