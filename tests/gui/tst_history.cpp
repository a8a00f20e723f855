// The "履歴" page and the history dialog: loading on page change, the preview, the
// recipient and target lists, reuse and pruning with the date dialog and its question.

#include "GuiTest.h"
#include "DialogHelpers.h"
#include "ScriptedUi.h"

#include "history/FHistDlg.h"
#include "history/MemberLines.h"
#include "mainwindow/FHistoryPage.h"
#include "mainwindow/FMain.h"
#include "mainwindow/Magazines.h"
#include "members/FDateDlg.h"
#include "members/MemberStore.h"
#include "platform/Folders.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/IssueRows.h"
#include "support/TestHome.h"

#include "controls/LongDatePicker.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

using namespace yorukana;
using test::AddIssue;
using test::AddTestMember;
using test::OnDialog;
using test::Column;
using test::ScriptedUi;

namespace {

// Returns whatever number InsertMagazine gives the new row. The tests don't keep it: they write 1
// and 2 literally, so init must call this first for the weekly magazine and then for the monthly
// one, on a fresh store.
int AddMagazine(const QString& name)
{
    MagazineRecord r;
    r.name = name;
    r.owner = u"発行者"_qs;
    r.address = u"owner@example.jp"_qs;
    r.fieldNames = DefaultFieldNames();
    return InsertMagazine(r);
}

// The name must be the object name of a QLabel inside the dialog, because findChild gives null for
// any other name and the result is used directly.
QString LabelText(const QDialog& dialog, const char* name)
{
    return dialog.findChild<QLabel*>(QString::fromLatin1(name))->text();
}

}  // namespace

// Each test runs between init and cleanup on its own data. It calls startWith to build the main
// form, then fires actions by object name and checks the models, the pages and the messages
// recorded in ui. Dialog handlers and scripted answers have to be in place before the action that
// needs them is triggered.
class HistoryTest : public QObject {
    Q_OBJECT

    ScriptedUi* ui = nullptr;
    std::unique_ptr<TMainForm> form;
    // Row numbers handed out by the store in init; tests use them to check the number column and
    // to delete single records.
    int member1 = 0, member2 = 0, april = 0, may = 0;

