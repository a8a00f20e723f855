/*
 * Lays out a modeless search form and reports a press of its button through the find signal. It
 * does no searching itself: a receiver of the signal reads findText and does the work. The text
 * field governs the button, so a search cannot be asked for while the field is empty.
 */
#include "controls/FindDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace yorukana {

FindDialog::FindDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(u"FindDialog1"_qs);
    setWindowTitle(u"検索"_qs);
    setModal(false);

    auto* label = new QLabel(u"検索する文字列(&N):"_qs, this);
    edit_ = new QLineEdit(this);
    label->setBuddy(edit_);
    find_ = new QPushButton(u"次を検索(&F)"_qs, this);
    find_->setDefault(true);
    find_->setEnabled(false);
    cancel_ = new QPushButton(u"キャンセル"_qs, this);
    wholeWord_ = new QCheckBox(u"単語単位で探す(&W)"_qs, this);
    matchCase_ = new QCheckBox(u"大文字と小文字を区別する(&C)"_qs, this);
    auto* direction = new QGroupBox(u"検索する方向"_qs, this);
    up_ = new QRadioButton(u"上へ(&U)"_qs, direction);
    down_ = new QRadioButton(u"下へ(&D)"_qs, direction);
    down_->setChecked(true);
    // The list needs one common pointer type, hence the casts. Disabling the group box disables
    // both radio buttons inside it as well.
    for (QWidget* fixed : {static_cast<QWidget*>(wholeWord_), static_cast<QWidget*>(matchCase_),
                           static_cast<QWidget*>(direction)})
        fixed->setEnabled(false);

    // textChanged also fires for text set by code, so setFindText keeps the button's state right
    // too.
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) { find_->setEnabled(!text.isEmpty()); });
    connect(find_, &QPushButton::clicked, this, &FindDialog::find);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* directionLayout = new QHBoxLayout(direction);
    directionLayout->addWidget(up_);
    directionLayout->addWidget(down_);
    auto* grid = new QGridLayout;
    grid->addWidget(label, 0, 0);
    grid->addWidget(edit_, 0, 1, 1, 2);
    grid->addWidget(find_, 0, 3);
    grid->addWidget(wholeWord_, 1, 0, 1, 2);
    grid->addWidget(direction, 1, 2, 2, 1);
    grid->addWidget(cancel_, 1, 3);
    grid->addWidget(matchCase_, 2, 0, 1, 2);
    setLayout(grid);
    // The dialog takes the size its layout asks for and cannot be resized by the user.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

QString FindDialog::findText() const
{
    return edit_->text();
}

void FindDialog::setFindText(const QString& text)
{
    edit_->setText(text);
}

}  // namespace yorukana
