#pragma once
// The display options dialog: which member list columns a magazine shows, and in which
// order. OK stores the choice as the magazine's column order text.

#include "mainwindow/DisplayOptions.h"

#include <QDialog>

class QListWidget;
class QPushButton;

namespace yorukana {

class TDispOptDlg : public QDialog {
    Q_OBJECT
public:
    TDispOptDlg(int magIdx, const QStringList& fieldNames, QWidget* parent = nullptr);

    QListWidget* entryList() const { return CheckListBox1; }
    QList<DisplayOptionEntry> entries() const;

public Q_SLOTS:
    void Button1Click();  // 上へ
    void Button2Click();  // 下へ
    void Button3Click();  // OK

private:
    void showEntries(const QList<DisplayOptionEntry>& entries, int selected);
    void move(int delta);

    int magIdx_;
    QStringList fieldNames_;
    QListWidget* CheckListBox1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
};

}  // namespace yorukana