    void trigger(const char* name) { form->findChild<QAction*>(QString::fromLatin1(name))->trigger(); }
    // Takes a zero-based row of the magazine list, so 0 selects magazine 1; a negative value
    // leaves nothing selected. Call it after init has filled the store.
    void startWith(int selectMagazine)
    {
        form = std::make_unique<TMainForm>();
        QVERIFY(form->startUp());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        if (selectMagazine >= 0)
            form->magazineList()->selectionModel()->select(
                form->magazineModel()->index(selectMagazine, 0),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // The history list must be loaded already, which happens when its page comes to the front.
    // Rows run from newest to oldest: for magazine 1, row 0 is the May issue and row 1 the April
    // one.
    void selectHistoryRow(int row)
    {
        form->historyPage()->list()->selectionModel()->select(form->historyPage()->model()->index(row, 0),
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    qint64 Count(const QString& sql) { return SelectInteger(sql); }

private Q_SLOTS:
    void initTestCase() { test::UsePrivateHome(); }

    // Magazine 1 with two members and two issues; magazine 2 with one issue.
    void init()
    {
        test::OpenFreshDataStore();
        // Settings live outside the data store, so a fresh store alone would still let values
        // saved by one test reach the next.
        QSettings(u"quenlit"_qs, u"DiviRidozave2"_qs).clear();
        ui = &ScriptedUi::install();
        AddMagazine(u"週刊"_qs);
        AddMagazine(u"月刊"_qs);
        member1 = AddTestMember(1, u"山田"_qs, u"yamada@example.jp"_qs, false, true);
        member2 = AddTestMember(1, u"佐藤"_qs, u"sato@example.jp"_qs);
        // The body holds both kinds of quotes and a line break, to check that storing and
        // previewing keep them. The condition contains line breaks because the list has to show it
        // on one line.
        april = AddIssue({1, u"2004/04/05 09:00:00"_qs, u"四月号"_qs, u"It's \"April\"\r\nline 2"_qs,
                          u"フラグ１ = ON \r\n AND  \r\n数字１ >= 0"_qs, {member1, member2}});
        // With this one recipient and April's two, magazine 1 has three recipient rows, the count
        // that deletingUpToADay expects when nothing is deleted.
        may = AddIssue({1, u"2004/05/05 09:00:00"_qs, u"五月号"_qs, u"May"_qs, u"無条件"_qs, {member2}});
        AddIssue({2, u"2004/03/01 09:00:00"_qs, u"他誌"_qs, u"x"_qs, u"無条件"_qs, {}});
    }
    void cleanup()
    {
        // The form goes first, while the scripted UI and the open store it works with still exist.
        form.reset();
        ScriptedUi::uninstall();
        CloseStore();
    }

    void bringingThePageToTheFrontLoadsTheList()
    {
        startWith(-1);
        form->pages()->setCurrentWidget(form->historyPage());
        QCOMPARE(ui->lastText(), u"マガジン名を選択してください。"_qs);
        QCOMPARE(form->historyPage()->model()->rowCount(), 0);

        // Leaves the history page so that the action below causes a real page change; the list is
        // loaded on that change. Clearing the messages keeps the earlier prompt out of the isEmpty
        // check.
        form->pages()->setCurrentWidget(form->mailPage());
        ui->messages.clear();
        form->magazineList()->selectionModel()->select(form->magazineModel()->index(0, 0),
                                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        trigger("ToolButton4");
        QCOMPARE(form->pages()->currentWidget(), form->historyPage());
        QVERIFY(ui->messages.isEmpty());
        // This pointer is used again after the second magazine is loaded, so the page must refill
        // its model rather than replace it.
        const QAbstractItemModel* model = form->historyPage()->model();
        QCOMPARE(Column(model, 0), (QStringList{u"五月号"_qs, u"四月号"_qs}));
        QCOMPARE(Column(model, 1), (QStringList{QString::number(may), QString::number(april)}));
        QCOMPARE(Column(model, 2), (QStringList{u"2004/05/05 09:00:00"_qs, u"2004/04/05 09:00:00"_qs}));
        // Recipients per issue: May went to one member, April to two.
        QCOMPARE(Column(model, 3), (QStringList{u"1"_qs, u"2"_qs}));
        // Each CR LF pair becomes one space and the spaces around it stay: one space, a break and
        // one space give three between ON and AND.
        QCOMPARE(Column(model, 4), (QStringList{u"無条件"_qs, u"フラグ１ = ON   AND   数字１ >= 0"_qs}));

        // Another magazine empties the list; the page change fills it with that one's.
        form->pages()->setCurrentWidget(form->memberPage());
        form->magazineList()->selectionModel()->select(form->magazineModel()->index(1, 0),
                                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Changing the magazine while another page is in front only clears the list; nothing is
        // loaded until the history page is shown.
        QCOMPARE(form->historyPage()->model()->rowCount(), 0);
        form->pages()->setCurrentWidget(form->historyPage());
        QCOMPARE(Column(model, 0), QStringList{u"他誌"_qs});
    }

    void previewShowsTheDecodedBody()
    {
        startWith(0);
        form->pages()->setCurrentWidget(form->historyPage());
        selectHistoryRow(1);
        QCOMPARE(form->historyPage()->preview()->toPlainText(), u"It's \"April\"\nline 2"_qs);
        // An issue deleted meanwhile leaves the preview as it was.
        ExecuteSql(u"delete from MagInfo where MagCnt = " + QString::number(may));
        // The SQL above bypasses the page, so the May row is still listed and can be selected
        // although its record is gone.
        selectHistoryRow(0);
        QCOMPARE(form->historyPage()->preview()->toPlainText(), u"It's \"April\"\nline 2"_qs);
        QVERIFY(ui->messages.isEmpty());
        // Another magazine takes the old issue's text away with its list.
        form->magazineList()->selectionModel()->select(form->magazineModel()->index(1, 0),
                                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QCOMPARE(form->historyPage()->preview()->toPlainText(), QString());
    }

    void recipientDialog()
    {
        startWith(0);
        trigger("S1");
        QCOMPARE(ui->lastText(), u"表示する履歴を選択してください。"_qs);
        form->pages()->setCurrentWidget(form->historyPage());
        selectHistoryRow(1);

        bool seen = false;
        QStringList lines;
        QString date, title, caption;
        // The handler copies what the dialog shows into locals and closes it, so the comparisons
        // can run in the test body after trigger returns.
        OnDialog<THistDlg>(seen, [&](THistDlg& d) {
            lines = d.model()->lines().toStringList();
            date = LabelText(d, "Label2");
            title = LabelText(d, "Label4");
            caption = d.windowTitle();
            d.accept();
        });
        trigger("S1");
        QVERIFY(seen);
        QCOMPARE(caption, u"履歴"_qs);
        QCOMPARE(date, u"2004/04/05 09:00:00"_qs);
        QCOMPARE(title, u"四月号"_qs);
        QCOMPARE(lines, (QStringList{u"山田 <yamada@example.jp>"_qs, u"佐藤 <sato@example.jp>"_qs}));

        // After its members were deleted: no lines and empty labels.
        DeleteMember(1, member1);
        // The April row stays selected, so the action opens the dialog again without a new
        // selection. Only members are deleted here, yet the date and title labels go empty too.
        DeleteMember(1, member2);
        OnDialog<THistDlg>(seen, [&](THistDlg& d) {
            lines = d.model()->lines().toStringList();
            date = LabelText(d, "Label2");
            title = LabelText(d, "Label4");
            d.accept();
        });
        trigger("S1");
        QVERIFY(seen);
        QVERIFY(lines.isEmpty());
        QVERIFY(date.isEmpty() && title.isEmpty());
    }

    void targetListMode()
    {
        startWith(0);
        // The filter is passed as a ready where clause and matches both members of magazine 1. The
        // second dialog adds a flag that neither has, giving zero rows under the same caption.
        // Both are locals parented to the form, so they are destroyed before cleanup deletes it.
        THistDlg all(1, 0, HistMode::Targets, u" where U.Sleep = 0 and U.MagIdx = 1"_qs, form.get());
        QCOMPARE(all.windowTitle(), u"対象者一覧"_qs);
        QCOMPARE(LabelText(all, "Label1"), u"対象者一覧"_qs);
        QVERIFY(LabelText(all, "Label3").isEmpty());
        QCOMPARE(all.model()->rowCount(), 2);
        THistDlg nobody(1, 0, HistMode::Targets, u" where U.Sleep = 0 and U.MagIdx = 1 and U.Flg3 = 1"_qs, form.get());
        QCOMPARE(nobody.windowTitle(), u"対象者一覧"_qs);
        QCOMPARE(nobody.model()->rowCount(), 0);
    }

    void reuseBringsTheMailPageToTheFront()
    {
        startWith(0);
        trigger("E4");
        QCOMPARE(ui->lastText(), u"表示する履歴を選択してください。"_qs);
        form->pages()->setCurrentWidget(form->historyPage());
        selectHistoryRow(0);
        trigger("E4");
        QCOMPARE(form->pages()->currentWidget(), form->mailPage());
    }

    void deletingUpToADay_data()
    {
        QTest::addColumn<bool>("dateOk");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("issuesLeft");
        // The answer is never asked for in this row, since cancelling the date dialog ends the
        // action before the question.
        QTest::newRow("date dialog cancelled") << false << int(Answer::Ok) << 2;
        QTest::newRow("question cancelled") << true << int(Answer::Cancel) << 2;
        QTest::newRow("deleted") << true << int(Answer::Ok) << 0;
    }
    void deletingUpToADay()
    {
        QFETCH(bool, dateOk);
        QFETCH(int, answer);
        QFETCH(int, issuesLeft);
        startWith(0);
        // Queued before the action starts, because the question comes up while trigger is still
        // running.
        ui->answers.push_back(Answer(answer));
        bool seen = false;
        QString label;
        OnDialog<TDateDlg>(seen, [&](TDateDlg& d) {
            label = d.findChild<QLabel*>(u"Label1"_qs)->text();
            QCOMPARE(d.date(), QDate::currentDate());
            // The same day as the May issue, which is stamped 09:00. The chosen day counts in
            // full: comparing with its midnight would keep that issue, and the last data row would
            // find one left instead of none.
            d.picker()->setDate(QDate(2004, 5, 5));
            dateOk ? d.accept() : d.reject();
        });
        trigger("D4");
        QVERIFY(seen);
        QCOMPARE(label, u"削除日付"_qs);
        if (dateOk) {
            QCOMPARE(ui->messages.size(), 1);
            QCOMPARE(ui->messages[0].kind, MessageKind::Confirmation);
            QCOMPARE(ui->messages[0].buttons, Buttons::OkCancel);
            QCOMPARE(ui->messages[0].text, u"2004/05/05以前の履歴データを削除します。よろしいですか？"_qs);
        } else {
            QVERIFY(ui->messages.isEmpty());
        }
        QCOMPARE(Count(u"select count(*) from MagInfo where MagIdx = 1"_qs), qint64(issuesLeft));
        // Recipient rows go together with their issues: all three remain or none.
        QCOMPARE(Count(u"select count(*) from MagHist where MagIdx = 1"_qs), qint64(issuesLeft == 0 ? 0 : 3));
        // Magazine 2's issue dates from March 2004, before the chosen day, so it survives only
        // because the deletion is limited to the selected magazine.
        QCOMPARE(Count(u"select count(*) from MagInfo where MagIdx = 2"_qs), qint64(1));
    }

    void deletingWithoutAMagazineDoesNothing()
    {
        startWith(-1);
        bool seen = false;
        // The handler should not run; if a dialog did open, accepting it would keep the test from
        // waiting on it.
        OnDialog<TDateDlg>(seen, [](TDateDlg& d) { d.accept(); });
        trigger("D4");
        QVERIFY(!seen);
        QVERIFY(ui->messages.isEmpty());
        // Runs pending events while seen, which the handler refers to, is still in scope.
        QApplication::processEvents();
    }
};

// The moc output is included after this because a Q_OBJECT class defined in a .cpp file needs its
// generated code compiled in the same unit.
GUI_TEST(HistoryTest)
#include "tst_history.moc"
