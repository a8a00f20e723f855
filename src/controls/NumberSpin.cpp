/*
 * Edits a 64-bit whole number on top of QAbstractSpinBox, which leaves value, text and stepping to
 * its subclass. value_ is the kept state, and it stays within the range because setValue clamps
 * whatever it is given. Typing updates it only while the text names a number in range. Steps,
 * Enter and loss of focus first go through takeTypedText, which settles an unfinished entry and
 * shows the result in the display format.
 */
#include "controls/NumberSpin.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>
#include <QtNumeric>

namespace yorukana {
namespace {

// Long enough for any 64-bit value, short enough that parsing never overflows.
constexpr int kMaxDigits = 18;

// An overflow with b positive can only be upward, so it ends at the largest value, and otherwise
// at the smallest.
qint64 SaturatedAdd(qint64 a, qint64 b)
{
    qint64 r;
    if (qAddOverflow(a, b, &r))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return r;
}

// On overflow the signs pick the bound: different signs give the smallest value, equal signs the
// largest.
qint64 SaturatedMul(qint64 a, qint64 b)
{
    qint64 r;
    if (qMulOverflow(a, b, &r))
        return (a < 0) != (b < 0) ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return r;
}

}  // namespace

NumberSpin::NumberSpin(QWidget* parent) : QAbstractSpinBox(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setInputMethodHints(Qt::ImhDigitsOnly);
    // Numbers are typed in half-width digits; a composing input method only gets in the way.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    // textEdited fires for the user's typing but not for setText, so showValue does not come back
    // through here.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        // Follow the typing while it names a number in range, so a caller reading the
        // value before the edit is left sees what is on screen.
        const auto typed = valueFromText(text);
        if (typed && *typed == clamped(*typed) && *typed != value_) {
            value_ = *typed;
            Q_EMIT valueChanged(value_);
        }
    });
    showValue();
}

// A maximum below the minimum is raised to it, which keeps the bounds in order for clamped.
// Setting the current value again pulls it into the new range.
void NumberSpin::setRange(qint64 minimum, qint64 maximum)
{
    minimum_ = minimum;
    maximum_ = qMax(minimum, maximum);
    setValue(value_);
}

void NumberSpin::setDisplayFormat(const QString& format)
{
    format_ = format;
    // Only the part before the first dot counts: "###,###,###,##0" turns grouping on and asks for
    // at least one digit.
    const QString integral = format.section(u'.', 0, 0);
    grouped_ = integral.contains(u',');
    minimumDigits_ = int(integral.count(u'0'));
    showValue();
}

QString NumberSpin::textFromValue(qint64 value) const
{
    // Negating as unsigned also works for the smallest qint64, whose magnitude does not fit in a
    // qint64.
    const quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
    QString digits = magnitude == 0 && minimumDigits_ == 0 ? QString() : QString::number(magnitude);
    if (digits.size() < minimumDigits_)
        digits = QString(minimumDigits_ - digits.size(), u'0') + digits;
    // Working from the right keeps the remaining positions valid: 1234567 gets commas at 4 and
    // then 1, giving 1,234,567.
    if (grouped_)
        for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
            digits.insert(i, u',');
    return value < 0 ? u'-' + digits : digits;
}

std::optional<qint64> NumberSpin::valueFromText(QStringView text) const
{
    QString digits = text.trimmed().toString();
    digits.remove(u',');
    const bool negative = digits.startsWith(u'-');
    if (negative)
        digits.remove(0, 1);
    if (digits.isEmpty() || digits.size() > kMaxDigits)
        return std::nullopt;
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    const qint64 magnitude = digits.toLongLong();
    return negative ? -magnitude : magnitude;
}

QValidator::State NumberSpin::validate(QString& input, int&) const
{
    QString digits = input.trimmed();
    digits.remove(u',');
    if (digits.startsWith(u'-')) {
        if (minimum_ >= 0)
            return QValidator::Invalid;
        digits.remove(0, 1);
    }
    if (digits.size() > kMaxDigits)
        return QValidator::Invalid;
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return QValidator::Invalid;
    // Empty text or a lone minus names no number yet, so it counts as Intermediate and typing can
    // go on.
    const auto typed = valueFromText(input);
    // Out of range is still worth typing on (10 on the way to 100); it is mended on leaving.
    if (!typed || *typed != clamped(*typed))
        return QValidator::Intermediate;
    return QValidator::Acceptable;
}

void NumberSpin::fixup(QString& input) const
{
    const auto typed = valueFromText(input);
    input = textFromValue(typed ? clamped(*typed) : value_);
}

void NumberSpin::setValue(qint64 value)
{
    const qint64 kept = clamped(value);
    const bool changed = kept != value_;
    value_ = kept;
    // Shown even when the value is unchanged, so that typed text such as 007 is replaced by its
    // formatted form. The signal follows once value and text agree.
    showValue();
    if (changed)
        Q_EMIT valueChanged(value_);
}

void NumberSpin::stepBy(int steps)
{
    // With a range of 0 to 100, typing 250 leaves value_ at 25, the last entry in range. Taking
    // the text first clamps it to 100, so a step of one down gives 99 and not 24.
    takeTypedText();
    setValue(SaturatedAdd(value_, SaturatedMul(qint64(steps), step_)));
    selectAll();
}

void NumberSpin::stepFastBy(int steps)
{
    takeTypedText();
    setValue(SaturatedAdd(value_, SaturatedMul(qint64(steps), fastStep_)));
    selectAll();
}

QAbstractSpinBox::StepEnabled NumberSpin::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    StepEnabled enabled = StepNone;
    if (value_ < maximum_)
        enabled |= StepUpEnabled;
    if (value_ > minimum_)
        enabled |= StepDownEnabled;
    return enabled;
}

void NumberSpin::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_PageUp:
        if (!isReadOnly())
            stepFastBy(1);
        // Accepted even when read-only, so the key does not travel on to the parent widget.
        event->accept();
        return;
    case Qt::Key_PageDown:
        if (!isReadOnly())
            stepFastBy(-1);
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Before the dialog's default button reads the value.
        takeTypedText();
        break;
    default:
        break;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void NumberSpin::wheelEvent(QWheelEvent* event)
{
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    // Some platforms turn Shift+wheel into a horizontal turn.
    const int delta = event->angleDelta().y() ? event->angleDelta().y() : event->angleDelta().x();
    // Turns smaller than a full step are carried over: three of 50 add up to 150, which makes one
    // step and leaves 30.
    wheelRemainder_ += delta;
    const int steps = wheelRemainder_ / 120;
    wheelRemainder_ -= steps * 120;
    if (steps) {
        if (event->modifiers() & Qt::ShiftModifier)
            stepFastBy(steps);
        else
            stepBy(steps);
    }
    event->accept();
}

void NumberSpin::focusOutEvent(QFocusEvent* event)
{
    takeTypedText();
    QAbstractSpinBox::focusOutEvent(event);
}

void NumberSpin::takeTypedText()
{
    const auto typed = valueFromText(lineEdit()->text());
    setValue(typed ? *typed : value_);  // clamps, and shows the kept value formatted
}

void NumberSpin::showValue()
{
    const QString text = textFromValue(value_);
    // Setting the text again would move the cursor and drop the selection, so equal text is left
    // alone.
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
    update();
}

}  // namespace yorukana
