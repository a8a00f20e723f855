#pragma once
// The progress window of the import and of the removal by list: shown without blocking
// its caller, on top, with no button; the caller sets the text, the maximum and the
// position, and the window repaints as the position moves.

#include <QDialog>

class QLabel;
class QProgressBar;

namespace yorukana {

class TProgressDlg : public QDialog {
    Q_OBJECT
public:
    // text: "インポート中", "削除中".
    explicit TProgressDlg(const QString& text, QWidget* parent = nullptr);

    void setMaximum(int maximum);
    void setPosition(int position);

    QLabel* textLabel() const { return Label1; }
    QProgressBar* progressBar() const { return ProgressBar1; }

protected:
    // The work cannot be stopped from here.
    void reject() override {}

private:
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
};

}  // namespace yorukana
