// The main window's magazine list and member list with the member commands: rows mended
// after the member dialog, sorting, the pop-up shortcuts, the questions and warnings,
// the home pages handed to the desktop.

#include "GuiTest.h"
#include "DialogHelpers.h"
#include "ScriptedUi.h"

#include "controls/ByteLimitEdit.h"
#include "controls/ListIcons.h"
#include "controls/LongDatePicker.h"
#include "controls/NumberSpin.h"
#include "mainwindow/FMagzineDlg.h"
#include "mainwindow/FMain.h"
#include "mainwindow/FMemberPage.h"
#include "mainwindow/Magazines.h"
#include "mainwindow/MemberList.h"
#include "members/FCountDlg.h"
#include "members/FDateDlg.h"
#include "members/FUserDlg.h"
#include "members/MemberStore.h"
#include "platform/Folders.h"
#include "sending/FScanDlg.h"
#include "store/Preferences.h"
#include "store/Store.h"
#include "store/StoreLock.h"
#include "support/Builders.h"
#include "support/TestHome.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

using namespace yorukana;
using test::OnDialog;
using test::Column;
using test::ScriptedUi;

namespace {

const QStringList kListFieldNames = {u"会員"_qs, u"男性"_qs, u"既読"_qs, u"来店"_qs, u"購入"_qs, u"誕生日"_qs, u"入会日"_qs};

int AddListMagazine(const QString& name, const QString& memberOrder)
{
    MagazineRecord r = test::TestMagazine(name);
    r.fieldNames = kListFieldNames;
    const int magIdx = test::AddTestMagazine(r);
    Preferences().setText(MemberOrderName(magIdx), memberOrder);
    return magIdx;
}

int AddListMember(int magIdx, const QString& name, const QString& address, const QString& url = {})
{
    MemberValues v;
    v.name = name;
    v.address = address;
    v.url = url;
    return InsertMember(magIdx, v);
}

}  // namespace

class MemberListTest : public QObject {
    Q_OBJECT

    ScriptedUi* ui = nullptr;
    std::unique_ptr<TMainForm> form;

    QAction* action(const char* name) { return form->findChild<QAction*>(QString::fromLatin1(name)); }

