// The magazine dialog and the display options dialog: checks and messages in their
// order, where the focus goes, what is stored.

#include "DialogHelpers.h"
#include "GuiTest.h"
#include "ScriptedUi.h"

#include "compose/FSignDlg.h"
#include "controls/ByteLimitEdit.h"
#include "mainwindow/FDispOptDlg.h"
#include "mainwindow/FMagzineDlg.h"
#include "mainwindow/Magazines.h"
#include "platform/Folders.h"
#include "sending/SendConfirmation.h"
#include "store/MagazineRecord.h"
#include "store/Preferences.h"
#include "store/Store.h"
#include "support/TestHome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QtTest>

#include <memory>

using namespace yorukana;
using test::ScriptedUi;

// Fills the magazine dialog and the display options dialog as a user would, calls their button
// handlers and reads the store and the preferences back to see what was kept. A dialog made
// without an index adds a magazine, one made with an index edits it. Messages go to the scripted
// interface, which collects them, so a refusal shows as an entry in its list with the dialog still
// open. The metatype declared here lets a dialog field be a column in a test's data table.
Q_DECLARE_METATYPE(MagazineField)

namespace {

// Goes straight into the store with InsertMagazine, past the dialog's checks. Members not set here
// keep the record's own defaults; a test that needs another value sets it on the returned copy.
MagazineRecord Sample(const QString& name)
{
    MagazineRecord r;
    r.name = name;
    r.owner = QStringLiteral("発行者");
    r.address = QStringLiteral("owner@example.jp");
    r.fieldNames = DefaultFieldNames();
    return r;
}

// Sets just the three fields a new dialog would refuse as empty. The names of flags, counters and
// dates are left alone, because the dialog brings the default ones itself.
void FillValid(TMagzineDlg& dlg, const QString& name)
{
    dlg.edit(MagazineField::Name)->setText(name);
    dlg.edit(MagazineField::Owner)->setText(QStringLiteral("発行者"));
    dlg.edit(MagazineField::Address)->setText(QStringLiteral("owner@example.jp"));
}

// Focus checks need this: hasFocus() is true only in the active window. A failed QVERIFY returns
// from this helper alone, so the calling test is marked as failed but runs on.
void ShowActive(QWidget& w)
{
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
}

}  // namespace

