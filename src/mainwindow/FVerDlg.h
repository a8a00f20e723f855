#pragma once
// The version dialog: the program's name and the four numbers of its version.

#include <QDialog>

class QLabel;

namespace yorukana {

class TVerDlg : public QDialog {
    Q_OBJECT
public:
    explicit TVerDlg(QWidget* parent = nullptr);

    QString titleText() const;
    QString versionText() const;

private:
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
};

}  // namespace yorukana
