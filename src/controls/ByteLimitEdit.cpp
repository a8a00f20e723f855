#include "controls/ByteLimitEdit.h"

#include "platform/Cp932.h"
#include "platform/Cp932Limit.h"

#include <QValidator>

namespace yorukana {

// Sees every change of the text before the edit takes it, and remembers the last text it
// let through, so it can tell what was just inserted.
class ByteLimitEdit::Limit final : public QValidator {
public:
    using QValidator::QValidator;

    int bytes = 0;

    State validate(QString& input, int& pos) const override
    {
        if (bytes > 0 && Cp932Length(input) > bytes) {
            const QString& before = accepted_;
            qsizetype head = 0;
            while (head < before.size() && head < input.size() && before[head] == input[head])
                ++head;
            qsizetype tail = 0;
            while (tail < before.size() - head && tail < input.size() - head
                   && before[before.size() - 1 - tail] == input[input.size() - 1 - tail])
                ++tail;
            if (head > 0 && input[head - 1].isHighSurrogate())
                --head;
            if (tail > 0 && input[input.size() - tail].isLowSurrogate())
                --tail;
            const QString left = input.left(head);
            const QString right = input.right(tail);
            const qsizetype room = qMax<qsizetype>(bytes - Cp932Length(left) - Cp932Length(right), 0);
            const QString inserted = TruncateToCp932Bytes(input.mid(head, input.size() - head - tail), room);
            // The text around the insertion may itself be too long (a stored value set by
            // the program); then the whole is cut from the end.
            input = TruncateToCp932Bytes(left + inserted + right, bytes);
            pos = int(qMin<qsizetype>(head + inserted.size(), input.size()));
        }
        accepted_ = input;
        return Acceptable;
    }

private:
    mutable QString accepted_;
};

ByteLimitEdit::ByteLimitEdit(QWidget* parent) : QLineEdit(parent), limit_(new Limit(this))
{
    setValidator(limit_);
}

int ByteLimitEdit::byteLimit() const
{
    return limit_->bytes;
}

void ByteLimitEdit::setByteLimit(int bytes)
{
    limit_->bytes = bytes;
}

void ByteLimitEdit::setJapaneseInput(bool on)
{
    setAttribute(Qt::WA_InputMethodEnabled, on);
    setInputMethodHints(on ? Qt::ImhNone : Qt::ImhLatinOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
}

QString ByteLimitEdit::unrepresentableHint()
{
    return QStringLiteral("Shift_JISで表せない文字（𠮷や絵文字など）は入力したとおりに保存されますが、"
                          "ファイルへの書き出しでは「?」になります。メールでは、マガジンの設定で UTF-8 で送るなら"
                          "そのまま届き、送らないなら「?」になります。");
}

}  // namespace yorukana