// Qt Test runs the private slots in the order they stand here. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once per row, with init and
// cleanup around every run.
class MagazineDialogTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::UsePrivateHome(); }
    // Runs before every data row too, so a row never sees the magazines of the one before it.
    // Tests that count magazines or expect an empty list rely on this.
    void init()
    {
        store_ = std::make_unique<test::TempStore>();
        ScriptedUi::install();
    }
    // Also runs after a check has failed and left the test early. The dialogs are locals of the
    // test functions, so they are gone before the store is released here.
    void cleanup()
    {
        ScriptedUi::uninstall();
        store_.reset();
    }

    // Each empty field is refused with its own message and gets the focus; the checks
    // run in the dialog's order, so only the first empty field is named.
    void emptyFieldRefused_data()
    {
        QTest::addColumn<MagazineField>("field");
        QTest::addColumn<QString>("message");
        // Qt Test turns a plain literal streamed into a row into a QString, reading it as UTF-8,
        // which is why it fits the QString column.
        QTest::newRow("name") << MagazineField::Name << "マガジン名が未入力です。";
        QTest::newRow("publisher") << MagazineField::Owner << "発行者名が未入力です。";
        QTest::newRow("address") << MagazineField::Address << "メールアドレスが未入力です。";
        QTest::newRow("flag 1") << MagazineField::Flag1Name << "フラグ１名称が未入力です。";
        QTest::newRow("flag 2") << MagazineField::Flag2Name << "フラグ２名称が未入力です。";
        QTest::newRow("flag 3") << MagazineField::Flag3Name << "フラグ３名称が未入力です。";
        QTest::newRow("counter 1") << MagazineField::Count1Name << "数字１名称が未入力です。";
        QTest::newRow("counter 2") << MagazineField::Count2Name << "数字２名称が未入力です。";
        QTest::newRow("date 1") << MagazineField::Date1Name << "日付１名称が未入力です。";
        QTest::newRow("date 2") << MagazineField::Date2Name << "日付２名称が未入力です。";
    }
    void emptyFieldRefused()
    {
        QFETCH(MagazineField, field);
        QFETCH(QString, message);
        auto& ui = *dynamic_cast<ScriptedUi*>(&Ui());
        TMagzineDlg dlg;
        ShowActive(dlg);
        FillValid(dlg, QStringLiteral("週刊テスト"));
        // Cleared after FillValid, so exactly one field is empty. For the name, publisher and
        // address this takes back the text just set, for the others the default name the dialog
        // came with.
        dlg.edit(field)->clear();
        dlg.Button1Click();
        QCOMPARE(ui.messages.size(), 1);
        QCOMPARE(ui.messages[0].kind, MessageKind::Warning);
        QCOMPARE(ui.messages[0].text, message);
        QVERIFY(dlg.isVisible());
        QVERIFY(dlg.edit(field)->hasFocus());
        // The store started empty, so an empty list proves that the refused OK inserted nothing.
        QVERIFY(ReadMagazineList().empty());
    }

    // Blanks are content; an empty addressee and no signature are allowed.
    void addressOfBlanksStored()
    {
        auto& ui = *dynamic_cast<ScriptedUi*>(&Ui());
        TMagzineDlg dlg;
        ShowActive(dlg);
        FillValid(dlg, QStringLiteral("週刊テスト"));
        // The check is for an empty text and does not trim: three blanks pass and come back from
        // the store as three blanks.
        dlg.edit(MagazineField::Address)->setText(QStringLiteral("   "));
        dlg.Button1Click();
        QVERIFY(ui.messages.isEmpty());
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        // After an accepted OK in add mode magIdx() is the index of the magazine just inserted.
        const auto stored = ReadMagazine(dlg.magIdx());
        QVERIFY(stored);
        QCOMPARE(stored->address, QStringLiteral("   "));
        QVERIFY(!stored->sign);
        QCOMPARE(stored->fieldNames, DefaultFieldNames());
        // OK on a new magazine also writes its member order preference. The expected value is
        // wrapped in an optional because QCOMPARE needs both sides to be of one type, and text()
        // gives an optional.
        QCOMPARE(Preferences().text(MemberOrderName(dlg.magIdx())),
                 std::optional<QString>(QString::fromLatin1(kDefaultMemberOrder)));
    }

    // A new magazine may not take a name that differs from another only in ASCII case;
    // an edited one may.
    void duplicateName_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("refused");
        QTest::newRow("add") << false << true;
        QTest::newRow("edit") << true << false;
    }
    void duplicateName()
    {
        QFETCH(bool, editing);
        QFETCH(bool, refused);
        auto& ui = *dynamic_cast<ScriptedUi*>(&Ui());
        InsertMagazine(Sample(QStringLiteral("Weekly News")));
        const int other = InsertMagazine(Sample(QStringLiteral("other")));
        // The constructor decides between add and edit, so the dialog is made on the heap to let
        // one variable hold either. In edit mode it opens the magazine called "other", which is
        // then renamed to the taken name.
        auto made = editing ? std::make_unique<TMagzineDlg>(other) : std::make_unique<TMagzineDlg>();
        TMagzineDlg& dlg = *made;
        ShowActive(dlg);
        FillValid(dlg, QStringLiteral("WEEKLY news"));
        // The focus is parked on a field other than the name. Finding it there after the refusal
        // shows that the duplicate message leaves the focus alone, while an empty field's message
        // moves it.
        dlg.edit(MagazineField::Owner)->setFocus();
        dlg.Button1Click();
        if (refused) {
            QCOMPARE(ui.lastText(), QStringLiteral("同じ名前のマガジン名がすでに存在します。"));
            QVERIFY(dlg.isVisible());
            QVERIFY(dlg.edit(MagazineField::Owner)->hasFocus());
            // The two magazines inserted above and no third one.
            QCOMPARE(int(ReadMagazineList().size()), 2);
        } else {
            QVERIFY(ui.messages.isEmpty());
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QCOMPARE(ReadMagazine(dlg.magIdx())->name, QStringLiteral("WEEKLY news"));
        }
    }

    // The signature list is the "sign" folder's text files; edit mode chooses the stored
    // one, and a deleted file leaves none chosen, stored again as NULL.
    void signatureChoice_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("listed file") << "b.txt" << "b.txt";
        QTest::newRow("file deleted") << "gone.txt" << "";
    }
    void signatureChoice()
    {
        QFETCH(QString, stored);
        QFETCH(QString, chosen);
        const QString folder = DataFolder() + u"sign";
        QVERIFY(QDir().mkpath(folder));
        for (const char* name : {"a.txt", "b.txt", "note.doc"}) {
            // Opening for writing is enough to create the file. The list goes by file names, so
            // the contents stay empty, and note.doc must not be counted among the entries.
            QFile f(folder + u'/' + QString::fromLatin1(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        MagazineRecord r = Sample(QStringLiteral("m"));
        r.sign = stored;
        const int magIdx = InsertMagazine(r);

        TMagzineDlg dlg(magIdx);
        QCOMPARE(dlg.signatureList()->count(), 2);
        QCOMPARE(dlg.signatureList()->currentText(), chosen);
        dlg.Button1Click();
        // With "gone.txt" stored, nothing is chosen, the current text is empty and OK writes no
        // value; with "b.txt" the same name is written back.
        QCOMPARE(ReadMagazine(magIdx)->sign, chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen));
    }

    // The signature link reads "署　　　名" with its three full-width spaces (rich text folds
    // them into one unless told not to), is reached by Tab from the field above it and
    // opens the signature editor with Enter, Return or Space, as a click does.
    void signatureLinkKeepsItsSpacesAndWorksByKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void signatureLinkKeepsItsSpacesAndWorksByKeyboard()
    {
        QFETCH(int, key);
        TMagzineDlg dlg;
        ShowActive(dlg);
        QLabel* link = dlg.signatureLink();
        // If the three spaces were folded into one, the label would ask for two full-width
        // characters less than the plain text measures, and this would fail.
        QVERIFY(link->sizeHint().width() >= link->fontMetrics().horizontalAdvance(u"署　　　名"_qs));

        QWidget* above = dlg.edit(MagazineField::Address);
        above->setFocus();
        QTest::keyClick(above, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), link);

        bool seen = false;
        // Must be set up before the key is pressed: the editor opens and closes within that key
        // press, and seen is read straight after it.
        test::OnDialog<TSignDlg>(seen, [](TSignDlg& editor) { editor.Close1Click(); });
        QTest::keyClick(link, Qt::Key(key));
        QVERIFY(seen);
        QVERIFY(dlg.isVisible());  // the key opened the editor, not the dialog's OK
    }

    void editLoadsStoredValues()
    {
        MagazineRecord r = Sample(QStringLiteral("m"));
        r.atena = QStringLiteral("読者様");
        r.useUserName = true;
        // Index 3 of the names is the one the dialog shows in its Count1Name field.
        r.fieldNames[3] = QStringLiteral("来店回数");
        TMagzineDlg dlg(InsertMagazine(r));
        QCOMPARE(dlg.mode(), MagazineDialogMode::Edit);
        QCOMPARE(dlg.edit(MagazineField::Atena)->text(), QStringLiteral("読者様"));
        QCOMPARE(dlg.edit(MagazineField::Count1Name)->text(), QStringLiteral("来店回数"));
        QVERIFY(dlg.useUserNameBox()->isChecked());
    }

    // The unsubscribe URL goes into header fields as it is: one that would break them is
    // refused with the focus on it; a good one is stored and loaded again, an emptied one
    // removed.
    void unsubscribeUrlCheckedStoredAndLoaded_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("stored");
        // The braces of the {token} placeholder pass the check, although a space or a bracket does
        // not.
        QTest::newRow("https with token") << "https://example.jp/stop?t={token}" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("no scheme") << "example.jp/stop" << false;
        QTest::newRow("space") << "https://example.jp/a b" << false;
        QTest::newRow("bracket") << "https://example.jp/>x" << false;
        QTest::newRow("full-width") << "https://example.jp/停止" << false;
    }
    void unsubscribeUrlCheckedStoredAndLoaded()
    {
        QFETCH(QString, url);
        QFETCH(bool, stored);
        auto& ui = *dynamic_cast<ScriptedUi*>(&Ui());
        MagazineRecord r = Sample(QStringLiteral("m"));
        // Differs from the URL of every row. In the "empty" row this tells a removed URL from one
        // that was not written, and in the refused rows it is the value that has to survive.
        r.unsubscribeUrl = QStringLiteral("https://old.example.jp/{token}");
        const int magIdx = InsertMagazine(r);
        TMagzineDlg dlg(magIdx);
        ShowActive(dlg);
        QCOMPARE(dlg.edit(MagazineField::UnsubscribeUrl)->text(), r.unsubscribeUrl);
        dlg.edit(MagazineField::UnsubscribeUrl)->setText(url);
        dlg.Button1Click();
        QCOMPARE(ReadMagazine(magIdx)->unsubscribeUrl, stored ? url : r.unsubscribeUrl);
        // A stored URL gives no message and a refused one gives some, so the one flag settles
        // both.
        QCOMPARE(ui.messages.isEmpty(), stored);
        if (!stored) {
            QVERIFY(dlg.isVisible());
            QVERIFY(dlg.edit(MagazineField::UnsubscribeUrl)->hasFocus());
        }
    }

    // The UTF-8 choice: a new magazine starts with the store's default (on until turned
    // off for all), an edit shows and keeps the magazine's own, and OK stores it as its own.
    void utf8ChoiceStartsWithTheDefaultAndIsTheMagazinesOwn()
    {
        int magIdx = -1;
        {
            TMagzineDlg add;
            QCOMPARE(add.utf8Box()->text(), Utf8ChoiceCaption());
            QVERIFY(add.utf8Box()->isChecked());
            QVERIFY(add.utf8Box()->toolTip().contains(QStringLiteral("①")));
            FillValid(add, QStringLiteral("m"));
            // The opposite of the default the box started with; otherwise a choice that was never
            // stored would look the same as a stored one.
            add.utf8Box()->setChecked(false);
            add.Button1Click();
            magIdx = add.magIdx();
            QVERIFY(HasOwnUtf8Choice(magIdx));
            QVERIFY(!ReadUtf8WhenNeeded(magIdx));
        }
        {
            TMagzineDlg edit(magIdx);
            QVERIFY(!edit.utf8Box()->isChecked());
            edit.utf8Box()->setChecked(true);
            edit.Button1Click();
            QVERIFY(ReadUtf8WhenNeeded(magIdx));
        }
        // The magazine's own choice was just stored as on. That its box is off below shows that
        // writing for all replaces the choices magazines already have, as well as the default for
        // new ones.
        WriteUtf8WhenNeededForAll(false);
        TMagzineDlg next;
        QVERIFY(!next.utf8Box()->isChecked());
        QVERIFY(!TMagzineDlg(magIdx).utf8Box()->isChecked());
    }

    // ---- Display options ----

    // Up and down move the selected entry with its tick; OK writes every entry in order.
    void displayOptionsMoves_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("buttons");  // u: 上へ, d: 下へ
        QTest::addColumn<QString>("stored");
        // The text is a list of "key:tick," entries. The default order begins M:1,A:1,U:0 and goes
        // on with these eight, eleven entries in all, so the rows below spell out just the first
        // three.
        const QString rest = u"F1:0,F2:0,F3:0,C1:0,C2:0,D1:0,D2:0,S:0,"_qs;
        QTest::newRow("no move") << QString::fromLatin1(kDefaultMemberOrder) << -1 << ""
                                 << QString::fromLatin1(kDefaultMemberOrder);
        QTest::newRow("address up") << QString::fromLatin1(kDefaultMemberOrder) << 1 << "u"
                                    << u"A:1,M:1,U:0,"_qs + rest;
        QTest::newRow("top stays") << QString::fromLatin1(kDefaultMemberOrder) << 0 << "u"
                                   << QString::fromLatin1(kDefaultMemberOrder);
        // From M,A,U the first press gives A,M,U and the second A,U,M. The second press moves the
        // same entry only because the selection travels with it.
        QTest::newRow("name down twice") << QString::fromLatin1(kDefaultMemberOrder) << 0 << "dd"
                                         << u"A:1,U:0,M:1,"_qs + rest;
        QTest::newRow("bottom stays") << QString::fromLatin1(kDefaultMemberOrder) << 10 << "d"
                                      << QString::fromLatin1(kDefaultMemberOrder);
        // Entries the text leaves out are added behind it in the default order and unticked: A is
        // ticked by default but comes back here as A:0.
        QTest::newRow("partial text") << "U:1,M:1," << -1 << ""
                                      << u"U:1,M:1,A:0,"_qs + rest;
    }
    void displayOptionsMoves()
    {
        QFETCH(QString, order);
        QFETCH(int, row);
        QFETCH(QString, buttons);
        QFETCH(QString, stored);
        // Index 7 needs no magazine in the store, as the dialog gets the field names from its
        // caller and reads the order from the preference of that index.
        Preferences().setText(MemberOrderName(7), order);
        TDispOptDlg dlg(7, DefaultFieldNames());
        // Row -1 leaves the selection as the dialog set it.
        if (row >= 0)
            dlg.entryList()->setCurrentRow(row);
        for (QChar b : buttons)
            b == u'u' ? dlg.Button1Click() : dlg.Button2Click();
        dlg.Button3Click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(Preferences().text(MemberOrderName(7)), std::optional<QString>(stored));
    }

    // With no stored order every entry is ticked, unlike the default order text, where most ticks
    // are 0, and unlike entries missing from a partial text.
    void displayOptionsWithoutOrderTickAll()
    {
        TDispOptDlg dlg(8, DefaultFieldNames());
        QCOMPARE(dlg.entryList()->count(), 11);
        for (const DisplayOptionEntry& e : dlg.entries())
            QVERIFY(e.ticked);
        QCOMPARE(dlg.entries().first().caption, QStringLiteral("メンバー名"));
        QCOMPARE(dlg.entries().last().caption, QStringLiteral("登録日"));
        dlg.reject();
        // Index 8 had no order before, so a key found here would mean that cancelling had written
        // one.
        QVERIFY(!Preferences().exists(MemberOrderName(8)));
    }

private:
    // Made in init and released in cleanup, so it lives for one run of one test.
    std::unique_ptr<test::TempStore> store_;
};

GUI_TEST(MagazineDialogTest)
#include "tst_magazinedlg.moc"
