#pragma once
// The counter dialog: a value and whether it replaces, is added to or is taken from the
// counter of the selected members.

#include "members/MemberStore.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QRadioButton;

namespace yorukana {

class NumberSpin;

class TCountDlg : public QDialog {
    Q_OBJECT
public:
    // label: the counter's display name.
    explicit TCountDlg(const QString& label, QWidget* parent = nullptr);

    NumberSpin* valueSpin() const { return NumberSpin1; }
    QRadioButton* modeButton(CounterMode mode) const;

    qint64 value() const;
    CounterMode mode() const { return mode_; }  // recorded by OK

public Q_SLOTS:
    void Button1Click();

private:
    CounterMode mode_ = CounterMode::Set;
    QLabel* Label1 = nullptr;
    NumberSpin* NumberSpin1 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
};

}  // namespace yorukana
