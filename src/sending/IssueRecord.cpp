/*
 * Writes a sent issue to the store and later applies the changes chosen for its recipients.
 * Recording puts the issue, its HTML part and the list of its recipients into one transaction and
 * keeps the chosen changes as a short text clause. That clause is later read back by
 * PostSendUpdate, which accepts only the forms BuildUpdateClause writes and builds its own
 * statement from them, to be run over a range of the recorded recipients. A new kind of change
 * therefore needs both the writer and the parser.
 */
#include "sending/IssueRecord.h"

#include "store/MagazineData.h"
#include "store/Store.h"

#include <QRegularExpression>

namespace yorukana {
namespace {

constexpr qint64 kCounterCeiling = 2147483647;

// One assignment of a stored update clause, rebuilt as the statement runs it.
struct Assignment {
    // Column names are spelled out anew here; from the stored text only the digit that picks the
    // column is taken over.
    QString sql;
    QString parameter;  // set for the dates
    QString value;
};

// Each pattern covers the whole piece, so anything before or after a known form makes it
// unreadable and gives nullopt. The index makes the parameter names differ: UserDate1 = "20260405"
// as the third piece becomes UserDate1 = :date2 with the value 20260405 bound to it.
std::optional<Assignment> ParseAssignment(const QString& text, int index)
{
    static const QRegularExpression flag(uR"(^\s*flg([123])\s*=\s*1\s*$)"_qs, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression counter(uR"(^\s*count([12])\s*=\s*count([12])\s*\+\s*1\s*$)"_qs,
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression date(uR"re(^\s*userdate([12])\s*=\s*"([0-9]{8})"\s*$)re"_qs,
                                         QRegularExpression::CaseInsensitiveOption);
    if (const auto m = flag.match(text); m.hasMatch())
        return Assignment{u"Flg" + m.captured(1) + u" = 1", {}, {}};
    // The pattern alone would also accept count1 = count2 + 1; comparing the two captured digits
    // refuses it.
    if (const auto m = counter.match(text); m.hasMatch() && m.captured(1) == m.captured(2)) {
        // Counters are 32-bit numbers; SQLite would carry one past the top into 64 bits.
        const QString column = u"Count" + m.captured(1);
        // A counter that has reached the ceiling stays there, and the update of the member's other
        // columns still goes through.
        return Assignment{column + u" = case when " + column + u" < " + QString::number(kCounterCeiling) + u" then "
                              + column + u" + 1 else " + column + u" end",
                          {}, {}};
    }
    if (const auto m = date.match(text); m.hasMatch()) {
        const QString parameter = u":date" + QString::number(index);
        return Assignment{u"UserDate" + m.captured(1) + u" = " + parameter, parameter, m.captured(2)};
    }
    return std::nullopt;
}

// The body is kept with CR LF line ends, whichever ends the editor or a file gave it.
QString WithCrLf(QString text)
{
    // Pairs are reduced to a single LF first; otherwise the next step would turn their CR into a
    // second line break. After both steps only LF is left, so the last one adds a CR to each line
    // end exactly once.
    text.replace(u"\r\n"_qs, u"\n"_qs);
    text.replace(u'\r', u'\n');
    text.replace(u"\n"_qs, u"\r\n"_qs);
    return text;
}

}  // namespace

// The position in choices picks the assignment, so both orders must agree and choices may hold no
// more than seven. The first and sixth choices on 5 April 2026 give: set flg1 = 1,UserDate1 =
// "20260405". No choice gives an empty clause, which parse takes as nothing to do.
QString BuildUpdateClause(const PostSendChoices& choices, const QDate& day)
{
    const QString quoted = u'"' + day.toString(u"yyyyMMdd"_qs) + u'"';
    const QString assignments[7] = {u"flg1 = 1"_qs,
                                    u"flg2 = 1"_qs,
                                    u"flg3 = 1"_qs,
                                    u"Count1 = Count1 + 1"_qs,
                                    u"Count2 = Count2 + 1"_qs,
                                    u"UserDate1 = " + quoted,
                                    u"UserDate2 = " + quoted};
    QString clause;
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i])
            clause += (clause.isEmpty() ? u"set "_qs : u","_qs) + assignments[i];
    return clause;
}

// Returns the number given to the issue. The recipients are settled here: the members who meet the
// condition now are listed in MagHist, and later edits of members do not change that list. An
// exception on the way, a cancel of the recipient query included, leaves before the commit.
int RecordIssue(const IssueToRecord& issue, const QDateTime& now, const CancelFlag* cancel)
{
    Transaction transaction;
    // An issue of a magazine deleted meanwhile would be recorded under its number.
    RequireMagazineRow(issue.magIdx);
    // Read inside the transaction: it holds the write lock, so no other thread can take
    // the same number between this read and the insert.
    const int magCnt = NextMagCnt();

    Query info;
    info.add(u"insert into MagInfo (MagIdx, MagCnt, AddDate, SendCnt, Condition, Title, Body, UpdateSQL)"_qs);
    info.add(u"values (:mag, :cnt, :added, :count, :condition, :title, :body, :update)"_qs);
    info.bind(u":mag"_qs, issue.magIdx);
    info.bind(u":cnt"_qs, magCnt);
    info.bind(u":added"_qs, now.toString(u"yyyy/MM/dd HH:mm:ss"_qs));
    // The count is the caller's figure; it is not taken from the number of rows inserted below.
    info.bind(u":count"_qs, issue.count);
    info.bind(u":condition"_qs, issue.target.description);
    info.bind(u":title"_qs, issue.subject);
    info.bind(u":body"_qs, EncodeStoredBody(WithCrLf(issue.body)));
    // The date is fixed with the record: members get the day of recording even when the changes
    // are applied after midnight.
    info.bind(u":update"_qs, BuildUpdateClause(issue.choices, now.date()));
    info.execute();
    if (issue.html)
        RecordIssueHtml(issue.magIdx, magCnt, *issue.html);

    {
        // The target columns are listed: an insert from a select matches by position.
        ConditionQuery recipients(u"insert into maghist (MagIdx, MagCnt, MagUser)\n"
                                  u"select :mag as MagIdx,\n"
                                  u":cnt As MagCnt, U.UserIdx As MagUser from maguser U"_qs,
                                  issue.target.clause, {}, cancel, u"MagHist"_qs);
        recipients.query().bind(u":mag"_qs, issue.magIdx);
        recipients.query().bind(u":cnt"_qs, magCnt);
        recipients.execute();
    }
    transaction.commit();
    return magCnt;
}

// An empty clause gives an update that does nothing, while nullopt means the clause could not be
// read. One unknown piece refuses the whole clause, so changes are never applied in part; a
// trailing comma leaves an empty piece and is refused too. Splitting at commas works because none
// of the accepted forms contains one.
std::optional<PostSendUpdate> PostSendUpdate::parse(const QString& updateClause)
{
    PostSendUpdate update;
    const QString clause = updateClause.trimmed();
    if (clause.isEmpty())
        return update;
    if (!clause.startsWith(u"set ", Qt::CaseInsensitive))
        return std::nullopt;
    const QStringList parts = clause.mid(4).split(u',');
    QStringList set;
    for (int i = 0; i < parts.size(); ++i) {
        std::optional<Assignment> a = ParseAssignment(parts[i], i);
        if (!a)
            return std::nullopt;
        set << a->sql;
        // Dates are kept apart from the statement's text because apply has to bind them.
        if (!a->parameter.isEmpty())
            update.dates_.push_back({a->parameter, a->value});
    }
    update.set_ = set.join(u',');
    return update;
}

// Changes the members recorded in MagHist rows firstRow to lastRow, both ends included. Calls for
// one issue must not overlap: a member covered twice would have the counters raised twice.
void PostSendUpdate::apply(int magIdx, int magCnt, qint64 firstRow, qint64 lastRow) const
{
    if (empty())
        return;
    // The statement is built at the first call and used again for the following ranges, as only
    // its values change. Copies of this object made after that share the same query.
    if (!query_) {
        query_ = std::make_shared<Query>();
        query_->add(u"update MagUser set " + set_);
        query_->add(u"where MagIdx = :mag"_qs);
        query_->add(u"and UserIdx in (select MagUser from MagHist where MagIdx = :mag"_qs);
        query_->add(u"and MagCnt = :cnt and rowid between :first and :last)"_qs);
    }
    // All values are bound at each call, so none is left over from the range before. :mag stands
    // twice in the statement but is one named parameter and needs one bind.
    query_->bind(u":mag"_qs, magIdx);
    query_->bind(u":cnt"_qs, magCnt);
    query_->bind(u":first"_qs, firstRow);
    query_->bind(u":last"_qs, lastRow);
    for (const auto& [parameter, value] : dates_)
        query_->bind(parameter, value);
    query_->execute();
}

}  // namespace yorukana
