#pragma once
// The members a condition selects, one line each, until the history dialog takes over
// the target list.

#include "sending/Conditions.h"

#include <QDialog>

class QPlainTextEdit;

namespace yorukana {

class TTargetListDlg : public QDialog {
    Q_OBJECT
public:
    TTargetListDlg(const TargetClause& clause, QWidget* parent = nullptr);

    QPlainTextEdit* list() const { return Memo1; }

private:
    QPlainTextEdit* Memo1 = nullptr;
};

// "name <address>", the line of one member.
QString TargetLine(const TargetRow& row);

}  // namespace yorukana