    void startWith(int selectMagazine)
    {
        form = std::make_unique<TMainForm>();
        QVERIFY(form->startUp());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        if (selectMagazine >= 0)
            selectMagazineRow(selectMagazine);
    }
    void selectMagazineRow(int row)
    {
        form->magazineList()->selectionModel()->select(form->magazineModel()->index(row, 0),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    void selectMembers(const QList<int>& rows)
    {
        QItemSelectionModel* selection = form->memberPage()->list()->selectionModel();
        selection->clear();
        for (int row : rows)
            selection->select(form->memberPage()->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

private Q_SLOTS:
    void initTestCase() { test::UsePrivateHome(); }

    void init()
    {
        test::OpenFreshDataStore();
        OpenPreferenceStore()->clear();
        ui = &ScriptedUi::install();
    }
    void cleanup()
    {
        form.reset();
        ScriptedUi::uninstall();
        CloseStore();
    }

    // Selecting a magazine makes it current, names it on the tool bar and fills the list
    // with its columns; the count column counts paused members too.
    void selectingFillsTheMemberList()
    {
        const int mag = AddListMagazine(u"週刊"_qs, u"A:1,M:1,F2:1,"_qs);
        AddListMember(mag, u"鈴木"_qs, u"suzuki@example.jp"_qs);
        const int paused = AddListMember(mag, u"佐藤"_qs, u"sato@example.jp"_qs);
        SetPaused(mag, paused, true);
        startWith(0);
        QCOMPARE(form->state().currentMagazine(), mag);
        QCOMPARE(form->magazineCaption(), u"週刊"_qs);
        QCOMPARE(form->state().fieldNames(), kListFieldNames);
        const QAbstractItemModel* members = form->memberPage()->model();
        QCOMPARE(members->headerData(2, Qt::Horizontal).toString(), u"男性"_qs);
        QCOMPARE(Column(members, 1), QStringList({u"鈴木"_qs, u"佐藤"_qs}));
        QVERIFY(members->index(0, 0).data(Qt::DecorationRole).isNull());
        QVERIFY(!members->index(1, 0).data(Qt::DecorationRole).isNull());
        QCOMPARE(form->magazineModel()->item(0, 1)->text(), u"2"_qs);
    }

    // After the dialog the row is mended in place from the dialog's values: empty texts
    // keep their cells, the paused icon follows "配信停止", the count follows the list.
    void addMendsTheList()
    {
        const int mag = AddListMagazine(u"週刊"_qs, u"M:1,U:1,A:1,F1:1,S:1,"_qs);
        AddListMember(mag, u"鈴木"_qs, u"suzuki@example.jp"_qs);
        startWith(0);
        // Rows the store gained meanwhile appear only when the list is read again.
        AddListMember(mag, u"外部"_qs, u"outside@example.jp"_qs);
        bool seen = false;
        OnDialog<TUserDlg>(seen, [](TUserDlg& dialog) {
            dialog.nameEdit()->setText(u"田中"_qs);
            dialog.addressEdit()->setText(u"tanaka@example.jp"_qs);
            dialog.pausedBox()->setChecked(true);
            dialog.Button1Click();
        });
        form->memberPage()->A1Click();
        QVERIFY(seen);
        const MemberListModel* members = form->memberPage()->model();
        QCOMPARE(members->rowCount(), 2);
        const QStringList cells = {u"田中"_qs, QString(), u"tanaka@example.jp"_qs, u"OFF"_qs,
                                   QDate::currentDate().toString(u"yyyy/MM/dd")};
        for (int c = 0; c < cells.size(); ++c)
            QCOMPARE(members->index(1, c).data().toString(), cells[c]);
        QVERIFY(!members->index(1, 0).data(Qt::DecorationRole).isNull());
        QCOMPARE(members->userIdx(1), 3);
        QCOMPARE(form->magazineModel()->item(0, 1)->text(), u"2"_qs);
    }

    void editMendsTheSelectedRow()
    {
        const int mag = AddListMagazine(u"週刊"_qs, u"M:1,U:1,A:1,"_qs);
        AddListMember(mag, u"鈴木"_qs, u"suzuki@example.jp"_qs);
        AddListMember(mag, u"佐藤"_qs, u"sato@example.jp"_qs, u"http://sato.example.jp/"_qs);
        startWith(0);
        selectMembers({1});
        bool seen = false;
        OnDialog<TUserDlg>(seen, [](TUserDlg& dialog) {
            dialog.urlEdit()->clear();
            dialog.pausedBox()->setChecked(true);
            dialog.Button1Click();
        });
        form->memberPage()->E3Click();
        QVERIFY(seen);
        const MemberListModel* members = form->memberPage()->model();
        QCOMPARE(members->index(1, 1).data().toString(), QString());
        QCOMPARE(members->index(1, 2).data().toString(), u"sato@example.jp"_qs);
        QVERIFY(!members->index(1, 0).data(Qt::DecorationRole).isNull());
        QCOMPARE(ReadMember(mag, 2)->values.url, QString());
    }

    // A click sorts ascending, the next click on the same head descending; texts compare
    // as text, so "10" comes before "9".
    void sortingTwice_data()
    {
        QTest::addColumn<bool>("magazineList");
        QTest::addColumn<QStringList>("ascending");
        QTest::addColumn<QStringList>("descending");
        QTest::newRow("member names") << false << QStringList{u"abe"_qs, u"Baba"_qs, u"chiba"_qs}
                                      << QStringList{u"chiba"_qs, u"Baba"_qs, u"abe"_qs};
        QTest::newRow("magazine counts") << true << QStringList{u"10"_qs, u"9"_qs}
                                         << QStringList{u"9"_qs, u"10"_qs};
    }
    void sortingTwice()
    {
        QFETCH(bool, magazineList);
        QFETCH(QStringList, ascending);
        QFETCH(QStringList, descending);
        const int nine = AddListMagazine(u"九"_qs, u"M:1,"_qs);
        const int ten = AddListMagazine(u"十"_qs, u"M:1,"_qs);
        for (int i = 0; i < 6; ++i)
            AddListMember(nine, u"x"_qs, u"x@example.jp"_qs);
        for (int i = 0; i < 10; ++i)
            AddListMember(ten, u"x"_qs, u"x@example.jp"_qs);
        for (const QString& name : {u"Baba"_qs, u"chiba"_qs, u"abe"_qs})
            AddListMember(nine, name, u"y@example.jp"_qs);  // nine members in all
        startWith(0);
        QTreeView* view = magazineList ? form->magazineList() : form->memberPage()->list();
        const int column = magazineList ? 1 : 0;
        auto texts = [&] {
            QStringList all = Column(view->model(), column);
            if (!magazineList)
                all.removeAll(u"x"_qs);
            return all;
        };
        magazineList ? form->ListView1ColumnClick(column) : form->memberPage()->ListView2ColumnClick(column);
        QCOMPARE(texts(), ascending);
        QCOMPARE(view->header()->sortIndicatorOrder(), Qt::AscendingOrder);
        magazineList ? form->ListView1ColumnClick(column) : form->memberPage()->ListView2ColumnClick(column);
        QCOMPARE(texts(), descending);
        QCOMPARE(view->header()->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(view->header()->sortIndicatorSection(), column);
        QCOMPARE(form->state().currentMagazine(), nine);  // sorting is no new choice
    }

    // The pop-up shortcuts reach the commands: Ctrl+F1 sets flag 1 of the selection,
    // Shift+F6 asks for date 1 with its name and sets it.
    void popupShortcuts()
    {
        const int mag = AddListMagazine(u"週刊"_qs, u"M:1,F1:1,D1:1,"_qs);
        for (int i = 0; i < 3; ++i)
            AddListMember(mag, u"m"_qs + QString::number(i), u"m@example.jp"_qs);
        startWith(0);
        selectMembers({0, 2});

        QAction* flag = action("PopupFlagOn1");
        QCOMPARE(flag->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F1));
        flag->trigger();
        QCOMPARE(Column(form->memberPage()->model(), 1), QStringList({u"ON"_qs, u"OFF"_qs, u"ON"_qs}));
        QVERIFY(ReadMember(mag, 3)->values.flags[0]);
        QVERIFY(!ReadMember(mag, 2)->values.flags[0]);

        QAction* date = action("PopupDate1");
        QCOMPARE(date->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F6));
        bool seen = false;
        QString label;
        OnDialog<TDateDlg>(seen, [&label](TDateDlg& dialog) {
            label = dialog.findChild<QLabel*>(u"Label1"_qs)->text();
            dialog.picker()->setDate(QDate(2024, 4, 5));
            dialog.accept();
        });
        date->trigger();
        QVERIFY(seen);
        QCOMPARE(label, u"誕生日"_qs);
        QCOMPARE(Column(form->memberPage()->model(), 2), QStringList({u"2024/04/05"_qs, QString(), u"2024/04/05"_qs}));
        QCOMPARE(ReadMember(mag, 1)->values.dates[0], u"20240405"_qs);
    }

    // A counter change is one change in the store and the same arithmetic in the cells.
    void counterChangeMendsCells()
    {
        const int mag = AddListMagazine(u"週刊"_qs, u"M:1,C1:1,"_qs);
        MemberValues v;
        v.address = u"a@example.jp"_qs;
        v.counters = {1234, 0};
        InsertMember(mag, v);
        startWith(0);
        selectMembers({0});
        bool seen = false;
        OnDialog<TCountDlg>(seen, [](TCountDlg& dialog) {
            dialog.valueSpin()->setValue(5);
            dialog.modeButton(CounterMode::Add)->setChecked(true);
            dialog.Button1Click();
        });
        action("PopupCounter1")->trigger();
        QVERIFY(seen);
        QCOMPARE(form->memberPage()->model()->index(0, 1).data().toString(), u"1,239"_qs);
        QCOMPARE(ReadMember(mag, 1)->values.counters[0], qint64(1239));
    }

    // The delete question names one member by its first column, or its second when the
    // first is empty; several are asked about together. Only Yes deletes.
    void deleteQuestion_data()
    {
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("question");
        QTest::addColumn<int>("left");
        QTest::newRow("one by name") << QList<int>{0} << Answer::Yes << u"「鈴木」を削除します。よろしいですか？"_qs << 2;
        QTest::newRow("empty name: address") << QList<int>{1} << Answer::Yes
                                             << u"「noname@example.jp」を削除します。よろしいですか？"_qs << 2;
        QTest::newRow("several") << QList<int>{0, 2} << Answer::Yes
                                 << u"選択された複数のメンバーを削除します。よろしいですか？"_qs << 1;
        QTest::newRow("no keeps them") << QList<int>{0, 2} << Answer::No
                                       << u"選択された複数のメンバーを削除します。よろしいですか？"_qs << 3;
    }
    void deleteQuestion()
    {
        QFETCH(QList<int>, rows);
        QFETCH(Answer, answer);
        QFETCH(QString, question);
        QFETCH(int, left);
        const int mag = AddListMagazine(u"週刊"_qs, u"M:1,A:1,"_qs);
        AddListMember(mag, u"鈴木"_qs, u"suzuki@example.jp"_qs);
        AddListMember(mag, QString(), u"noname@example.jp"_qs);
        AddListMember(mag, u"佐藤"_qs, u"sato@example.jp"_qs);
        startWith(0);
        selectMembers(rows);
        ui->answers.push_back(answer);
        // The Delete key of the list is the menu's delete.
        QTest::keyClick(form->memberPage()->list(), Qt::Key_Delete);
        QCOMPARE(ui->messages.size(), 1);
        QCOMPARE(ui->messages[0].text, question);
        QCOMPARE(ui->messages[0].buttons, Buttons::YesNoCancel);
        QCOMPARE(form->memberPage()->model()->rowCount(), left);
        QCOMPARE(int(ReadMembers(mag).size()), left);
        QCOMPARE(form->magazineModel()->item(0, 1)->text(), QString::number(left));
    }

    // A scattered selection of many rows goes in one pass: every other row of 100.
    void deleteScatteredSelection()
    {
        const int mag = AddListMagazine(u"週刊"_qs, u"M:1,"_qs);
        {
            Transaction t;
            for (int i = 0; i < 100; ++i)
                AddListMember(mag, QString::number(i), u"m@example.jp"_qs);
            t.commit();
        }
        startWith(0);
        QList<int> rows;
        QStringList kept;
        for (int row = 0; row < 100; ++row) {
            if (row % 2)
                kept << QString::number(row);
            else
                rows << row;
        }
        selectMembers(rows);
        ui->answers.push_back(Answer::Yes);
        form->memberPage()->yu1Click();
        QCOMPARE(Column(form->memberPage()->model(), 0), kept);
        QCOMPARE(int(ReadMembers(mag).size()), 50);
        QCOMPARE(form->magazineModel()->item(0, 1)->text(), u"50"_qs);
        QVERIFY(form->memberPage()->list()->selectionModel()->selectedRows().isEmpty());
    }

    // After a bulk change the rows show the store, including what another program did to
    // the same members meanwhile; a member deleted elsewhere leaves the list and the count.
    void bulkChangeShowsTheStore()
    {
        const int mag = AddListMagazine(u"週刊"_qs, u"M:1,F1:1,"_qs);
        for (int i = 0; i < 3; ++i)
            AddListMember(mag, u"m"_qs + QString::number(i), u"m@example.jp"_qs);
        startWith(0);
        ExecuteSql(u"update MagUser set UserName = '改名' where UserIdx = 1"_qs);
        DeleteMember(mag, 3);
        selectMembers({0, 2});
        action("PopupFlagOn1")->trigger();
        QCOMPARE(Column(form->memberPage()->model(), 0), QStringList({u"改名"_qs, u"m1"_qs}));
        QCOMPARE(Column(form->memberPage()->model(), 1), QStringList({u"ON"_qs, u"OFF"_qs}));
        QCOMPARE(form->magazineModel()->item(0, 1)->text(), u"2"_qs);
    }

    // Pausing toggles each selected member by itself.
    void pauseSwapsEachState()
    {
        const int mag = AddListMagazine(u"週刊"_qs, u"M:1,"_qs);
        AddListMember(mag, u"a"_qs, u"a@example.jp"_qs);
        AddListMember(mag, u"b"_qs, u"b@example.jp"_qs);
        SetPaused(mag, 1, true);
        startWith(0);
        selectMembers({0, 1});
        form->memberPage()->S2Click();
        QVERIFY(!ReadMember(mag, 1)->values.paused);
        QVERIFY(ReadMember(mag, 2)->values.paused);
        QVERIFY(form->memberPage()->model()->index(0, 0).data(Qt::DecorationRole).isNull());
        QVERIFY(!form->memberPage()->model()->index(1, 0).data(Qt::DecorationRole).isNull());
    }

    // The returned mail dialog works on the current magazine, and what its apply paused
    // shows in the list behind it at once.
    void returnedMailRefreshesTheList()
    {
        const int mag = AddListMagazine(u"週刊"_qs, u"M:1,"_qs);
        AddListMember(mag, u"a"_qs, u"a@example.jp"_qs);
        startWith(0);
        bool seen = false;
        int shownFor = 0;
        OnDialog<TScanDlg>(seen, [mag, &shownFor](TScanDlg& dialog) {
            shownFor = dialog.findChild<QLabel*>(u"Label7"_qs)->text().contains(u"週刊"_qs) ? mag : -1;
            SetPaused(mag, 1, true);  // as an apply does
            Q_EMIT dialog.membersChanged();
            dialog.reject();
        });
        form->B2Click();
        QVERIFY(seen);
        QCOMPARE(shownFor, mag);
        QVERIFY(!form->memberPage()->model()->index(0, 0).data(Qt::DecorationRole).isNull());
    }

    // Three selected members, one without a home page: two pages open, in store order.
    void homePagesOpenNonEmptyOnes()
    {
        const int mag = AddListMagazine(u"週刊"_qs, u"M:1,"_qs);
        AddListMember(mag, u"a"_qs, u"a@example.jp"_qs, u"http://a.example.jp/"_qs);
        AddListMember(mag, u"b"_qs, u"b@example.jp"_qs);
        AddListMember(mag, u"c"_qs, u"c@example.jp"_qs, u"http://c.example.jp/"_qs);
        startWith(0);
        selectMembers({0, 1, 2});
        form->memberPage()->U2Click();
        QCOMPARE(ui->opened, QList<QUrl>({QUrl(u"http://a.example.jp/"_qs), QUrl(u"http://c.example.jp/"_qs)}));
        QVERIFY(ui->messages.isEmpty());
    }

    // A home page that is no web page is not handed to the desktop: it would open a local
    // program or file. The user is told which were left.
    void homePagesOnlyWebPages()
    {
        const int mag = AddListMagazine(u"週刊"_qs, u"M:1,"_qs);
        AddListMember(mag, u"a"_qs, u"a@example.jp"_qs, u"/usr/bin/xterm"_qs);
        AddListMember(mag, u"b"_qs, u"b@example.jp"_qs, u"www.example.jp"_qs);
        AddListMember(mag, u"c"_qs, u"c@example.jp"_qs, u"file:///etc/passwd"_qs);
        startWith(0);
        selectMembers({0, 1, 2});
        form->memberPage()->U2Click();
        QCOMPARE(ui->opened, QList<QUrl>({QUrl(u"http://www.example.jp"_qs)}));
        QCOMPARE(ui->messages.size(), 1);
        QCOMPARE(ui->messages[0].kind, MessageKind::Warning);
        QVERIFY(ui->messages[0].text.contains(u"/usr/bin/xterm"));
        QVERIFY(ui->messages[0].text.contains(u"file:///etc/passwd"));
    }

    // Resetting asks with the field's name and reads the whole list again; cancelling
    // the date dialog first asks nothing.
    void resetForAllMembers_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("dateChosen");
        QTest::addColumn<QStringList>("questions");
        QTest::newRow("flag 2") << "Reset2" << false
                                << QStringList{u"メンバーすべてのフィールド「男性」を変更します。よろしいですか？"_qs};
        QTest::newRow("date 2, dialog cancelled") << "Reset7" << false << QStringList{};
        QTest::newRow("date 2") << "Reset7" << true
                                << QStringList{u"メンバーすべてのフィールド「入会日」を変更します。よろしいですか？"_qs};
    }
    void resetForAllMembers()
    {
        QFETCH(QString, item);
        QFETCH(bool, dateChosen);
        QFETCH(QStringList, questions);
        const int mag = AddListMagazine(u"週刊"_qs, u"M:1,"_qs);
        AddListMember(mag, u"a"_qs, u"a@example.jp"_qs);
        startWith(0);
        bool seen = false;
        if (item == u"Reset7")
            OnDialog<TDateDlg>(seen, [dateChosen](TDateDlg& dialog) { dateChosen ? dialog.accept() : dialog.reject(); });
        AddListMember(mag, u"b"_qs, u"b@example.jp"_qs);
        ui->answers.push_back(Answer::Yes);
        form->findChild<QAction*>(item)->trigger();
        QStringList asked;
        for (const auto& m : ui->messages)
            asked << m.text;
        QCOMPARE(asked, questions);
        // Read again after a reset, left alone after a cancel.
        QCOMPARE(form->memberPage()->model()->rowCount(), questions.isEmpty() ? 1 : 2);
    }

    // Commands that need a magazine: some warn, the others do nothing.
    void withoutMagazine_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("warns");
        QTest::newRow("add") << "A1" << true;
        QTest::newRow("flag on") << "A4" << true;
        QTest::newRow("reset") << "OFF11" << true;
        QTest::newRow("display options") << "O1" << true;
        QTest::newRow("returned mail") << "B2" << true;
        QTest::newRow("edit") << "E3" << false;
        QTest::newRow("delete") << "yu1" << false;
        QTest::newRow("pause") << "S2" << false;
        QTest::newRow("counter") << "N15" << false;
        QTest::newRow("date") << "N16" << false;
        QTest::newRow("home pages") << "U2" << false;
        QTest::newRow("delete magazine") << "D2" << false;
    }
    void withoutMagazine()
    {
        QFETCH(QString, item);
        QFETCH(bool, warns);
        AddListMagazine(u"週刊"_qs, u"M:1,"_qs);
        startWith(-1);
        form->findChild<QAction*>(item)->trigger();
        QCOMPARE(ui->messages.size(), warns ? 1 : 0);
        if (warns) {
            QCOMPARE(ui->messages[0].kind, MessageKind::Warning);
            QCOMPARE(ui->messages[0].text, u"マガジン名を選択してください。"_qs);
        }
    }

    // Deleting the current magazine asks with its name; the row leaves and none is current.
    void deleteMagazine()
    {
        const int mag = AddListMagazine(u"週刊"_qs, u"M:1,"_qs);
        AddListMagazine(u"月刊"_qs, u"M:1,"_qs);
        AddListMember(mag, u"a"_qs, u"a@example.jp"_qs);
        startWith(0);
        ui->answers.push_back(Answer::Yes);
        form->D2Click();
        QCOMPARE(ui->lastText(), u"「週刊」を削除します。よろしいですか？"_qs);
        QCOMPARE(form->state().currentMagazine(), -1);
        QCOMPARE(Column(form->magazineModel(), 0), QStringList{u"月刊"_qs});
        QVERIFY(ReadMembers(mag).empty());
        QCOMPARE(form->memberPage()->model()->rowCount(), 0);
        // The list and the current magazine agree: no row stays selected, none shows the
        // current mark, and a click on the row that moved up makes it current.
        QVERIFY(form->magazineList()->selectionModel()->selectedRows().isEmpty());
        QCOMPARE(form->magazineModel()->item(0)->icon().pixmap(16).toImage(),
                 MakeListIcon(ListIcon::Magazine).pixmap(16).toImage());
        QCOMPARE(form->magazineCaption(), QString());
        selectMagazineRow(0);
        QCOMPARE(form->magazineCaption(), u"月刊"_qs);
        QVERIFY(form->state().currentMagazine() != -1);
    }

    // While a send runs (here one this test holds the lock of), deleting the magazine is
    // refused with the message a second send of an issue gets; the magazine stays.
    void deleteMagazineIsRefusedWhileASendRuns()
    {
        const int mag = AddListMagazine(u"週刊"_qs, u"M:1,"_qs);
        AddListMember(mag, u"a"_qs, u"a@example.jp"_qs);
        startWith(0);
        const StoreJobLock sending(StoreJobLock::Use::Send);
        ui->answers.push_back(Answer::Yes);
        form->D2Click();
        QCOMPARE(ui->messages.size(), 2);
        QCOMPARE(ui->messages[1].kind, MessageKind::Error);
        QVERIFY2(ui->messages[1].text.contains(SendsRunningText()), qPrintable(ui->messages[1].text));
        QCOMPARE(form->state().currentMagazine(), mag);
        QCOMPARE(Column(form->magazineModel(), 0), QStringList{u"週刊"_qs});
        QCOMPARE(int(ReadMembers(mag).size()), 1);
    }

    // Names may differ in ASCII case only; editing a row loads and writes that row's
    // magazine, and renaming the current one renames it on the tool bar.
    void editLoadsTheRowsMagazineAndRenamesTheCaption()
    {
        AddListMagazine(u"News"_qs, u"M:1,"_qs);
        const int second = AddListMagazine(u"Other"_qs, u"M:1,"_qs);
        MagazineRecord renamed = *ReadMagazine(second);
        renamed.name = u"NEWS"_qs;
        renamed.owner = u"second owner"_qs;
        UpdateMagazine(second, renamed);
        startWith(1);
        QCOMPARE(form->state().currentMagazine(), second);
        bool seen = false;
        QString loadedOwner;
        OnDialog<TMagzineDlg>(seen, [&loadedOwner](TMagzineDlg& dialog) {
            loadedOwner = dialog.edit(MagazineField::Owner)->text();
            dialog.edit(MagazineField::Name)->setText(u"ニュース"_qs);
            dialog.Button1Click();
        });
        form->E2Click();
        QVERIFY(seen);
        QCOMPARE(loadedOwner, u"second owner"_qs);
        QCOMPARE(ReadMagazine(second)->name, u"ニュース"_qs);
        QCOMPARE(ReadMagazine(second - 1)->name, u"News"_qs);
        QCOMPARE(Column(form->magazineModel(), 0), QStringList({u"News"_qs, u"ニュース"_qs}));
        QCOMPARE(form->magazineCaption(), u"ニュース"_qs);
    }

    // Adding a magazine, cancelled or not, reloads the list with none current.
    void addMagazineReloads()
    {
        AddListMagazine(u"週刊"_qs, u"M:1,"_qs);
        startWith(0);
        bool seen = false;
        OnDialog<TMagzineDlg>(seen, [](TMagzineDlg& dialog) {
            dialog.edit(MagazineField::Name)->setText(u"日刊"_qs);
            dialog.edit(MagazineField::Owner)->setText(u"o"_qs);
            dialog.edit(MagazineField::Address)->setText(u"o@example.jp"_qs);
            dialog.Button1Click();
        });
        form->A2Click();
        QVERIFY(seen);
        QCOMPARE(form->state().currentMagazine(), -1);
        QCOMPARE(Column(form->magazineModel(), 0), QStringList({u"週刊"_qs, u"日刊"_qs}));
        QVERIFY(form->magazineList()->selectionModel()->selectedRows().isEmpty());
    }

    // The Insert key of the list is the add command.
    void insertKeyAdds()
    {
        AddListMagazine(u"週刊"_qs, u"M:1,"_qs);
        startWith(0);
        bool seen = false;
        OnDialog<TUserDlg>(seen, [](TUserDlg& dialog) { dialog.reject(); });
        QTest::keyClick(form->memberPage()->list(), Qt::Key_Insert);
        QVERIFY(seen);
        QCOMPARE(form->memberPage()->model()->rowCount(), 0);
    }

    // F5 with no magazine current empties the list.
    void refreshWithoutMagazineEmpties()
    {
        const int mag = AddListMagazine(u"週刊"_qs, u"M:1,"_qs);
        AddListMember(mag, u"a"_qs, u"a@example.jp"_qs);
        startWith(0);
        QCOMPARE(form->memberPage()->model()->rowCount(), 1);
        form->state().setCurrentMagazine(-1);
        action("N45")->trigger();
        QCOMPARE(form->memberPage()->model()->rowCount(), 0);
    }
};

GUI_TEST(MemberListTest)
#include "tst_memberlist.moc"
