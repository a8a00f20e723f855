#pragma once
// The connection dialog "接続情報": the SMTP and POP settings, and a test send whose
// SMTP conversation shows in the memo. The test runs off the window's thread in a job
// the dialog holds; the dialog keeps painting and cannot be closed until the test has
// ended.

#include "sending/ServerSettings.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;

namespace yorukana {

class NumberSpin;
class TestSendJob;
class WaitCursor;

class TConnDlg : public QDialog {
    Q_OBJECT
public:
    explicit TConnDlg(QWidget* parent = nullptr);
    ~TConnDlg() override;

    // The settings as the controls show them, with the problem of a stored password that
    // could not be opened while its field is still empty.
    ServerSettings shownSettings() const;
    bool testRunning() const { return testRunning_; }

public Q_SLOTS:
    void FormShow();
    void CheckBox1Click();
    void CheckBox2Click();
    // "送信する時間帯" enables its two times.
    void CheckBox6Click();
    void Button1Click();
    void Button3Click();
    void reject() override;

Q_SIGNALS:
    // The test send ended (its message box was shown).
    void testFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void warnAt(QWidget* field, const QString& text);
    void endTest();

    ServerSettingsRows rows_;
    // Why a stored password could not be shown (its key is gone): the test refuses with
    // it until a password is typed in that field.
    QString smtpPasswordProblem_;
    QString popPasswordProblem_;
    bool testRunning_ = false;
    std::unique_ptr<WaitCursor> waitCursor_;
    // The last test; the next one replaces it once it has ended.
    std::unique_ptr<TestSendJob> testJob_;
    // What the check of the test's From domain warns of, shown after the test's result.
    QStringList senderWarnings_;

    QLabel* Label4 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLabel* Label7 = nullptr;
    NumberSpin* NumberSpin2 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QLabel* Label9 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label6 = nullptr;
    NumberSpin* NumberSpin1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLabel* Label11 = nullptr;  // the sending caps, empty for none
    QLineEdit* Edit8 = nullptr;
    QLabel* Label12 = nullptr;
    QLineEdit* Edit9 = nullptr;
    QLabel* Label13 = nullptr;
    QLineEdit* Edit10 = nullptr;
    QLabel* Label14 = nullptr;  // "同時接続数"
    NumberSpin* NumberSpin3 = nullptr;
    QCheckBox* CheckBox6 = nullptr;  // "送信する時間帯", from TimeEdit1 to TimeEdit2
    QTimeEdit* TimeEdit1 = nullptr;
    QTimeEdit* TimeEdit2 = nullptr;
    QCheckBox* CheckBox7 = nullptr;  // "毎時 0 分前後を避ける"
    QLabel* Label15 = nullptr;       // "予約の猶予 (分)"
    NumberSpin* NumberSpin4 = nullptr;
    QLabel* Label10 = nullptr;
    QLineEdit* Edit7 = nullptr;
    QPushButton* Button3 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
};

}  // namespace yorukana
