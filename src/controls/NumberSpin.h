#pragma once
// A spin edit for whole numbers shown in a display format such as "###,###,###,##0".
// Arrows and the wheel step by the step; PageUp/PageDown and Shift with the wheel step by
// the fast step. Typed text may carry the group commas or not; a number outside the range
// is brought back to the nearest bound when the edit is left, so the user sees what was kept.

#include <QAbstractSpinBox>

#include <limits>
#include <optional>

namespace yorukana {

class NumberSpin : public QAbstractSpinBox {
    Q_OBJECT
    Q_PROPERTY(qint64 value READ value WRITE setValue NOTIFY valueChanged USER true)

public:
    explicit NumberSpin(QWidget* parent = nullptr);

    qint64 value() const { return value_; }
    qint64 minimum() const { return minimum_; }
    qint64 maximum() const { return maximum_; }
    void setRange(qint64 minimum, qint64 maximum);
    void setMinimum(qint64 minimum) { setRange(minimum, qMax(minimum, maximum_)); }
    void setMaximum(qint64 maximum) { setRange(qMin(minimum_, maximum), maximum); }

    qint64 step() const { return step_; }
    void setStep(qint64 step) { step_ = step; }
    qint64 fastStep() const { return fastStep_; }
    void setFastStep(qint64 step) { fastStep_ = step; }

    // "#" an optional digit, "0" a digit always shown, "," grouping by thousands.
    QString displayFormat() const { return format_; }
    void setDisplayFormat(const QString& format);

    // The value in the display format.
    QString textFromValue(qint64 value) const;
    // Digits with or without group commas (and a leading "-"); nullopt when not a number.
    std::optional<qint64> valueFromText(QStringView text) const;

    void stepBy(int steps) override;
    void stepFastBy(int steps);
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

public Q_SLOTS:
    void setValue(qint64 value);

Q_SIGNALS:
    void valueChanged(qint64 value);

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void takeTypedText();
    void showValue();
    qint64 clamped(qint64 value) const { return qBound(minimum_, value, maximum_); }

    qint64 value_ = 0;
    qint64 minimum_ = 0;
    qint64 maximum_ = std::numeric_limits<int>::max();
    qint64 step_ = 1;
    qint64 fastStep_ = 10;
    QString format_ = QStringLiteral("0");
    bool grouped_ = false;
    int minimumDigits_ = 1;
    int wheelRemainder_ = 0;
};

}  // namespace yorukana
