// The "メール" page: the insertion list and where its texts go, the body's length in the
// status bar, the ruler and the editor's width for the display width, the display width
// dialog, "新規メール".

#include "GuiTest.h"
#include "DialogHelpers.h"
#include "ScriptedUi.h"

#include "compose/FColSetDlg.h"
#include "compose/FEditorPanel.h"
#include "compose/Insertions.h"
#include "compose/Signatures.h"
#include "controls/NumberSpin.h"
#include "mainwindow/FMailPage.h"
#include "mainwindow/FMain.h"
#include "platform/Cp932.h"
#include "platform/Folders.h"
#include "store/MagazineRecord.h"
#include "store/Store.h"
#include "support/Builders.h"
#include "support/TestHome.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextLayout>
#include <QHelpEvent>
#include <QToolTip>
#include <QApplication>
#include <QtTest>

#include <functional>
#include <memory>

#include "store/Preferences.h"

using namespace yorukana;
using test::OnDialog;
using test::ScriptedUi;

namespace {

// Runs the real main window and works its mail page through the insertion list, the buttons and
// the menu actions, then reads the body, the status bar, the ruler and the preferences back. A
// test prepares what it needs in the store or on disk and calls start, which builds, starts and
// shows a new window; the small helpers reach the page through that window and need it to exist.
// The editor holds line ends as a single \n, while mailBody() gives them as \r\n, so expected
// texts and positions depend on which of the two is read.
QString WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed open skips the write. The path is returned either way, so after the warning the
    // test goes on and fails where it compares the text.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

// The number of lines the editor shows for its first paragraph.
int FirstParagraphLines(QPlainTextEdit* editor)
{
    const QTextBlock block = editor->document()->firstBlock();
    // A paragraph wrapped by the editor is still one block; its layout knows the visual lines.
    // Without a layout the result is 0, which no caller expects.
    return block.layout() ? block.layout()->lineCount() : 0;
}

}  // namespace

class MailPageTest : public QObject {
    Q_OBJECT

    ScriptedUi* ui = nullptr;
    // Null until start() is called. It is not made in init because some tests must fill the store
    // before the window starts up.
    std::unique_ptr<TMainForm> form;

    QPlainTextEdit* body() const { return form->mailPage()->bodyEditor(); }
    QAction* action(const char* name) const { return form->findChild<QAction*>(QString::fromLatin1(name)); }
    QLabel* ruler() const { return form->mailPage()->editorPanel()->ruler(); }

