/*
 * Builds a yes/no question with a check box for each captioned choice and reads the boxes back on
 * request. The dialog's result carries the answer, while choices() reports the box states
 * whichever button was pressed. Both lists share one index, which ties a box to its choice.
 */
#include "controls/ChoiceConfirmDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace yorukana {

ChoiceConfirmDialog::ChoiceConfirmDialog(const QString& text, const QList<UserInterface::Choice>& choices,
                                         QWidget* parent)
    : QDialog(parent), choices_(choices)
{
    setWindowTitle(MessageTitle(MessageKind::Confirmation));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(text, this);
    label->setObjectName(u"Label1"_qs);
    // Keeps Qt from reading markup into a text that contains characters such as "<".
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    for (qsizetype i = 0; i < choices_.size(); ++i) {
        QCheckBox* box = nullptr;
        if (!choices_[i].caption.isEmpty()) {
            box = new QCheckBox(choices_[i].caption, this);
            // Numbered by position among the choices, not among the boxes: if the first has no
            // caption, the second is still CheckBox2.
            box->setObjectName(u"CheckBox"_qs + QString::number(i + 1));
            box->setChecked(choices_[i].checked);
            layout->addWidget(box);
        }
        // The null pointer is stored too, or later boxes would slip to the wrong choice.
        boxes_ << box;
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, this);
    buttons->button(QDialogButtonBox::Yes)->setText(u"はい"_qs);
    buttons->button(QDialogButtonBox::Yes)->setObjectName(u"Button1"_qs);
    buttons->button(QDialogButtonBox::No)->setText(u"いいえ"_qs);
    buttons->button(QDialogButtonBox::No)->setObjectName(u"Button2"_qs);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QList<UserInterface::Choice> ChoiceConfirmDialog::choices() const
{
    // Works on a copy, so the values given at construction stay unchanged.
    QList<UserInterface::Choice> result = choices_;
    for (qsizetype i = 0; i < result.size(); ++i)
        if (boxes_[i])
            result[i].checked = boxes_[i]->isChecked();
    return result;
}

}  // namespace yorukana
