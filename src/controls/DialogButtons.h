#pragma once
// The "OK" and "キャンセル" pair every small dialog ends with, right-aligned in one row.
// "OK" is the default button; "キャンセル" closes the dialog with nothing stored.

class QDialog;
class QHBoxLayout;
class QPushButton;

namespace yorukana {

struct OkCancelRow {
    QPushButton* ok;
    QPushButton* cancel;
    QHBoxLayout* layout;
};

OkCancelRow MakeOkCancelRow(QDialog* dialog, const char* okName = "Button1", const char* cancelName = "Button2");

}  // namespace yorukana
