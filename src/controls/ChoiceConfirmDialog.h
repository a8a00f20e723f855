#pragma once
// A confirmation with check boxes under its question (title "確認", buttons "はい" and
// "いいえ"): the question is answered and the choices made in one step, as when finishing
// an interrupted send asks whether to include those whose outcome is unknown.

#include "controls/UserInterface.h"

#include <QDialog>
#include <QList>

class QCheckBox;

namespace yorukana {

class ChoiceConfirmDialog : public QDialog {
    Q_OBJECT
public:
    // A choice with an empty caption gets no check box and keeps its value.
    ChoiceConfirmDialog(const QString& text, const QList<UserInterface::Choice>& choices, QWidget* parent = nullptr);

    // The choices as the user left them.
    QList<UserInterface::Choice> choices() const;

private:
    QList<UserInterface::Choice> choices_;
    QList<QCheckBox*> boxes_;  // one per choice; nullptr for one without a caption
};

}  // namespace yorukana
