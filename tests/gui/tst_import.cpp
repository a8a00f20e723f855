// The main window's bulk member commands offscreen: the import with its dialog, the
// question about suppressed addresses, progress window, log and final warning; the export
// and the removal by list; text dropped on the member list; the search by address and the
// check of the listed addresses.

#include "GuiTest.h"
#include "ScriptedUi.h"

#include "controls/ByteLimitEdit.h"
#include "controls/FindDialog.h"
#include "mainwindow/FMain.h"
#include "mainwindow/FMemberPage.h"
#include "mainwindow/Magazines.h"
#include "mainwindow/MemberList.h"
#include "members/Consent.h"
#include "members/CsvImport.h"
#include "members/FImportDlg.h"
#include "members/FProgressDlg.h"
#include "members/FUserDlg.h"
#include "members/MemberRows.h"
#include "members/MemberStore.h"
#include "members/Suppression.h"
#include "platform/Cp932.h"
#include "platform/DateText.h"
#include "platform/Folders.h"
#include "platform/TextFile.h"
#include "store/Preferences.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/TestHome.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

using namespace yorukana;
using test::ScriptedUi;

namespace {

// Captions for the fields a publisher may name. The import dialog puts them between its own
// entries, so 会員 stands at row 3, 男性 at row 4 and 入会日 at row 9 of 11.
const QStringList kFieldNames = {u"会員"_qs, u"男性"_qs, u"既読"_qs, u"来店"_qs, u"購入"_qs, u"誕生日"_qs, u"入会日"_qs};

// The magazine has to be inserted first, because the preference that holds its column order is
// named after the number InsertMagazine returns. Call this before start(), so that the new window
// finds both the magazine and its order.
int AddMagazine(const QString& name, const QString& memberOrder)
{
    MagazineRecord r;
    r.name = name;
    r.owner = u"発行者"_qs;
    r.address = u"owner@example.jp"_qs;
    r.fieldNames = kFieldNames;
    const int magIdx = InsertMagazine(r);
    Preferences().setText(MemberOrderName(magIdx), memberOrder);
    return magIdx;
}

// The order of calls matters: tests later name members by numbers counted from 1, such as
// DeleteMembers(mag, {2, 4}) for the second and fourth added.
void AddMember(int magIdx, const QString& name, const QString& address)
{
    MemberValues v;
    v.name = name;
    v.address = address;
    InsertMember(magIdx, v);
}

// Acts on the modal dialog of type D once it is open, however many events come first;
// `seen` tells afterwards whether it came.
template <class D>
void WhenDialog(bool& seen, std::function<void(D&)> act)
{
    // Cleared here so that a variable used for an earlier dialog starts again at false. The
    // timer's lambda keeps a reference to it, so it has to live until the dialog has come.
    seen = false;
    // A modal dialog runs its own event loop inside the call that opens it, and timers go on
    // firing there. That is why this is set up before the action is triggered: the code after
    // trigger() runs too late to press a button.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, &seen, act] {
        // The cast gives null while no modal widget is up or one of another type is, and the timer
        // then simply tries again 5 ms later.
        if (auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget())) {
            // Stopped before act runs, since act may spin events itself and must not be entered
            // twice. The timer is deleted later rather than at once because this lambda, with the
            // act it holds, belongs to the timer's connection.
            timer->stop();
            timer->deleteLater();
            seen = true;
            act(*dialog);
        }
    });
    timer->start();
}

// Keeps the order in which ReadMembers delivers the rows, so comparisons with this list also check
// that an updated member keeps its place and a new one comes last.
QStringList Addresses(int magIdx)
{
    QStringList list;
    for (const MemberRow& r : ReadMembers(magIdx))
        list << r.values.address;
    return list;
}

// The import's events of the consent record: "number what method file".
QStringList ConsentOf(int magIdx)
{
    QStringList list;
    ForEachConsentEntry(magIdx, std::nullopt, [&](const ConsentEntry& e) {
        if (e.event == int(ConsentEvent::Imported) || e.event == int(ConsentEvent::ImportUpdated))
            list << QString::number(e.userIdx) + u' ' + ConsentEventText(e.event) + u' ' + e.detail.method + u' '
                        + e.detail.source;
    });
    return list;
}