    // The size is set before the window is shown, and the wait for exposure means that the widths
    // of editor and ruler are real when a test reads them.
    void start(const QSize& size = QSize(1200, 700))
    {
        form = std::make_unique<TMainForm>();
        QVERIFY(form->startUp());
        form->resize(size);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    // A label the list does not have gives index -1, which clears the selection; the comparison
    // then fails and names the label.
    void choose(const QString& label)
    {
        form->mailPage()->insertionList()->setCurrentIndex(form->mailPage()->insertionList()->findText(label));
        QCOMPARE(form->mailPage()->insertionList()->currentText(), label);
    }
    void insert(const QString& label)
    {
        choose(label);
        form->findChild<QPushButton*>(u"Button3"_qs)->click();
    }
    // Positions count UTF-16 units, with a line break as one. Equal positions give a bare caret;
    // otherwise the selection runs from selectFrom to the caret at selectTo. The text goes in
    // first because setting it resets the caret, and the cursor is a copy that has to be handed
    // back to the editor.
    void setBody(const QString& text, int selectFrom, int selectTo)
    {
        body()->setPlainText(text);
        QTextCursor c = body()->textCursor();
        c.setPosition(selectFrom);
        c.setPosition(selectTo, QTextCursor::KeepAnchor);
        body()->setTextCursor(c);
    }

private Q_SLOTS:
    void initTestCase() { test::UsePrivateHome(); }
    void init()
    {
        test::MakeFreshDataStore();
        // Preferences outlast the window, so they are emptied for every run. Otherwise the width
        // of 12 stored by the display width test would be taken by the next window, where other
        // tests expect 40.
        auto s = OpenPreferenceStore();
        s->clear();
        s->sync();
        QDir(SignatureFolder()).removeRecursively();
        ui = &ScriptedUi::install();
    }
    void cleanup()
    {
        // The window goes first, while the scripted interface and the store it uses are still
        // there.
        form.reset();
        ScriptedUi::uninstall();
        ui = nullptr;
        CloseStore();
    }

    void startsEmptyWithTheInsertionListAndTheMailPageInFront()
    {
        start();
        QCOMPARE(form->pages()->currentWidget(), form->mailPage());
        QVERIFY(form->mailPage()->mailSubject().isEmpty());
        QVERIFY(form->mailPage()->mailBody().isEmpty());
        QStringList entries;
        for (int i = 0; i < form->mailPage()->insertionList()->count(); ++i)
            entries << form->mailPage()->insertionList()->itemText(i);
        QCOMPARE(entries, InsertionLabels());
        QCOMPARE(form->mailPage()->insertionList()->currentIndex(), -1);
        QVERIFY(!form->mailPage()->insertionList()->isEditable());
        QCOMPARE(form->statusText(1), u"0 文字"_qs);
        // The ruler has two columns per unit of display width, so the starting width of 40 gives
        // 80 characters, with a digit at every tenth.
        QCOMPARE(ruler()->text(), u"0---------1---------2---------3---------4---------5---------6---------7---------"_qs);
        QVERIFY(body()->font().fixedPitch());
        QCOMPARE(body()->font().pixelSize(), 16);
        QCOMPARE(form->mailPage()->subjectEdit()->font().pixelSize(), 15);
        QCOMPARE(body()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }

    // Fixed texts go in at the caret, or before a selection that stays; the caret ends
    // behind them and the editor has the focus.
    void fixedTextsGoInAtTheCaret_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("caret");
        QTest::newRow("empty body") << u"メンバー名"_qs << QString() << 0 << 0 << u"[member name]"_qs << 13;
        QTest::newRow("start") << u"url"_qs << u"本文"_qs << 0 << 0 << u"[url]本文"_qs << 5;
        QTest::newRow("end") << u"url"_qs << u"本文"_qs << 2 << 2 << u"本文[url]"_qs << 7;
        // The selection covers positions 1 to 3. The 14 characters of the inserted text go in at
        // 1, so the caret ends at 15 and the selected text follows it unchanged.
        QTest::newRow("selection stays") << u"カウンタ１の値 - 999,999"_qs << u"前選択後"_qs << 1 << 3
                                         << u"前[count1 value]選択後"_qs << 15;
        // The line break counts as one position: the caret starts at 2, and 23 inserted characters
        // bring it to 25.
        QTest::newRow("second line") << u"日付１の値 - yyyy年mm月dd日"_qs << u"一\n二"_qs << 2 << 2
                                     << u"一\n[user date1 yyyy/mm/dd]二"_qs << 25;
    }
    void fixedTextsGoInAtTheCaret()
    {
        QFETCH(QString, label);
        QFETCH(QString, before);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, after);
        QFETCH(int, caret);
        start();
        setBody(before, from, to);
        // Takes the focus away from the body, so that finding it there at the end is the work of
        // the insertion.
        form->mailPage()->subjectEdit()->setFocus();
        insert(label);
        QCOMPARE(body()->toPlainText(), after);
        QCOMPARE(body()->textCursor().position(), caret);
        QVERIFY(!body()->textCursor().hasSelection());
        QVERIFY(body()->hasFocus());
    }

    void datesAndTimesAreThoseOfTheMomentOfInsertion()
    {
        start();
        const QDateTime before = QDateTime::currentDateTime();
        insert(u"日付 - 年号yy年mm月dd日"_qs);
        insert(u"時間 - hh時mm分"_qs);
        const QDateTime after = QDateTime::currentDateTime();
        const QString text = body()->toPlainText();
        // The clock may move on between the insertions and the check, so the text may match the
        // moment before them or the one after.
        const QString expectedAt = InsertionText(InsertionEntry::EraDate, before) + InsertionText(InsertionEntry::Time, before);
        const QString expectedAfter = InsertionText(InsertionEntry::EraDate, after) + InsertionText(InsertionEntry::Time, after);
        QVERIFY2(text == expectedAt || text == expectedAfter, qPrintable(text));
    }

    void noEntrySelectedInsertsNothingAndFocusesTheEditor()
    {
        start();
        setBody(u"本文"_qs, 1, 1);
        form->mailPage()->subjectEdit()->setFocus();
        // Nothing has been chosen since the start, so the list still stands at index -1 when the
        // button is pressed.
        form->findChild<QPushButton*>(u"Button3"_qs)->click();
        QCOMPARE(body()->toPlainText(), u"本文"_qs);
        QCOMPARE(body()->textCursor().position(), 1);
        QVERIFY(body()->hasFocus());
        QVERIFY(ui->messages.isEmpty());
    }

