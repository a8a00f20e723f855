#pragma once
// The signature editor: a small text editor for the files of the signature folder. Only
// a file's name counts when one is opened or saved, so every file it writes lies in
// that folder. It keeps no record of unsaved changes and never asks to save.

#include <QDialog>

class QAction;
class QLabel;
class QMenuBar;
class QPlainTextEdit;
class QToolBar;

namespace yorukana {

class TSignDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSignDlg(QWidget* parent = nullptr);

    // Starts an opening of the editor from a name (empty: a new, unnamed text): the memo
    // shows the file and the band its name. A file that cannot be read is reported and
    // the editor starts empty.
    void start(const QString& name);

    QString currentName() const { return currentName_; }
    QPlainTextEdit* memo() const { return Memo1; }
    QLabel* nameBand() const { return Panel1; }
    QMenuBar* menu() const { return MainMenu1; }
    QToolBar* tools() const { return ToolBar1; }

public Q_SLOTS:
    void Open1Click();
    void SaveAs1Click();
    void Save1Click();
    void Close1Click();

private:
    void setCurrentName(const QString& name);

    QString currentName_;
    QMenuBar* MainMenu1 = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QLabel* Panel1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
};

}  // namespace yorukana
