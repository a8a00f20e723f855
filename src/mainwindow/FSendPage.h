#pragma once
// The "メール送信" page of the main window: the condition, its inputs, the post-send
// choices, the condition editor, the target list and the send command that checks the
// issue, records it and hands it to the window to send.

#include "sending/Conditions.h"
#include "sending/IssueRecord.h"

#include <QDateTime>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QRadioButton;

namespace yorukana {

class LongDatePicker;
class MainState;
class NumberSpin;
class ProofSendJob;
class TMailPage;
struct SendJob;

class TSendPage : public QWidget {
    Q_OBJECT
public:
    // The subject and body to send are the mail page's.
    TSendPage(MainState& state, TMailPage& mail, QWidget* parent = nullptr);

    // The chosen condition 1..14, and choosing one (as a click would, without the event).
    int condition() const;
    void setCondition(int condition);
    int choice() const;  // -1 when no entry is chosen
    void setChoice(int index);
    DateKind dateKind() const;

    // Start-up: the first condition, today, "年月日".
    void reset();

    // The condition editor over the kept free condition and the field names; OK replaces
    // the kept condition (an empty memo clears it). True after OK.
    bool EditFreeCondition();

    void RadioGroup3Click();
    void RadioButton1Click();  // both date kind buttons
    void Button1Click();       // "メール送信"
    void Button2Click();       // "詳細設定..."
    void Button4Click();       // "対象者表示..."
    void Button5Click();       // "確認用に送信..."
    void Button6Click();       // "予約送信...": the same issue, at a time it goes

    // The clause of the page's condition for the current magazine; nullopt without one.
    std::optional<TargetClause> targetClause() const;

    // The member a proof copy is made for; without one (or when it gives none) the
    // condition's first target.
    void setChosenMember(std::function<std::optional<int>()> chosen);

Q_SIGNALS:
    // The issue is recorded: its worker is to start for count recipients.
    void issueRecorded(const SendJob& job, qint64 count);
    // The issue is scheduled as entry `id` of the list, to go at `at`.
    void issueScheduled(int id, const QDateTime& at);
    // A check failed on one of this page's inputs.
    void frontRequested();

private:
    // Shows exactly the inputs of the condition; the choice group gets the entries of its
    // kind afresh, none chosen.
    void showInputsOf(const ConditionLayout& layout, const QStringList& choiceEntries);
    // The date picker's format for the chosen kind.
    void applyDateKind();
    // The page's inputs with the kept free condition.
    ConditionInputs inputs() const;
    PostSendChoices postSendChoices() const;
    void setPostSendCaptions(const QStringList& captions);
    // The captions of the current magazine's fields.
    void applySendCaptions();
    // The checks before sending or listing; after a failure the warning is shown and the
    // focus goes where it says.
    bool checkSend(bool forSending);
    // The send command: checks, the question, then the issue recorded and handed to the
    // window to send, or, with a time, added to the list of scheduled sends.
    void sendOrSchedule(const std::optional<QDateTime>& at);

    MainState& state_;
    TMailPage& mail_;

    QGroupBox* RadioGroup3 = nullptr;
    QButtonGroup* conditionButtons = nullptr;
    QLabel* Label7 = nullptr;
    LongDatePicker* DateTimePicker1 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QLabel* Label6 = nullptr;
    NumberSpin* NumberSpin1 = nullptr;
    QGroupBox* RadioGroup1 = nullptr;
    QButtonGroup* choiceButtons = nullptr;
    QGridLayout* choiceLayout_ = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;
    std::function<std::optional<int>()> chosenMember_;
    ProofSendJob* proofJob_ = nullptr;  // a child of the page while a proof copy is sent
    QLabel* updateLabel = nullptr;
    std::array<QCheckBox*, 7> CheckBox{};
};

}  // namespace yorukana
