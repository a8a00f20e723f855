#pragma once
// A date picker showing the long Japanese form "2024年4月5日", with a calendar pop-up.
// Dates are typed in half-width digits, so the input method stays off over it.

#include <QDateEdit>

namespace yorukana {

class LongDatePicker : public QDateEdit {
    Q_OBJECT

public:
    explicit LongDatePicker(QWidget* parent = nullptr);

    // "yyyy年M月d日": the year in four digits, month and day without leading zeros.
    static QString longDateFormat();
};

}  // namespace yorukana
