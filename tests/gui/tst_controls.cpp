// The reusable controls: the number spin's format, typing and steps, the byte-limited
// edit's cut at a character boundary, the long date form.

#include "GuiTest.h"
#include "controls/ByteLimitEdit.h"
#include "controls/LongDatePicker.h"
#include "controls/NumberSpin.h"
#include "support/TestHome.h"

#include <QLineEdit>
#include <QtTest>

using namespace yorukana;

// Checks three input widgets by giving them values, text or key presses and comparing what they
// then show or hold. Four of the tests take their rows from the function of the same name ending
// in _data and build a new widget for each row. Only the typing test of the number spin shows a
// window, because the typed text is taken over when the focus moves to another widget.
class ControlsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { test::UsePrivateHome(); }

    void spinShowsDisplayFormat_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("zero") << "###,###,###,##0" << qint64(0) << "0";
        QTest::newRow("hundreds stay ungrouped") << "###,###,###,##0" << qint64(999) << "999";
        QTest::newRow("thousands grouped") << "###,###,###,##0" << qint64(1234567) << "1,234,567";
        QTest::newRow("counter maximum") << "###,###,###,##0" << qint64(2147483647) << "2,147,483,647";
        QTest::newRow("negative grouped") << "###,###,###,##0" << qint64(-1000) << "-1,000";
        QTest::newRow("no commas in format") << "0" << qint64(1234567) << "1234567";
        // The zeros of the format set the least number of digits, so 7 is filled up to 007.
        QTest::newRow("leading zeros from format") << "000" << qint64(7) << "007";
    }
    void spinShowsDisplayFormat()
    {
        QFETCH(QString, format);
        QFETCH(qint64, value);
        QFETCH(QString, shown);
        NumberSpin spin;
        // Widened before setValue, which would otherwise clamp values such as -1000 to the range
        // in force.
        spin.setRange(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
        spin.setDisplayFormat(format);
        spin.setValue(value);
        QCOMPARE(spin.text(), shown);
    }

    // Typed text with or without commas is read; what is out of range is pulled back to
    // the bound when the edit is left, and shown so.
    void spinTakesTypedText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain digits") << "1234" << qint64(1234) << "1,234";
        QTest::newRow("with commas") << "12,345" << qint64(12345) << "12,345";
        // One more than the maximum. The digits can be typed in full, and the clamp comes when the
        // focus leaves.
        QTest::newRow("above maximum clamps") << "2147483648" << qint64(2147483647) << "2,147,483,647";
        QTest::newRow("letters refused") << "12a" << qint64(12) << "12";
        // The minus key is refused while the minimum is 0, so the 5 typed after it stands alone.
        QTest::newRow("minus refused at minimum 0") << "-5" << qint64(5) << "5";
    }
    void spinTakesTypedText()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, value);
        QFETCH(QString, shown);
        QWidget window;
        auto* spin = new NumberSpin(&window);
        // There only to take the focus away from the spin box.
        auto* other = new QLineEdit(&window);
        spin->setRange(0, 2147483647);
        spin->setDisplayFormat(QStringLiteral("###,###,###,##0"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        spin->setFocus();
        // Empties the edit, or the typed digits would join the number already shown.
        spin->findChild<QLineEdit*>()->clear();
        QTest::keyClicks(spin, typed);
        // Leaving the field is what reads, clamps and reformats the text, so it has to come before
        // the comparisons.
        other->setFocus();
        QCOMPARE(spin->value(), value);
        QCOMPARE(spin->text(), shown);
    }

    void spinSteps_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<qint64>("value");
        QTest::newRow("up arrow: step") << int(Qt::Key_Up) << qint64(51);
        QTest::newRow("down arrow: step") << int(Qt::Key_Down) << qint64(49);
        QTest::newRow("page up: fast step") << int(Qt::Key_PageUp) << qint64(150);
        // From 50 a fast step of 100 down would give -50, so the minimum of 0 holds it.
        QTest::newRow("page down: fast step, held at 0") << int(Qt::Key_PageDown) << qint64(0);
    }
    void spinSteps()
    {
        QFETCH(int, key);
        QFETCH(qint64, value);
        NumberSpin spin;
        spin.setRange(0, 2147483647);
        spin.setStep(1);
        spin.setFastStep(100);
        spin.setValue(50);
        QTest::keyClick(&spin, Qt::Key(key));
        QCOMPARE(spin.value(), value);
    }

    // What is typed or pasted past the limit is cut to what fits at the cursor, never
    // inside a double-byte character or a surrogate pair.
    void byteLimitCutsInsertion_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<QString>("kept");
        QTest::newRow("fits") << 6 << "ab" << 2 << "あい" << "abあい";
        // Each kana counts two bytes: 2 for "ab" and 2 for the first make 4, and the second would
        // make 6, over the limit of 5.
        QTest::newRow("second kanji does not fit") << 5 << "ab" << 2 << "あい" << "abあ";
        QTest::newRow("half a kanji is not kept") << 3 << "ab" << 2 << "あ" << "ab";
        // The four letters leave 2 of the 6 bytes, room for one of the two inserted characters.
        // The tail "cd" is kept.
        QTest::newRow("inserted in the middle") << 6 << "abcd" << 2 << "ああ" << "abあcd";
        QTest::newRow("tail kept, insertion cut") << 5 << "abcd" << 2 << "xyz" << "abxcd";
        // Two letters and one byte for the first emoji fill the limit of 3, so the second emoji is
        // dropped as a whole.
        QTest::newRow("surrogate pair counts as one ?") << 3 << "ab" << 2 << QString::fromUtf8("😀😀")
                                                        << QString::fromUtf8("ab😀");
    }
    void byteLimitCutsInsertion()
    {
        QFETCH(int, limit);
        QFETCH(QString, start);
        QFETCH(int, cursor);
        QFETCH(QString, inserted);
        QFETCH(QString, kept);
        ByteLimitEdit edit;
        edit.setByteLimit(limit);
        edit.setText(start);
        // Set after setText, which moves the cursor to the end.
        edit.setCursorPosition(cursor);
        edit.insert(inserted);
        QCOMPARE(edit.text(), kept);
    }

    void byteLimitStopsTyping()
    {
        ByteLimitEdit edit;
        edit.setByteLimit(4);
        // The keys arrive one at a time, so "e" and "f" are each refused once four bytes are
        // there.
        QTest::keyClicks(&edit, QStringLiteral("abcdef"));
        QCOMPARE(edit.text(), QStringLiteral("abcd"));
    }

    void datePickerShowsLongForm()
    {
        LongDatePicker picker;
        picker.setDate(QDate(2024, 4, 5));
        // Month and day are shown without leading zeros.
        QCOMPARE(picker.text(), QStringLiteral("2024年4月5日"));
        QVERIFY(picker.calendarPopup());
        QCOMPARE(LongDatePicker().date(), QDate::currentDate());
    }
};

GUI_TEST(ControlsTest)
#include "tst_controls.moc"