    void fileInsertionTakesEachLineWithALineEnd()
    {
        start();
        QTemporaryDir dir;
        // Mixes \n and \r\n and leaves the last line without an end. All three lines come out with
        // \r\n, the last one included, which puts 後 on a line of its own.
        const QString three = WriteFile(dir.filePath(u"three.txt"_qs), ToCp932(u"一行目\n二行目\r\n三行目"));
        const QString empty = WriteFile(dir.filePath(u"empty.txt"_qs), "");
        setBody(u"前後"_qs, 1, 1);
        // One answer for each of the four insertions, used up in order. Just the first brings
        // text; the others must leave the body as it is and raise no message.
        ui->files = {three, QString(), dir.filePath(u"missing.txt"_qs), empty};
        for (int i = 0; i < 4; ++i)
            insert(u"ファイルから"_qs);
        QCOMPARE(form->mailPage()->mailBody(), u"前一行目\r\n二行目\r\n三行目\r\n後"_qs);
        QVERIFY(ui->messages.isEmpty());
        QVERIFY(ui->files.empty());
    }

    void signatureNeedsAMagazineAndInsertsItsFileWhenThere()
    {
        start();
        insert(u"署名"_qs);
        QCOMPARE(ui->messages.size(), 1);
        QCOMPARE(ui->messages[0].kind, MessageKind::Warning);
        QCOMPARE(ui->messages[0].text, u"マガジン名を選択してください。"_qs);
        QVERIFY(body()->toPlainText().isEmpty());

        // The state is set directly, with no such magazine in the store: the insertion looks at
        // the current index and signature name alone.
        form->state().setCurrentMagazine(1);
        form->state().setCurrentSign(QString());
        insert(u"署名"_qs);
        // A magazine without a signature and one whose file is gone both insert nothing and stay
        // silent; the message count remains at the one from before.
        form->state().setCurrentSign(u"gone.txt"_qs);
        insert(u"署名"_qs);
        QVERIFY(body()->toPlainText().isEmpty());
        QCOMPARE(ui->messages.size(), 1);

        // Saved without a line end after its last line; the insertion adds one, as it does for a
        // file.
        SaveSignature(u"sig.txt"_qs, u"--\r\n夜加奈"_qs);
        form->state().setCurrentSign(u"sig.txt"_qs);
        insert(u"署名"_qs);
        QCOMPARE(form->mailPage()->mailBody(), u"--\r\n夜加奈\r\n"_qs);
        QCOMPARE(ui->messages.size(), 1);
    }

    // Characters mail does not carry as they are get a red wavy underline in the body, and
    // the reason on hover, by the current magazine's UTF-8 choice; the subject's are named
    // beside it. ¥ and the look-alikes of JIS X 0208 go as ISO-2022-JP and stay unmarked.
    void charactersMailDoesNotCarryAreMarkedWithTheirReason()
    {
        // The magazines have to be in the store before the window starts and lists them, so the
        // store is opened here by hand.
        OpenStore(StoreFilePath());
        test::AddTestMagazine(test::TestMagazine(u"週刊"_qs));
        MagazineRecord off = test::TestMagazine(u"月刊"_qs);
        off.utf8WhenNeeded = false;
        test::AddTestMagazine(off);
        start();
        form->ListView1SelectItem(0);
        TEditorPanel* panel = form->mailPage()->editorPanel();
        // Positions: ① is 2, 𠮷 takes 4 and 5 as a surrogate pair, the line break is 6, ¥ is 7, 〜
        // is 11, 髙 is 13 and the private-use character 14.
        body()->setPlainText(u"本文①と𠮷\n¥100〜 髙\uE000"_qs);

        QList<std::pair<int, int>> underlined;
        // The underlines are read from the block's layout and not from the cursor's character
        // format. Their starts count from the beginning of the block, which for the first block
        // equals the document position.
        for (const QTextLayout::FormatRange& range : body()->document()->firstBlock().layout()->formats())
            if (range.format.underlineStyle() == QTextCharFormat::WaveUnderline)
                underlined << std::pair{range.start, range.length};
        QCOMPARE(underlined, (QList<std::pair<int, int>>{{2, 1}, {4, 2}}));
        QVERIFY(panel->markAt(2).contains(u"機種依存文字"_qs) && panel->markAt(2).contains(u"UTF-8 で送ります"_qs));
        QVERIFY(panel->markAt(5).contains(u"UTF-8 で送ります"_qs));  // the second half of 𠮷
        for (const int unmarked : {0, 1, 3, 7, 8, 11})
            QVERIFY2(panel->markAt(unmarked).isEmpty(), qPrintable(QString::number(unmarked)));
        QVERIFY(panel->markAt(13).contains(u"機種依存文字"_qs));
        QVERIFY(panel->markAt(14).contains(u"〓"_qs));

        // Hover on ① shows its reason.
        QTextCursor at(body()->document());
        at.setPosition(2);
        const QRect before = body()->cursorRect(at);
        at.setPosition(3);
        // Halfway between the left edges of positions 2 and 3, which is the middle of ①. The event
        // goes to the viewport, since that is the widget whose coordinates cursorRect() uses.
        const QPoint point((before.x() + body()->cursorRect(at).x()) / 2, before.center().y());
        QHelpEvent hover(QEvent::ToolTip, point, body()->viewport()->mapToGlobal(point));
        QApplication::sendEvent(body()->viewport(), &hover);
        QTRY_COMPARE(QToolTip::text(), panel->markAt(2));

        // The magazine that keeps ISO-2022-JP: the same marks, other reasons.
        form->ListView1SelectItem(1);
        // The body has not been touched since, so choosing another magazine must by itself renew
        // the reasons.
        QVERIFY(panel->markAt(2).contains(u"ISO-2022-JP のまま送ります"_qs));
        QVERIFY(panel->markAt(4).contains(u"「?」になります"_qs));

        QLabel* subjectMarks = form->mailPage()->subjectMarks();
        form->mailPage()->subjectEdit()->setText(u"①のお知らせ ¥500 ①"_qs);
        QVERIFY(subjectMarks->isVisible());
        // ① stands twice in the subject but is named once, and ¥ is not named at all.
        QCOMPARE(subjectMarks->text(), u"件名の注意: ①"_qs);
        QVERIFY(subjectMarks->toolTip().contains(u"ISO-2022-JP のまま送ります"_qs));
        form->mailPage()->subjectEdit()->setText(u"お知らせ ¥500"_qs);
        QVERIFY(!subjectMarks->isVisible());
    }

