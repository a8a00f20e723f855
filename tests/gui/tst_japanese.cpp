// Qt's own texts in Japanese whatever the desktop's locale. The test starts in the C
// locale, as on a desktop set to English, and sets the program up as its start does.
// A program of its own: the translation and the locale hold for the whole process.

#include "GuiTest.h"
#include "controls/Application.h"
#include "controls/LongDatePicker.h"
#include "support/TestHome.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QToolButton>
#include <QtTest>

#include <algorithm>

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

    // The date picker's calendar heads its page "2026年12月", whatever the desktop says.
    void calendarHeadsThePageYearFirst()
    {
        LongDatePicker picker;
        picker.setDate(QDate(2026, 12, 5));
        QCalendarWidget* calendar = picker.calendarWidget();
        QVERIFY(calendar);
        calendar->setCurrentPage(2026, 12);
        QWidget* popup = calendar->window();  // the pop-up holding the calendar
        popup->resize(320, 240);
        popup->show();
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QList<const QToolButton*> heading;
        for (const QToolButton* button : calendar->findChildren<QToolButton*>())
            if (button->isVisible() && !button->text().isEmpty())
                heading << button;
        std::sort(heading.begin(), heading.end(),
                  [](const QToolButton* a, const QToolButton* b) { return a->x() < b->x(); });
        QStringList texts;
        for (const QToolButton* button : heading)
            texts << button->text();
        QCOMPARE(texts.join(QString()), u"2026年12月"_qs);
        QCOMPARE(calendar->locale().language(), QLocale::Japanese);
    }
};

GUI_TEST(JapaneseTest)
#include "tst_japanese.moc"
