// The signature editor and its use from the magazine dialog: only a chosen file's name
// counts, failures leave memo and name as they were, the magazine dialog's list is
// refilled with its choice kept.

#include "GuiTest.h"
#include "DialogHelpers.h"
#include "ScriptedUi.h"

#include "compose/FSignDlg.h"
#include "compose/Signatures.h"
#include "mainwindow/FMagzineDlg.h"
#include "mainwindow/Magazines.h"
#include "platform/Cp932.h"
#include "platform/Folders.h"
#include "store/Store.h"
#include "support/TestHome.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QtTest>

#include <functional>
#include <memory>

using namespace yorukana;
using test::OnDialog;
using test::ScriptedUi;

namespace {

// Reads the raw bytes, so tests can check encoding and line breaks. A file that cannot be opened
// gives "<missing>", so it can't pass for an empty one.
QByteArray Bytes(const QString& name)
{
    QFile f(SignaturePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

// QtTest calls init and cleanup around each test and each data row, so a test finds an empty
// signature folder, a new store and scripted answers to the dialogs it opens.
class SignDialogTest : public QObject {
    Q_OBJECT

    ScriptedUi* ui = nullptr;
    // Held by pointer so that cleanup can end one store before init makes the next; assigning over
    // a living one would have both open for a moment.
    std::unique_ptr<test::TempStore> store;

    // Finds the action by object name, whether it sits in the menu or the tool bar. The name has
    // to exist: findChild gives null otherwise, and the callers trigger the result unchecked.
    static QAction* action(const TSignDlg& d, const char* name) { return d.findChild<QAction*>(QString::fromLatin1(name)); }

private Q_SLOTS:
    // Runs once, ahead of the first init, because init deletes whatever folder SignatureFolder()
    // names at that time.
    void initTestCase() { test::UsePrivateHome(); }
    void init()
    {
        // Removing the whole folder also clears what is not a plain file, such as the directory
        // taken.txt that the failed-save test leaves behind.
        QDir(SignatureFolder()).removeRecursively();
        QVERIFY(EnsureFolder(SignatureFolder()));
        store = std::make_unique<test::TempStore>();
        // The pointer is not owned here; it is good until cleanup uninstalls the scripted object.
        ui = &ScriptedUi::install();
    }
    void cleanup()
    {
        ScriptedUi::uninstall();
        store.reset();
    }

    void hasItsMenuToolBarAndNameBand()
    {
        TSignDlg d;
        QCOMPARE(d.windowTitle(), u"署名"_qs);
        QStringList items;
        const QList<QAction*> menus = d.menu()->actions();
        QCOMPARE(menus.size(), 1);
        QCOMPARE(menus[0]->text(), u"操作(&S)"_qs);
        // A separator is written as "-" so that its place among the items is compared too.
        for (const QAction* a : menus[0]->menu()->actions())
            items << (a->isSeparator() ? u"-"_qs : a->text());
        QCOMPARE(items, (QStringList{u"開く(&O)"_qs, u"名前を付けて保存(&A)"_qs, u"上書き保存(&S)"_qs, u"-"_qs, u"閉じる(&X)"_qs}));
        QStringList hints;
        for (const QAction* a : d.tools()->actions())
            hints << a->toolTip();
        QCOMPARE(hints, (QStringList{u"ファイルを開く"_qs, u"上書き保存"_qs, u"閉じる"_qs}));
    }

    void startsFromTheNameHandedOver()
    {
        // Stored with CR LF, but the memo hands its text back with LF, which is why the comparison
        // below has a plain \n.
        SaveSignature(u"a.txt"_qs, u"一\r\n二"_qs);
        TSignDlg d;
        d.start(u"a.txt"_qs);
        QCOMPARE(d.memo()->toPlainText(), u"一\n二"_qs);
        QCOMPARE(d.currentName(), u"a.txt"_qs);
        QCOMPARE(d.nameBand()->text(), u"a.txt"_qs);
        // An empty name has to wipe what the first start loaded: text, name and band. It is no
        // error, so no message may have come from either start.
        d.start(QString());
        QVERIFY(d.memo()->toPlainText().isEmpty());
        QVERIFY(d.currentName().isEmpty());
        QVERIFY(d.nameBand()->text().isEmpty());
        QVERIFY(ui->messages.isEmpty());
    }

    // The open dialog starts in the signature folder; a file chosen elsewhere loads the
    // file of the same name from the signature folder, or fails with nothing changed.
    void openTakesOnlyTheChosenName()
    {
        QTemporaryDir elsewhere;
        // Two files share one name but differ in content, so the memo's text tells which of them
        // was read.
        SaveSignature(u"same.txt"_qs, u"from the sign folder"_qs);
        QFile other(elsewhere.filePath(u"same.txt"_qs));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("from elsewhere");
        // Closing writes out the buffered bytes, so the file is complete on disk before the dialog
        // runs.
        other.close();

        TSignDlg d;
        d.start(QString());
        d.memo()->setPlainText(u"typed"_qs);
        // Queues the answer for the next file dialog; it has to be set before the trigger, which
        // runs the dialog to its end.
        ui->files = {elsewhere.filePath(u"same.txt"_qs)};
        action(d, "Open1")->trigger();
        // A list with one entry proves two things: one file dialog was opened, and it began in the
        // signature folder.
        QCOMPARE(ui->dialogFolders, QStringList{SignatureFolder()});
        QCOMPARE(d.memo()->toPlainText(), u"from the sign folder"_qs);
        QCOMPARE(d.currentName(), u"same.txt"_qs);

        // This name has no file in the signature folder, so loading fails. The tool button is used
        // this time, which shows that it opens a file as the menu item does.
        ui->files = {elsewhere.filePath(u"only-there.txt"_qs)};
        action(d, "ToolButton1")->trigger();
        QCOMPARE(ui->messages.size(), 1);
        QCOMPARE(ui->messages[0].kind, MessageKind::Error);
        QVERIFY(ui->messages[0].text.contains(u"only-there.txt"));
        QCOMPARE(d.memo()->toPlainText(), u"from the sign folder"_qs);
        QCOMPARE(d.currentName(), u"same.txt"_qs);

        ui->files = {QString()};  // cancelled
        action(d, "Open1")->trigger();
        QCOMPARE(d.currentName(), u"same.txt"_qs);
        // Still the one message from the failed load: cancelling is not reported.
        QCOMPARE(ui->messages.size(), 1);
    }

    void saveAsWritesIntoTheSignFolderAndSaveReplaces()
    {
        QTemporaryDir elsewhere;
        TSignDlg d;
        d.start(QString());
        d.memo()->setPlainText(u"夜加奈\n花子"_qs);
        // Without a name, "上書き保存" asks for one.
        ui->files = {elsewhere.filePath(u"new.txt"_qs)};
        action(d, "ToolButton2")->trigger();
        QCOMPARE(ui->dialogFolders, QStringList{SignatureFolder()});
        QCOMPARE(Bytes(u"new.txt"_qs), ToCp932(u"夜加奈\r\n花子"));
        // Just the last part of the chosen path is used, so the folder picked in the dialog stays
        // empty.
        QVERIFY(!QFile::exists(elsewhere.filePath(u"new.txt"_qs)));
        QCOMPARE(d.currentName(), u"new.txt"_qs);
        QCOMPARE(d.nameBand()->text(), u"new.txt"_qs);

        // The editor has a name by now, so saving overwrites new.txt without a file dialog; no
        // further answer is queued for one.
        d.memo()->setPlainText(u"changed"_qs);
        action(d, "Save1")->trigger();
        QCOMPARE(Bytes(u"new.txt"_qs), QByteArray("changed"));
        QVERIFY(ui->files.empty());

        // Saving under another name moves the editor to it: the current name is copy.txt
        // afterwards, and new.txt is no longer the file being edited.
        ui->files = {SignatureFolder() + u"copy.txt"};
        action(d, "SaveAs1")->trigger();
        QCOMPARE(Bytes(u"copy.txt"_qs), QByteArray("changed"));
        QCOMPARE(d.currentName(), u"copy.txt"_qs);
        QVERIFY(ui->messages.isEmpty());
    }

    void aFailedSaveIsReportedAndKeepsTheName()
    {
        TSignDlg d;
        d.start(QString());
        d.memo()->setPlainText(u"text"_qs);
        // A folder of that name stands where the file would go.
        QVERIFY(QDir(SignatureFolder()).mkdir(u"taken.txt"_qs));
        // The folder in this path need not exist, since the editor takes just taken.txt from it
        // and meets the directory made above.
        ui->files = {u"/somewhere/taken.txt"_qs};
        action(d, "SaveAs1")->trigger();
        QCOMPARE(ui->messages.size(), 1);
        QCOMPARE(ui->messages[0].kind, MessageKind::Error);
        // The name changes after a successful save, not before. Were it set here, the next plain
        // save would go to taken.txt without asking.
        QVERIFY(d.currentName().isEmpty());
        QCOMPARE(d.memo()->toPlainText(), u"text"_qs);
    }

    void closeDropsChangesWithoutAQuestion()
    {
        TSignDlg d;
        d.start(QString());
        // The dialog has to be shown first, or the check that it is hidden after closing would
        // hold without any closing.
        d.show();
        d.memo()->setPlainText(u"unsaved"_qs);
        action(d, "Close1")->trigger();
        QVERIFY(!d.isVisible());
        QVERIFY(ui->messages.isEmpty());
        // The folder was emptied in init, so a file listed here could come only from the close
        // having saved the memo.
        QVERIFY(ListSignatureFiles().isEmpty());
    }

    // The link hands the chosen name to the editor; afterwards the list is filled again,
    // the chosen name chosen again, a newly saved name listed but not chosen. The same in
    // both modes: the edit dialog once had no editor and ended the program.
    void magazineDialogLinkOpensTheEditorAndRefillsTheList_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::newRow("add") << false;
        QTest::newRow("edit") << true;
    }
    void magazineDialogLinkOpensTheEditorAndRefillsTheList()
    {
        QFETCH(bool, editing);
        // Both files must exist before the dialog is built: its list is searched for b.txt right
        // afterwards, with no refill in between.
        SaveSignature(u"a.txt"_qs, u"A"_qs);
        SaveSignature(u"b.txt"_qs, u"B"_qs);
        MagazineRecord stored;
        stored.name = u"週刊"_qs;
        stored.owner = u"発行者"_qs;
        stored.address = u"owner@example.jp"_qs;
        stored.fieldNames = DefaultFieldNames();
        // The constructor that takes a magazine number gives the edit dialog, the one without
        // arguments the add dialog. The pointer lets one test body serve both.
        auto made = editing ? std::make_unique<TMagzineDlg>(InsertMagazine(stored)) : std::make_unique<TMagzineDlg>();
        TMagzineDlg& dialog = *made;
        QComboBox* list = dialog.signatureList();
        list->setCurrentIndex(list->findText(u"b.txt"_qs));

        bool seen = false;
        QString shown;
        // Armed before the link is activated, because the link runs the editor until it closes.
        // The handler notes name and text as "b.txt=B", saves the text as c.txt and closes.
        OnDialog<TSignDlg>(seen, [this, &shown](TSignDlg& editor) {
            shown = editor.currentName() + u'=' + editor.memo()->toPlainText();
            ui->files = {SignatureFolder() + u"c.txt"};
            editor.SaveAs1Click();
            editor.Close1Click();
        });
        Q_EMIT dialog.signatureLink()->linkActivated(u"sign"_qs);
        QVERIFY(seen);
        QCOMPARE(shown, u"b.txt=B"_qs);
        QStringList listed;
        for (int i = 0; i < list->count(); ++i)
            listed << list->itemText(i);
        // Sorted because the test is about which names are listed, not about their order.
        listed.sort();
        QCOMPARE(listed, (QStringList{u"a.txt"_qs, u"b.txt"_qs, u"c.txt"_qs}));
        // Saving as c.txt changed the editor's own name, yet the list goes back to the name chosen
        // before the link was used.
        QCOMPARE(list->currentText(), u"b.txt"_qs);

        // The same editor serves the next click; with the chosen file deleted meanwhile,
        // nothing is chosen afterwards.
        TSignDlg* editor = dialog.signatureEditor();
        // Compares addresses, so "same" means the very object from the first click and not an
        // equal new one.
        OnDialog<TSignDlg>(seen, [&shown, editor](TSignDlg& d) {
            shown = &d == editor ? u"same"_qs : u"other"_qs;
            QFile::remove(SignaturePath(u"b.txt"_qs));
            d.Close1Click();
        });
        dialog.Label4Click();
        QVERIFY(seen);
        QCOMPARE(shown, u"same"_qs);
        // Of a.txt, b.txt and c.txt two are left after the deletion. The old choice b.txt can't be
        // found again, so the index is -1 rather than some other file's.
        QCOMPARE(list->currentIndex(), -1);
        QCOMPARE(list->count(), 2);

        // With nothing chosen the editor starts empty.
        OnDialog<TSignDlg>(seen, [&shown](TSignDlg& d) {
            shown = d.currentName() + u'=' + d.memo()->toPlainText();
            d.Close1Click();
        });
        dialog.Label4Click();
        QCOMPARE(shown, u"="_qs);
    }
};

// The class has Q_OBJECT and is declared in a source file, so the moc output is included below it,
// where the class is already known.
GUI_TEST(SignDialogTest)
#include "tst_signdlg.moc"
