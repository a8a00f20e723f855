#pragma once
// The "メール送信" page of the main window: the condition, its inputs, the post-send
// choices and the buttons. The main window's handlers read these controls.

#include "sending/Conditions.h"
#include "sending/IssueRecord.h"

#include <QWidget>

#include <array>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QRadioButton;

namespace yorukana {

class LongDatePicker;
class NumberSpin;

class TSendPage : public QWidget {
    Q_OBJECT
public:
    explicit TSendPage(QWidget* parent = nullptr);

    // The chosen condition 1..14, and choosing one (as a click would, without the event).
    int condition() const;
    void setCondition(int condition);

    // Shows exactly the inputs of the condition; the choice group gets the entries of its
    // kind afresh, none chosen.
    void showInputsOf(const ConditionLayout& layout, const QStringList& choiceEntries);

    // The date picker's format for the chosen kind.
    void applyDateKind();
    DateKind dateKind() const;

    int choice() const;  // -1 when no entry is chosen
    void setChoice(int index);

    // The page's inputs with the kept free condition.
    ConditionInputs inputs(const QString& freeSql, const QString& freeDisplay) const;

    PostSendChoices postSendChoices() const;
    void setPostSendCaptions(const QStringList& captions);

    // Start-up: the first condition, today, "年月日".
    void reset();

    // Controls, named as the handlers refer to them.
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
    QPushButton* Button2 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button1 = nullptr;
    QLabel* updateLabel = nullptr;
    std::array<QCheckBox*, 7> CheckBox{};

private:
    QGridLayout* choiceLayout_ = nullptr;
};

}  // namespace yorukana
