// The main window's frame: start-up with and without a store, the menus and tool bar,
// the progress panel, the questions and notices of closing, and the preferences it
// applies at start-up and writes at shutdown.

#include "GuiTest.h"
#include "DialogHelpers.h"
#include "ScriptedUi.h"
#include "mainwindow/FHistoryPage.h"
#include "mainwindow/FMailPage.h"
#include "mainwindow/FDispOptDlg.h"
#include "mainwindow/FMain.h"
#include "mainwindow/FMemberPage.h"
#include "mainwindow/FVerDlg.h"
#include "mainwindow/MemberList.h"
#include "mainwindow/Progress.h"
#include "members/CsvImport.h"
#include "members/MemberStore.h"
#include "controls/ReportView.h"
#include "platform/Folders.h"
#include "sending/MailThread.h"
#include "store/Schema.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/Cli.h"
#include "support/TestHome.h"
#include "update/UpdateRows.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMenuBar>
#include <QSettings>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTabWidget>
#include <QThread>
#include <QToolBar>
#include <QTreeView>
#include <QtTest>

#include <sqlite3.h>

using namespace yorukana;
using test::ScriptedUi;

namespace {

// Empties the store that the window itself reads through OpenPreferenceStore, so a size or column
// width left by an earlier test cannot decide what the next one sees. The sync writes the removal
// out at once instead of leaving it to a later moment.
void ClearPreferences()
{
    auto s = OpenPreferenceStore();
    s->clear();
    s->sync();
}

// One line per menu entry: "menu > item | handler #tag [shortcut]", "-" for a separator.
void Describe(const QMenu* menu, const QString& path, QStringList& out)
{
    // Walks the menu depth first, in the order it is shown. Each level adds " > " and its own text
    // to the path, so the same label in two submenus, such as フラグ１ (&1) under ON and under OFF,
    // still gives two different lines.
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            out << path + u" > -";
            continue;
        }
        const QString here = path + u" > " + a->text();
        // A submenu gets a bare line for itself and then the lines of its entries. The continue
        // keeps it from also being described as a command with a handler.
        if (a->menu()) {
            out << here;
            Describe(a->menu(), here, out);
            continue;
        }
        // An action without the "handler" property gives nothing after the bar, so a command that
        // lost its handler no longer matches its table line.
        QString line = here + u" | " + QString::fromLatin1(a->property("handler").toByteArray());
        // A missing tag and a tag of 0 both convert to 0 and are left out, so the tables cannot
        // tell the two apart.
        if (a->data().toInt() != 0)
            line += u" #" + QString::number(a->data().toInt());
        // The portable form spells keys the same in whatever language the desktop uses, so
        // "Ctrl+F1" can stand literally in the expected lists.
        if (!a->shortcut().isEmpty())
            line += u" [" + a->shortcut().toString(QKeySequence::PortableText) + u']';
        out << line;
    }
}

// Measures the run of pure blue from the left edge in row y and stops at the first other pixel.
// The match is exact, so a blended edge pixel is not counted; a row that is blue to its end gives
// the image's width, 300 for the full panel.
int LeadingBlue(const QImage& image, int y)
{
    int x = 0;
    while (x < image.width() && image.pixelColor(x, y) == QColor(0, 0, 255))
        ++x;
    return x;
}

// A pixel of that colour, or so close to it that a glyph mostly covers it: a smoothed
// round digit may have no pixel of the pure colour at all.
bool HasColour(const QImage& image, const QColor& colour, int fromX, int toX, int fromY = 0)
{
    // Each channel is judged by itself and may be off by up to 64. For (200, 0, 0) a pixel of
    // (140, 50, 50) still counts, with differences of 60, 50 and 50, while the bar's (0, 0, 255)
    // does not.
    const auto near = [&colour](const QColor& c) {
        return std::abs(c.red() - colour.red()) <= 64 && std::abs(c.green() - colour.green()) <= 64
               && std::abs(c.blue() - colour.blue()) <= 64;
    };
    // The columns run from fromX up to but not including toX, cut to the image on both sides. An
    // empty or reversed range finds nothing and returns false, which callers rely on when the bar
    // ends before the text begins or a margin lies beyond the edge.
    for (int y = fromY; y < image.height(); ++y)
        for (int x = std::max(fromX, 0); x < std::min(toX, image.width()); ++x)
            if (near(image.pixelColor(x, y)))
                return true;
    return false;
}

}  // namespace

// Qt Test runs each private slot as a test, once for each row of its "_data" partner where it has
// one. A "_data" slot runs before init(), so it cannot count on the fresh store or on ui; init()
// and cleanup() then surround each row. The ui pointer is valid only between those two.
class MainWindowTest : public QObject {
    Q_OBJECT

    ScriptedUi* ui = nullptr;

    // Writes a row straight into CommonTBL, so a store must be open. The rows share one key1, and
    // callers give each a different key2. int1 holds whether the update was applied, and str1
    // holds its version.
    static void AddUpdateRow(int key2, int applied, const QString& version)
    {
        Query q;
        q.add(u"insert into CommonTBL (key1, key2, int1, int2, int3, str1, str2, str3)"_qs);
        q.add(u"values (1000, :key2, :int1, 0, 0, :version, '', 'setup.exe')"_qs);
        q.bind(u":key2"_qs, key2);
        q.bind(u":int1"_qs, applied);
        q.bind(u":version"_qs, version);
        q.execute();
    }

private Q_SLOTS:
    // Runs once, before any "_data" slot, so the folders that those slots put into their rows
    // already lie in the private home.
    void initTestCase() { test::UsePrivateHome(); }

    // Every test starts with a fresh store (the first-run state) and no preferences.
    void init()
    {
        test::MakeFreshDataStore();
        ClearPreferences();
        // The installed object records the boxes and the hand-overs to the desktop, and gives the
        // answers a test has queued. It must be in place before a form is made, or the form's
        // questions would not reach the test.
        ui = &ScriptedUi::install();
    }
    void cleanup()
    {
        // A failed check leaves the test at once, perhaps with the store still open, so closing it
        // belongs here and not at the end of each test. The pointer is cleared because it must not
        // be used after the uninstall.
        ScriptedUi::uninstall();
        ui = nullptr;
        CloseStore();
    }

