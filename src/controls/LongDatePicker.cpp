#include "controls/LongDatePicker.h"

#include <QBoxLayout>
#include <QCalendarWidget>
#include <QSpinBox>
#include <QToolButton>

namespace yorukana {
namespace {

// Qt's calendar heading reads "12月 2026" in every locale. A Japanese reader expects
// "2026年12月": the year first, with its unit. Qt offers no setting for the order, so the
// heading's own buttons (found by the names Qt gives them) are put in that order, and the
// year's spin box, whose text the year button copies, carries the unit.
void HeadYearFirst(QCalendarWidget* calendar)
{
    auto* bar = calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"));
    auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    auto* year = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_yearbutton"));
    auto* yearEdit = calendar->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"));
    auto* row = bar ? qobject_cast<QBoxLayout*>(bar->layout()) : nullptr;
    if (!row || !month || !year || !yearEdit)
        return;  // another Qt's heading: leave it as it is rather than break it
    yearEdit->setSuffix(QStringLiteral("年"));
    const int monthAt = row->indexOf(month);
    const int yearAt = row->indexOf(year);
    if (monthAt < 0 || yearAt < monthAt)
        return;
    row->removeWidget(year);
    row->insertWidget(monthAt, year);
    // Qt copies the spin box's text to the button only when the shown page changes.
    const QDate shown(calendar->yearShown(), calendar->monthShown(), 1);
    calendar->setCurrentPage(shown.addMonths(1).year(), shown.addMonths(1).month());
    calendar->setCurrentPage(shown.year(), shown.month());
}

}  // namespace

LongDatePicker::LongDatePicker(QWidget* parent) : QDateEdit(QDate::currentDate(), parent)
{
    setDisplayFormat(longDateFormat());
    setCalendarPopup(true);
    HeadYearFirst(calendarWidget());
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setInputMethodHints(Qt::ImhDate | Qt::ImhPreferNumbers);
}

QString LongDatePicker::longDateFormat()
{
    return QStringLiteral("yyyy年M月d日");
}

}  // namespace yorukana
