#pragma once
// Recipient conditions: which members of a magazine an issue goes to. A condition becomes
// the text that follows "from MagUser U" (with the values it compares bound, never
// pasted) and the sentence that describes it to the publisher and to the history.

#include "store/Authorizer.h"
#include "store/StatementLimits.h"
#include "store/Store.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace yorukana {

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
// through ConditionQuery, so the values reach the store as parameters and the free
// condition runs read-only and within its budget.
struct TargetClause {
    QString text;
    std::vector<std::pair<QString, QVariant>> parameters;
    QString freeCondition;  // the publisher's own SQL inside text; empty for the ready-made conditions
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
    // For sending: why a password the server settings need cannot be used (its key is
    // gone); empty when it can.
    QString passwordProblem;
    // For sending and a dry run: why the From domain's DKIM key cannot sign (it cannot be
    // read here); empty when it can or the domain has none. A message goes signed or not
    // at all, so the issue is not recorded.
    QString signingProblem;
};

// The checks before sending or listing, in order; the first that fails, or nullopt.
std::optional<SendProblem> ValidateSend(const SendCheck& check);

// A free condition goes into statement text as written, in parentheses behind which the
// program's own restrictions follow. It must not close those parentheses early or end
// the statement, or it could select paused members and other magazines' members. Empty
// text when it may be used, else the warning.
QString FreeConditionProblem(const QString& sql);

// ---- Running a condition ----

// What a statement holding a free condition may cost. A real condition reads each member
// row, and each recipient row it joins or looks up, a few times at a few dozen steps
// each; the budget allows kConditionStepsPerKiB steps for every KiB of the store file
// (about five members or twenty-five recipient rows) and never less than
// kConditionStepFloor, so a store of a million members and their history allows
// several thousand million steps, ten times what the heaviest real condition was
// measured to take (bench/condition_budget_bench.cpp), while a runaway condition over
// a small store stops within seconds.
inline constexpr qint64 kConditionStepFloor = 100'000'000;
inline constexpr qint64 kConditionStepsPerKiB = 10'000;
// No member value comes near it and no mail body either; a value made this long takes a
// few milliseconds to make, not seconds, and its copies a few MiB, not gigabytes.
inline constexpr int kConditionLengthLimit = 4 * 1024 * 1024;

// The step budget for the store as large as it is now.
qint64 ConditionStepBudget();

// A statement holding a free condition was stopped by the publisher.
class ConditionCancelled : public StoreError {
public:
    ConditionCancelled();
};

// The one way a target clause, and with it the publisher's free condition, reaches the
// store. The statement is head, the clause's text and tail, each on a line of its own,
// with the clause's values bound (bind further ones through query()). Its free condition
// must keep to its parentheses (ConditionStructureProblem) before anything is prepared;
// the statement is prepared read-only, inserting only into insertTable when one is
// named, and runs within ConditionStepBudget steps and kConditionLengthLimit bytes per
// value, stopping as soon as cancel is set. Every failure is a StoreError: past the
// budget or the length with a message that says so, a cancel as ConditionCancelled.
class ConditionQuery {
public:
    ConditionQuery(const QString& head, const TargetClause& clause, const QString& tail = {},
                   const CancelFlag* cancel = nullptr, const QString& insertTable = {});

    Query& query() { return query_; }
    const Query& query() const { return query_; }
    void open();
    void next();
    bool eof() const { return query_.eof(); }
    void close() { query_.close(); }
    int execute();

    // Throws e again, or what it means when the budget, the length limit or a cancel
    // stopped the statement; for errors of steps taken through query() directly.
    [[noreturn]] void rethrow(const StoreError& e) const;

private:
    ReadOnlyScope scope_;
    StatementLimits limits_;
    Query query_;
};

// ---- Building and counting ----

// The clause and the description of the inputs for magazine magIdx.
TargetCondition BuildTargetClause(const ConditionInputs& inputs, int magIdx, const QStringList& fieldNames);

// The members the clause selects.
qint64 CountTargets(const TargetClause& clause, const CancelFlag* cancel = nullptr);

// Of them, those whose consent record names no way they agreed other than "不明"
// (store/ConsentRecord.h).
qint64 CountTargetsWithoutConsent(const TargetClause& clause, const CancelFlag* cancel = nullptr);

struct TargetRow {
    int userIdx = 0;
    QString name;     // UserName, empty for NULL
    QString address;  // UserAdrs
};

// The selected members one at a time, in the store's order, never all in memory.
void ForEachTarget(const TargetClause& clause, const std::function<void(const TargetRow&)>& visit,
                   const CancelFlag* cancel = nullptr);

}  // namespace yorukana
