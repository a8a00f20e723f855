/*
 * Asks for one whole number and for the way to apply it, and hands both back; no counter is
 * changed here. The constructor builds the controls and wires OK to Button1Click, which turns the
 * radio buttons into a CounterMode and then closes the dialog. The number is read from the spin
 * box whenever value() is called, but the mode is a copy made by OK, so mode() is worth reading
 * only after the dialog was accepted.
 */
#include "members/FCountDlg.h"

#include "controls/DialogButtons.h"
#include "controls/NumberSpin.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <limits>

namespace yorukana {

TCountDlg::TCountDlg(const QString& label, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("カウンタ値の設定"));
    setModal(true);

    Label1 = new QLabel(label.isEmpty() ? QStringLiteral("カウンタ値") : label, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    NumberSpin1 = new NumberSpin(this);
    NumberSpin1->setObjectName(QStringLiteral("NumberSpin1"));
    // The whole qint64 range is open, so value() can be negative or at either end of the range,
    // whichever mode is chosen.
    NumberSpin1->setRange(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    NumberSpin1->setStep(1);
    NumberSpin1->setFastStep(10);
    NumberSpin1->setDisplayFormat(QStringLiteral("###,###,###,##0"));
    NumberSpin1->setValue(0);
    NumberSpin1->setMinimumWidth(140);
    Label1->setBuddy(NumberSpin1);

    RadioButton1 = new QRadioButton(QStringLiteral("固定値"), this);
    RadioButton2 = new QRadioButton(QStringLiteral("加算"), this);
    RadioButton3 = new QRadioButton(QStringLiteral("減算"), this);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton3->setObjectName(QStringLiteral("RadioButton3"));
    // Radio buttons with the same parent exclude each other, so with one checked from the start
    // there is no state without a mode.
    RadioButton1->setChecked(true);

    const OkCancelRow buttons = MakeOkCancelRow(this);
    Button1 = buttons.ok;
    Button2 = buttons.cancel;
    connect(Button1, &QPushButton::clicked, this, &TCountDlg::Button1Click);

    auto* value = new QHBoxLayout;
    value->addWidget(Label1);
    value->addWidget(NumberSpin1, 1);
    auto* modes = new QHBoxLayout;
    modes->addWidget(RadioButton1);
    modes->addWidget(RadioButton2);
    modes->addWidget(RadioButton3);
    modes->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(value);
    layout->addLayout(modes);
    layout->addLayout(buttons.layout);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QRadioButton* TCountDlg::modeButton(CounterMode mode) const
{
    switch (mode) {
    case CounterMode::Set: return RadioButton1;
    case CounterMode::Add: return RadioButton2;
    case CounterMode::Subtract: return RadioButton3;
    }
    // For a value without a case above: the button of Set, which is also the mode the dialog
    // starts with.
    return RadioButton1;
}

qint64 TCountDlg::value() const
{
    return NumberSpin1->value();
}

void TCountDlg::Button1Click()
{
    // Set is what remains when neither other button is checked. The mode is stored before
    // accept(), because the caller may read it as soon as the dialog ends.
    mode_ = RadioButton2->isChecked()   ? CounterMode::Add
            : RadioButton3->isChecked() ? CounterMode::Subtract
                                        : CounterMode::Set;
    accept();
}

}  // namespace yorukana