    void statusBarCountsShiftJisBytes()
    {
        start();
        // Japanese arrives through the input method, as it does when typed.
        QInputMethodEvent typed;
        typed.setCommitString(u"あ"_qs);
        QApplication::sendEvent(body(), &typed);
        QTest::keyClick(body(), Qt::Key_A);
        QTest::keyClick(body(), Qt::Key_Return);
        // あ takes 2 bytes, a takes 1 and the line end counts as 2, for \r\n, which makes 5.
        QCOMPARE(form->statusText(1), u"5 文字"_qs);
        form->mailPage()->setMail(u"件名"_qs, u"あ\r\nい"_qs);
        QCOMPARE(form->statusText(1), u"6 文字"_qs);
        QCOMPARE(form->mailPage()->mailBody(), u"あ\r\nい"_qs);
    }

    void newMailEmptiesSubjectAndBodyOnly()
    {
        start();
        // Magazine, width and insertion entry all get values other than the starting ones, so that
        // a reset reaching too far would show.
        form->state().setCurrentMagazine(3);
        form->mailPage()->setColumnSize(60);
        form->mailPage()->setMail(u"件名"_qs, u"本文"_qs);
        choose(u"url"_qs);
        action("N34")->trigger();
        QVERIFY(form->mailPage()->mailSubject().isEmpty());
        QVERIFY(form->mailPage()->mailBody().isEmpty());
        QCOMPARE(form->statusText(1), u"0 文字"_qs);
        QCOMPARE(form->state().currentMagazine(), 3);
        QCOMPARE(form->mailPage()->columnSize(), 60);
        QCOMPARE(form->mailPage()->insertionList()->currentText(), u"url"_qs);
    }

    // A line of the body holds exactly the ruler's columns: 2 x width half-width
    // characters, or width full-width ones, and wraps at the next character.
    void editorWrapsAtTheDisplayWidth_data()
    {
        QTest::addColumn<int>("columns");
        QTest::newRow("40") << 40;
        QTest::newRow("20") << 20;
        QTest::newRow("1") << 1;
    }
    void editorWrapsAtTheDisplayWidth()
    {
        QFETCH(int, columns);
        start();
        form->mailPage()->setColumnSize(columns);
        form->resize(form->width() + 1, form->height());  // resizing recomputes ruler and width
        QTRY_COMPARE(ruler()->text().size(), 2 * columns);
        const int w = form->mailPage()->editorPanel()->charWidth();
        // One character width more than the ruler has columns: 81 widths for a display width of
        // 40. Text cannot use all of the extra one, as a line of 81 half-width characters must
        // still wrap.
        QCOMPARE(body()->viewport()->width(), w * (2 * columns + 1));

        // For a display width of 1 the texts are AA, AAA, あ, ああ and あA, on 1, 2, 1, 2 and 2 lines.
        // The last one shows that a single half-width character behind a full line of full-width
        // ones wraps as well.
        const struct {
            QString text;
            int lines;
        } cases[] = {
            {QString(2 * columns, u'A'), 1},
            {QString(2 * columns + 1, u'A'), 2},
            {QString(columns, u'あ'), 1},
            {QString(columns + 1, u'あ'), 2},
            {QString(columns, u'あ') + u'A', 2},
        };
        for (const auto& c : cases) {
            body()->setPlainText(c.text);
            QCOMPARE(FirstParagraphLines(body()), c.lines);
        }
    }

