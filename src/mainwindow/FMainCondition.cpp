// The main window's side of the condition editor: it hands the editor the field names
// and the kept display form, and keeps what the editor confirms.

#include "mainwindow/FMain.h"

#include "sending/FSQLEditDlg.h"

namespace yorukana {

bool TMainForm::EditFreeCondition()
{
    TSQLEditDlg dialog(FieldNames, Condition.display, this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    Condition = {dialog.displayForm(), dialog.sqlForm()};
    return true;
}

}  // namespace yorukana
