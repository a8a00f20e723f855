#include "members/FDateDlg.h"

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

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("キャンセル"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    auto* value = new QHBoxLayout;
    value->addWidget(Label1);
    value->addWidget(DateTimePicker1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(value);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QDate TDateDlg::date() const
{
    return DateTimePicker1->date();
}

}  // namespace yorukana
