#pragma once
// The dialog "返送メールの処理": the mailbox that returned mail comes back to, a read of it
// that lists what each message would do for the current magazine, and the apply that does
// it when the publisher agrees. The read and the apply run off the window's thread in jobs
// the dialog holds; the read can be stopped, and closing the dialog during a read stops it
// and closes once it has ended. During an apply the dialog stays until it is done.

#include "sending/MailboxScan.h"

#include <QDialog>

#include <memory>

class QAbstractItemModel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeView;

namespace yorukana {

class NumberSpin;
class ScanApplyJob;
class ScanReadJob;
struct ScanReading;
class ScanItemModel;

class TScanDlg : public QDialog {
    Q_OBJECT
public:
    // magIdx: the magazine whose returned mail is read; -1 leaves only the account to edit.
    explicit TScanDlg(int magIdx, QWidget* parent = nullptr);
    ~TScanDlg() override;

    // The account as the controls show it, with the problem of a stored password that
    // could not be opened while its field is still empty.
    ScanAccount shownAccount() const;
    bool busy() const;

public Q_SLOTS:
    void FormShow();
    void Button4Click();  // 設定を保存
    void Button1Click();  // 読み込み
    void Button2Click();  // 中止
    void Button3Click();  // 適用
    void reject() override;

Q_SIGNALS:
    // An apply ended, done or not: members may have been paused.
    void membersChanged();
    // A read or an apply ended and its message (if any) was shown.
    void scanEnded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool saveAccount(const ScanAccount& account);
    void warnAt(QWidget* field, const QString& text);
    // Enables the controls for what runs now.
    void setBusy();
    void readFinished(const ScanReading& reading);
    void jobEnded();

    enum class Work { None, Read, Apply };

    int magIdx_;
    Work work_ = Work::None;
    // The account of the last read: its plan is applied to that mailbox.
    ScanAccount readAccount_;
    QString passwordProblem_;
    std::unique_ptr<ScanReadJob> readJob_;
    std::unique_ptr<ScanApplyJob> applyJob_;
    ScanPlan plan_;
    QString failure_;
    bool closeWhenStopped_ = false;
    ScanItemModel* model_ = nullptr;

    QLabel* Label7 = nullptr;  // the magazine
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label2 = nullptr;
    NumberSpin* NumberSpin1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLabel* Label5 = nullptr;
    NumberSpin* NumberSpin2 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* Button2 = nullptr;
    QLabel* Label6 = nullptr;  // what the read found, or what the apply did
    QTreeView* ListView1 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button5 = nullptr;  // 閉じる
};

}  // namespace yorukana
