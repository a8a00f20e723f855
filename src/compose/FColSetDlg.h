#pragma once
// The display width dialog: how many full-width characters a line of the mail editor
// shows. "OK" stores the width at once; the caller then applies it.

#include <QDialog>

class QLabel;
class QPushButton;

namespace yorukana {

class NumberSpin;

class TColSetDlg : public QDialog {
    Q_OBJECT
public:
    explicit TColSetDlg(QWidget* parent = nullptr);

    NumberSpin* spin() const { return NumberSpin1; }
    // The width chosen, as stored by OK.
    int columnSize() const;

public Q_SLOTS:
    void Button1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    QLabel* Label1 = nullptr;
    NumberSpin* NumberSpin1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
};

}  // namespace yorukana