    void withoutAStoreOnlyTheErrorIsShown_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing file") << QByteArray() << u"ストアがありません"_qs;
        // The length is given because the bytes contain zeros: 15 characters and 4 zero bytes make
        // 19. Without it the array would end at the first zero and hold only 15.
        QTest::newRow("not a store") << QByteArray("Standard Jet DB\0\0\0\0", 19) << QString();
        // A newer program's store: the user is told why, and the file stays as it is.
        QTemporaryDir dir;
        // The temporary folder goes away when this slot returns, so the row carries the file's
        // bytes and not its path. The test writes them to the real store path later.
        const QString newer = dir.filePath(u"newer.db"_qs);
        CreateStore(newer);
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(newer).constData(), &db);
        // Raises the version number one above the newest this program knows, the smallest step
        // that makes the store too new. A plain SQLite connection does it, leaving the program's
        // own store closed.
        sqlite3_exec(db, QByteArray("PRAGMA user_version = " + QByteArray::number(NewestStoreVersion() + 1)).constData(),
                     nullptr, nullptr, nullptr);
        // The connection is closed before the file is read, so the bytes taken below already
        // contain the raised number.
        sqlite3_close(db);
        QFile file(newer);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QTest::newRow("a newer program's store") << file.readAll() << u"新しいヨルカナ"_qs;
    }
    void withoutAStoreOnlyTheErrorIsShown()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, reason);
        // init() has just made a good store at this path, so it goes first. With empty contents
        // nothing is written in its place and the file stays missing.
        QFile::remove(StoreFilePath());
        if (!contents.isEmpty()) {
            QFile file(StoreFilePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }

        TMainForm form;
        // A refused start is reported by the return value as well as by the box, and the checks
        // below make sure that it left neither a visible window nor an open store.
        QVERIFY(!form.startUp());
        QCOMPARE(ui->messages.size(), 1);
        QCOMPARE(ui->messages[0].kind, MessageKind::Warning);
        QVERIFY(ui->messages[0].text.startsWith(u"Application Error! DB Open Error\n"_qs));
        QVERIFY2(ui->messages[0].text.contains(reason), qPrintable(ui->messages[0].text));
        QVERIFY(!form.isVisible());
        QVERIFY(!StoreIsOpen());
        QCOMPARE(QFile::exists(StoreFilePath()), !contents.isEmpty());  // never made by the window
        if (!contents.isEmpty()) {
            // The file is read back and compared byte by byte, so an attempt to open it that
            // changed or upgraded it would show here.
            QFile file(StoreFilePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), contents);
        }
        // Closing a window that never started must not save its sizes or show a second box: the
        // preferences stay empty and the count of messages stays at 1.
        form.close();
        QVERIFY(OpenPreferenceStore()->allKeys().isEmpty());
        QCOMPARE(ui->messages.size(), 1);
    }

    // One desktop program per store: a second is refused, naming the first's process, and
    // a restore from the command line meanwhile is refused too (the window would write
    // what it read before into the restored store). Once the first has closed, both work.
    void aSecondProgramAndACommandLineRestoreAreRefusedWhileTheWindowIsOpen()
    {
        // This form holds the store from startUp() until its close() further down, and both
        // refusals between those points depend on it.
        TMainForm first;
        QVERIFY(first.startUp());
        const QString backup = QDir(test::PrivateHome()).filePath(u"window-open.bak"_qs);
        // A backup, unlike a restore, is allowed while the window is open. It also supplies the
        // file that both restore attempts use.
        QCOMPARE(test::RunCli({u"backup"_qs, backup}).exitCode, 0);
        // The second form lives in the same process as the first, so the number to be named is
        // this test program's own.
        const QString process = u"プロセス番号 "_qs + QString::number(QCoreApplication::applicationPid());
        {
            // The inner scope destroys the refused form before the restore is tried, so only the
            // first window can be the cause of the next refusal.
            TMainForm second;
            QVERIFY(!second.startUp());
            QCOMPARE(ui->messages.size(), 1);
            QCOMPARE(ui->messages[0].kind, MessageKind::Warning);
            QVERIFY2(ui->messages[0].text.contains(process), qPrintable(ui->messages[0].text));
        }
        const test::CliResult restore = test::RunCli({u"restore"_qs, backup, u"--yes"_qs});
        QCOMPARE(restore.exitCode, 1);
        QVERIFY2(restore.err.contains(process), qPrintable(restore.err));

        // The form object lives on to the end of the test, so it is close() that has to release
        // the store, not the destructor.
        QVERIFY(first.close());
        // The arguments are the same as in the refused call, which shows that the open window was
        // the only obstacle. The start that follows shows that the restored store can be opened.
        QCOMPARE(test::RunCli({u"restore"_qs, backup, u"--yes"_qs}).exitCode, 0);
        TMainForm again;
        QVERIFY(again.startUp());
    }

    void firstRunShowsEmptyListsAndTheMailPage()
    {
        TMainForm form;
        QVERIFY(form.startUp());
        form.show();

        QCOMPARE(form.windowTitle(), u"ヨルカナ"_qs);
        // -1 means that no magazine is selected. The member list has no columns in this state;
        // they come with the selection of a magazine, as the later tests do with
        // ListView1SelectItem.
        QCOMPARE(form.state().currentMagazine(), -1);
        QCOMPARE(form.magazineModel()->rowCount(), 0);
        QCOMPARE(form.magazineModel()->headerData(0, Qt::Horizontal).toString(), u"マガジン名"_qs);
        QCOMPARE(form.magazineModel()->headerData(1, Qt::Horizontal).toString(), u"参加人数"_qs);
        QCOMPARE(form.memberPage()->list()->header()->count(), 0);
        QVERIFY(form.memberPage()->memberColumns().isEmpty());
        QCOMPARE(form.pages()->currentWidget(), form.mailPage());
        // 40 here, 177 below and 50 for the last history column are the values used when nothing
        // is stored. preferencesAreAppliedAndWrittenBack stores others for the same three places
        // and expects those instead.
        QCOMPARE(form.mailPage()->columnSize(), 40);
        QCOMPARE(form.magazineList()->width(), 177);
        // No width stored: the columns show their headings whole.
        const QFontMetrics metrics = form.magazineList()->fontMetrics();
        // The comparison is strict because a section as wide as the bare text would leave no room
        // for the margins, and the heading would be cut short.
        QVERIFY(form.magazineList()->header()->sectionSize(0) > metrics.horizontalAdvance(u"マガジン名"_qs));
        QVERIFY(form.magazineList()->header()->sectionSize(1) > metrics.horizontalAdvance(u"参加人数"_qs));
        QCOMPARE(form.historyPage()->list()->header()->sectionSize(4), 50);
        QVERIFY(ui->messages.isEmpty());

        // Leaves through the menu command instead of close(), so this path too must close the
        // store, and must do so without a question when nothing is being sent.
        form.findChild<QAction*>(u"X2"_qs)->trigger();
        QVERIFY(!form.isVisible());
        QVERIFY(!StoreIsOpen());
        QVERIFY(ui->messages.isEmpty());
    }

    void frameHasItsPagesToolBarAndPanels()
    {
        TMainForm form;
        QVERIFY(form.startUp());
        form.show();

        QStringList pages;
        for (int i = 0; i < form.pages()->count(); ++i)
            pages << form.pages()->tabText(i);
        QCOMPARE(pages, (QStringList{u"メンバー管理"_qs, u"メール"_qs, u"メール送信"_qs, u"履歴"_qs, u"予約"_qs}));

        QStringList history;
        for (int i = 0; i < form.historyPage()->model()->columnCount(); ++i)
            history << form.historyPage()->model()->headerData(i, Qt::Horizontal).toString();
        QCOMPARE(history, (QStringList{u"件名"_qs, u"発行番号"_qs, u"発行日"_qs, u"発行数"_qs, u"条件"_qs}));

        QStringList buttons;
        // Separators, actions without a tool tip and actions without a handler are passed over, so
        // the list below names only the buttons that run a command, in their order on the bar.
        for (const QAction* a : form.findChild<QToolBar*>(u"ToolBar1"_qs)->actions())
            if (!a->isSeparator() && !a->toolTip().isEmpty() && a->property("handler").isValid())
                buttons << a->toolTip() + u" | " + QString::fromLatin1(a->property("handler").toByteArray());
        QCOMPARE(buttons, (QStringList{
                              u"新規メール | N34Click"_qs,
                              u"メンバーの追加 | A1Click"_qs,
                              u"メンバーの修正 | E3Click"_qs,
                              u"履歴の表示 | H1Click"_qs,
                              u"アドレスを検索 | Find1Click"_qs,
                              u"ホームページ表示 | U2Click"_qs,
                          }));

        QList<int> widths;
        // The panels are found by object name, StatusPanel1 to StatusPanel4. The third one's 300
        // pixels are the base of the bar widths in progressPanelDrawsBarAndText_data, so changing
        // it means recalculating those rows.
        for (int i = 1; i <= 4; ++i)
            widths << form.statusBar()->findChild<QWidget*>(u"StatusPanel" + QString::number(i))->width();
        QCOMPARE(widths, (QList<int>{80, 80, 300, 50}));
        QCOMPARE(form.memberPage()->list()->selectionMode(), QAbstractItemView::ExtendedSelection);

        form.setMagazineCaption(u"週刊テスト"_qs);
        QCOMPARE(form.magazineCaption(), u"週刊テスト"_qs);
    }

    // The whole main menu and the member list's pop-up menu, entry by entry.
    void menusMatchTheirTables()
    {
        // startUp() is not called: the menus come from the constructor and need no open store.
        TMainForm form;
        QStringList main;
        for (const QAction* top : form.menuBar()->actions()) {
            main << top->text();
            // Each entry of the menu bar must have a menu, since Describe goes straight through
            // the pointer it is given.
            Describe(top->menu(), top->text(), main);
        }
        // Order, separators, labels, handlers and tags all take part in the comparison. Where one
        // handler serves several entries the tag tells them apart: A4Click has 1 to 3 for
        // switching flags on and 11 to 13 for switching them off, the flag's number plus 10.
        const QStringList expectedMain = {
            u"ファイル(&F)"_qs,
            u"ファイル(&F) > マガジン追加(&A)... | A2Click"_qs,
            u"ファイル(&F) > マガジン修正(&E)... | E2Click"_qs,
            u"ファイル(&F) > マガジン削除(&D) | D2Click"_qs,
            u"ファイル(&F) > -"_qs,
            u"ファイル(&F) > 新規メール(&N) | N34Click"_qs,
            u"ファイル(&F) > -"_qs,
            u"ファイル(&F) > エラーログの表示(&L) | N42Click"_qs,
            u"ファイル(&F) > インポート(&I)... | I1Click"_qs,
            u"ファイル(&F) > インポートログの表示(&M) | M3Click"_qs,
            u"ファイル(&F) > エクスポート(&O)... | X1Click"_qs,
            u"ファイル(&F) > -"_qs,
            u"ファイル(&F) > ユーザの削除・一括処理(&R)... | N39Click"_qs,
            u"ファイル(&F) > バックアップ(&B)... | B1Click"_qs,
            u"ファイル(&F) > バックアップからの復元(&Y)... | N46Click"_qs,
            u"ファイル(&F) > -"_qs,
            u"ファイル(&F) > 表示桁数設定(&K)... | K1Click"_qs,
            u"ファイル(&F) > 接続情報(&C) | C1Click"_qs,
            u"ファイル(&F) > -"_qs,
            u"ファイル(&F) > 終了(&X) | X2Click"_qs,
            u"メンバー管理(&U)"_qs,
            u"メンバー管理(&U) > メンバー追加(&A)... | A1Click"_qs,
            u"メンバー管理(&U) > メンバー修正(&E)... | E3Click"_qs,
            u"メンバー管理(&U) > メンバー削除(&D) | yu1Click"_qs,
            u"メンバー管理(&U) > アドレスチェック(&C) | C4Click"_qs,
            u"メンバー管理(&U) > -"_qs,
            u"メンバー管理(&U) > フラグの変更(&M)"_qs,
            u"メンバー管理(&U) > フラグの変更(&M) > フラグを ON (&Y)"_qs,
            u"メンバー管理(&U) > フラグの変更(&M) > フラグを ON (&Y) > フラグ１ (&1) | A4Click #1"_qs,
            u"メンバー管理(&U) > フラグの変更(&M) > フラグを ON (&Y) > フラグ２ (&2) | A4Click #2"_qs,
            u"メンバー管理(&U) > フラグの変更(&M) > フラグを ON (&Y) > フラグ３ (&3) | A4Click #3"_qs,
            u"メンバー管理(&U) > フラグの変更(&M) > フラグをOFF (&Z)"_qs,
            u"メンバー管理(&U) > フラグの変更(&M) > フラグをOFF (&Z) > フラグ１ (&1) | A4Click #11"_qs,
            u"メンバー管理(&U) > フラグの変更(&M) > フラグをOFF (&Z) > フラグ２ (&2) | A4Click #12"_qs,
            u"メンバー管理(&U) > フラグの変更(&M) > フラグをOFF (&Z) > フラグ３ (&3) | A4Click #13"_qs,
            u"メンバー管理(&U) > フラグの変更(&M) > カウンタ値の変更(&C)"_qs,
            u"メンバー管理(&U) > フラグの変更(&M) > カウンタ値の変更(&C) > カウンタ１ (&1)... | N15Click #1"_qs,
            u"メンバー管理(&U) > フラグの変更(&M) > カウンタ値の変更(&C) > カウンタ２ (&2)... | N15Click #2"_qs,
            u"メンバー管理(&U) > フラグの変更(&M) > 日付の変更(&D)"_qs,
            u"メンバー管理(&U) > フラグの変更(&M) > 日付の変更(&D) > 日付１ (&1)... | N16Click #1"_qs,
            u"メンバー管理(&U) > フラグの変更(&M) > 日付の変更(&D) > 日付２ (&2)... | N16Click #2"_qs,
            u"メンバー管理(&U) > フラグのリセット(&T)"_qs,
            u"メンバー管理(&U) > フラグのリセット(&T) > フラグ１をOFF(&1) | OFF11Click #1"_qs,
            u"メンバー管理(&U) > フラグのリセット(&T) > フラグ２をOFF(&2) | OFF11Click #2"_qs,
            u"メンバー管理(&U) > フラグのリセット(&T) > フラグ３をOFF(&3) | OFF11Click #3"_qs,
            u"メンバー管理(&U) > フラグのリセット(&T) > -"_qs,
            u"メンバー管理(&U) > フラグのリセット(&T) > カウンタ１をゼロ (&4) | OFF11Click #4"_qs,
            u"メンバー管理(&U) > フラグのリセット(&T) > カウンタ２をゼロ (&5) | OFF11Click #5"_qs,
            u"メンバー管理(&U) > フラグのリセット(&T) > -"_qs,
            u"メンバー管理(&U) > フラグのリセット(&T) > 日付１をセット (&6)... | OFF11Click #6"_qs,
            u"メンバー管理(&U) > フラグのリセット(&T) > 日付２をセット (&7)... | OFF11Click #7"_qs,
            u"メンバー管理(&U) > -"_qs,
            u"メンバー管理(&U) > 休止、再開(&S) | S2Click"_qs,
            u"メンバー管理(&U) > 返送メールの処理(&B)... | B2Click"_qs,
            u"メンバー管理(&U) > ホームページ表示(&U) | U2Click"_qs,
            u"メンバー管理(&U) > -"_qs,
            u"メンバー管理(&U) > メールアドレス検索(&F)... | Find1Click"_qs,
            u"メンバー管理(&U) > -"_qs,
            u"メンバー管理(&U) > 表示設定(&O)... | O1Click"_qs,
            u"メンバー管理(&U) > -"_qs,
            u"メンバー管理(&U) > 最新の情報に更新 | N45Click [F5]"_qs,
            u"履歴(&I)"_qs,
            u"履歴(&I) > 送信者の表示(&S)... | M1Click #1"_qs,
            u"履歴(&I) > 編集(&E) | E4Click"_qs,
            u"履歴(&I) > 未送信分を送信(&R)... | R1Click"_qs,
            u"履歴(&I) > -"_qs,
            u"履歴(&I) > 履歴の削除(&D)... | D4Click"_qs,
            u"ヘルプ(&H)"_qs,
            u"ヘルプ(&H) > 目次(&I) | Contents1Click"_qs,
            u"ヘルプ(&H) > -"_qs,
            u"ヘルプ(&H) > ヨルカナの最新情報(&N) | N37Click"_qs,
            u"ヘルプ(&H) > クエンリトのホームページ(&S) | S6Click"_qs,
            u"ヘルプ(&H) > -"_qs,
            u"ヘルプ(&H) > バージョン(&V)... | V1Click"_qs,
        };
        // When the lists differ, the failure message gives the index of the first differing line,
        // which leads to the table entry to look at.
        QCOMPARE(main, expectedMain);

        QStringList popup;
        Describe(form.memberPage()->popupMenu(), u"popup"_qs, popup);
        // These entries use the same handlers and tags as their partners in the main menu, so a
        // tag changed in one menu has to change in the other. The function-key shortcuts stand
        // only here; in the main menu only F5 has one.
        const QStringList expectedPopup = {
            u"popup > メンバー追加(&A) | A1Click"_qs,
            u"popup > メンバー修正(&E) | E3Click"_qs,
            u"popup > メンバー削除(&D) | yu1Click"_qs,
            u"popup > -"_qs,
            u"popup > フラグON(&N)"_qs,
            u"popup > フラグON(&N) > フラグ１ | A4Click #1 [Ctrl+F1]"_qs,
            u"popup > フラグON(&N) > フラグ２ | A4Click #2 [Ctrl+F2]"_qs,
            u"popup > フラグON(&N) > フラグ３ | A4Click #3 [Ctrl+F3]"_qs,
            u"popup > フラグOFF(&F)"_qs,
            u"popup > フラグOFF(&F) > フラグ１ | A4Click #11 [Shift+F1]"_qs,
            u"popup > フラグOFF(&F) > フラグ２ | A4Click #12 [Shift+F2]"_qs,
            u"popup > フラグOFF(&F) > フラグ３ | A4Click #13 [Shift+F3]"_qs,
            u"popup > カウンタ設定(&C)"_qs,
            u"popup > カウンタ設定(&C) > カウンタ１ | N15Click #1 [Ctrl+F6]"_qs,
            u"popup > カウンタ設定(&C) > カウンタ２ | N15Click #2 [Ctrl+F7]"_qs,
            u"popup > 日付設定(&H)"_qs,
            u"popup > 日付設定(&H) > 日付１ | N16Click #1 [Shift+F6]"_qs,
            u"popup > 日付設定(&H) > 日付２ | N16Click #2 [Shift+F7]"_qs,
            u"popup > -"_qs,
            u"popup > 休止・再開(&S) | S2Click"_qs,
        };
        QCOMPARE(popup, expectedPopup);
    }

    // A shortcut works while its menu is closed: the main menu's anywhere in the window,
    // the pop-up's only in the member list it opens on.
    void shortcutsWorkWhereTheirMenuOpens_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("triggered");
        // The columns are declared as int, and a row's values must have exactly the column's type,
        // so the key and modifier enumerators are turned into int here and back again at the key
        // press.
        const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, none = Qt::NoModifier;
        QTest::newRow("Ctrl+F1 in the member list") << "PopupFlagOn1" << int(Qt::Key_F1) << ctrl << "ListView2" << true;
        QTest::newRow("Shift+F3 in the member list") << "PopupFlagOff3" << int(Qt::Key_F3) << shift << "ListView2" << true;
        QTest::newRow("Shift+F7 in the member list") << "PopupDate2" << int(Qt::Key_F7) << shift << "ListView2" << true;
        // The same key and action as in the first row, with only the focus moved. This row would
        // fail if the shortcut were made to work in the whole window.
        QTest::newRow("Ctrl+F1 in the magazine list") << "PopupFlagOn1" << int(Qt::Key_F1) << ctrl << "ListView1" << false;
        QTest::newRow("Ctrl+F6 in the history list") << "PopupCounter1" << int(Qt::Key_F6) << ctrl << "ListView4" << false;
        // The two F5 rows expect the command from either list, because it belongs to the main
        // menu.
        QTest::newRow("F5 in the member list") << "N45" << int(Qt::Key_F5) << none << "ListView2" << true;
        QTest::newRow("F5 in the magazine list") << "N45" << int(Qt::Key_F5) << none << "ListView1" << true;
    }
    void shortcutsWorkWhereTheirMenuOpens()
    {
        QFETCH(QString, item);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, focus);
        QFETCH(bool, triggered);
        TMainForm form;
        QVERIFY(form.startUp());
        form.show();
        // Shortcuts go by the active window and the focused widget, so a key sent before the
        // window is active could be lost and fail the test for the wrong reason.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // A list on a hidden page cannot take the focus, so its page is brought forward first. The
        // magazine list rows also run with the member page in front, which shows that the focus
        // decides and not the mere visibility of the member list.
        if (focus == u"ListView4")
            form.pages()->setCurrentWidget(form.historyPage());
        else
            form.pages()->setCurrentWidget(form.memberPage());
        auto* target = form.findChild<QWidget*>(focus);
        target->setFocus();
        // Counts the action's signal and not the command's effect, so the test needs no magazine
        // or members in the store.
        QSignalSpy spy(form.findChild<QAction*>(item), &QAction::triggered);

        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(spy.count(), triggered ? 1 : 0);
    }

    // Panel 3, painted for a 300-pixel panel: row 2 is above the text, so the blue run
    // there is the bar (or the 15-pixel marker while the bar is narrower). The text is in
    // the palette's text colour where the panel is bare and in its highlighted-text colour
    // over the bar, so it reads whatever the fill (white text on a light panel did not).
    void progressPanelDrawsBarAndText_data()
    {
        QTest::addColumn<int>("sending");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("blue");
        QTest::addColumn<bool>("overBar");    // text drawn over the bar
        QTest::addColumn<bool>("overPanel");  // text drawn over the bare panel
        // With no send running the total and the count are ignored: 3 of 8 is set, yet neither bar
        // nor text may appear.
        QTest::newRow("no send: nothing") << 0 << false << 8 << 3 << 0 << false << false;
        // 300 * 3 / 8 is 112.5, and 300 * 3 / 600 in a later row is 1.5. The expected 112 and 2
        // are the even neighbours: rounding halves up would give 113 in the first, and cutting off
        // would give 1 in the second.
        QTest::newRow("3 of 8: 112.5 rounds to even") << 1 << false << 8 << 3 << 112 << false << true;
        // A total of 0 must not be divided by. The bar has no width, no text is drawn, and the 15
        // blue pixels are the marker alone.
        QTest::newRow("no total: marker only") << 1 << false << 0 << 0 << 15 << false << false;
        QTest::newRow("finished: marker in face colour") << 1 << true << 0 << 0 << 0 << false << false;
        // The bar is 0 pixels wide here, so the marker's 15 are what is measured, while the text
        // "over the panel" is still expected because there is a total.
        QTest::newRow("none done: marker shows") << 2 << false << 8 << 0 << 15 << false << true;
        QTest::newRow("finished, 1.5 px rounds to 2") << 1 << true << 600 << 3 << 2 << false << true;
        // The bar ends at pixel 150, in the middle of the text, so one label must show both
        // colours, changing at the bar's end.
        QTest::newRow("half: the bar ends inside the text") << 1 << false << 2 << 1 << 150 << true << true;
        QTest::newRow("all done") << 1 << true << 8 << 8 << 300 << true << false;
    }
    void progressPanelDrawsBarAndText()
    {
        QFETCH(int, sending);
        QFETCH(bool, finished);
        QFETCH(int, total);
        QFETCH(int, done);
        QFETCH(int, blue);
        QFETCH(bool, overBar);
        QFETCH(bool, overPanel);

        TMainForm form;
        QVERIFY(form.startUp());
        form.show();
        // Both calls return references, so the test sets the state of a send directly and needs no
        // mail thread.
        form.sendingCount() = sending;
        form.sendFinished() = finished;
        form.setProgress(total, done);
        QWidget* panel = form.progressPanel();
        // The expected blue widths hold only for this width, so it is checked before anything is
        // measured.
        QCOMPARE(panel->width(), 300);
        // Colours no style would choose, so a pixel of them is the text.
        const QColor text(200, 0, 0);
        const QColor highlighted(0, 255, 0);
        // A copy of the palette is changed and set on this panel alone; the other widgets keep
        // their colours.
        QPalette palette = panel->palette();
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::HighlightedText, highlighted);
        panel->setPalette(palette);

        // grab() paints the panel into a picture at once, so there is no repaint to wait for after
        // the new palette.
        const QImage image = panel->grab().toImage();
        QCOMPARE(LeadingBlue(image, 2), blue);
        int left = 0;
        int right = 300;
        // The label's width depends on the fonts of the machine, so its limits are worked out from
        // the panel's own metrics. In the rows without text they stay 0 and 300, and the two
        // checks below then search the whole panel and must find nothing.
        if (overBar || overPanel) {
            const QString label = ProgressText(done, total);
            const int width = panel->fontMetrics().horizontalAdvance(label);
            left = ProgressTextLeft(0, 300, width);
            right = left + width;
        }
        // The bar's end splits the text. With a bar of 150 and a label from 140 to 160, the
        // highlighted colour is looked for in columns 140 to 149 and the plain one in 150 to 159.
        // If the bar ends before the label, the first range is empty and gives false.
        QCOMPARE(HasColour(image, highlighted, left, std::min(right, blue), 4), overBar);
        QCOMPARE(HasColour(image, text, std::max(left, blue), right, 4), overPanel);
        // Nothing of either colour outside the text, nor on the wrong side of the bar's end.
        QVERIFY(!HasColour(image, highlighted, blue, 300));
        QVERIFY(!HasColour(image, text, 0, blue));
        // One column on each side of the label is left out, because a smoothed glyph may spill
        // slightly over its measured width. Where the limits are 0 and 300 both ranges are empty.
        for (const QColor& c : {highlighted, text}) {
            QVERIFY(!HasColour(image, c, 0, left - 1));
            QVERIFY(!HasColour(image, c, right + 1, 300));
        }
        // A window with a count above zero takes itself to be sending and asks before it closes,
        // so the count goes back to zero before the form is destroyed.
        form.sendingCount() = 0;
    }

    // A worker never waits for the window: what it reports is counted on the window's
    // thread when it is delivered, in order, and the worker has gone on long before.
    void workerProgressIsCountedWhenDeliveredWithoutTheWorkerWaiting()
    {
        TMainForm form;
        QVERIFY(form.startUp());
        // The starting count is 1 and not 0, so the value read by the worker can be told both from
        // an untouched counter and from the -1 that seenByWorker starts with.
        form.setProgress(10, 1);
        int seenByWorker = -1;
        QThread* worker = QThread::create([&] {
            // The form is the context object, so the queued call runs on the form's thread when
            // that thread handles its events. The worker only leaves it there and goes on.
            QMetaObject::invokeMethod(&form, [&form] { form.addProgress(4); }, Qt::QueuedConnection);
            QMetaObject::invokeMethod(&form, [&form] { form.addProgress(2); }, Qt::QueuedConnection);
            // Read after two reports have been posted. It must still be 1, since neither can have
            // been delivered yet.
            seenByWorker = form.progressDone();
            QMetaObject::invokeMethod(&form, [&form] { form.refreshProgress(); }, Qt::QueuedConnection);
        });
        worker->start();
        // This wait blocks the window's own thread. A report that waited for the window could then
        // never finish, and the deadline of 60 seconds would end the wait with a failure instead
        // of a hang.
        QVERIFY(worker->wait(QDeadlineTimer(60000)));  // no event ran meanwhile
        delete worker;
        QCOMPARE(seenByWorker, 1);
        QCOMPARE(form.progressDone(), 1);
        // Delivers the queued calls in the order they were posted: 1 + 4 + 2 makes 7. The total
        // stays at 10, because addProgress changes only the part that is done.
        QCoreApplication::processEvents();
        QCOMPARE(form.progressDone(), 7);
        QCOMPARE(form.progressTotal(), 10);
    }

    void closingTellsAboutPendingUpdates_data()
    {
        QTest::addColumn<int>("pending");
        QTest::addColumn<QStringList>("shown");
        // The sentence names the folder the files are really in, beside the documents folder,
        // not "マイドキュメント\ヨルカナ", which is no folder on this system.
        const QString folder = QDir::cleanPath(DocumentsFolder() + u"/../ヨルカナ アップデートファイル");
        QVERIFY(folder.startsWith(u'/'));
        const QString tail = u"個のアップデートファイルがあります\r\n"_qs + QDir::toNativeSeparators(folder)
                             + u" フォルダを確認してください\r\n";
        QTest::newRow("three") << 3 << QStringList{u"3"_qs + tail};
        QTest::newRow("twelve") << 12 << QStringList{u"12"_qs + tail};
        QTest::newRow("none: no box") << 0 << QStringList{};
    }
    void closingTellsAboutPendingUpdates()
    {
        QFETCH(int, pending);
        QFETCH(QStringList, shown);
        // The rows have to be in the store before startUp(), which marks the outdated ones. The
        // store is closed again afterwards so that the form opens it itself.
        OpenStore(StoreFilePath());
        // key2 runs from 0 to pending - 1, so even with twelve rows it stays clear of the 100 and
        // 101 used below.
        for (int i = 0; i < pending; ++i)
            AddUpdateRow(i, 0, u"990000"_qs);
        // Neither this row nor the next may be counted: with three pending there are five rows in
        // the table, and the box must still say 3.
        AddUpdateRow(100, 1, u"010000"_qs);     // applied long ago
        AddUpdateRow(101, 0, u"000001"_qs);     // older than this program: marked at start-up
        CloseStore();

        TMainForm form;
        QVERIFY(form.startUp());
        form.show();
        QVERIFY(form.close());
        QStringList texts;
        for (const auto& m : ui->messages) {
            QCOMPARE(m.kind, MessageKind::Information);
            QCOMPARE(m.buttons, Buttons::Ok);
            texts << m.text;
        }
        // The whole list is compared, so the row with nothing pending demands that no box came,
        // and the others demand exactly one.
        QCOMPARE(texts, shown);
    }

    void closingWhileSendingAsksFirst_data()
    {
        QTest::addColumn<bool>("closes");
        QTest::newRow("no keeps the window") << false;
        QTest::newRow("yes closes") << true;
    }
    void closingWhileSendingAsksFirst()
    {
        QFETCH(bool, closes);
        TMainForm form;
        QVERIFY(form.startUp());
        form.show();
        // A count of 1 is enough for the window to take itself to be sending; no thread is
        // started.
        form.sendingCount() = 1;
        // The answer is queued before close(), because the question is asked and answered inside
        // that call.
        ui->answers.push_back(closes ? Answer::Yes : Answer::No);

        // close() returns false when the window refuses to go, so the return value follows the
        // answer.
        QCOMPARE(form.close(), closes);
        QCOMPARE(ui->messages.size(), 1);
        QCOMPARE(ui->messages[0].kind, MessageKind::Confirmation);
        QCOMPARE(ui->messages[0].buttons, Buttons::YesNoDefaultNo);  // Enter keeps the send
        QCOMPARE(ui->messages[0].text, u"送信中のメールがあります。中断して終了しますか？"_qs);
        QCOMPARE(form.isVisible(), !closes);
        QCOMPARE(StoreIsOpen(), !closes);
        // init() emptied the preferences, so finding "Width" afterwards can only mean that this
        // close saved them.
        QCOMPARE(OpenPreferenceStore()->contains(u"Width"_qs), closes);  // nothing saved on No

        // After No, this closes the window without a question, since nothing is being sent any
        // more. After Yes it is already closed, and a second close() must still return true.
        form.sendingCount() = 0;
        QVERIFY(form.close());
    }

    // A member column the publisher widened keeps its width through "表示設定", which
    // rebuilds the columns; "新規メール" from another page shows the mail page it cleared.
    void displayOptionsKeepWidthsAndNewMailShowsTheMailPage()
    {
        OpenStore(StoreFilePath());
        test::AddTestMembers(test::AddTestMagazine(), 2);
        CloseStore();
        TMainForm form;
        QVERIFY(form.startUp());
        form.show();
        // Selecting the magazine gives the member list its columns; before that there would be no
        // section to widen.
        form.ListView1SelectItem(0);
        QHeaderView* header = form.memberPage()->list()->header();
        QVERIFY(header->count() >= 2);
        header->resizeSection(1, 133);
        bool seen = false;
        // The reaction is set up before O1Click opens the dialog, and it accepts the dialog
        // unchanged. The seen flag proves that the dialog really came; without it, a command that
        // did nothing would pass the width check.
        test::OnDialog<TDispOptDlg>(seen, [](TDispOptDlg& dialog) { dialog.accept(); });
        form.memberPage()->O1Click();
        QVERIFY(seen);
        QCOMPARE(form.memberPage()->list()->header()->sectionSize(1), 133);

        // Starts from a page other than the mail page, or the last check would hold without
        // N34Click doing anything.
        form.pages()->setCurrentWidget(form.sendPage());
        form.mailPage()->N34Click();
        QCOMPARE(form.pages()->currentWidget(), form.mailPage());
    }

    void preferencesAreAppliedAndWrittenBack()
    {
        {
            // The block ends the life of this store object before the form is made, so the values
            // are in place when startUp() reads them. The mixed case of the names belongs to the
            // stored keys and has to be kept.
            auto s = OpenPreferenceStore();
            const std::pair<const char*, int> stored[] = {
                {"Width", 640},       {"height", 480},      {"left", 30},         {"top", 40},
                {"ColumnSize", 60},   {"List1Width0", 210}, {"List1Width1", 120}, {"List1Width2", 70},
                {"List4Width1", 11},  {"List4Width2", 22},  {"List4Width3", 33},  {"List4Width4", 44},
                {"List4Width5", 55},
            };
            for (const auto& [name, value] : stored)
                s->setValue(QString::fromLatin1(name), value);
        }
        TMainForm form;
        QVERIFY(form.startUp());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCoreApplication::processEvents();  // the frame is known once the window is up
        // The stored size and place describe the window with its frame, so they are compared with
        // frameGeometry() and not with geometry().
        QCOMPARE(form.frameGeometry(), QRect(30, 40, 640, 480));
        QCOMPARE(form.mailPage()->columnSize(), 60);
        // List1Width0 is the width of the magazine list itself, while List1Width1 and List1Width2
        // are its columns. The keys count columns from 1 and the header's sections count from 0.
        QCOMPARE(form.magazineList()->width(), 210);
        QCOMPARE(form.magazineList()->header()->sectionSize(0), 120);
        QCOMPARE(form.magazineList()->header()->sectionSize(1), 70);
        // The stored history widths are multiples of 11, so section k must have 11 * (k + 1), from
        // 11 for the first to 55 for the fifth. A shift by one column would show at once.
        for (int k = 0; k < 5; ++k)
            QCOMPARE(form.historyPage()->list()->header()->sectionSize(k), 11 * (k + 1));

        // setGeometry() sets the inner area without the frame. The expected numbers are therefore
        // not 700 and 500 but are read from frameGeometry() once the events have been handled.
        form.setGeometry(50, 60, 700, 500);
        form.historyPage()->list()->header()->resizeSection(4, 99);
        form.magazineList()->header()->resizeSection(0, 80);
        auto* members = form.memberPage()->model();
        // Gives the member list two columns directly, without a magazine in the store, so that
        // there are member widths to be saved.
        members->setColumns({MemberColumn::Name, MemberColumn::Address}, {u"メンバー名"_qs, u"メールアドレス"_qs});
        form.memberPage()->list()->header()->resizeSection(1, 140);
        QCoreApplication::processEvents();
        const QRect outer = form.frameGeometry();  // the stored size includes the frame
        QVERIFY(form.close());

        const auto s = OpenPreferenceStore();
        // Values changed above stand beside untouched ones: 80, 140 and 99 are new, while 210, 70,
        // 11 and the ColumnSize of 60 must come back as they were read.
        const std::pair<const char*, int> written[] = {
            {"Width", outer.width()}, {"height", outer.height()}, {"left", outer.x()}, {"top", outer.y()},
            {"List1Width0", 210}, {"List1Width1", 80},   {"List1Width2", 70},   {"List2Width1", 50},
            {"List2Width2", 140}, {"List4Width1", 11},   {"List4Width5", 99},   {"ColumnSize", 60},
        };
        for (const auto& [name, value] : written)
            QCOMPARE(s->value(QString::fromLatin1(name)).toInt(), value);
        // The list has two columns, so a key for a third must not be written.
        QVERIFY(!s->contains(u"List2Width3"_qs));
    }

    // A first start shows names, not "…": a column with no stored width takes the width of
    // its heading and rows (a very long address no more than the limit); stored widths win.
    void columnsFitTheirContentsUntilAWidthIsStored_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("first start") << false;
        QTest::newRow("widths stored") << true;
    }
    void columnsFitTheirContentsUntilAWidthIsStored()
    {
        QFETCH(bool, stored);
        const QString name = u"週刊ヨルカナ通信 冬の特別号"_qs;
        OpenStore(StoreFilePath());
        const int magIdx = test::AddTestMagazine(test::TestMagazine(name));
        test::AddTestMembers(magIdx, 2);
        MemberValues member;
        member.name = u"鈴木 一郎"_qs;
        // 200 letters and the 11 characters of the domain part make 211, far more than the width
        // limit allows, so the address column must stop exactly at the limit.
        member.address = QString(200, u'x') + u"@example.jp";
        InsertMember(magIdx, member, u"20240101"_qs);
        CloseStore();
        // The four widths all differ, so a value that landed in the wrong list or column would be
        // noticed.
        const std::pair<const char*, int> widths[] = {
            {"List1Width1", 61}, {"List1Width2", 62}, {"List2Width1", 63}, {"List2Width2", 64}};
        if (stored)
            for (const auto& [key, value] : widths)
                OpenPreferenceStore()->setValue(QString::fromLatin1(key), value);

        TMainForm form;
        QVERIFY(form.startUp());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The member columns appear only with the selected magazine, so their widths can be
        // checked only after this call.
        form.ListView1SelectItem(0);
        const QHeaderView* magazines = form.magazineList()->header();
        const QHeaderView* members = form.memberPage()->list()->header();
        QCOMPARE(members->count(), 2);
        // Here the stored numbers must be taken as they are, although the contents are much wider.
        // The measurements after this block apply only to a start with nothing stored.
        if (stored) {
            const QList<int> shown{magazines->sectionSize(0), magazines->sectionSize(1), members->sectionSize(0),
                                   members->sectionSize(1)};
            QCOMPARE(shown, (QList<int>{61, 62, 63, 64}));
            return;
        }
        const QFontMetrics metrics = form.magazineList()->fontMetrics();
        QVERIFY(magazines->sectionSize(0) > metrics.horizontalAdvance(name));
        QVERIFY(magazines->sectionSize(1) > metrics.horizontalAdvance(u"参加人数"_qs));
        QVERIFY(members->sectionSize(0) > metrics.horizontalAdvance(u"メンバー名"_qs));
        // Equality and not an upper bound: the column has to grow as far as it may, not merely
        // stay below the limit.
        QCOMPARE(members->sectionSize(1), kFittedColumnLimit);

        // Stored at the close, they are the next start's widths.
        QVERIFY(form.close());
        // Section 1 of the member list is stored as List2Width2. The fitted width is saved like
        // one set by hand, so the next start takes it as stored and does not measure again.
        QCOMPARE(OpenPreferenceStore()->value(u"List2Width2"_qs).toInt(), kFittedColumnLimit);
    }

    // Start after start the window comes back as it was left: the four stored numbers are
    // the outer size and place, and restoring them must not add the frame each time,
    // whether the window is closed once its frame is known or before.
    void windowKeepsItsSizeFromStartToStart_data()
    {
        QTest::addColumn<bool>("waitForFrame");
        QTest::newRow("closed after it is up") << true;
        QTest::newRow("closed before the frame came") << false;
    }
    void windowKeepsItsSizeFromStartToStart()
    {
        QFETCH(bool, waitForFrame);
        // The two lists are paired by index, so names and numbers must keep the same order.
        const QStringList names{u"Width"_qs, u"height"_qs, u"left"_qs, u"top"_qs};
        const QList<int> stored{702, 523, 30, 40};
        {
            auto s = OpenPreferenceStore();
            for (int i = 0; i < 4; ++i)
                s->setValue(names[i], stored[i]);
        }
        // Three starts show a drift that one might hide. If each restore added the frame, a width
        // of 702 would grow from run to run, and each run here must save exactly the four numbers
        // it started from.
        for (int run = 1; run <= 3; ++run) {
            TMainForm form;
            QVERIFY(form.startUp());
            form.show();
            // Without this wait the window closes while its frame may still be unknown, so the
            // saved numbers must then come from what was restored and not from a measurement.
            if (waitForFrame) {
                QVERIFY(QTest::qWaitForWindowExposed(&form));
                QCoreApplication::processEvents();
                QCOMPARE(form.frameGeometry(), QRect(30, 40, 702, 523));
            }
            QVERIFY(form.close());
            const auto s = OpenPreferenceStore();
            QList<int> saved;
            for (const QString& name : names)
                saved << s->value(name).toInt();
            // The message names the run and the saved width and height, so a steady growth can be
            // told from a single wrong save; a wrong place also fails, but its numbers are not
            // printed.
            QVERIFY2(saved == stored, qPrintable(u"run " + QString::number(run) + u": "
                                                 + QString::number(saved[0]) + u'x' + QString::number(saved[1])));
        }
    }

    // When the desktop cannot open a folder, a file or an address, the publisher is told
    // which, instead of a click that does nothing; a file that is not there is not handed
    // to the desktop at all.
    void whatTheDesktopCannotOpenIsNamed_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("named");
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("error logs") << "N42" << QDir::toNativeSeparators(SendErrorLogFolder()) << true;
        QTest::newRow("news") << "N37" << "https://www.quenlit.example/yorukana/update.php" << true;
        QTest::newRow("home page") << "S6" << "https://www.quenlit.example/" << true;
        QTest::newRow("manual") << "Contents1" << QString() << true;
        QTest::newRow("import log not written yet")
            << "M3" << QDir::toNativeSeparators(ImportLogPath()) << false;
    }
    void whatTheDesktopCannotOpenIsNamed()
    {
        QFETCH(QString, item);
        QFETCH(QString, named);
        QFETCH(bool, handedOver);
        // Makes sure that the import log is missing for the "M3" row, whose warning must come from
        // the window's own check of the file.
        QFile::remove(ImportLogPath());
        ui->openSucceeds = false;
        TMainForm form;
        QVERIFY(form.startUp());
        form.findChild<QAction*>(item)->trigger();
        // A hand-over is recorded even though it fails, so the count tells a refused opening, 1,
        // from one that was never tried, 0.
        QCOMPARE(ui->opened.size(), handedOver ? 1 : 0);
        if (named.isEmpty())  // the manual's path depends on the build
            named = QDir::toNativeSeparators(ui->opened.value(0).toLocalFile());
        QCOMPARE(ui->messages.size(), 1);
        QCOMPARE(ui->messages[0].kind, MessageKind::Warning);
        // The name must stand on a line of its own at the very end, so the text before it may be
        // reworded without breaking the test.
        QVERIFY2(ui->messages[0].text.endsWith(u'\n' + named), qPrintable(ui->messages[0].text));
    }

    void helpCommandsOpenTheirAddresses_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("opened");
        QTest::newRow("news") << "N37" << "" << "" << "https://www.quenlit.example/yorukana/update.php";
        QTest::newRow("home") << "S6" << "" << "" << "https://www.quenlit.example/";
        QTest::newRow("home of this installation")
            << "S6" << "HomePageAddress" << "https://www.example.jp/" << "https://www.example.jp/";
        QTest::newRow("news of this installation")
            << "N37" << "NewsPageAddress" << "https://www.example.jp/news" << "https://www.example.jp/news";
    }
    void helpCommandsOpenTheirAddresses()
    {
        QFETCH(QString, item);
        QFETCH(QString, setting);
        QFETCH(QString, value);
        QFETCH(QString, opened);
        // Written before the form is made, so the address is there whether it is read in the
        // constructor or at the click. The rows without a setting write nothing and expect the
        // built-in address.
        if (!setting.isEmpty())
            OpenPreferenceStore()->setValue(u"Installation/" + setting, value);
        // These commands need no store, so the form is used without startUp().
        TMainForm form;
        form.findChild<QAction*>(item)->trigger();
        // Comparing the whole list also checks that the address was opened once and that nothing
        // else was opened with it.
        QCOMPARE(ui->opened, QList<QUrl>{QUrl(opened)});
    }

    // "目次" hands the desktop the manual itself: a file that is there (in this uninstalled
    // build, the one in the sources), not a help file that was never made.
    void helpContentsOpensTheManual()
    {
        TMainForm form;
        form.findChild<QAction*>(u"Contents1"_qs)->trigger();
        QCOMPARE(ui->opened.size(), 1);
        QVERIFY(ui->opened[0].isLocalFile());
        // The file is really opened and its title is looked for, so neither a path that leads
        // nowhere nor some other page would pass.
        QFile manual(ui->opened[0].toLocalFile());
        QVERIFY2(manual.open(QIODevice::ReadOnly), qPrintable(manual.fileName()));
        QVERIFY(QString::fromUtf8(manual.readAll()).contains(u"<title>ヨルカナ マニュアル</title>"_qs));
    }

    void versionDialogShowsTheFourNumbers()
    {
        TMainForm form;
        // The dialog is neither shown nor run, so the title, the texts and the modal state must be
        // in place once its constructor has finished.
        TVerDlg dialog(&form);
        QCOMPARE(dialog.windowTitle(), u"バージョン"_qs);
        QVERIFY(dialog.isModal());
        QCOMPARE(dialog.titleText(), u"ヨルカナ バージョン情報"_qs);
        // The fourth number stands apart in brackets: 1, 2, 3 and 4 would read "Ver 1.2.3 (4)".
        // The expected text is built from the version macros, so a new version needs no change
        // here.
        QCOMPARE(dialog.versionText(), QString::asprintf("Ver %d.%d.%d (%d)", YORUKANA_VERSION_MAJOR,
                                                         YORUKANA_VERSION_MINOR, YORUKANA_VERSION_RELEASE,
                                                         YORUKANA_VERSION_BUILD));
        QVERIFY(dialog.versionText().startsWith(u"Ver "));
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so the moc file has
// to be included after it; without that its meta-object code would be missing when the program is
// linked.
GUI_TEST(MainWindowTest)
#include "tst_mainwindow.moc"
