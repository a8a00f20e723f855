#pragma once
// The date dialog: one date for the selected members, or for every member on a reset.

#include <QDate>
#include <QDialog>

class QLabel;
class QPushButton;

namespace yorukana {

class LongDatePicker;

class TDateDlg : public QDialog {
    Q_OBJECT
public:
    // label: the date's display name. The picker starts at today.
    explicit TDateDlg(const QString& label, QWidget* parent = nullptr);

    LongDatePicker* picker() const { return DateTimePicker1; }
    QDate date() const;

private:
    QLabel* Label1 = nullptr;
    LongDatePicker* DateTimePicker1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
};

}  // namespace yorukana