    void widthZeroAndWidthBeyondTheWindow()
    {
        start(QSize(900, 600));
        form->mailPage()->setColumnSize(0);
        // The size has to change really for the window to lay itself out again, hence one pixel
        // more here and one less below.
        form->resize(form->width() + 1, form->height());
        QTRY_COMPARE(ruler()->text(), QString());
        // The rule of 2 x width + 1 character widths holds for 0 too and leaves one.
        QCOMPARE(body()->viewport()->width(), form->mailPage()->editorPanel()->charWidth());

        form->mailPage()->setColumnSize(128);
        form->resize(form->width() - 1, form->height());
        QTRY_COMPARE(ruler()->text().size(), 256);
        // 256 columns do not fit into 900 pixels. The ruler keeps its full text, while the editor
        // stops at the inner width of its panel.
        QCOMPARE(body()->width(), form->mailPage()->editorPanel()->contentsRect().width());
    }

    void displayWidthDialogOffersEightyAndAppliesOk()
    {
        start();
        QCOMPARE(form->mailPage()->columnSize(), 40);
        bool seen = false;
        int offered = -1;
        // Registered before the action is triggered, because the dialog runs inside trigger() and
        // is closed from this function. That is also why offered can be captured by reference and
        // read right after.
        OnDialog<TColSetDlg>(seen, [&offered](TColSetDlg& d) {
            offered = int(d.spin()->value());
            d.findChild<QPushButton*>(u"Button2"_qs)->click();
        });
        action("K1")->trigger();
        QVERIFY(seen);
        QCOMPARE(offered, 80);
        // Cancelling writes no preference: 80 is merely what the dialog offers while none is
        // stored, and the page stays at 40.
        QVERIFY(!OpenPreferenceStore()->contains(u"ColumnSize"_qs));
        QCOMPARE(form->mailPage()->columnSize(), 40);

        OnDialog<TColSetDlg>(seen, [&offered](TColSetDlg& d) {
            offered = int(d.spin()->value());
            d.findChild<QPushButton*>(u"Button1"_qs)->click();
        });
        action("K1")->trigger();
        QVERIFY(seen);
        QCOMPARE(OpenPreferenceStore()->value(u"ColumnSize"_qs).toInt(), 80);
        QCOMPARE(form->mailPage()->columnSize(), 80);
        // No resize of the window is needed here: OK renews the ruler at once, at 2 x 80 columns.
        QCOMPARE(ruler()->text().size(), 160);

        OnDialog<TColSetDlg>(seen, [&offered](TColSetDlg& d) {
            offered = int(d.spin()->value());
            d.spin()->setValue(12);
            d.findChild<QPushButton*>(u"Button1"_qs)->click();
        });
        action("K1")->trigger();
        QCOMPARE(offered, 80);  // the stored width is offered
        QCOMPARE(form->mailPage()->columnSize(), 12);
        QCOMPARE(ruler()->text().size(), 24);

        // The next start takes the stored width.
        form.reset();
        // The old window was destroyed first; assigning in start() alone would have built the new
        // one while the old still existed.
        start();
        QCOMPARE(form->mailPage()->columnSize(), 12);
        QCOMPARE(ruler()->text().size(), 24);
    }

    void colSetDialogHoldsItsRange()
    {
        TColSetDlg dialog;
        QCOMPARE(dialog.windowTitle(), u"表示桁数"_qs);
        QCOMPARE(dialog.spin()->minimum(), 0);
        QCOMPARE(dialog.spin()->maximum(), 128);
        QCOMPARE(dialog.spin()->fastStep(), 10);
        // Above the maximum, so the spin box holds it at 128, and columnSize() reports the held
        // value.
        dialog.spin()->setValue(500);
        QCOMPARE(dialog.columnSize(), 128);
    }
};

GUI_TEST(MailPageTest)
#include "tst_mailpage.moc"
