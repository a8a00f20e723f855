#include "controls/LongDatePicker.h"

namespace yorukana {

LongDatePicker::LongDatePicker(QWidget* parent) : QDateEdit(QDate::currentDate(), parent)
{
    setDisplayFormat(longDateFormat());
    setCalendarPopup(true);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setInputMethodHints(Qt::ImhDate | Qt::ImhPreferNumbers);
}

QString LongDatePicker::longDateFormat()
{
    return QStringLiteral("yyyy年M月d日");
}

}  // namespace yorukana
