/*
 * Lets the user pick one date, starting at today, and hands it back through date(); applying it is
 * up to the caller. OK has nothing to check or record, so it goes straight to accept. As date()
 * reads the picker itself, it gives a date after a cancel too, and the caller has to look at the
 * dialog's result first.
 */
#include "members/FDateDlg.h"

#include "controls/DialogButtons.h"
#include "controls/LongDatePicker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace yorukana {

TDateDlg::TDateDlg(const QString& label, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("日付の設定"));
    setModal(true);

    Label1 = new QLabel(label.isEmpty() ? QStringLiteral("日付") : label, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    DateTimePicker1 = new LongDatePicker(this);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setDate(QDate::currentDate());
    Label1->setBuddy(DateTimePicker1);

    const OkCancelRow buttons = MakeOkCancelRow(this);
    Button1 = buttons.ok;
    Button2 = buttons.cancel;
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    auto* value = new QHBoxLayout;
    value->addWidget(Label1);
    value->addWidget(DateTimePicker1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(value);
    layout->addLayout(buttons.layout);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QDate TDateDlg::date() const
{
    return DateTimePicker1->date();
}

}  // namespace yorukana
