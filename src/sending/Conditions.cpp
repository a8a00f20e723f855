/*
 * Turns the publisher's choice of recipients into SQL that follows "from maguser U", and runs it.
 * BuildTargetClause produces the text, the values to bind and a Japanese description; the counting
 * functions and ForEachTarget hand that clause to ConditionQuery, which checks a free condition,
 * limits what the statement may do and cost, and translates its errors. The page functions and the
 * builder share the same condition numbers, and both get columns and display names from one
 * lookup, so a choice index means the same in each. ValidateSend is meant to run before a clause
 * is built.
 */
#include "sending/Conditions.h"

#include "sending/ConditionText.h"
#include "store/ConsentRecord.h"

#include <QFileInfo>
#include <QLocale>

namespace yorukana {
namespace {

// Names of the values a clause binds; unusual enough not to meet a caller's own.
const QString kMagParameter = u":target_mag"_qs;
const QString kDateParameter = u":target_date"_qs;
const QString kNumberParameter = u":target_number"_qs;

// Built from kMagParameter, so it must stay below it: constants in one source file are initialised
// from top to bottom. The leading space lets the text follow a table list directly.
const QString kHead = u" where U.Sleep = 0 and U.MagIdx = "_qs + kMagParameter;

struct ChosenField {
    QString column;  // Flg1 .. UserDate2
    QString name;    // its display name
};

// Maps a choice index to its column and display name. Columns count from 1 within their kind,
// while names sit in one list of seven: Date with choice 1 gives "UserDate" + 2 and the name at 5
// + 1 = 6. An index outside the kind, including -1 for no choice, gives nullopt; a name list that
// is too short gives an empty name.
std::optional<ChosenField> Chosen(ChoiceKind kind, int choice, const QStringList& fieldNames)
{
    struct Range {
        int first;       // position in FieldNames
        int count;
        const char16_t* column;  // stem of the column name
    };
    Range range{};
    switch (kind) {
    case ChoiceKind::Flag: range = {0, 3, u"Flg"}; break;
    case ChoiceKind::Counter: range = {3, 2, u"Count"}; break;
    case ChoiceKind::Date: range = {5, 2, u"UserDate"}; break;
    case ChoiceKind::None: return std::nullopt;
    }
    if (choice < 0 || choice >= range.count)
        return std::nullopt;
    return ChosenField{QString::fromUtf16(range.column) + QString::number(choice + 1),
                       fieldNames.value(range.first + choice)};
}

}  // namespace

// The order is part of the contract: the entry at index i is condition i + 1, the number the
// switches below test. Inserting or moving an entry would shift those meanings.
QStringList ConditionEntries()
{
    return {u"すべて（無条件）"_qs,     u"指定日以降に追加されたメンバー"_qs,
            u"指定日以前からのメンバー"_qs, u"フラグがON"_qs,
            u"フラグがOFF"_qs,           u"発行番号のメールを送信済み"_qs,
            u"発行番号のメールを未送信"_qs, u"カウンタが値以上"_qs,
            u"カウンタが値以下"_qs,       u"カウンタが値と等しい"_qs,
            u"日付が指定日以降"_qs,       u"日付が指定日以前"_qs,
            u"日付が指定日"_qs,           u"詳細設定"_qs};
}

// A condition that compares a chosen column must be listed here. Otherwise BuildTargetClause gets
// an empty column name, and its closing guard, which asks this function too, would not step in.
ChoiceKind ChoiceKindOf(int condition)
{
    switch (condition) {
    case 4: case 5: return ChoiceKind::Flag;
    case 8: case 9: case 10: return ChoiceKind::Counter;
    case 11: case 12: case 13: return ChoiceKind::Date;
    default: return ChoiceKind::None;
    }
}

ConditionLayout LayoutForCondition(int condition)
{
    ConditionLayout l;
    switch (condition) {
    case 2: case 3:
        l.showDate = true;
        l.showFullDateButton = true;
        // BuildTargetClause reads this value as well, so it decides the date format in the SQL and
        // not only what the page shows. Condition 13 leaves it unset, which lets the publisher's
        // own date kind through.
        l.forcedKind = DateKind::FullDate;
        break;
    case 11: case 12:
        l.showDate = true;
        l.forcedKind = DateKind::FullDate;
        break;
    case 13:
        l.showDate = true;
        l.showFullDateButton = true;
        l.showMonthDayButton = true;
        break;
    case 6: case 7:
        l.showNumber = true;
        l.numberLabel = u"発行番号"_qs;
        break;
    case 8: case 9: case 10:
        l.showNumber = true;
        l.numberLabel = u"カウンタ値"_qs;
        break;
    case kFreeCondition:
        l.showFreeButton = true;
        break;
    default:
        break;
    }
    l.choice = ChoiceKindOf(condition);
    switch (l.choice) {
    case ChoiceKind::Flag: l.choiceCaption = u"フラグの選択"_qs; break;
    case ChoiceKind::Counter: l.choiceCaption = u"カウンタの選択"_qs; break;
    case ChoiceKind::Date: l.choiceCaption = u"日付の選択"_qs; break;
    case ChoiceKind::None: break;
    }
    return l;
}

QStringList ChoiceEntries(ChoiceKind kind, const QStringList& fieldNames)
{
    QStringList entries;
    for (int i = 0;; ++i) {
        // The lookup returns nullopt at the first index past the kind's range, which ends the
        // loop; for None that is index 0, so the list is empty. Empty names are kept because the
        // position of an entry is its choice index.
        const std::optional<ChosenField> field = Chosen(kind, i, fieldNames);
        if (!field)
            return entries;
        entries << field->name;
    }
}

std::optional<SendProblem> ValidateSend(const SendCheck& check)
{
    if (check.checkServer && check.smtpServer.isEmpty())
        return SendProblem{u"SMTPサーバが設定されていません。"_qs};
    // Sending without the password would record the issue and then fail at the login,
    // or wait there, with a message that does not say why.
    if (check.forSending && !check.passwordProblem.isEmpty())
        return SendProblem{check.passwordProblem};
    if (check.magazine == -1)
        return SendProblem{u"マガジン名を選択してください。"_qs};
    if (check.forSending && !check.signingProblem.isEmpty())
        return SendProblem{check.signingProblem};
    if (check.forSending && check.subject.isEmpty())
        return SendProblem{u"件名が未入力です。"_qs, SendFocus::Subject};
    if (check.forSending && check.body.isEmpty())
        return SendProblem{u"本文が未入力です。"_qs, SendFocus::Body};
    const ChoiceKind kind = ChoiceKindOf(check.condition);
    // The bounds 3 and 2 repeat the counts in Chosen and have to change together with them.
    if (kind != ChoiceKind::None && (check.choice < 0 || check.choice >= (kind == ChoiceKind::Flag ? 3 : 2)))
        return SendProblem{u"フラグが選択されていません。"_qs, SendFocus::Choice};
    // An empty free condition restricts nothing: "詳細設定" then selects everyone, and
    // the confirmation says "無条件".
    if (check.condition == kFreeCondition && !check.freeSql.trimmed().isEmpty()) {
        // ConditionQuery makes the same check again before running the clause; here it gives the
        // publisher a message before anything is sent or listed.
        const QString problem = FreeConditionProblem(check.freeSql);
        if (!problem.isEmpty())
            return SendProblem{problem};
    }
    return std::nullopt;
}

QString FreeConditionProblem(const QString& sql)
{
    const QString reason = ConditionStructureProblem(sql);
    return reason.isEmpty() ? QString() : u"詳細設定の条件式が使えません。"_qs + reason;
}

TargetCondition BuildTargetClause(const ConditionInputs& in, int magIdx, const QStringList& fieldNames)
{
    // Conditions 2, 3, 11 and 12 compare whole dates whatever kind was left chosen.
    const DateKind kind = LayoutForCondition(in.condition).forcedKind.value_or(in.dateKind);
    const bool full = kind == DateKind::FullDate;
    // D is the value bound for comparison, d the form shown in the description. 5 April 2024 gives
    // "20240405" and "2024/04/05" as a full date, "0405" and "04/05" as month and day. Year-first
    // digits of fixed width make text order the same as date order, which >= and <= depend on.
    const QString D = in.date.toString(full ? u"yyyyMMdd"_qs : u"MMdd"_qs);
    const QString d = in.date.toString(full ? u"yyyy/MM/dd"_qs : u"MM/dd"_qs);
    const QString n = QString::number(in.number);
    const std::optional<ChosenField> field = Chosen(ChoiceKindOf(in.condition), in.choice, fieldNames);
    const QString F = field ? field->column : QString();
    const QString N = field ? field->name : QString();

    TargetCondition t;
    TargetClause& c = t.clause;
    c.parameters.emplace_back(kMagParameter, magIdx);
    // Replaces the whole clause text and appends its value after the magazine's, which stays first
    // in the list.
    auto withDate = [&](const QString& comparison) {
        c.text = kHead + u" and " + comparison + u' ' + kDateParameter;
        c.parameters.emplace_back(kDateParameter, D);
    };
    auto withNumber = [&](const QString& comparison) {
        c.text = kHead + u" and " + comparison + u' ' + kNumberParameter;
        c.parameters.emplace_back(kNumberParameter, in.number);
    };

    switch (in.condition) {
    case 2:
        withDate(u"U.AddDate >="_qs);
        t.description = d + u"以降に追加されたメンバー";
        break;
    case 3:
        withDate(u"U.AddDate <="_qs);
        t.description = d + u"以前からのメンバー";
        break;
    case 4:
    case 5:
        c.text = kHead + u" and U." + F + (in.condition == 4 ? u" = 1" : u" = 0");
        t.description = N + (in.condition == 4 ? u"がONのメンバー" : u"がOFFのメンバー");
        break;
    case 6:
        // Begins with a comma because it extends the table list with MagHist before its own where.
        // Matching H.MagIdx to U.MagIdx keeps equal issue numbers of other magazines out.
        c.text = u",MagHist H where U.Sleep = 0 and U.MagIdx = " + kMagParameter + u" and H.MagCnt = "
                 + kNumberParameter + u" and U.UserIdx = H.MagUser and H.MagIdx = U.MagIdx";
        c.parameters.emplace_back(kNumberParameter, in.number);
        t.description = u"発行番号=" + n + u"でメールを送信したメンバー";
        break;
    case 7:
        // The magazine parameter appears twice in this text but is bound once, since both places
        // use the same name.
        c.text = kHead + u" and U.UserIdx not in (select MagUser from MagHist where MagIdx = " + kMagParameter
                 + u" and MagCnt = " + kNumberParameter + u')';
        c.parameters.emplace_back(kNumberParameter, in.number);
        t.description = u"発行番号=" + n + u"でメールを送信していないメンバー";
        break;
    case 8:
        withNumber(u"U." + F + u" >=");
        t.description = N + u"が" + n + u"以上のメンバー";
        break;
    case 9:
        withNumber(u"U." + F + u" <=");
        t.description = N + u"が" + n + u"以下のメンバー";
        break;
    case 10:
        withNumber(u"U." + F + u" =");
        t.description = N + u"が" + n + u"のメンバー";
        break;
    case 11:
        withDate(u"U." + F + u" >=");
        t.description = N + u"が" + d + u"以降のメンバー";
        break;
    case 12:
        withDate(u"U." + F + u" <=");
        t.description = N + u"が" + d + u"以前のメンバー";
        break;
    case 13:
        // For month and day only, four characters from the fifth are compared: "20240405" yields
        // "0405", so the year does not matter.
        withDate(full ? QString(u"U." + F + u" =") : QString(u"mid(U." + F + u", 5, 4) ="));
        t.description = N + u"が" + d + u"のメンバー";
        break;
    case kFreeCondition:
        if (in.freeSql.trimmed().isEmpty()) {
            c.text = u"where U.Sleep = 0 and U.MagIdx = "_qs + kMagParameter;
            t.description = u"無条件"_qs;
        } else {
            // The line break ends a trailing "--" comment before the closing parenthesis.
            c.text = u" where (" + in.freeSql + u"\n) and U.Sleep = 0 and U.MagIdx = " + kMagParameter;
            // A non-empty value here is what makes ConditionQuery check the structure of the SQL.
            // The ready-made conditions leave it empty and skip that check.
            c.freeCondition = in.freeSql;
            t.description = in.freeDisplay;
        }
        break;
    default:
        c.text = kHead;
        t.description = u"無条件"_qs;
        break;
    }
    // A condition that needs a field no entry chose would select by a column that does
    // not exist; ValidateSend stops that before, this keeps the text well-formed.
    if (ChoiceKindOf(in.condition) != ChoiceKind::None && !field) {
        c.text = kHead + u" and 0 = 1";
        // Keeps only the magazine's value, since the replaced text no longer names a date or
        // number parameter.
        c.parameters.resize(1);
    }
    return t;
}

qint64 ConditionStepBudget()
{
    // The write-ahead log holds what was written since its last checkpoint.
    const QString path = StorePath();
    // Both sizes are added before dividing. A store of 50 MiB is 51,200 KiB and gets 512,000,000
    // steps; one of 5 MiB would get 51,200,000 and is raised to the floor of 100,000,000. A
    // missing log file counts as size 0.
    const qint64 kib = (QFileInfo(path).size() + QFileInfo(path + u"-wal").size()) / 1024;
    return qMax(kConditionStepFloor, kib * kConditionStepsPerKiB);
}

ConditionCancelled::ConditionCancelled() : StoreError(u"条件式の実行を中止しました。"_qs) {}

// The members are built in the order the class declares them, so the scope and the limits exist
// before query_ does and are destroyed after it. Keep that order.
ConditionQuery::ConditionQuery(const QString& head, const TargetClause& clause, const QString& tail,
                               const CancelFlag* cancel, const QString& insertTable)
    : scope_(insertTable), limits_(ConditionStepBudget(), kConditionLengthLimit, cancel)
{
    // A condition that could leave its parentheses would run without the restrictions
    // behind them, whatever the scope allows.
    if (!clause.freeCondition.isEmpty()) {
        const QString problem = FreeConditionProblem(clause.freeCondition);
        if (!problem.isEmpty())
            throw StoreError(problem);
    }
    query_.add(head);
    // On a line of its own: one form of the clause starts with "where" and no space.
    query_.add(clause.text);
    if (!tail.isEmpty())
        query_.add(tail);
    for (const auto& [name, value] : clause.parameters)
        query_.bind(name, value);
}

// Asks the limits why the statement stopped, because the store's error alone does not tell a
// cancel from an exhausted budget. Any other error is passed on with its own text.
void ConditionQuery::rethrow(const StoreError& e) const
{
    switch (limits_.stopOf()) {
    case StatementLimits::Stop::Cancelled:
        throw ConditionCancelled();
    case StatementLimits::Stop::Steps:
        throw StoreError(u"条件式の処理が上限（"_qs + QLocale(QLocale::Japanese).toString(limits_.budget())
                         + u" ステップ）を超えたため中止しました。条件式を見直してください。");
    case StatementLimits::Stop::Length:
        throw StoreError(u"条件式が扱う文字列またはデータが大きすぎます（上限 "_qs
                         + QString::number(kConditionLengthLimit / (1024 * 1024))
                         + u" MB）。条件式を見直してください。");
    case StatementLimits::Stop::Other:
        break;
    }
    throw e;
}

void ConditionQuery::open()
{
    try {
        query_.open();
    } catch (const StoreError& e) {
        rethrow(e);
    }
}

void ConditionQuery::next()
{
    try {
        query_.next();
    } catch (const StoreError& e) {
        rethrow(e);
    }
}

// No return is needed after the catch, since rethrow is declared noreturn.
int ConditionQuery::execute()
{
    try {
        return query_.execute();
    } catch (const StoreError& e) {
        rethrow(e);
    }
}

qint64 CountTargets(const TargetClause& clause, const CancelFlag* cancel)
{
    ConditionQuery q(u"select count(*) from maguser U"_qs, clause, {}, cancel);
    q.open();
    // A count without grouping yields exactly one row, even when no member matches, so the value
    // is read without testing eof.
    return q.query().integer(0);
}

// The added term lands behind the parentheses of a free condition. With "a or b" the statement
// reads "where (a or b) and ... and not ...", so the "or" cannot bypass it.
qint64 CountTargetsWithoutConsent(const TargetClause& clause, const CancelFlag* cancel)
{
    // Every form of the clause ends with a condition of its where, so one more joins it.
    ConditionQuery q(u"select count(*) from maguser U"_qs, clause, u"and not "_qs + KnownConsentCondition(), cancel);
    q.open();
    return q.query().integer(0);
}

void ForEachTarget(const TargetClause& clause, const std::function<void(const TargetRow&)>& visit,
                   const CancelFlag* cancel)
{
    ConditionQuery q(u"select U.UserIdx, U.UserName, U.UserAdrs from maguser U"_qs, clause, {}, cancel);
    // visit is called while the statement is still open, with its scope and limits in force. An
    // exception thrown by visit ends the loop and reaches the caller unchanged.
    for (q.open(); !q.eof(); q.next())
        visit(TargetRow{int(q.query().integer(0)), q.query().text(1), q.query().text(2)});
}

}  // namespace yorukana