// The selection model promises no order for its rows, hence the sort. selectedRows() gives one
// index per fully selected row, so a row with several columns counts once.
QList<int> SelectedRows(QTreeView* view)
{
    QList<int> rows;
    for (const QModelIndex& index : view->selectionModel()->selectedRows())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace

class ImportTest : public QObject {
    Q_OBJECT

    ScriptedUi* ui = nullptr;
    // Held by pointer so that a test can close the window and build another one within the same
    // store, which is how changed magazines or column orders are picked up.
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<QTemporaryDir> dir;

    // Gives null for a name the form does not have, and the callers use the result at once, so the
    // names must match the object names of the form's actions.
    QAction* action(const char* name) { return form->findChild<QAction*>(QString::fromLatin1(name)); }
    QString file(const QString& name, const QString& text)
    {
        const QString path = dir->filePath(name);
        WriteTextFile(path, text);
        return path;
    }
    // Needs an open store, and the magazines should be in it already. The first magazine becomes
    // the selected one; with none in the list, index(0, 0) is invalid and no row is selected.
    void start()
    {
        form = std::make_unique<TMainForm>();
        QVERIFY(form->startUp());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->magazineList()->selectionModel()->select(form->magazineModel()->index(0, 0),
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Covers what was shown since ui->messages was last cleared, so comparing it with a full list
    // also proves that no further box came up.
    QStringList shown() const
    {
        QStringList texts;
        for (const test::ShownMessage& m : ui->messages)
            texts << m.text;
        return texts;
    }

private Q_SLOTS:
    void initTestCase() { test::UsePrivateHome(); }

    void init()
    {
        test::OpenFreshDataStore();
        QVERIFY(EnsureFolder(DocumentsFolder()));
        // Column orders are kept as preferences, apart from the members, so what an earlier test
        // stored there is cleared before the next one builds its window.
        OpenPreferenceStore()->clear();
        ui = &ScriptedUi::install();
        dir = std::make_unique<QTemporaryDir>();
    }
    void cleanup()
    {
        // The window goes first, while the scripted answers and the store it works with still
        // exist. Qt Test calls this after a failed test as well.
        form.reset();
        ScriptedUi::uninstall();
        CloseStore();
    }

    // The dialog lists the eleven fields checked, moves an entry with its check mark, and
    // OK refuses an order without the address or without any field.
    void importDialogMovesAndChecks()
    {
        TImportDlg dialog(kFieldNames);
        QListWidget* list = dialog.entryList();
        QCOMPARE(list->count(), 11);
        QCOMPARE(list->item(3)->text(), u"会員"_qs);
        QVERIFY(dialog.headingBox()->isChecked() && dialog.replaceBox()->isChecked());
        QVERIFY2(!dialog.encodingGroup(), "an encoding asked for a file that reads whole");

        list->item(0)->setCheckState(Qt::Unchecked);
        list->setCurrentRow(0);
        dialog.Button3Click();  // the first cannot go up
        QCOMPARE(list->item(0)->text(), u"メンバー名"_qs);
        dialog.Button4Click();
        QCOMPARE(list->item(0)->text(), u"メールアドレス"_qs);
        QCOMPARE(list->item(1)->text(), u"メンバー名"_qs);
        QCOMPARE(list->item(1)->checkState(), Qt::Unchecked);
        QCOMPARE(list->currentRow(), 1);
        list->setCurrentRow(10);
        dialog.Button4Click();  // the last cannot go down
        QCOMPARE(list->item(10)->text(), u"登録日"_qs);

        list->item(0)->setCheckState(Qt::Unchecked);
        dialog.Button1Click();
        QCOMPARE(ui->lastText(), u"メールアドレスは必ずチェックする必要があります。"_qs);
        for (int row = 0; row < list->count(); ++row)
            list->item(row)->setCheckState(Qt::Unchecked);
        dialog.Button1Click();
        QCOMPARE(ui->lastText(), u"インポートされる項目が１つもありません。"_qs);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));

        list->item(0)->setCheckState(Qt::Checked);  // the address
        list->item(4)->setCheckState(Qt::Checked);  // 男性, flag 2
        dialog.headingBox()->setChecked(false);
        // How the file's members agreed is asked, never assumed: OK waits for an answer.
        QCOMPARE(dialog.consentBox()->count(), CommonConsentMethods().size());
        QVERIFY(dialog.consentBox()->currentText().isEmpty());
        dialog.Button1Click();
        QCOMPARE(ui->lastText(), ConsentMethodProblem(QString()));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        dialog.consentBox()->setCurrentText(u"  展示会の申込用紙  "_qs);
        dialog.Button1Click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.options().consent, u"展示会の申込用紙"_qs);
        QCOMPARE(dialog.mapping()[0], 1);
        QCOMPARE(dialog.mapping()[1], 4);
        QCOMPARE(dialog.mapping()[2], -1);
        QVERIFY(!dialog.options().headingLine);
    }

    // One stray byte in a UTF-8 file read every name as Shift_JIS mojibake. A file neither
    // reading takes whole opens the dialog with the lines each breaks on, in both readings;
    // OK waits for a choice, and the chosen reading imports it.
    void importAsksForTheEncodingOfAFileNeitherReadingTakes()
    {
        const int mag = AddMagazine(u"週刊"_qs, u"M:1,A:1,"_qs);
        start();
        const QString path = dir->filePath(u"stray.csv"_qs);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(u"名前,アドレス\n田中,tanaka@example.jp\n"_qs.toUtf8() + "Caf\xE9,cafe@example.jp\n");
        f.close();
        ui->files.push_back(path);
        ui->answers = {Answer::Ok, Answer::Ok};  // the warning without a choice, then the question
        QString label;
        bool waited = false;
        bool seen = false;
        WhenDialog<TImportDlg>(seen, [&](TImportDlg& d) {
            QVERIFY(d.encodingGroup());
            label = d.doubtLabel()->text();
            d.Button1Click();
            waited = d.isVisible() && ui->lastText() == u"ファイルの文字コードを選んでください。"_qs;
            d.utf8Button()->setChecked(true);
            d.consentBox()->setCurrentIndex(0);
            d.Button1Click();
        });
        action("I1")->trigger();
        QVERIFY(seen);
        QVERIFY(waited);
        QVERIFY2(label.contains(u"名前,アドレス"_qs) && label.contains(u"蜷榊燕"_qs) && label.contains(u"Caf"_qs), qPrintable(label));
        QCOMPARE(shown().join(u'|'), u"ファイルの文字コードを選んでください。|インポートを開始します。よろしいですか？|"_qs
                                         + ImportWarning({.replaced = 1}));
        QCOMPARE(Addresses(mag), QStringList({u"tanaka@example.jp"_qs, u"cafe@example.jp"_qs}));
        QCOMPARE(ReadMembers(mag)[0].values.name, u"田中"_qs);
    }

    void progressWindowHasNoWayToStop()
    {
        TProgressDlg window(u"削除中"_qs);
        QCOMPARE(window.windowTitle(), u"進行状況"_qs);
        QCOMPARE(window.textLabel()->text(), u"削除中"_qs);
        QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(window.findChildren<QPushButton*>().isEmpty());
        window.setMaximum(10);
        window.setPosition(4);
        QCOMPARE(window.progressBar()->value(), 4);
        window.show();
        // Escape closes an ordinary QDialog, so the window has to swallow the key to stay up while
        // work is running.
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(window.isVisible());
    }

    // The whole command: file, dialog, question; the list and the count show the new
    // members, a rejected line ends with the two-line warning, and the log is there.
    void importFillsTheListAndWarnsOfRejectedLines()
    {
        const int mag = AddMagazine(u"週刊"_qs, u"M:1,A:1,"_qs);
        AddMember(mag, u"既存"_qs, u"old@example.jp"_qs);
        start();
        ui->files.push_back(file(u"in.csv"_qs, u"名前,アドレス\n新人,new@example.jp\n不正,bad\n改名,OLD@example.jp\n"_qs));
        ui->answers.push_back(Answer::Ok);
        bool seen = false;
        WhenDialog<TImportDlg>(seen, [](TImportDlg& d) {
            d.consentBox()->setCurrentText(u"本人が登録フォームから申し込み"_qs);
            d.Button1Click();
        });
        action("I1")->trigger();
        QVERIFY(seen);
        // Each line imported keeps how its member agreed and the file it came from.
        QCOMPARE(ConsentOf(mag), QStringList({u"1 インポートで更新 本人が登録フォームから申し込み in.csv"_qs,
                                               u"2 インポートで追加 本人が登録フォームから申し込み in.csv"_qs}));
        QCOMPARE(shown(), QStringList({u"インポートを開始します。よろしいですか？"_qs,
                                       u"インポート中に不正なアドレスを発見しました。\nエラーログを確認してください。"_qs}));
        QCOMPARE(form->memberPage()->model()->rowCount(), 2);
        QCOMPARE(form->magazineModel()->item(0, 1)->text(), u"2"_qs);
        QCOMPARE(Addresses(mag), QStringList({u"OLD@example.jp"_qs, u"new@example.jp"_qs}));
        QCOMPARE(QString::fromUtf8(ReadFileBytes(ImportLogPath())), u"line 2  bad  メールアドレスが正しくありません。\r\n"_qs);
        QVERIFY(form->findChildren<TProgressDlg*>().isEmpty() || !form->findChild<TProgressDlg*>()->isVisible());

        action("M3")->trigger();
        QCOMPARE(ui->opened.value(0), QUrl::fromLocalFile(ImportLogPath()));
    }

    // A file with addresses that asked to stop: the question names them (not those of
    // lines that update a member) with いいえ as the default; いいえ imports the rest and
    // logs them, はい imports them too and lifts their suppression.
    void suppressedAddressesComeInOnlyOnThePublishersWord()
    {
        const int mag = AddMagazine(u"週刊"_qs, u"M:1,A:1,"_qs);
        MemberValues paused;
        paused.name = u"休止中"_qs;
        paused.address = u"paused@example.jp"_qs;
        paused.paused = true;
        InsertMember(mag, paused);
        AddSuppressed(mag, u"gone@example.jp"_qs, ByHandReason());
        start();
        const QString csv =
            file(u"in.csv"_qs, u"名前,アドレス\n新人,new@example.jp\n戻り,GONE@example.jp\n休止中,paused@example.jp\n"_qs);
        const struct {
            Answer answer;
            QStringList addresses;
            bool stillSuppressed;
            QString warning;
        } cases[] = {
            {Answer::No, {u"paused@example.jp"_qs, u"new@example.jp"_qs}, true,
             u"配信停止になったアドレスの行を 1 行、取り込みませんでした。\nエラーログを確認してください。"_qs},
            {Answer::Yes, {u"paused@example.jp"_qs, u"new@example.jp"_qs, u"GONE@example.jp"_qs}, false, QString()},
        };
        for (const auto& c : cases) {
            ui->messages.clear();
            ui->files.push_back(csv);
            ui->answers = {c.answer, Answer::Ok};
            bool seen = false;
            WhenDialog<TImportDlg>(seen, [](TImportDlg& d) {
                d.consentBox()->setCurrentIndex(0);
                d.Button1Click();
            });
            action("I1")->trigger();
            QVERIFY(seen);
            QVERIFY(ui->messages.size() >= 2);
            QCOMPARE(ui->messages[0].kind, MessageKind::Confirmation);
            QCOMPARE(ui->messages[0].buttons, Buttons::YesNoDefaultNo);
            QCOMPARE(ui->messages[0].text, SuppressedImportQuestion({u"GONE@example.jp"_qs}));
            QVERIFY(ui->messages[0].text.contains(u"1 件"_qs));
            QCOMPARE(ui->messages[1].text, u"インポートを開始します。よろしいですか？"_qs);
            QCOMPARE(ui->messages.size() == 3 ? ui->messages[2].text : QString(), c.warning);
            QCOMPARE(Addresses(mag), c.addresses);
            QCOMPARE(IsSuppressed(mag, u"gone@example.jp"_qs), c.stillSuppressed);
            QVERIFY(ReadMember(mag, 1)->values.paused);
        }
    }

    void importRefusals()
    {
        start();
        form->state().setCurrentMagazine(-1);
        action("I1")->trigger();
        QCOMPARE(shown(), QStringList({u"マガジン名を選択してください。"_qs}));

        ui->messages.clear();
        AddMagazine(u"週刊"_qs, u"M:1,A:1,"_qs);
        form.reset();
        start();
        // A missing file is told before the dialog opens, with the system's reason: it is
        // not one another program holds.
        ui->files.push_back(dir->filePath(u"gone.csv"_qs));
        bool seen = false;
        action("I1")->trigger();
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(shown().size(), 1);
        QCOMPARE(shown().value(0),
                 u"選択されたファイルは他のアプリケーションで開かれている可能性があります。処理を中断します。\n"_qs
                     + QDir::toNativeSeparators(dir->filePath(u"gone.csv"_qs))
                     + u" を読めません: ファイルがありません (No such file or directory)");

        // Cancel at the question: nothing read, the log untouched.
        QFile::remove(ImportLogPath());
        ui->files.push_back(file(u"in.csv"_qs, u"h\na,a@example.jp\n"_qs));
        ui->answers.push_back(Answer::Cancel);
        WhenDialog<TImportDlg>(seen, [](TImportDlg& d) {
            d.consentBox()->setCurrentIndex(0);
            d.Button1Click();
        });
        action("I1")->trigger();
        QCOMPARE(form->memberPage()->model()->rowCount(), 0);
        QVERIFY(!QFile::exists(ImportLogPath()));
    }

    void exportAndRemovalByList()
    {
        const int mag = AddMagazine(u"週刊"_qs, u"M:1,A:1,"_qs);
        AddMember(mag, u"一"_qs, u"a@example.jp"_qs);
        AddMember(mag, u"二"_qs, u"b@example.jp"_qs);
        start();
        const QString out = dir->filePath(u"out.csv"_qs);
        ui->files.push_back(out);
        action("X1")->trigger();
        QVERIFY(shown().isEmpty());
        // No box after a successful export: one line in the status bar says what was written.
        QCOMPARE(form->resultLine(), u"エクスポート完了: 2 人を " + QDir::toNativeSeparators(out) + u" に書き出しました。");
        QVERIFY(FromCp932(ReadFileBytes(out)).endsWith(u"\"二\",\"b@example.jp\",\"\",0,0,0,0,0,\"\",\"\",\""_qs
                                                       + TodayText() + u"\"\r\n"));

        ui->files.push_back(dir->filePath(u"no/folder/out.csv"_qs));
        action("X1")->trigger();
        QCOMPARE(ui->messages.last().kind, MessageKind::Error);
        QCOMPARE(ui->lastText(), u"ファイル " + dir->filePath(u"no/folder/out.csv"_qs) + u"　が開けません\n"
                                     + QDir::toNativeSeparators(dir->filePath(u"no/folder/out.csv"_qs)) + u" を作れません: フォルダ「"
                                     + QDir::toNativeSeparators(dir->filePath(u"no/folder"_qs))
                                     + u"」がありません (No such file or directory)");

        const QString list = file(u"list.txt"_qs, u"A@EXAMPLE.JP\n"_qs);
        ui->files.push_back(list);
        ui->answers.push_back(Answer::No);
        form->showResult(QString());
        action("N39")->trigger();
        QCOMPARE(form->memberPage()->model()->rowCount(), 2);
        QCOMPARE(form->resultLine(), QString());
        ui->files.push_back(list);
        ui->answers.push_back(Answer::Yes);
        action("N39")->trigger();
        QCOMPARE(ui->lastText(), u"ファイルに書き込まれたユーザを削除します。よろしいですか？"_qs);
        QCOMPARE(form->memberPage()->model()->rowCount(), 1);
        QCOMPARE(form->magazineModel()->item(0, 1)->text(), u"1"_qs);
        QCOMPARE(form->resultLine(), u"削除完了: " + QDir::toNativeSeparators(list) + u" のアドレスで 1 人を削除しました。");

        // A name Shift_JIS cannot hold makes the file UTF-8, and the export says so.
        AddMember(mag, u"𠮷田"_qs, u"c@example.jp"_qs);
        ui->messages.clear();
        ui->files.push_back(out);
        action("X1")->trigger();
        QVERIFY(ui->messages.isEmpty());
        QVERIFY2(form->resultLine().contains(u"「𠮷」など) があるため、UTF-8 (BOM 付き) で書き出しました"_qs),
                 qPrintable(form->resultLine()));
        QVERIFY(QString::fromUtf8(ReadFileBytes(out)).contains(u"\"𠮷田\""_qs));
    }

    // A drop returns before the member dialog opens; the dialog then opens once with the
    // address filled in. Empty text opens nothing.
    void dropOpensTheMemberDialogAfterTheDrop()
    {
        const int mag = AddMagazine(u"週刊"_qs, u"M:1,A:1,"_qs);
        start();
        QWidget* viewport = form->memberPage()->list()->viewport();
        // A drag enters before it drops, as on a desktop; Qt delivers no drop without it.
        auto drop = [viewport](const QString& text) {
            QMimeData mime;
            mime.setText(text);
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &enter);
            QDropEvent event(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport, &event);
            // Move is offered along with copy, but the list must settle on copy, since a source
            // told of a move may delete the text at its end.
            return event.isAccepted() && event.dropAction() == Qt::CopyAction;
        };

        QVERIFY(drop(u" \r\n\t"_qs));
        // Gives a dialog opened with a delay the time to appear; checking at once would prove
        // nothing, because the dialog never opens during the drop itself.
        QTest::qWait(50);
        QVERIFY(!QApplication::activeModalWidget());

        int opened = 0;
        QString address;
        bool seen = false;
        WhenDialog<TUserDlg>(seen, [&](TUserDlg& d) {
            ++opened;
            address = d.addressEdit()->text();
            d.Button1Click();
        });
        QVERIFY(drop(u"山田 <yamada@example.jp>\r\n"_qs));
        QVERIFY(!seen);  // not during the drop
        // Runs the event loop until the postponed dialog has come. The address is then the part
        // between the angle brackets, without the name or the line end.
        QTRY_VERIFY(seen);
        QCOMPARE(opened, 1);
        QCOMPARE(address, u"yamada@example.jp"_qs);
        QCOMPARE(Addresses(mag), QStringList({u"yamada@example.jp"_qs}));
        QCOMPARE(form->memberPage()->model()->rowCount(), 1);
        QCOMPARE(form->magazineModel()->item(0, 1)->text(), u"1"_qs);
    }

    // The search selects every row whose address holds the text, wherever the address
    // column stands; nothing found keeps the dialog open.
    void searchSelectsAllMatches()
    {
        // Puts the address in the third column, so a search that looked at a fixed second column
        // would fail.
        const int mag = AddMagazine(u"週刊"_qs, u"M:1,U:1,A:1,"_qs);
        for (const char16_t* a : {u"taro@example.jp", u"hanako@example.com", u"jiro@example.jp", u"TARO@x.jp"})
            AddMember(mag, u"n"_qs, QString::fromUtf16(a));
        start();
        // Starts from another page to show that a successful search brings the member page to the
        // front.
        form->pages()->setCurrentWidget(form->mailPage());
        action("Find1")->trigger();
        FindDialog* find = form->memberPage()->findDialog();
        QVERIFY(find && find->isVisible());
        QVERIFY(find->findText().isEmpty());

        find->setFindText(u"nobody"_qs);
        find->findButton()->click();
        QCOMPARE(ui->lastText(), u"指定されたアドレスは見つかりませんでした。"_qs);
        QVERIFY(find->isVisible());

        find->setFindText(u"example.jp"_qs);
        find->findButton()->click();
        QCOMPARE(SelectedRows(form->memberPage()->list()), QList<int>({0, 2}));
        QCOMPARE(form->pages()->currentWidget(), form->memberPage());
        QVERIFY(!find->isVisible());
    }

    // The check stops at the first address a send would not take, a stored one outside
    // ASCII included, and says why.
    void checkStopsAtTheFirstBadRow()
    {
        const int mag = AddMagazine(u"週刊"_qs, u"A:1,M:1,"_qs);
        for (const char16_t* a : {u"ok@example.jp", u"ﾃｽﾄ@example.jp", u"bad-one", u"fine@example.jp", u"bad-two"})
            AddMember(mag, u"n"_qs, QString::fromUtf16(a));
        start();
        action("C4")->trigger();
        QCOMPARE(ui->lastText(), u"エラーが見つかりました。\n「ﾃｽﾄ@example.jp」には半角英数字と記号以外の文字があるため、"
                                 u"送信のときに飛ばされます。"_qs);
        QCOMPARE(SelectedRows(form->memberPage()->list()), QList<int>({1}));
        DeleteMembers(mag, {2});
        action("N45")->trigger();
        action("C4")->trigger();
        QCOMPARE(ui->lastText(), u"エラーが見つかりました。\n「bad-one」はメールアドレスの形ではありません。"_qs);
        QCOMPARE(SelectedRows(form->memberPage()->list()), QList<int>({1}));

        DeleteMembers(mag, {3, 5});
        action("N45")->trigger();
        action("C4")->trigger();
        QCOMPARE(ui->lastText(), u"チェックは正常に終了しました。"_qs);
        QVERIFY(SelectedRows(form->memberPage()->list()).isEmpty());

        Preferences().setText(MemberOrderName(mag), u"M:1,"_qs);
        form.reset();
        start();
        action("C4")->trigger();
        QCOMPARE(ui->lastText(), u"チェックを行なう前に表示設定でアドレスを表示してください。"_qs);
    }
};

GUI_TEST(ImportTest)
#include "tst_import.moc"
