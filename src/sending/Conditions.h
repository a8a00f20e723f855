#pragma once
// Recipient conditions: which members of a magazine an issue goes to. A condition becomes
// the text that follows "from MagUser U" (with the values it compares bound, never
// pasted) and the sentence that describes it to the publisher and to the history.

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace yorukana {

class Query;

inline constexpr int kConditionCount = 14;
inline constexpr int kFreeCondition = 14;  // "詳細設定"

enum class DateKind { FullDate, MonthDay };

// What a condition chooses among: the three flags, the two counters or the two dates.
enum class ChoiceKind { None, Flag, Counter, Date };

// The send page's inputs of a condition.
struct ConditionInputs {
    int condition = 1;                       // RadioGroup3: 1..14
    QDate date;                              // DateTimePicker1
    DateKind dateKind = DateKind::FullDate;  // RadioButton1 / RadioButton2
    qint64 number = 0;                       // NumberSpin1, a whole number
    int choice = -1;                         // RadioGroup1's chosen entry from 0; -1 for none
    QString freeSql;                         // the kept free condition, SQL form
    QString freeDisplay;                     // and as the publisher wrote it
};

// The text that follows "from MagUser U", with the values it compares. Run it only
// through bindTo, so the values reach the store as parameters.
struct TargetClause {
    QString text;
    std::vector<std::pair<QString, QVariant>> parameters;

    void bindTo(Query& query) const;
};

struct TargetCondition {
    TargetClause clause;
    QString description;  // shown in the confirmation, stored as MagInfo.Condition
};

// ---- The page ----

// The entries of RadioGroup3, in order.
QStringList ConditionEntries();

// What RadioGroup3Click shows for a condition.
struct ConditionLayout {
    bool showDate = false;
    bool showFullDateButton = false;   // "年月日"
    bool showMonthDayButton = false;   // "月日"
    std::optional<DateKind> forcedKind;  // the kind chosen along with the condition
    bool showNumber = false;
    QString numberLabel;               // "発行番号" or "カウンタ値"
    ChoiceKind choice = ChoiceKind::None;
    QString choiceCaption;             // "フラグの選択", "カウンタの選択", "日付の選択"
    bool showFreeButton = false;       // "詳細設定..."
};

ConditionLayout LayoutForCondition(int condition);

ChoiceKind ChoiceKindOf(int condition);

// The entries of the choice group: the display names of the kind, from the seven
// FieldNames (empty names stay empty entries).
QStringList ChoiceEntries(ChoiceKind kind, const QStringList& fieldNames);

// ---- Checks ----

// Where the focus goes after a failed check.
enum class SendFocus { None, Subject, Body, Choice };

struct SendProblem {
    QString message;
    SendFocus focus = SendFocus::None;
};

struct SendCheck {
    bool forSending = true;      // false: the target list, without subject and body
    bool checkServer = true;     // the window checks its server settings; a dry run needs none
    QString smtpServer;          // the SMTP server of the settings
    int magazine = -1;           // CurrentMagazine
    QString subject;
    QString body;
    int condition = 1;
    int choice = -1;
    QString freeSql;
};

// The checks before sending or listing, in order; the first that fails, or nullopt.
std::optional<SendProblem> ValidateSend(const SendCheck& check);

// A free condition goes into statement text as written, in parentheses behind which the
// program's own restrictions follow. It must not close those parentheses early or end
// the statement, or it could select paused members and other magazines' members. Empty
// text when it may be used, else the warning.
QString FreeConditionProblem(const QString& sql);

// ---- Building and counting ----

// The clause and the description of the inputs for magazine magIdx.
TargetCondition BuildTargetClause(const ConditionInputs& inputs, int magIdx, const QStringList& fieldNames);

// The members the clause selects.
qint64 CountTargets(const TargetClause& clause);

struct TargetRow {
    int userIdx = 0;
    QString name;     // UserName, empty for NULL
    QString address;  // UserAdrs
};

// The selected members one at a time, in the store's order, never all in memory.
void ForEachTarget(const TargetClause& clause, const std::function<void(const TargetRow&)>& visit);

}  // namespace yorukana
