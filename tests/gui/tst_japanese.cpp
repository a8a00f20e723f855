// Qt's own texts in Japanese whatever the desktop's locale. The test starts in the C
// locale, as on a desktop set to English, and sets the program up as its start does.
// A program of its own: the translation and the locale hold for the whole process.

#include "controls/Application.h"
#include "controls/LongDatePicker.h"
#include "support/TestHome.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QToolButton>
#include <QtTest>

using namespace yorukana;

class JapaneseTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        test::UsePrivateHome();
        QLocale::setDefault(QLocale::c());
        QVERIFY2(UseJapanese(*qApp), "qtbase_ja is not installed (package qt6-translations-l10n)");
    }

    void standardButtonsReadJapanese_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("yes") << int(QDialogButtonBox::Yes) << u"はい(&Y)"_qs;
        QTest::newRow("no") << int(QDialogButtonBox::No) << u"いいえ(&N)"_qs;
        QTest::newRow("cancel") << int(QDialogButtonBox::Cancel) << u"キャンセル"_qs;
        QTest::newRow("ok") << int(QDialogButtonBox::Ok) << u"OK"_qs;
    }
    void standardButtonsReadJapanese()
    {
        QFETCH(int, button);
        QFETCH(QString, text);
        QDialogButtonBox box{QDialogButtonBox::StandardButtons(button)};
        QCOMPARE(box.button(QDialogButtonBox::StandardButton(button))->text(), text);
    }

    // The date picker's calendar names the month in Japanese, whatever the desktop says.
    void calendarNamesTheMonthInJapanese()
    {
        LongDatePicker picker;
        picker.setDate(QDate(2026, 12, 5));
        QCalendarWidget* calendar = picker.calendarWidget();
        QVERIFY(calendar);
        calendar->setCurrentPage(2026, 12);
        QStringList texts;
        for (const QToolButton* button : calendar->findChildren<QToolButton*>())
            texts << button->text();
        QVERIFY2(texts.contains(u"12月"_qs), qPrintable(texts.join(u" | ")));
        QCOMPARE(calendar->locale().language(), QLocale::Japanese);
    }
};

QTEST_MAIN(JapaneseTest)
#include "tst_japanese.moc"
